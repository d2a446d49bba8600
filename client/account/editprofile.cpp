#include "editprofile.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

void editprofile::init(pagecontext *context)
{
    window->setContext(context);
    window->init("edit_profile");
    window->fixSize();
    window->findElement<QPushButton>(QStringLiteral("cmdChange"));
    window->findElement<QPushButton>(QStringLiteral("cmdDOB"));
    for (const char *edit :
         {"txtNickName", "txtFirstName", "txtLastName", "txtNationality", "txtResidence", "txtAvatar"})
        window->findElement<QLineEdit>(QString::fromLatin1(edit));
    window->findElement<QComboBox>(QStringLiteral("txtSex"));
    window->findElement<QTextEdit>(QStringLiteral("txtDescription"));
    window->checkUiError();
    retranslate();
}

void editprofile::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_EDIT_PROFILE"));
    window->setButtonText(QStringLiteral("cmdChange"), "EDIT_PROFILE_CHANGE");
}

void editprofile::setData(const QByteArray &)
{
    // The answer to the toolbar button's request: the button works again.
    window->setButtonEnabled(true);
}
