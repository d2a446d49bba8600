// Signing in end to end: the whole client, started the way the updater
// starts it, against a scripted chat server and an HTTP server serving the
// address document, on ports the system picks.
#include "appcore.h"
#include "chatserver.h"
#include "clientrun.h"
#include "connhandlers.h"
#include "devserver.h"
#include "fconnect.h"
#include "httpserver.h"
#include "login.h"
#include "mainwindow.h"
#include "packet.h"
#include "preferences.h"
#include "programcopy.h"
#include "startup.h"
#include "widget_base.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

class tst_signin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectAndSignIn();

private:
    testenv::ClientRun *run = nullptr;
};

void tst_signin::initTestCase()
{
    run = new testenv::ClientRun;
    const QString program = run->box.file(QStringLiteral("program"));
    QVERIFY(programcopy::copyData(QStringLiteral(OVX_PROGRAM_DIR), program));
    platform::setStartDetached([](const QString &, const QStringList &, const QString &) { return false; });
    QVERIFY(run->enterProgramFolder());
}

void tst_signin::cleanupTestCase()
{
    delete run;
}

void tst_signin::connectAndSignIn()
{
    HttpServerStandIn http;
    ChatServerStandIn chat;
    QVERIFY(http.listen());
    QVERIFY(chat.listen());
    http.setBody("/address.html", DevServer::addressDocument(chat.port()), "text/html");

    QVERIFY(startup::start(*qApp, {QStringLiteral("-patched")}));
    QVERIFY(run->codes.isEmpty());
    appcore *core = appcore::instance();
    fconnect *connectPage = core->connectWindow;
    login *loginPage = core->loginWindow;
    widget_base *connectWindow = connectPage->window;
    widget_base *loginWindow = loginPage->window;
    QVERIFY(connectWindow->isVisible());
    QVERIFY(!loginWindow->isVisible());
    QVERIFY(!core->mainWindow->window->isVisible());

    // Connect: the document names the port, the link connects there.
    connectPage->documentUrl = http.url(QStringLiteral("/address.html"));
    QTest::mouseClick(connectPage->cmdConnect, Qt::LeftButton);
    QVERIFY(chat.waitForClient());
    QTcpSocket *client = chat.lastClient();

    // Hello, then the identity challenge: no identity is stored yet.
    chat.sendFrame("9002", QByteArray(), client);
    ChatServerStandIn::Frame frame;
    QVERIFY(chat.waitForFrame("9001", 5000, &frame));
    QCOMPARE(frame.payload, QByteArray("4"));
    chat.sendFrame("904", QByteArray(), client);
    QVERIFY(chat.waitForFrame("1501", 5000, &frame));
    QCOMPARE(frame.payload, QDir::homePath().toUtf8().toHex());
    // The server assigns one; the client keeps it and answers with it.
    chat.sendFrame("1502", "00c0ffee00", client);
    QVERIFY(chat.waitForFrame("1504", 5000, &frame));
    const QList<QByteArray> answer = frame.payload.split(' ');
    QCOMPARE(answer.size(), 4);
    QCOMPARE(answer.at(0), QByteArray("00c0ffee00"));
    QVERIFY(qAbs(answer.at(1).toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
    QCOMPARE(answer.at(2), DevServer::identityCheck(answer.at(0), answer.at(1), DevServer::defaultIdentityKey));
    QCOMPARE(answer.at(3), QByteArray("4.6.1"));

    // Ready: the login window takes the connect window's place.
    const QPoint where = connectWindow->pos();
    chat.sendFrame("1505", QByteArray(), client);
    QTRY_VERIFY(loginWindow->isVisible());
    QVERIFY(!connectWindow->isVisible());
    QCOMPARE(loginWindow->pos(), where);

    // The typed name and password go out exactly as typed.
    QTest::keyClicks(loginPage->txtUser, QStringLiteral("TestUser"));
    QTest::keyClicks(loginPage->txtPassword, QStringLiteral("hunter 2"));
    loginPage->chkPass->setChecked(true);
    QTest::mouseClick(loginPage->cmdLogin, Qt::LeftButton);
    QVERIFY(chat.waitForFrame("1001", 5000, &frame));
    QCOMPARE(frame.body, QByteArray("1001 5465737455736572 68756e7465722032"));
    QVERIFY(!loginWindow->container->isEnabled());

    // Refused: the reason in a box, then the form is usable again.
    chat.sendFrame("1003", encodeField("Wrong password."), client);
    QTRY_VERIFY(loginWindow->container->isEnabled());
    QCOMPARE(run->prompts.boxes(),
             (QList<QPair<QString, QString>>{{QStringLiteral("OVX"), QStringLiteral("Wrong password.")}}));
    QVERIFY(loginWindow->isVisible());
    QVERIFY(!loginPage->loggedIn);

    // Accepted: the main window and the tray icon; name and password kept.
    QTest::keyClick(loginPage->txtPassword, Qt::Key_Return);
    QVERIFY(chat.waitForFrame("1001", 5000, &frame));
    chat.sendFrame("1002", encodeField("TestUser"), client);
    QTRY_VERIFY(core->mainWindow->window->isVisible());
    QVERIFY(!loginWindow->isVisible());
    QVERIFY(core->mainWindow->trayIcon && core->mainWindow->trayIcon->isVisible());
    QVERIFY(loginPage->loggedIn);
    QCOMPARE(loginPage->accountName, QByteArray("TestUser"));
    const QByteArray settingsFile = run->box.read(QStringLiteral("program/Preferences"));
    QVERIFY(settingsFile.contains("USER = 5465737455736572\r\n"));
    QVERIFY(settingsFile.contains("PASS = -l\r\n"));
    QVERIFY(!settingsFile.contains(QByteArray("hunter 2").toHex()));
    QByteArray kept;
    QVERIFY(run->box.credentials.read(core->settings->credentialKey(), &kept));
    QCOMPARE(kept, QByteArray("hunter 2"));

    // The join phase asks for every channel.
    chat.sendFrame("1010", QByteArray(), client);
    QVERIFY(chat.waitForFrame("1116", 5000, &frame));
    QCOMPARE(frame.body, QByteArray("1116"));
    QCOMPARE(run->prompts.count(), 1);
    QVERIFY(run->codes.isEmpty());
}

QTEST_MAIN(tst_signin)
#include "tst_signin.moc"
