// The login window: what it shows, what it sends, and what it keeps of the
// name and password after the server accepted them.
#include "chatserver.h"
#include "connhandlers.h"
#include "keys.h"
#include "login.h"
#include "packet.h"
#include "pagefixture.h"
#include "prompts.h"
#include "widget_base.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// A machine without a usable credential service.
class FailingStore : public platform::CredentialStore {
public:
    // Each operation fails without touching its arguments, so reads find nothing and writes and
    // removals report failure.
    bool read(const QString &, QByteArray *) override { return false; }
    bool write(const QString &, const QByteArray &) override { return false; }
    bool remove(const QString &) override { return false; }
};

// Returns the first PASS line trimmed, which strips the file's \r and any blank after "=", so an
// empty value compares as "PASS ="; a file with no such line gives an empty array.
QByteArray passLine(const QByteArray &preferencesFile)
{
    for (const QByteArray &line : preferencesFile.split('\n'))
        if (line.startsWith("PASS ="))
            return line.trimmed();
    return QByteArray();
}

} // namespace

class tst_login : public QObject {
    Q_OBJECT
private slots:
    void showLogin_data();
    void showLogin();
    void sendsTheLoginRequest_data();
    void sendsTheLoginRequest();
    void refusesEmptyFields_data();
    void refusesEmptyFields();
    void formComesBackWhenNoAnswerCan_data();
    void formComesBackWhenNoAnswerCan();
    void keepsNameAndPassword_data();
    void keepsNameAndPassword();
    void oldClearPasswordMovesIntoTheStore_data();
    void oldClearPasswordMovesIntoTheStore();
    void registerButtonSwapsWindows();
};

void tst_login::showLogin_data()
{
    QTest::addColumn<QByteArray>("fileLine"); // PASS as the settings file has it
    QTest::addColumn<QByteArray>("stored");   // in the credential store (null: none)
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("focus");

    QTest::newRow("nothing kept") << QByteArray("PASS = ") << QByteArray() << QStringLiteral("Bob") << false
                                  << QString() << QStringLiteral("txtPassword");
    QTest::newRow("nothing kept, no name")
        << QByteArray("PASS = ") << QByteArray() << QString() << false << QString() << QStringLiteral("txtPassword");
    // In the file, "-l" means the password is kept in the credential store; when the store has no
    // entry the box stays unticked and focus goes to the password field.
    QTest::newRow("kept in the store") << QByteArray("PASS = -l") << QByteArray("S3cret ü") << QStringLiteral("Bob")
                                       << true << QStringLiteral("S3cret ü") << QStringLiteral("cmdLogin");
    // A stored empty array, unlike a null one, counts as kept: the box is ticked and focus moves
    // to the button though the password is empty.
    QTest::newRow("kept empty") << QByteArray("PASS = -l") << QByteArray("") << QStringLiteral("Bob") << true
                                << QString() << QStringLiteral("cmdLogin");
    QTest::newRow("store lost it") << QByteArray("PASS = -l") << QByteArray() << QStringLiteral("Bob") << false
                                   << QString() << QStringLiteral("txtPassword");
    // A hex value in the file itself, rather than "-l", is still read back as the password and
    // ticks the box.
    QTest::newRow("older version's hex") << QByteArray("PASS = 707721") << QByteArray() << QStringLiteral("Bob") << true
                                         << QStringLiteral("pw!") << QStringLiteral("cmdLogin");
}

void tst_login::showLogin()
{
    QFETCH(QByteArray, fileLine);
    QFETCH(QByteArray, stored);
    QFETCH(QString, name);
    QFETCH(bool, ticked);
    QFETCH(QString, password);
    QFETCH(QString, focus);

    PageFixture f;
    // The file uses \r\n endings; its hex USER line does not fill the name field, since an empty
    // name leaves the earlier text in place.
    QVERIFY(f.setUp("USER = 416c696365\r\n" + fileLine + "\r\n"));
    // Only a non-null value creates an entry, so rows with a null stored value have none.
    if (!stored.isNull())
        f.box.credentials.write(f.settings->credentialKey(), stored);
    auto page = std::make_unique<login>();
    f.build(page.get());
    page->txtUser->setText(QStringLiteral("typed before"));

    page->showLogin(name);
    QCOMPARE(page->txtUser->text(), name.isEmpty() ? QStringLiteral("typed before") : name);
    QCOMPARE(page->chkPass->isChecked(), ticked);
    QCOMPARE(page->txtPassword->text(), password);
    QVERIFY(page->window->isVisible());
    QVERIFY(page->window->focusWidget());
    QCOMPARE(page->window->focusWidget()->objectName(), focus);
}

