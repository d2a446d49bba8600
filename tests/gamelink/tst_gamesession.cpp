// The whole client with the built game module, signed in to the dev server,
// whose chat stand-in sends the games messages: the ticket of 1013 on its
// way to a scripted game server, the LAN games table when a channel page
// goes away, and the listeners of listed games. A UDP socket on a test port
// stands in for the local game's LAN port.
#include "appcore.h"
#include "channel.h"
#include "chatbase.h"
#include "chatserver.h"
#include "debuglines.h"
#include "devsession.h"
#include "dproxy.h"
#include "game.h"
#include "games.h"
#include "gamestandins.h"
#include "gsloader.h"
#include "mainwindow.h"
#include "platform.h"
#include "scriptedgame.h"
#include "servers.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QUdpSocket>
#include <QtTest>

using namespace scripted;

namespace {

QByteArray hex(const QByteArray &s)
{
    return ChatServerStandIn::textField(s);
}

// The channel the tests open themselves.
const QByteArray ladderId = "40";

} // namespace

class tst_gamesession : public QObject {
    Q_OBJECT
    testenv::DevSession *session = nullptr;
    MainWindow *main = nullptr;
    servers *table = nullptr;
    QUdpSocket lan;
    int marks = 0;

    ChatServerStandIn *chat() { return session->server.chat(); }

