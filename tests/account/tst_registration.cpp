// The registration window: its checks in their order, the request it
// sends, and where the server's answers and the window's close lead.
#include "accountfixture.h"
#include "appcore.h"
#include "connhandlers.h"
#include "login.h"
#include "registration.h"
#include "widget_base.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The six fields of the registration form, in the order fill() sets them.
struct Entries {
    QString name, user, pass, pass2, email, email2;
};

// A form that passes every check, with a non-ASCII name and a password containing a space, a
// percent sign and a non-ASCII letter.
Entries valid()
{
    return {QStringLiteral("Jörg"),    QStringLiteral("joerg"),         QStringLiteral("pa ss%ü"),
            QStringLiteral("pa ss%ü"), QStringLiteral("j@example.org"), QStringLiteral("j@example.org")};
}

// Sets the six line edits directly, without sending key events.
void fill(registration &page, const Entries &e)
{
    page.txtNickName->setText(e.name);
    page.txtUser->setText(e.user);
    page.txtPass->setText(e.pass);
    page.txtPass2->setText(e.pass2);
    page.txtEmail->setText(e.email);
    page.txtEmail2->setText(e.email2);
}

} // namespace

// Registers Entries as a metatype so it can be used as a column type in the test data.
Q_DECLARE_METATYPE(Entries)

class tst_registration : public QObject {
    Q_OBJECT
private slots:
    void checksInOrder_data();
    void checksInOrder();
    void sendsAgainWhateverBecameOfTheRequest_data();
    void sendsAgainWhateverBecameOfTheRequest();
    void acceptedGoesBackToLogin();
    void cancelAndClose();
};

// Each row breaks one check while passing every check before it. Rows that break two checks show
// which one comes first. For example, an address without @ is reported before the passwords'
// mismatch, and a mismatched address before a space in the name. "name of 8 two-byte letters"
// fails the size check just like 16 ASCII letters, while 15 letters together with a bar other than
// the colour-code form pass every check.
void tst_registration::checksInOrder_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QByteArray>("key"); // empty: passes

    const Entries ok = valid();
    // Copies the valid entries and applies a single change to them, so each row differs from
    // valid() only where it says.
    auto with = [&ok](std::function<void(Entries &)> change) {
        Entries e = ok;
        change(e);
        return e;
    };
    QTest::newRow("all empty") << Entries() << QByteArray("REG_ERR_NAME");
    QTest::newRow("no account") << with([](Entries &e) { e.user.clear(); }) << QByteArray("REG_ERR_USER");
    QTest::newRow("no password") << with([](Entries &e) { e.pass.clear(); }) << QByteArray("REG_ERR_PASS");
    QTest::newRow("no address") << with([](Entries &e) { e.email.clear(); }) << QByteArray("REG_ERR_EMAIL");
    QTest::newRow("no @, passwords differ") << with([](Entries &e) {
        e.email = e.email2 = QStringLiteral("j.example.org");
        e.pass2 = QStringLiteral("other");
    }) << QByteArray("REG_VALID_EMAIL");
    QTest::newRow("confirmation empty") << with([](Entries &e) { e.pass2.clear(); }) << QByteArray("REG_MISMATCH_PASS");
    QTest::newRow("space in name, address differs") << with([](Entries &e) {
        e.name = QStringLiteral("J rg");
        e.email2 = QStringLiteral("J@example.org");
    }) << QByteArray("REG_MISMATCH_EMAIL");
    QTest::newRow("slash in name") << with([](Entries &e) { e.name = QStringLiteral("a/b"); })
                                   << QByteArray("REG_INVALID_NAME");
    QTest::newRow("long account with %") << with([](Entries &e) { e.user = QStringLiteral("abcdefghij%klmnopqrs"); })
                                         << QByteArray("REG_INVALID_USER");
    QTest::newRow("apostrophe in address") << with([](Entries &e) { e.email = e.email2 = QStringLiteral("o'n@x.org"); })
                                           << QByteArray("REG_INVALID_EMAIL");
    QTest::newRow("name of 16") << with([](Entries &e) { e.name = QString(16, QLatin1Char('n')); })
                                << QByteArray("REG_ERR_NAME_SIZE");
    QTest::newRow("name of 8 two-byte letters")
        << with([](Entries &e) { e.name = QString(8, QChar(0xe9)); }) << QByteArray("REG_ERR_NAME_SIZE");
    QTest::newRow("account of 16") << with([](Entries &e) { e.user = QString(16, QLatin1Char('u')); })
                                   << QByteArray("REG_ERR_USER_SIZE");
    QTest::newRow("colour code") << with([](Entries &e) { e.name = QStringLiteral("a|Rb"); })
                                 << QByteArray("REG_INVALID_NAME_WC3");
    QTest::newRow("name of 15, other bar")
        << with([](Entries &e) { e.name = QStringLiteral("abcdefghijklm|x"); }) << QByteArray();
}

// A passing form shows no box and sends one frame. A failing form shows exactly one box, the
// translated key, asks no prompt and sends nothing.
void tst_registration::checksInOrder()
{
    QFETCH(Entries, entries);
    QFETCH(QByteArray, key);

    AccountFixture f;
    QVERIFY(f.start());
    registration page;
    f.build(&page);
    fill(page, entries);
    QTest::mouseClick(page.cmdRegister, Qt::LeftButton);

    if (key.isEmpty()) {
        QCOMPARE(f.boxes(), QStringList());
        QCOMPARE(f.sent().size(), 1);
        return;
    }
    QCOMPARE(f.boxes(), QStringList{f.context->translateText(key)});
    QCOMPARE(f.prompts.count(), 0);
    QCOMPARE(f.sent(), QList<QByteArray>());
    // The window stays as it was.
    QCOMPARE(page.txtPass->text(), entries.pass);
    QVERIFY(page.cmdRegister->isEnabled());
}