void tst_login::sendsTheLoginRequest_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("how"); // 0 the button, 1 Return in the name, 2 Return in the password
    QTest::addColumn<QByteArray>("payload");

    // The payload is the name and the password in hex, split by one space, exactly as typed: case
    // and blanks stay, ö goes as its UTF-8 bytes c3 b6, and "-l" is sent as an ordinary password.
    QTest::newRow("name as typed") << QStringLiteral("BoB") << QStringLiteral("pa ss") << 0
                                   << QByteArray("426f42 7061207373");
    QTest::newRow("Return in the name") << QStringLiteral("bob") << QStringLiteral("x") << 1 << QByteArray("626f62 78");
    QTest::newRow("Return in the password")
        << QStringLiteral("Jörg") << QStringLiteral("-l") << 2 << QByteArray("4ac3b67267 2d6c");
    QTest::newRow("blanks kept") << QStringLiteral(" a ") << QStringLiteral(" ") << 0 << QByteArray("206120 20");
}

void tst_login::sendsTheLoginRequest()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, how);
    QFETCH(QByteArray, payload);

    PageFixture f;
    QVERIFY(f.setUp());
    ChatServerStandIn server;
    QVERIFY(server.listen());
    // The link is connected before the page is built, so the request has a live connection to go
    // out on.
    f.link->connectTo("127.0.0.1", server.port());
    QTRY_VERIFY(f.link->isConnected());
    auto page = std::make_unique<login>();
    f.build(page.get());
    page->showLogin(QString());

    page->txtUser->setText(user);
    page->txtPassword->setText(password);
    if (how == 0)
        QTest::mouseClick(page->cmdLogin, Qt::LeftButton);
    else
        QTest::keyClick(how == 1 ? page->txtUser : page->txtPassword, Qt::Key_Return);
    ChatServerStandIn::Frame frame;
    // waitForFrame waits up to 5000 ms for a "1001" frame and hands back its payload.
    QVERIFY(server.waitForFrame("1001", 5000, &frame));
    QCOMPARE(frame.payload, payload);
    // Nothing can be typed or clicked until the server answers.
    QVERIFY(!page->window->container->isEnabled());
    QVERIFY(!page->cmdLogin->isEnabled());
    // enableLogin brings the button back without marking the user as logged in.
    page->enableLogin();
    QVERIFY(page->cmdLogin->isEnabled());
    QVERIFY(!page->loggedIn);
}

void tst_login::refusesEmptyFields_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");

    // The name is checked before the password, so with both empty only the name message appears.
    QTest::newRow("no name") << QString() << QStringLiteral("pw") << QStringLiteral("Please enter your account name.");
    QTest::newRow("no name, no password")
        << QString() << QString() << QStringLiteral("Please enter your account name.");
    QTest::newRow("no password") << QStringLiteral("bob") << QString() << QStringLiteral("Please enter your password.");
}

void tst_login::refusesEmptyFields()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, text);

    PageFixture f;
    QVERIFY(f.setUp());
    testenv::ScriptedPrompts prompts;
    ChatServerStandIn server;
    QVERIFY(server.listen());
    f.link->connectTo("127.0.0.1", server.port());
    QTRY_VERIFY(f.link->isConnected());
    auto page = std::make_unique<login>();
    f.build(page.get());

    page->txtUser->setText(user);
    page->txtPassword->setText(password);
    // doLogin is called directly; an empty field gives one box and leaves the form enabled.
    page->doLogin();
    QCOMPARE(prompts.boxes(), (QList<QPair<QString, QString>>{{QStringLiteral("OVX"), text}}));
    QVERIFY(page->window->container->isEnabled());
    // A frame sent now would arrive before this probe.
    f.link->send(makeIdPacket(1548));
    QVERIFY(server.waitForFrame("1548"));
    // Exactly one frame means the probe arrived alone, so no login request went out before it.
    QCOMPARE(server.receivedFrames().size(), 1);
}

