// The account registration window.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class login;

class registration : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
    // Closing the registration window ends the client at once.
    void closeEvent(QCloseEvent *event) override;

    virtual void accountRegistered();

    login *loginPage = nullptr;
};
