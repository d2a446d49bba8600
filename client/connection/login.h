// The login window: account name, password and "remember my password".
// It sends the login request and waits; the dispatcher calls back into it
// when the server accepts (the main window takes over) or refuses (the form
// is usable again).
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QString>

class MainWindow;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class widget_base;

class login : public widget_class {
    Q_OBJECT
public:
    login();
    ~login() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Brings the window to the front with the name filled in (an empty
    // name leaves the box as it is) and the saved password, if any.
    void showLogin(const QString &name);
    // Message 1002: the main window takes over; the name, and the password
    // when asked to, are saved.
    virtual void loginSucceeded();
    // Makes the form usable again.
    virtual void enableLogin();
    // The chat link dropped: a request still waiting for its answer will
    // get none, so the form is usable again, with a message that says so.
    void linkLost();
    // How long a login request waits for the server's answer.
    static constexpr int loginTimeoutMs = 30000;

    widget_base *registerWindow = nullptr;
    MainWindow *mainWindow = nullptr;
    // Set by the first accepted login, for the rest of the run.
    bool loggedIn = false;
    // The account name as the server confirmed it (UTF-8).
    QByteArray accountName;
    // Runs while a request waits for its answer; enableLogin stops it.
    QTimer *loginTimer = nullptr;
    QCheckBox *chkPass = nullptr;
    QLineEdit *txtUser = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdLogin = nullptr;
    QPushButton *cmdRegister = nullptr;

public slots:
    void doLogin();
    void closeEvent(QCloseEvent *e) override;
    void cmdRegister_clicked();
    void loginTimedOut();

private:
    // Enables the form again and says why.
    void giveUp(const QByteArray &reasonKey);
};
