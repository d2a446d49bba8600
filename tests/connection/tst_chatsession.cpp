// The chat link and the dispatcher against the scripted chat server over a
// real socket: hello, keep-alive, the machine identity exchange, fatal
// messages, and what a lost link does while the user is signed in.
#include "recorders.h"

#include "chatserver.h"
#include "packet.h"
#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using rec::calls;

// Runs each test with a fresh sandbox, session and server made by init, with the link already
// connected and the call list empty. cleanup removes them again.
class tst_chatsession : public QObject {
    Q_OBJECT

    testenv::Sandbox *sandbox = nullptr;
    rec::Session *session = nullptr;
    // Points into session and is not deleted on its own.
    rec::Harness *h = nullptr;
    ChatServerStandIn *server = nullptr;

    // The link belongs to the dispatcher and is reached only through it.
    clientconnection *link() { return h->dispatcher.chatLink; }

    void connectLink()
    {
        // The spy exists before connectTo, so a connected signal that comes early is counted. wait
        // runs only if the signal has not yet arrived.
        QSignalSpy up(link(), &clientconnection::connected);
        link()->connectTo("127.0.0.1", server->port());
        QVERIFY(server->waitForClient());
        QVERIFY(up.count() == 1 || up.wait());
    }

private slots:
    void init()
    {
        // The files are written before the Session is built, because its settings and texts are
        // read from them.
        sandbox = new testenv::Sandbox;
        // The key of the identity check value is a setting.
        sandbox->write(QStringLiteral("program/Preferences"), "IDENTITY_CHECK_KEY = " + encodeField("k-123") + "\r\n");
        // The language text ECHO is a single placeholder in angle brackets, and
        // placeholderArgumentsDoNotMultiply uses it.
        sandbox->write(QStringLiteral("program/languages/English/1.txt"), "ECHO = " + encodeField("<%0>") + "\r\n");
        session = new rec::Session;
        h = &session->h;
        server = new ChatServerStandIn;
        QVERIFY(server->listen());
        connectLink();
        // Removes what connecting recorded, so each test compares only its own calls.
        calls().clear();
    }

    void cleanup()
    {
        // Deleted in reverse of creation: the server, then the session with its harness and link,
        // then the sandbox holding their files.
        delete server;
        delete session;
        delete sandbox;
    }

    void helloIsAnsweredWithVersion()
    {
        // One 9002 gets exactly one reply, 9001 4. Its framing is an eight-digit length, 6 here
        // for the six body bytes, followed by the body.
        server->sendFrame("9002");
        ChatServerStandIn::Frame f;
        QVERIFY(server->waitForFrame("9001", 5000, &f));
        QCOMPARE(f.body, QByteArray("9001 4"));
        QCOMPARE(ChatServerStandIn::frameBytes(f.body), QByteArray("000000069001 4"));
        QCOMPARE(server->receivedFrames().size(), 1);
        QCOMPARE(server->badFrames(), 0);
    }

    void keepAliveIsAnsweredAndNotDispatched()
    {
        // A raw frame of length 1 with body "1". The reply "2" has no space, so it carries no
        // payload, and no page is called.
        server->sendRaw("000000011");
        ChatServerStandIn::Frame f;
        QVERIFY(server->waitForFrame("2", 5000, &f));
        QCOMPARE(f.body, QByteArray("2"));
        QVERIFY(!f.hasSpace);
        QCOMPARE(calls(), QStringList{});
    }

    // Arguments made of placeholders are filled in once: the text stays the
    // size of the message, and the link goes on answering the probe.
    void placeholderArgumentsDoNotMultiply()
    {
        QByteArray payload = "ECHO 1108";
        for (int i = 1; i <= 9; ++i)
            payload += ' ' + encodeField(placeholder(i).repeated(17));
        payload += " red";
        QVERIFY(payload.size() >= 600);
        server->sendFrame("1583", payload);
        // A keep-alive sent after the long message. Its answer shows the link still reads frames
        // after it.
        server->sendRaw("000000011");
        QVERIFY(server->waitForFrame("2"));
        // The line must be the template with its one placeholder filled once: exactly 17 copies of
        // %1 between the brackets.
        const QString text = QStringLiteral("<") + QStringLiteral("%1").repeated(17) + QStringLiteral(">");
        QTRY_COMPARE(calls(), QStringList{QStringLiteral("MainWindow::printLine(%1|red|true)").arg(text)});
    }

