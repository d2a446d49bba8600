// The login window: account name and password, sent once the chat link is
// ready.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class login : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    virtual void loginSucceeded();
    virtual void enableLogin();

    // Set by the first accepted login, never cleared.
    bool loggedIn = false;
    // The account name as the server confirmed it (UTF-8).
    QByteArray accountName;
};
