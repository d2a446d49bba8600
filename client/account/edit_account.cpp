/*
 * Runs the account settings window, whose three groups each send their own request. setData takes
 * the e-mail address from the server's account record and the name from the login page's account
 * name. It then clears the password fields and shows the window. Each change button checks its
 * fields with the registration texts and sends only when every check passes.
 */
#include "edit_account.h"

#include "accountrules.h"
#include "packet.h"
#include "pagecontext.h"
#include "payload.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QLineEdit>
#include <QPushButton>

void edit_account::init(pagecontext *context)
{
    window->setContext(context);
    window->init("edit_account");
    window->fixSize();
    txtEmail = window->findElement<QLineEdit>(QStringLiteral("txtEmail"));
    txtName = window->findElement<QLineEdit>(QStringLiteral("txtName"));
    txtPassword = window->findElement<QLineEdit>(QStringLiteral("txtPassword"));
    txtPasswordConfirm = window->findElement<QLineEdit>(QStringLiteral("txtPasswordConfirm"));
    txtPasswordOld = window->findElement<QLineEdit>(QStringLiteral("txtPasswordOld"));
    cmdChangeEmail = window->findElement<QPushButton>(QStringLiteral("cmdChangeEmail"));
    cmdChangeName = window->findElement<QPushButton>(QStringLiteral("cmdChangeName"));
    cmdChangePassword = window->findElement<QPushButton>(QStringLiteral("cmdChangePassword"));
    window->checkUiError();
    // On a UI error no button is connected.
    if (window->uiError)
        return;
    connect(cmdChangeEmail, &QPushButton::clicked, this, &edit_account::cmdChangeEmail_clicked);
    connect(cmdChangeName, &QPushButton::clicked, this, &edit_account::cmdChangeName_clicked);
    connect(cmdChangePassword, &QPushButton::clicked, this, &edit_account::cmdChangePassword_clicked);
    retranslate();
}

void edit_account::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_EDIT_ACCOUNT"));
    window->setButtonText(QStringLiteral("cmdChangeEmail"), "EDIT_ACCOUNT_CHANGE");
    window->setButtonText(QStringLiteral("cmdChangePassword"), "EDIT_ACCOUNT_CHANGE");
    window->setGroupBoxTitle(QStringLiteral("gEmail"), "EDIT_ACCOUNT_TITLE_EMAIL");
    window->setGroupBoxTitle(QStringLiteral("gName"), "EDIT_ACCOUNT_TITLE_NAME");
    window->setGroupBoxTitle(QStringLiteral("gPassword"), "EDIT_ACCOUNT_TITLE_PASSWORD");
    window->setLabelText(QStringLiteral("lblFirstName"), "EDIT_ACCOUNT_NAME");
    window->setLabelText(QStringLiteral("lblPasswordOld"), "EDIT_ACCOUNT_PASSWORD");
    window->setLabelText(QStringLiteral("lblPassword"), "EDIT_ACCOUNT_PASSWORD_NEW");
    window->setLabelText(QStringLiteral("lblPasswordConfirm"), "EDIT_ACCOUNT_PASSWORD_CONFIRM");
    window->setLabelText(QStringLiteral("lblEmail"), "EDIT_ACCOUNT_EMAIL");
}

void edit_account::setData(const QByteArray &payload)
{
    payloadreader r(payload);
    // The record's first field is skipped; only the e-mail address that follows it is used.
    r.raw();
    const QByteArray email = r.text();
    txtName->setText(account::plainText(accountName ? *accountName : QByteArray()));
    // The name button's text is set here, since retranslate does not set it.
    cmdChangeName->setText(window->context->translateText("EDIT_ACCOUNT_CHANGE"));
    txtEmail->setText(account::plainText(email));
    // The password fields start empty each time the window is filled.
    clearPasswords();
    window->setButtonEnabled(true);
    window->show();
}

void edit_account::clearPasswords()
{
    txtPassword->clear();
    txtPasswordConfirm->clear();
    txtPasswordOld->clear();
}

void edit_account::cmdChangeName_clicked()
{
    const QString name = txtName->text();
    const QByteArray bytes = name.toUtf8();
    const pagecontext *c = window->context;
    // Checks run in order and stop at the first failure: empty, characters, length, then colour
    // codes.
    if (name.isEmpty())
        return account::info(c->translateText("REG_ERR_USER"));
    if (!isValidName(bytes, false))
        return account::info(c->translateText("REG_INVALID_USER"));
    // Length counts UTF-16 units: 15 passes and 16 is refused, and a character outside the Basic
    // Multilingual Plane counts as two.
    if (name.size() > account::maxNameLength)
        return account::info(c->translateText("REG_ERR_USER_SIZE"));
    // Runs after isValidName, so this message appears only for names that already pass the
    // character rule.
    if (account::hasColourCode(bytes))
        return account::info(QStringLiteral("Your username contains either |c, |n or |r. Those character "
                                            "combinations are not supported, please change your name."));
    c->send(makePacket(1584, encodeField(bytes)));
}

void edit_account::cmdChangePassword_clicked()
{
    const pagecontext *c = window->context;
    // All three fields must be filled; after that, the new password and its confirmation must
    // match exactly, with no trimming.
    if (txtPassword->text().isEmpty() || txtPasswordConfirm->text().isEmpty() || txtPasswordOld->text().isEmpty())
        return account::info(c->translateText("REG_ERR_PASS"));
    if (txtPassword->text() != txtPasswordConfirm->text())
        return account::info(c->translateText("REG_MISMATCH_PASS"));
    // The old password comes first and the new one second, joined by a space; the fields are not
    // cleared after sending.
    c->send(makePacket(1582,
                       encodeField(txtPasswordOld->text().toUtf8()) + ' ' + encodeField(txtPassword->text().toUtf8())));
}

void edit_account::cmdChangeEmail_clicked()
{
    const QByteArray email = txtEmail->text().toUtf8();
    const pagecontext *c = window->context;
    if (email.isEmpty())
        return account::info(c->translateText("REG_ERR_EMAIL"));
    // The address rule runs before the character rule, so a malformed address gets REG_VALID_EMAIL
    // even if it also holds refused characters.
    if (!account::isValidAddress(email))
        return account::info(c->translateText("REG_VALID_EMAIL"));
    if (!isValidName(email, false))
        return account::info(c->translateText("REG_INVALID_EMAIL"));
    c->send(makePacket(1583, encodeField(email)));
}