    void challengeWithoutIdentityAsksForOne()
    {
        // With no identity stored, the 1501 reply payload is the encoded home folder path.
        server->sendFrame("904");
        ChatServerStandIn::Frame f;
        QVERIFY(server->waitForFrame("1501", 5000, &f));
        QCOMPARE(f.payload, encodeField(QDir::homePath().toUtf8()));
    }

    void assignedIdentityIsStoredAndAnswered()
    {
        // The seconds before and after bound the timestamp the reply must carry.
        qint64 before = QDateTime::currentSecsSinceEpoch();
        server->sendFrame("1502", "MACHINE-7");
        ChatServerStandIn::Frame f;
        QVERIFY(server->waitForFrame("1504", 5000, &f));
        qint64 after = QDateTime::currentSecsSinceEpoch();

        QFile stored(connhandlers::identityFile());
        // The identity is written inside the sandbox and holds exactly the assigned text.
        QVERIFY(stored.fileName().startsWith(sandbox->path()));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("MACHINE-7"));

        // The reply has four space-separated fields. They are the identity, a timestamp within the
        // bounds, an eight-character check value made from identity, timestamp and the k-123 key
        // from Preferences, and 4.6.1.
        QList<QByteArray> fields = f.payload.split(' ');
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0], QByteArray("MACHINE-7"));
        QVERIFY(fields[1].toLongLong() >= before && fields[1].toLongLong() <= after);
        QCOMPARE(fields[2], connhandlers::identityCheck("MACHINE-7", fields[1], "k-123"));
        QCOMPARE(fields[2].size(), 8);
        // A different key string gives a different check value, so the reply depends on the
        // configured key.
        QVERIFY(fields[2] != connhandlers::identityCheck("MACHINE-7", fields[1], "ovx-machine-identity"));
        QCOMPARE(fields[3], QByteArray("4.6.1"));

        // A later challenge answers from the stored identity.
        server->sendFrame("904");
        QVERIFY(server->waitForFrame("1504", 5000, &f));
        QVERIFY(f.payload.startsWith("MACHINE-7 "));
    }

    // The identity is a secret: only its owner may list its folder and read
    // it, also where an earlier version left both open to everyone.
    void identityIsKeptPrivate()
    {
        const QString path = connhandlers::identityFile();
        // The path is made relative to the sandbox by dropping its root and the separator.
        QVERIFY(sandbox->write(path.mid(sandbox->path().size() + 1), "OLD-ID"));
        const QFileDevice::Permissions open =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, open));
        const QString folder = QFileInfo(path).absolutePath();
        // The folder gets execute bits for group and others, so anyone could enter it before the
        // identity is written.
        QVERIFY(QFile::setPermissions(folder,
                                      open | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));

        server->sendFrame("1502", "MACHINE-7");
        QVERIFY(server->waitForFrame("1504"));
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("MACHINE-7"));
#ifdef Q_OS_UNIX
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
        QVERIFY(QFileInfo(folder).permissions() & QFileDevice::ExeOwner);
