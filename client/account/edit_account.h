// The account settings window: filled by the server's account record
// (1570); changes the account name (1584), the password (1582) and the
// e-mail address (1583), each after the registration window's checks.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class QLineEdit;
class QPushButton;

class edit_account : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // The payload of message 1570: fills the window and shows it.
    virtual void setData(const QByteArray &payload);

    // The login page's own account name.
    const QByteArray *accountName = nullptr;
    QLineEdit *txtEmail = nullptr;
    QLineEdit *txtName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtPasswordConfirm = nullptr;
    QLineEdit *txtPasswordOld = nullptr;
    QPushButton *cmdChangeEmail = nullptr;
    QPushButton *cmdChangeName = nullptr;
    QPushButton *cmdChangePassword = nullptr;

public slots:
    void cmdChangeEmail_clicked();
    void cmdChangeName_clicked();
    void cmdChangePassword_clicked();

private:
    void clearPasswords();
};