// A request that cannot be answered never leaves the form disabled: the
// form comes back with a box that says why.
void tst_login::formComesBackWhenNoAnswerCan_data()
{
    QTest::addColumn<QString>("what"); // "down", "drop" or "silent"
    QTest::addColumn<QString>("text");

    QTest::newRow("link down at the click")
        << QStringLiteral("down")
        << QStringLiteral("The sign-in could not be sent: the connection to the server is down. Please connect again.");
    QTest::newRow("link drops before the answer")
        << QStringLiteral("drop")
        << QStringLiteral("The connection to the server was lost before it answered. Please connect again.");
    QTest::newRow("server stays silent") << QStringLiteral("silent")
                                         << QStringLiteral("The server did not answer the sign-in. Please try again.");
}

void tst_login::formComesBackWhenNoAnswerCan()
{
    QFETCH(QString, what);
    QFETCH(QString, text);

    PageFixture f;
    QVERIFY(f.setUp());
    testenv::ScriptedPrompts prompts;
    ChatServerStandIn server;
    QVERIFY(server.listen());
    // The dispatcher's link, so that its loss reaches the login page.
    connhandlers dispatcher;
    // The page sends on the context's link, so pointing it at dispatcher.chatLink makes the page
    // use the link whose loss the dispatcher sees, and loginWindow lets the dispatcher reach this
    // page.
    f.context->link = dispatcher.chatLink;
    auto page = std::make_unique<login>();
    f.build(page.get());
    dispatcher.loginWindow = page.get();
    // In the "down" row the link never connects, so the click itself must fail and give the form
    // back without sending a frame.
    if (what != QLatin1String("down")) {
        dispatcher.chatLink->connectTo("127.0.0.1", server.port());
        QTRY_VERIFY(dispatcher.chatLink->isConnected());
    }
    page->showLogin(QStringLiteral("bob"));
    page->txtPassword->setText(QStringLiteral("pw"));

    QTest::mouseClick(page->cmdLogin, Qt::LeftButton);
    if (what != QLatin1String("down")) {
        QVERIFY(server.waitForFrame("1001"));
        // While the request is out, the form stays disabled with no box, and loginTimer runs for
        // loginTimeoutMs as the limit on the wait.
        QVERIFY(!page->window->container->isEnabled());
        QVERIFY(prompts.boxes().isEmpty());
        QVERIFY(page->loginTimer->isActive());
        QCOMPARE(page->loginTimer->interval(), login::loginTimeoutMs);
    }
    // Dropping the clients makes the dispatcher's link lose its connection; the silent row instead
    // lets the timer fire at once.
    if (what == QLatin1String("drop"))
        server.disconnectClients();
    else if (what == QLatin1String("silent"))
        page->loginTimer->start(0); // the wait, cut short
    QTRY_VERIFY(page->window->container->isEnabled());
    QCOMPARE(prompts.boxes(), (QList<QPair<QString, QString>>{{QStringLiteral("OVX"), text}}));
    // The timer is stopped on every path, so no later timeout fires on the restored form.
    QVERIFY(!page->loginTimer->isActive());
    QVERIFY(!page->loggedIn);

    // Usable again: the next click sends the request.
    if (what != QLatin1String("silent")) {
        dispatcher.chatLink->connectTo("127.0.0.1", server.port());
        QTRY_VERIFY(dispatcher.chatLink->isConnected());
    }
    QTest::mouseClick(page->cmdLogin, Qt::LeftButton);
    QVERIFY(server.waitForFrame("1001"));
    // The count stays at 1: the second click raised no further box.
    QCOMPARE(prompts.count(), 1);
}

void tst_login::keepsNameAndPassword_data()
{
    QTest::addColumn<bool>("storeWorks");
    QTest::addColumn<bool>("keptBefore");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QByteArray>("fileLine");
    QTest::addColumn<QByteArray>("stored"); // null: no entry

    // Ticked writes "-l" to the file and the typed password to the store; unticked removes an
    // entry kept before; with no working store the file gets an empty PASS and nothing is kept.
    QTest::newRow("ticked") << true << false << true << QByteArray("PASS = -l") << QByteArray("Pass wörd");
    QTest::newRow("unticked forgets") << true << true << false << QByteArray("PASS =") << QByteArray();
    QTest::newRow("unticked, nothing kept") << true << false << false << QByteArray("PASS =") << QByteArray();
    QTest::newRow("no credential store") << false << false << true << QByteArray("PASS =") << QByteArray();
}