#endif
    }

    void identityThatCannotBeStoredEndsWith77()
    {
        // A file where the folder has to go: the identity cannot be written.
        QVERIFY(sandbox->write(QStringLiteral("machine/Windows"), "in the way"));
        server->sendFrame("1502", "MACHINE-7");
        // Waits until exit 77 is requested. The calls show the box first, then the exit.
        QTRY_COMPARE(h->exitCodes, QList<int>{77});
        QCOMPARE(calls(), (QStringList{"box(OVX|There was a permission error. Please make sure that you run the client "
                                       "as administrator.)",
                                       "exit(77)"}));
        // The link still answers afterwards, and the one frame received is that 9001, so 1504 was
        // never sent.
        server->sendFrame("9002");
        QVERIFY(server->waitForFrame("9001"));
        QCOMPARE(server->receivedFrames().size(), 1); // no 1504
    }

    void chatReadyReachesTheConnectWindow()
    {
        server->sendFrame("1505");
        QTRY_COMPARE(calls(), QStringList{"fconnect::chatReady()"});
    }

    // The box of 1506 runs a nested event loop in which later frames are
    // still handled; the process ends only once the box is closed.
    void fatalMessageEndsAfterItsBox()
    {
        testenv::ModalPrompts modal;
        bool exitedWhileOpen = true;
        // Runs while the box is open. It sends another frame, waits until that frame is handled
        // inside the box's loop, and notes whether an exit had already been requested before
        // closing the box.
        modal.setHandler([&](testenv::ModalPrompts &p, const testenv::PromptRecord &box) {
            QCOMPARE(box.title, QStringLiteral("OVX"));
            QCOMPARE(box.text, QStringLiteral("You are banned"));
            server->sendFrame("1108", encodeField("meanwhile") + " red");
            QTRY_VERIFY(calls().contains("MainWindow::printLine(meanwhile|red|true)"));
            exitedWhileOpen = !h->exitCodes.isEmpty();
            p.accept();
        });
        server->sendFrame("1506", encodeField("You are banned"));
        // Exit 99 comes only after the box is closed, and only one box was shown.
        QTRY_COMPARE(h->exitCodes, QList<int>{99});
        QVERIFY(!exitedWhileOpen);
        QCOMPARE(modal.count(), 1);
    }

    // A server that sends each notice while the box of the last one is open
    // would stack boxes until the stack runs out. They stack only so deep;
    // later notices wait until the user closes one, and none is lost.
    void boxesStackOnlySoDeep()
    {
        testenv::ModalPrompts modal;
        // Three times the nesting limit. sent starts at 1 because notice 0 is sent below to begin
        // the chain.
        const int notices = 3 * baseconnection::maxNestedHandlings;
        int sent = 1;
        int deepest = 0;
        // Each opening records how deep the open boxes go and sends the next notice while any
        // remain.
        connect(&modal, &testenv::RecordingPrompts::opened, this, [&](int) {
            deepest = qMax(deepest, modal.openCount());
            if (sent < notices)
                server->sendFrame("1007", encodeField("notice " + QByteArray::number(sent++)));
        });
        // The user closes the innermost box whenever no new one came up.
        QTimer user;
        int seen = 0;
        // seen holds the count at the previous tick. An equal count means no box opened for 20 ms,
        // so the innermost one is closed.
        connect(&user, &QTimer::timeout, this, [&] {
            if (modal.count() == seen)
                modal.accept();
            seen = modal.count();
        });
        user.start(20);
        server->sendFrame("1007", encodeField("notice 0"));
        // All notices are shown, then all boxes are closed.
        QTRY_COMPARE(modal.count(), notices);
        QTRY_VERIFY(!modal.isOpen());

        // The depth never passes the limit; on failure the deepest depth is printed.
        QVERIFY2(deepest <= baseconnection::maxNestedHandlings, qPrintable(QString::number(deepest)));
        // The boxes came in the order sent, with no notice lost or repeated.
        for (int i = 0; i < notices; ++i)
            QCOMPARE(modal.records().at(i).text, QStringLiteral("notice %1").arg(i));
        // The link still dispatches once the boxes are gone.
        server->sendFrame("1108", encodeField("after") + " red");
        QTRY_VERIFY(calls().contains("MainWindow::printLine(after|red|true)"));
    }

    void lossWhileSignedIn_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("quitting");
        QTest::addColumn<QStringList>("expected");
        // Before sign-in, a loss records nothing. When signed in, the channels are reset, the
        // friends view goes quiet and two lines follow. When quitting, one shutdown line replaces
        // those two.
        QTest::newRow("before sign-in") << false << false << QStringList{};
        QTest::newRow("signed in")
            << true << false
            << QStringList{
                   "MainWindow::resetChannels()", "channelviewFriends::setQuiet(true)",
                   "MainWindow::printToAll(Your connection to the chatserver has been lost.|red)",
                   "MainWindow::printToAll(The automatic reconnect has been disabled in 4.1. Please restart your "
                   "OVX if you wish to reconnect.|red)"};
        QTest::newRow("quitting") << true << true
                                  << QStringList{
                                         "MainWindow::resetChannels()", "channelviewFriends::setQuiet(true)",
                                         "MainWindow::printToAll(Preparing shutdown. Thank you for using OVX.|red)"};
    }

    void lossWhileSignedIn()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, quitting);
        QFETCH(QStringList, expected);
        // Both values are read by the dispatcher when the link goes down.
        h->loginPage.loggedIn = signedIn;
        appcore::instance()->quitting = quitting;
        QSignalSpy down(link(), &clientconnection::disconnected);
        server->disconnectClients();
        QVERIFY(down.wait());
        QCOMPARE(calls(), expected);
        // The dispatcher marks itself disconnected only when the user was signed in.
        QCOMPARE(h->dispatcher.disconnected, signedIn);
        // In every row, no reconnect is scheduled and the link stays down.
        QVERIFY(!link()->reconnectTimer->isActive());
        QVERIFY(!link()->isConnected());
        // The application object is shared, so quitting is turned off again for later tests.
        appcore::instance()->quitting = false;
    }

    // After a lost link the user reconnects by hand and signs in again: the
    // login takes only the name, and the channels are joined again.
    void signInAgainAfterALoss()
    {
        h->loginPage.loggedIn = true;
        QSignalSpy down(link(), &clientconnection::disconnected);
        server->disconnectClients();
        QVERIFY(down.wait());
        connectLink();
        calls().clear();

        // Signing in again sends 1116 and only unquiets the friends view. The dispatcher stays
        // marked disconnected until 1012 rejoins the channels and clears the mark.
        server->sendFrame("1002", encodeField("Alice"));
        server->sendFrame("1010");
        QVERIFY(server->waitForFrame("1116"));
        QCOMPARE(calls(), QStringList{"channelviewFriends::setQuiet(false)"});
        QVERIFY(h->dispatcher.disconnected);
        server->sendFrame("1012");
        QTRY_VERIFY(calls().contains("MainWindow::rejoinChannels()"));
        QVERIFY(!h->dispatcher.disconnected);
    }

    void reconnectAttemptsWhileAllowed()
    {
        h->loginPage.loggedIn = true;
        // While signed in, 1003 starts the reconnect timer with a 30-second interval.
        server->sendFrame("1003", encodeField("not yet"));
        QTRY_VERIFY(link()->reconnectTimer->isActive());
        QCOMPARE(link()->reconnectTimer->interval(), 30000);
        QSignalSpy down(link(), &clientconnection::disconnected);
        server->disconnectClients();
        QVERIFY(down.wait());
        calls().clear();

        // What the timer does at its timeout.
        link()->attemptReconnect();
        QCOMPARE(calls(), QStringList{"MainWindow::printToAll(Attempting to reconnect. Please stand by ...|red)"});
        QVERIFY(server->waitForClient());
        QTRY_VERIFY(link()->isConnected());
        // A second attempt once connected leaves the timer stopped.
        link()->attemptReconnect();
        QVERIFY(!link()->reconnectTimer->isActive());
    }

    void kickStopsReconnection()
    {
        h->loginPage.loggedIn = true;
        // A 1100 before the 1003 turns automatic reconnect off, even though the timer still
        // starts.
        server->sendFrame("1100");
        server->sendFrame("1003", encodeField("kicked"));
        QTRY_VERIFY(link()->reconnectTimer->isActive());
        QVERIFY(!link()->autoReconnect);
        QSignalSpy down(link(), &clientconnection::disconnected);
        server->disconnectClients();
        QVERIFY(down.wait());
        calls().clear();

        QSignalSpy retry(link(), &clientconnection::reconnecting);
        // With automatic reconnect off, an attempt emits no reconnecting signal, leaves the socket
        // unconnected and records nothing.
        link()->attemptReconnect();
        QCOMPARE(retry.count(), 0);
        QVERIFY(!link()->reconnectTimer->isActive());
        QCOMPARE(link()->socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(calls(), QStringList{});
    }
};

QTEST_MAIN(tst_chatsession)
#include "tst_chatsession.moc"