    // Sends a frame and waits until the client has handled it: a users
    // count line sent after it comes out in the current tab.
    bool fromServer(const QByteArray &id, const QByteArray &payload)
    {
        chat()->sendFrame(id, payload, chat()->lastClient());
        const QString mark = QStringLiteral("m%1x").arg(++marks);
        chat()->sendFrame("1569", mark.toLatin1() + " 0 0", chat()->lastClient());
        return QTest::qWaitFor(
            [&] {
                chatbase *current = main->chatAt(main->tabChannels->currentIndex());
                return current && current->txtChat->toPlainText().contains(mark);
            },
            testenv::DevSession::answerBound);
    }
    bool joinLadder() { return fromServer("1105", ladderId + " 1 " + hex("Ladder") + " 0 0"); }
    bool host(const QByteArray &channelId, const QByteArray &gameId, const QByteArray &name, quint16 port)
    {
        return fromServer("1304", channelId + ' ' + gameId + ' ' + hex(name) + " 127.0.0.1 " +
                                      QByteArray::number(port) + ' ' + lanframes::statField());
    }
    // The listener port of the next GAMEINFO for that name the local game
    // gets; 0 when none comes.
    quint16 announcedPort(const QByteArray &name)
    {
        quint16 port = 0;
        (void)QTest::qWaitFor(
            [&] {
                while (lan.hasPendingDatagrams()) {
                    QByteArray d(int(lan.pendingDatagramSize()), '\0');
                    lan.readDatagram(d.data(), d.size());
                    const bool info = d.size() > 22 && lanframes::datagramId(d) == 0x30;
                    if (info && lanframes::announcedName(d) == name)
                        port = lanframes::announcedPort(d);
                }
                return port != 0;
            },
            testenv::DevSession::answerBound);
        return port;
    }
    bool hasRow(int key) const
    {
        for (int i = 0; i < table->rowKeys.size(); ++i)
            if (table->rowKeys.at(i) == key && !table->rowFromLan.at(i))
                return true;
        return false;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ticketReachesGameServer();
    void listedGamesKeepTheirListeners();
    void channelPageGoneTakesItsRows_data();
    void channelPageGoneTakesItsRows();
};

void tst_gamesession::initTestCase()
{
    QVERIFY(lan.bind(QHostAddress(QHostAddress::LocalHost), 0));
    session = new testenv::DevSession;
    platform::setLanPort(lan.localPort());
    session->server.setLocalGamePort(lan.localPort());
    // The module where the build lays it out: the program folder's gs/.
    const QString module = QStringLiteral(OVX_GAMELINK_MODULE);
    QVERIFY(QDir().mkpath(session->box.file(QStringLiteral("program/gs"))));
    QVERIFY(QFile::copy(module, session->box.file(QStringLiteral("program/gs/")) + QFileInfo(module).fileName()));
    QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
    QVERIFY(session->signInToChannels());
    main = session->core->mainWindow;
    table = session->core->lanGames;
    QCOMPARE(main->moduleManager->modules.size(), 1);
}

void tst_gamesession::cleanupTestCase()
{
    delete session;
    platform::setLanPort(0);
}

void tst_gamesession::ticketReachesGameServer()
{
    DebugLines log;
    const QByteArray first = "Tk-7Qe2-first";
    const QByteArray second = "Tk-9Wz4-second";
    ScriptedGameServer server;
    QVERIFY(server.listen());
    // Whatever follows a NUL is not part of the ticket.
    QVERIFY(fromServer("1013", first + '\0' + "tail"));
    QVERIFY(joinLadder());
    QVERIFY(main->findChannel(ladderId));
    QVERIFY(host(ladderId, "5100", "Ticketed", server.port()));
    const quint16 port = announcedPort("Ticketed");
    QVERIFY(port);

    ScriptedLocalGame game;
    game.connectTo(port);
    game.join("Abc1");
    QTRY_COMPARE(server.byConnection.value(0).size(), 2);
    const QList<QByteArray> joined = server.byConnection.first();
    QCOMPARE(joined.at(0), frame(0x99, first));
    QCOMPARE(quint8(joined.at(1).at(1)), quint8(0x1e));
    QCOMPARE(joined.at(1).mid(19, 9), QByteArray("Newcomer\0", 9));

    // The game starts; the server drops the module, which resumes with the
    // ticket it joined with.
    server.sendFrame(0x0b);
    server.sendFrame(0x54);
    QTRY_VERIFY(!game.frames.isEmpty());
    server.gameStarted = true;
    server.abortNow();
    QTRY_COMPARE(server.resumeRequests.size(), 1);
    QCOMPARE(server.byConnection.value(1).value(0), server.resumeRequests.first());
    QCOMPARE(server.resumeRequests.first().mid(4, first.size() + 1), first + '\0');

    // A new ticket: the running game keeps its own, the next join takes it.
    QVERIFY(fromServer("1013", second));
    server.abortNow();
    QTRY_COMPARE(server.resumeRequests.size(), 2);
    QCOMPARE(server.resumeRequests.at(1).mid(4, first.size() + 1), first + '\0');
    game.leave();
    game.socket.disconnectFromHost();
    QTRY_VERIFY(!main->gameProxy()->isBusy());

    server.gameStarted = false;
    const int connections = server.byConnection.size();
    ScriptedLocalGame next;
    next.connectTo(port);
    next.join("Abc1");
    QTRY_COMPARE(server.byConnection.size(), connections + 1);
    QTRY_COMPARE(server.byConnection.last().size(), 2);
    QCOMPARE(server.byConnection.last().first(), frame(0x99, second));
    QCOMPARE(server.tickets, (QList<QByteArray>{first, second}));

    for (const QString &line : log.lines + session->log)
        for (const QByteArray &ticket : {first, second})
            QVERIFY2(!line.contains(QString::fromLatin1(ticket)) && !line.contains(QString::fromLatin1(ticket.toHex())),
                     qPrintable(line));
    next.socket.disconnectFromHost();
    QTRY_VERIFY(!main->gameProxy()->isBusy());
    QVERIFY(fromServer("1302", ladderId + " 5100 0"));
}

void tst_gamesession::listedGamesKeepTheirListeners()
{
    dproxy *proxy = main->gameProxy();
    // The LAN channel's game: a row of the LAN games table.
    chatbase *lobby = main->channelPages.at(0)->chat;
    lobby->txtChatInput->setText(QStringLiteral("/join LAN"));
    QTest::keyClick(lobby->txtChatInput, Qt::Key_Return);
    QTRY_VERIFY(proxy->listenerPorts.contains("127.0.0.1|6200"));
    const int lanPort = proxy->listenerPorts.value("127.0.0.1|6200");
    QTRY_VERIFY(table->listsLocalPort(lanPort));
    // A hosted game on the games panel, with a game server behind it.
    ScriptedGameServer server;
    QVERIFY(server.listen());
    main->tabChannels->setCurrentIndex(0);
    QVERIFY(host("1", "5200", "Listed", server.port()));
    const quint16 hostedPort = announcedPort("Listed");
    QVERIFY(hostedPort);

    // Many new hosts with the proxy at its bound: the idle listeners make
    // room, the listed ones stay.
    const int cap = proxy->maxListeners;
    proxy->maxListeners = proxy->listeners.size();
    for (int i = 0; i < 2 * proxy->maxListeners + 2; ++i) {
        int port = 0;
        QVERIFY(proxy->requestListen("127.0.0.1", 9000 + i, port));
        QCOMPARE(proxy->listeners.size(), proxy->maxListeners);
    }
    QCOMPARE(proxy->listenerPorts.value("127.0.0.1|6200"), lanPort);
    QCOMPARE(proxy->listenerPorts.value("127.0.0.1|" + QByteArray::number(server.port())), int(hostedPort));
    ScriptedLocalGame game;
    game.connectTo(hostedPort);
    QTRY_VERIFY(server.isConnected());
    game.socket.disconnectFromHost();
    QTRY_VERIFY(!main->gameProxy()->isBusy());

    // Gone from the panel, the game's listener is free to go.
    QVERIFY(fromServer("1302", "1 5200 0"));
    for (int i = 0; i < proxy->maxListeners; ++i) {
        int port = 0;
        QVERIFY(proxy->requestListen("127.0.0.1", 9500 + i, port));
    }
    QVERIFY(!proxy->listenerPorts.contains("127.0.0.1|" + QByteArray::number(server.port())));
    QCOMPARE(proxy->listenerPorts.value("127.0.0.1|6200"), lanPort);
    proxy->maxListeners = cap;
}

void tst_gamesession::channelPageGoneTakesItsRows_data()
{
    // Each case leaves the ladder channel without its page or its games;
    // the ladder channel is joined again for the next. The lost link comes
    // last: it resets every channel.
    QTest::addColumn<QString>("how");
    QTest::newRow("tab closed") << "close";
    QTest::newRow("kicked") << "kick";
    QTest::newRow("channel reset") << "reset";
    QTest::newRow("link lost") << "link";
}

void tst_gamesession::channelPageGoneTakesItsRows()
{
    QFETCH(QString, how);
    static int nextKey = 6000;
    const int ladderKey = ++nextKey;
    const int lobbyKey = ++nextKey;
    QVERIFY(joinLadder());
    channel *ladder = main->findChannel(ladderId);
    QVERIFY(ladder);
    QVERIFY(host(ladderId, QByteArray::number(ladderKey), "Ladder game", 7001));
    QVERIFY(host("1", QByteArray::number(lobbyKey), "Lobby game", 7002));
    QVERIFY(hasRow(ladderKey) && hasRow(lobbyKey));
    QCOMPARE(ladder->games->openGames.size(), 1);

    const int index = main->tabChannels->indexOf(ladder->window);
    QVERIFY(index >= 0);
    if (how == QLatin1String("close")) {
        emit main->tabChannels->tabCloseRequested(index);
    } else if (how == QLatin1String("kick")) {
        QVERIFY(fromServer("1121", ladderId + ' ' + hex("Warden") + ' ' + hex("spam")));
    } else if (how == QLatin1String("reset")) {
        QVERIFY(fromServer("1123", ladderId));
        QCOMPARE(main->findChannel(ladderId), ladder);
        QVERIFY(ladder->games->openGames.isEmpty());
    } else {
        chat()->disconnectClients(true);
    }
    QTRY_VERIFY(!hasRow(ladderKey));
    if (how == QLatin1String("link"))
        QTRY_VERIFY(!hasRow(lobbyKey));
    else
        QVERIFY(hasRow(lobbyKey));
    if (how == QLatin1String("close") || how == QLatin1String("kick"))
        QTRY_VERIFY(!main->findChannel(ladderId));
    for (const QString &channelId : table->rowChannels)
        QVERIFY(channelId != QString::fromLatin1(ladderId));
    if (how != QLatin1String("link"))
        QVERIFY(fromServer("1302", "1 " + QByteArray::number(lobbyKey) + " 0"));
}

QTEST_MAIN(tst_gamesession)
#include "tst_gamesession.moc"