void tst_login::keepsNameAndPassword()
{
    QFETCH(bool, storeWorks);
    QFETCH(bool, keptBefore);
    QFETCH(bool, ticked);
    QFETCH(QByteArray, fileLine);
    QFETCH(QByteArray, stored);

    PageFixture f;
    FailingStore failing;
    // keptBefore seeds the file with "-l" and the store with an old entry, which the unticked row
    // must remove.
    QVERIFY(f.setUp(keptBefore ? "PASS = -l\r\n" : ""));
    const QString entry = f.settings->credentialKey();
    if (keptBefore)
        f.box.credentials.write(entry, "old one");
    // With FailingStore every store call fails, yet the login must still complete.
    if (!storeWorks)
        platform::setCredentials(&failing);
    auto page = std::make_unique<login>();
    f.build(page.get());
    page->showLogin(QString());

    page->txtUser->setText(QStringLiteral("MixedCase"));
    page->txtPassword->setText(QStringLiteral("Pass wörd"));
    page->chkPass->setChecked(ticked);
    // ignoreMessage also fails the test if no warning matching "credential store" is logged, so
    // that warning is required.
    if (!storeWorks)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("credential store")));
    page->loginSucceeded();

    QVERIFY(page->loggedIn);
    QVERIFY(page->window->container->isEnabled());
    QVERIFY(!page->window->isVisible());
    const QByteArray file = f.box.read(QStringLiteral("program/Preferences"));
    // The name is saved as hex of exactly what was typed, case kept.
    QVERIFY(file.contains("USER = 4d6978656443617365\r\n"));
    QCOMPARE(passLine(file), fileLine);
    // Never in the clear, nor as hex.
    QVERIFY(!file.contains(QByteArray("Pass wörd").toHex()));
    // "Pass w" is checked too, since it catches the password in the clear whatever bytes the ö was
    // written as.
    QVERIFY(!file.contains("Pass w"));

    QByteArray inStore;
    const bool found = f.box.credentials.read(entry, &inStore);
    // A null stored value means the entry must be absent; otherwise it must hold exactly the typed
    // password.
    QCOMPARE(found, !stored.isNull());
    if (found)
        QCOMPARE(inStore, stored);

    // The next start fills in what was kept.
    platform::setCredentials(&f.box.credentials);
    preferences next;
    QCOMPARE(next.getString(setting::USER), QByteArray("4d6978656443617365"));
    QCOMPARE(next.savedPassword(), stored.isNull() ? QByteArray() : encodeField(stored));
}

void tst_login::oldClearPasswordMovesIntoTheStore_data()
{
    QTest::addColumn<bool>("storeWorks");
    QTest::addColumn<QByteArray>("fileLine");

    QTest::newRow("store works") << true << QByteArray("PASS = -l");
    // The file stays as it was rather than losing the password.
    QTest::newRow("no credential store") << false << QByteArray("PASS = 736563726574");
}

void tst_login::oldClearPasswordMovesIntoTheStore()
{
    QFETCH(bool, storeWorks);
    QFETCH(QByteArray, fileLine);

    PageFixture f;
    FailingStore failing;
    // The file starts with a hex PASS value rather than "-l", and savedPassword returns that value
    // both before and after save, whichever way the save goes.
    QVERIFY(f.setUp("USER = 626f62\r\nPASS = 736563726574\r\n"));
    if (!storeWorks)
        platform::setCredentials(&failing);
    QCOMPARE(f.settings->savedPassword(), QByteArray("736563726574"));
    // Saving with a working store moves the password into the store under credentialKey, leaving
    // "-l" in the file; with FailingStore the line is written back unchanged.
    QVERIFY(f.settings->save());
    QCOMPARE(passLine(f.box.read(QStringLiteral("program/Preferences"))), fileLine);
    QCOMPARE(f.settings->savedPassword(), QByteArray("736563726574"));
    if (storeWorks) {
        QByteArray inStore;
        QVERIFY(f.box.credentials.read(f.settings->credentialKey(), &inStore));
        // The store holds the password itself, not the hex text from the file.
        QCOMPARE(inStore, QByteArray("secret"));
    }
}

// The register button hides the login window and shows whatever widget registerWindow points at.
void tst_login::registerButtonSwapsWindows()
{
    PageFixture f;
    QVERIFY(f.setUp());
    auto page = std::make_unique<login>();
    f.build(page.get());
    defwidget registration;
    page->registerWindow = &registration;
    page->showLogin(QString());

    QTest::mouseClick(page->cmdRegister, Qt::LeftButton);
    QVERIFY(!page->window->isVisible());
    QVERIFY(registration.isVisible());
}

// QTEST_MAIN creates the application object the widgets need and runs each private slot in turn.
QTEST_MAIN(tst_login)
#include "tst_login.moc"
