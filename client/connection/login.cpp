/*
 * Runs the login window. doLogin checks the form, sends message 1001 with the encoded name and
 * password, disables the form and starts a single-shot timer. One of four things ends the wait:
 * loginSucceeded, enableLogin after a refusal, the timer running out, or linkLost while the timer
 * still runs. Each of them stops the timer and makes the form usable again.
 */
#include "login.h"

#include "appcore.h"
#include "keys.h"
#include "mainwindow.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "widget_base.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Hiding before showing makes an already visible window come forward again.
void bringToFront(QWidget *w)
{
    w->hide();
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

login::login() = default;

login::~login()
{
    delete loginTimer;
}

void login::init(pagecontext *context)
{
    window->setContext(context);
    window->init("login");
    window->fixSize();

    chkPass = window->findElement<QCheckBox>(QStringLiteral("chkPass"));
    txtUser = window->findElement<QLineEdit>(QStringLiteral("txtUser"));
    txtPassword = window->findElement<QLineEdit>(QStringLiteral("txtPassword"));
    cmdLogin = window->findElement<QPushButton>(QStringLiteral("cmdLogin"));
    cmdRegister = window->findElement<QPushButton>(QStringLiteral("cmdRegister"));
    window->checkUiError();
    if (!chkPass || !txtUser || !txtPassword || !cmdLogin || !cmdRegister)
        return;

    connect(txtUser, &QLineEdit::returnPressed, this, &login::doLogin);
    connect(txtPassword, &QLineEdit::returnPressed, this, &login::doLogin);
    connect(cmdLogin, &QPushButton::clicked, this, &login::doLogin);
    connect(cmdRegister, &QPushButton::clicked, this, &login::cmdRegister_clicked);
    loggedIn = false;
    // Single-shot, so each request gets one timeout. An active timer is the sign that a request is
    // waiting.
    loginTimer = new QTimer;
    loginTimer->setSingleShot(true);
    connect(loginTimer, &QTimer::timeout, this, &login::loginTimedOut);
    retranslate();
}

void login::retranslate()
{
    window->setTitle(window->context ? window->context->translateText("TITLE_LOGIN") : QStringLiteral("TITLE_LOGIN"));
    window->setButtonText(QStringLiteral("cmdLogin"), "UI_LOGIN_LOGIN");
    window->setButtonText(QStringLiteral("cmdRegister"), "UI_LOGIN_REGISTER");
    window->setLabelText(QStringLiteral("lblPassword"), "UI_LOGIN_PASS");
    window->setLabelText(QStringLiteral("lblSavePassword"), "UI_LOGIN_SAVEPASS");
    window->setLabelText(QStringLiteral("lblUser"), "UI_LOGIN_USER");
}

void login::showLogin(const QString &name)
{
    if (!name.isEmpty())
        txtUser->setText(name);
    const QByteArray saved = window->context->settings->savedPassword();
    // With a saved password the box is ticked and focus goes to the Login button. Without one, the
    // box is left as it was.
    if (!saved.isEmpty()) {
        chkPass->setChecked(true);
        txtPassword->setText(QString::fromUtf8(decodeField(saved)));
        cmdLogin->setFocus();
    } else {
        txtPassword->setFocus();
    }
    bringToFront(window);
}

void login::doLogin()
{
    const QByteArray user = txtUser->text().toUtf8();
    const QByteArray password = txtPassword->text().toUtf8();
    pagecontext *context = window->context;
    if (user.isEmpty()) {
        platform::prompts().information(window, QStringLiteral("OVX"), context->translateText("LOGIN_ENTER_USER"));
        return;
    }
    if (password.isEmpty()) {
        platform::prompts().information(window, QStringLiteral("OVX"), context->translateText("LOGIN_ENTER_PASS"));
        return;
    }
    // The form stays disabled from here until enableLogin runs, which every outcome of the request
    // reaches.
    window->container->setEnabled(false);
    // Name and password are each encoded before the space is put between them.
    if (!context->send(makePacket(1001, encodeField(user) + ' ' + encodeField(password)))) {
        giveUp("LOGIN_NOT_SENT");
        return;
    }
    if (loginTimer)
        loginTimer->start(loginTimeoutMs);
}

void login::loginSucceeded()
{
    enableLogin();
    if (mainWindow) {
        if (mainWindow->trayIcon)
            mainWindow->trayIcon->setVisible(true);
        if (mainWindow->window)
            bringToFront(mainWindow->window);
    }
    window->hide();

    preferences *settings = window->context->settings;
    // The name is saved encoded, as showLogin in the connect window decodes it.
    settings->setString(setting::USER, encodeField(txtUser->text().toUtf8()));
    // Unticked, the box forgets a password kept earlier.
    settings->setSavedPassword(chkPass->isChecked() ? encodeField(txtPassword->text().toUtf8()) : QByteArray());
    settings->save();
    loggedIn = true;
}

void login::enableLogin()
{
    if (loginTimer)
        loginTimer->stop();
    window->container->setEnabled(true);
}

void login::loginTimedOut()
{
    giveUp("LOGIN_NO_ANSWER");
}

void login::linkLost()
{
    // Acts only while a request is waiting. A drop after the first accepted login, or before any
    // request, changes nothing here.
    if (loggedIn || !loginTimer || !loginTimer->isActive())
        return;
    giveUp("LOGIN_LINK_LOST");
}

void login::giveUp(const QByteArray &reasonKey)
{
    qDebug() << "login request given up:" << reasonKey;
    if (loginTimer)
        loginTimer->stop();
    // As after a refusal: the form comes back once the box is closed.
    platform::prompts().information(window, QStringLiteral("OVX"), window->context->translateText(reasonKey));
    enableLogin();
}

void login::closeEvent(QCloseEvent *e)
{
    e->ignore();
    // As in the connect window, closing ends the program with code 104.
    appcore::instance()->quit(104);
}

void login::cmdRegister_clicked()
{
    // Without a register window set, this only hides the login window.
    window->hide();
    if (registerWindow)
        bringToFront(registerWindow);
}
