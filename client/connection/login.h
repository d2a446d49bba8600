// The login window: account name and password, sent once the chat link is
// ready.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class MainWindow;
class widget_base;

class login : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
    // Closing the login window ends the client.
    void closeEvent(QCloseEvent *event) override;

    virtual void loginSucceeded();
    virtual void enableLogin();

    // Set by the first accepted login, never cleared.
    bool loggedIn = false;
    // The account name as the server confirmed it (UTF-8).
    QByteArray accountName;
    MainWindow *mainWindow = nullptr;
    // The registration page's window, which the register button brings up.
    widget_base *registerWindow = nullptr;
};
