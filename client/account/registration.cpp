/*
 * Runs the registration window. init finds the two buttons and six entry fields and connects the
 * buttons. Register runs failedCheck, shows the first failing key's text or sends the four fields
 * as request 1005. accountRegistered hands the user name back to the login window and clears the
 * form. Closing the window ends the process.
 */
#include "registration.h"

#include "accountrules.h"
#include "login.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QLineEdit>
#include <QPushButton>

void registration::init(pagecontext *context)
{
    window->setContext(context);
    window->init("register");
    window->fixSize();
    cmdCancel = window->findElement<QPushButton>(QStringLiteral("cmdCancel"));
    cmdRegister = window->findElement<QPushButton>(QStringLiteral("cmdRegister"));
    txtNickName = window->findElement<QLineEdit>(QStringLiteral("txtNickName"));
    txtUser = window->findElement<QLineEdit>(QStringLiteral("txtUser"));
    txtPass = window->findElement<QLineEdit>(QStringLiteral("txtPass"));
    txtPass2 = window->findElement<QLineEdit>(QStringLiteral("txtPass2"));
    txtEmail = window->findElement<QLineEdit>(QStringLiteral("txtEmail"));
    txtEmail2 = window->findElement<QLineEdit>(QStringLiteral("txtEmail2"));
    window->checkUiError();
    // A window with missing elements gets no button connections and no texts.
    if (window->uiError)
        return;
    connect(cmdCancel, &QPushButton::clicked, this, &registration::cmdCancel_clicked);
    connect(cmdRegister, &QPushButton::clicked, this, &registration::cmdRegister_clicked);
    retranslate();
}

void registration::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_REGISTER"));
    window->setButtonText(QStringLiteral("cmdCancel"), "REG_CANCEL");
    window->setButtonText(QStringLiteral("cmdRegister"), "REG_REGISTER");
    window->setLabelText(QStringLiteral("lblNickName"), "REG_NAME");
    window->setLabelText(QStringLiteral("lblUser"), "REG_USER");
    window->setLabelText(QStringLiteral("lblPass"), "REG_PASS");
    window->setLabelText(QStringLiteral("lblPass2"), "REG_PASS_CONFIRM");
    window->setLabelText(QStringLiteral("lblEmail"), "REG_EMAIL");
    window->setLabelText(QStringLiteral("lblEmail2"), "REG_EMAIL_CONFIRM");
}

void registration::closeEvent(QCloseEvent *)
{
    // Ends the process whatever the event, with the same code each time.
    platform::exitProcess(105);
}

QByteArray registration::failedCheck() const
{
    // Values are taken as UTF-8, so the length checks below count bytes, not characters: a
    // character outside ASCII counts two or more.
    const QByteArray name = txtNickName->text().toUtf8();
    const QByteArray user = txtUser->text().toUtf8();
    const QByteArray pass = txtPass->text().toUtf8();
    const QByteArray email = txtEmail->text().toUtf8();
    // The checks run in a fixed order and the first failure wins: empty fields, e-mail form,
    // confirmations, name rules, lengths, colour codes. An empty name with a bad e-mail gives
    // REG_ERR_NAME.
    if (name.isEmpty())
        return "REG_ERR_NAME";
    if (user.isEmpty())
        return "REG_ERR_USER";
    if (pass.isEmpty())
        return "REG_ERR_PASS";
    if (email.isEmpty())
        return "REG_ERR_EMAIL";
    if (!account::isValidAddress(email))
        return "REG_VALID_EMAIL";
    // Confirmations must match exactly, with no trimming or case folding.
    if (txtPass2->text() != txtPass->text())
        return "REG_MISMATCH_PASS";
    if (txtEmail2->text() != txtEmail->text())
        return "REG_MISMATCH_EMAIL";
    if (!isValidName(name, false))
        return "REG_INVALID_NAME";
    if (!isValidName(user, false))
        return "REG_INVALID_USER";
    if (!isValidName(email, false))
        return "REG_INVALID_EMAIL";
    if (name.size() > account::maxNameLength)
        return "REG_ERR_NAME_SIZE";
    if (user.size() > account::maxNameLength)
        return "REG_ERR_USER_SIZE";
    if (account::hasColourCode(name))
        return "REG_INVALID_NAME_WC3";
    // Empty means every check passed.
    return QByteArray();
}

void registration::cmdRegister_clicked()
{
    const QByteArray failed = failedCheck();
    if (!failed.isEmpty()) {
        account::info(window->context->translateText(failed));
        return;
    }
    // Each of the four fields goes through encodeField and single spaces join them; the two
    // confirmation fields are not sent.
    const QByteArray payload = encodeField(txtNickName->text().toUtf8()) + ' ' + encodeField(txtUser->text().toUtf8()) +
                               ' ' + encodeField(txtPass->text().toUtf8()) + ' ' +
                               encodeField(txtEmail->text().toUtf8());
    // Nothing waits for the answer: a lost request or a refused name leaves
    // the form as typed, ready to be sent again.
    window->context->send(makePacket(1005, payload));
}

void registration::cmdCancel_clicked()
{
    // With no login page the window is just hidden.
    if (loginPage)
        bringToFront(loginPage->window);
    window->hide();
}

void registration::accountRegistered()
{
    // The login window gets the user field, not the nickname; all six fields, passwords included,
    // are cleared only after the window is hidden.
    if (loginPage)
        loginPage->showLogin(txtUser->text());
    window->hide();
    for (QLineEdit *edit : {txtNickName, txtUser, txtPass, txtPass2, txtEmail, txtEmail2})
        edit->clear();
}
