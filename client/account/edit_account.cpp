#include "edit_account.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QLineEdit>
#include <QPushButton>

void edit_account::init(pagecontext *context)
{
    window->setContext(context);
    window->init("edit_account");
    window->fixSize();
    for (const char *edit : {"txtEmail", "txtName", "txtPassword", "txtPasswordConfirm", "txtPasswordOld"})
        window->findElement<QLineEdit>(QString::fromLatin1(edit));
    for (const char *button : {"cmdChangeEmail", "cmdChangeName", "cmdChangePassword"})
        window->findElement<QPushButton>(QString::fromLatin1(button));
    window->checkUiError();
    retranslate();
}

void edit_account::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_EDIT_ACCOUNT"));
    window->setButtonText(QStringLiteral("cmdChangeEmail"), "EDIT_ACCOUNT_CHANGE");
    window->setButtonText(QStringLiteral("cmdChangePassword"), "EDIT_ACCOUNT_CHANGE");
    window->setGroupBoxTitle(QStringLiteral("gEmail"), "EDIT_ACCOUNT_TITLE_EMAIL");
    window->setGroupBoxTitle(QStringLiteral("gName"), "EDIT_ACCOUNT_TITLE_NAME");
    window->setGroupBoxTitle(QStringLiteral("gPassword"), "EDIT_ACCOUNT_TITLE_PASSWORD");
    window->setLabelText(QStringLiteral("lblFirstName"), "EDIT_ACCOUNT_NAME");
    window->setLabelText(QStringLiteral("lblPasswordOld"), "EDIT_ACCOUNT_PASSWORD");
    window->setLabelText(QStringLiteral("lblPassword"), "EDIT_ACCOUNT_PASSWORD_NEW");
    window->setLabelText(QStringLiteral("lblPasswordConfirm"), "EDIT_ACCOUNT_PASSWORD_CONFIRM");
    window->setLabelText(QStringLiteral("lblEmail"), "EDIT_ACCOUNT_EMAIL");
}

void edit_account::setData(const QByteArray &)
{
    // The answer to the toolbar button's request: the button works again.
    window->setButtonEnabled(true);
}
