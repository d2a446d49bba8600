#include "login.h"

#include "appcore.h"
#include "pagecontext.h"
#include "widget_base.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>

void login::init(pagecontext *context)
{
    window->setContext(context);
    window->init("login");
    window->fixSize();
    window->findElement<QLineEdit>(QStringLiteral("txtUser"));
    window->findElement<QLineEdit>(QStringLiteral("txtPassword"));
    window->findElement<QCheckBox>(QStringLiteral("chkPass"));
    window->findElement<QPushButton>(QStringLiteral("cmdLogin"));
    window->findElement<QPushButton>(QStringLiteral("cmdRegister"));
    window->checkUiError();
    loggedIn = false;
    retranslate();
}

void login::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_LOGIN"));
    window->setButtonText(QStringLiteral("cmdLogin"), "UI_LOGIN_LOGIN");
    window->setButtonText(QStringLiteral("cmdRegister"), "UI_LOGIN_REGISTER");
    window->setLabelText(QStringLiteral("lblPassword"), "UI_LOGIN_PASS");
    window->setLabelText(QStringLiteral("lblSavePassword"), "UI_LOGIN_SAVEPASS");
    window->setLabelText(QStringLiteral("lblUser"), "UI_LOGIN_USER");
}

void login::closeEvent(QCloseEvent *event)
{
    event->ignore();
    appcore::instance()->quit(104);
}

void login::loginSucceeded() {}
void login::enableLogin() {}