void tst_registration::sendsAgainWhateverBecameOfTheRequest_data()
{
    QTest::addColumn<QString>("fate");
    for (const char *fate : {"silent server", "refused", "link lost after the send", "send failed"})
        QTest::newRow(fate) << QString::fromLatin1(fate);
}

// Whether the server stays silent, refuses, the link drops after the send, or the send fails, the
// form must keep its entries and send the same request again on the next click.
void tst_registration::sendsAgainWhateverBecameOfTheRequest()
{
    QFETCH(QString, fate);
    // The exact frame that one click on the valid() entries is expected to send.
    const QByteArray request = "1005 4ac3b67267 6a6f657267 706120737325c3bc 6a406578616d706c652e6f7267";

    AccountFixture f;
    QVERIFY(f.start());
    registration page;
    f.build(&page);
    // The dispatcher reaches the page through appcore's registrationWindow. It is reset to null at
    // the end so that no later test sees a page that has already been destroyed.
    appcore::instance()->registrationWindow = &page;
    connhandlers dispatcher;
    dispatcher.context = f.context.get();
    fill(page, valid());

    // The link is dropped before the click, so the first send fails.
    if (fate == QLatin1String("send failed")) {
        f.server.disconnectClients();
        QTRY_VERIFY(!f.link->isConnected());
        QTest::mouseClick(page.cmdRegister, Qt::LeftButton);
    } else {
        QTest::mouseClick(page.cmdRegister, Qt::LeftButton);
        QCOMPARE(f.sent(), QList<QByteArray>{request});
    }
    if (fate == QLatin1String("refused")) {
        // The refusal's text arrives hex-encoded and is shown in the box as plain text.
        dispatcher.injectChat(1007, QByteArray("Name taken").toHex());
        QCOMPARE(f.boxes(), QStringList{QStringLiteral("Name taken")});
    } else if (fate == QLatin1String("link lost after the send")) {
        f.server.disconnectClients();
        QTRY_VERIFY(!f.link->isConnected());
    }
    // The link is reconnected after both failure cases, so that the second click has somewhere to
    // send.
    if (!f.link->isConnected()) {
        f.link->connectTo("127.0.0.1", f.server.port());
        QTRY_VERIFY(f.link->isConnected());
    }

    // The form is as typed, passwords included, and goes out again.
    QVERIFY(page.window->isEnabled() && page.cmdRegister->isEnabled());
    QCOMPARE(page.txtPass->text(), valid().pass);
    QCOMPARE(page.txtPass2->text(), valid().pass2);
    QTest::mouseClick(page.cmdRegister, Qt::LeftButton);
    QCOMPARE(f.sent(), QList<QByteArray>{request});
    // A second click without an answer sends the same request again.
    QTest::mouseClick(page.cmdRegister, Qt::LeftButton);
    QCOMPARE(f.sent(), QList<QByteArray>{request});
    QCOMPARE(f.boxes(), QStringList());

    appcore::instance()->registrationWindow = nullptr;
}

// The success message from the server hides the registration window and shows the login window
// with the new account name filled in. It clears every field of the form, passwords included, and
// leaves the button enabled.
void tst_registration::acceptedGoesBackToLogin()
{
    AccountFixture f;
    QVERIFY(f.start());
    login loginPage;
    f.build(&loginPage);
    registration page;
    f.build(&page);
    page.loginPage = &loginPage;
    loginPage.registerWindow = page.window;
    appcore *app = appcore::instance();
    app->registrationWindow = &page;

    QTest::mouseClick(loginPage.cmdRegister, Qt::LeftButton);
    QVERIFY(page.window->isVisible());
    fill(page, valid());
    // The slot is called directly here, without a mouse click.
    page.cmdRegister_clicked();
    QCOMPARE(f.sent().size(), 1);

    // The server's acceptance goes through the dispatcher.
    connhandlers dispatcher;
    dispatcher.context = f.context.get();
    dispatcher.injectChat(1006, QByteArray());
    QCOMPARE(f.boxes(), QStringList{QStringLiteral("Your account was registered successfully.")});
    QVERIFY(!page.window->isVisible());
    QVERIFY(loginPage.window->isVisible());
    QCOMPARE(loginPage.txtUser->text(), QStringLiteral("joerg"));
    for (QLineEdit *edit : {page.txtNickName, page.txtUser, page.txtPass, page.txtPass2, page.txtEmail, page.txtEmail2})
        QCOMPARE(edit->text(), QString());
    QVERIFY(page.cmdRegister->isEnabled());
    app->registrationWindow = nullptr;
}

// Cancel only hides the window and keeps what was typed, and no exit code is recorded. Closing the
// window itself records exit code 105.
void tst_registration::cancelAndClose()
{
    AccountFixture f;
    QVERIFY(f.start());
    login loginPage;
    f.build(&loginPage);
    registration page;
    f.build(&page);
    page.loginPage = &loginPage;
    loginPage.registerWindow = page.window;

    QTest::mouseClick(loginPage.cmdRegister, Qt::LeftButton);
    page.txtUser->setText(QStringLiteral("kept"));
    QTest::mouseClick(page.cmdCancel, Qt::LeftButton);
    QVERIFY(!page.window->isVisible());
    QVERIFY(loginPage.window->isVisible());
    QCOMPARE(page.txtUser->text(), QStringLiteral("kept"));
    QVERIFY(f.exitCodes.isEmpty());

    QTest::mouseClick(loginPage.cmdRegister, Qt::LeftButton);
    page.window->close();
    QCOMPARE(f.exitCodes, QList<int>{105});
}

QTEST_MAIN(tst_registration)
#include "tst_registration.moc"
