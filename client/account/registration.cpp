#include "registration.h"

#include "pagecontext.h"
#include "platform.h"
#include "widget_base.h"

#include <QLineEdit>
#include <QPushButton>

void registration::init(pagecontext *context)
{
    window->setContext(context);
    window->init("register");
    window->fixSize();
    window->findElement<QPushButton>(QStringLiteral("cmdCancel"));
    window->findElement<QPushButton>(QStringLiteral("cmdRegister"));
    for (const char *edit : {"txtNickName", "txtUser", "txtPass", "txtPass2", "txtEmail", "txtEmail2"})
        window->findElement<QLineEdit>(QString::fromLatin1(edit));
    window->checkUiError();
    retranslate();
}

void registration::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_REGISTER"));
    window->setButtonText(QStringLiteral("cmdCancel"), "REG_CANCEL");
    window->setButtonText(QStringLiteral("cmdRegister"), "REG_REGISTER");
    window->setLabelText(QStringLiteral("lblNickName"), "REG_NAME");
    window->setLabelText(QStringLiteral("lblUser"), "REG_USER");
    window->setLabelText(QStringLiteral("lblPass"), "REG_PASS");
    window->setLabelText(QStringLiteral("lblPass2"), "REG_PASS_CONFIRM");
    window->setLabelText(QStringLiteral("lblEmail"), "REG_EMAIL");
    window->setLabelText(QStringLiteral("lblEmail2"), "REG_EMAIL_CONFIRM");
}

void registration::closeEvent(QCloseEvent *)
{
    platform::exitProcess(105);
}

void registration::accountRegistered() {}
