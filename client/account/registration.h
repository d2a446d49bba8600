// The account registration window: checks the six entries, sends the
// registration request (1005); the dispatcher handles the answers (1006
// accepted, 1007 refused). Closing the window ends the client.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class login;
class QLineEdit;
class QPushButton;

class registration : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
    // Closing the registration window ends the client at once.
    void closeEvent(QCloseEvent *event) override;

    // Message 1006: back to the login window with the new name.
    virtual void accountRegistered();
    // The language key of the first check the entries fail, or empty.
    QByteArray failedCheck() const;

    login *loginPage = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdRegister = nullptr;
    QLineEdit *txtNickName = nullptr;
    QLineEdit *txtUser = nullptr;
    QLineEdit *txtPass = nullptr;
    QLineEdit *txtPass2 = nullptr;
    QLineEdit *txtEmail = nullptr;
    QLineEdit *txtEmail2 = nullptr;

public slots:
    void cmdCancel_clicked();
    void cmdRegister_clicked();
};
