// The LAN channel relay of the main window with the real game module behind
// the module manager: the chat messages come through the dispatcher, the
// local game is a UDP socket of the test, the chat server a stand-in.
#include "../chat/chatfixture.h"
#include "appcore.h"
#include "channel.h"
#include "chatbase.h"
#include "connhandlers.h"
#include "debuglines.h"
#include "dproxy.h"
#include "gamelink.h"
#include "gsloader.h"
#include "login.h"
#include "mainwindow.h"
#include "quietgs.h"

#include <QTcpServer>
#include <QTextEdit>
#include <QUdpSocket>

namespace {

const QByteArray searchRequest = "6112 f72f1000505833571800000000000000";

QByteArray w3gsHex(quint8 id, const QByteArray &body)
{
    const int n = 4 + body.size();
    return (QByteArray(1, char(0xf7)) + char(id) + char(n & 0xff) + char(n >> 8) + body).toHex();
}

// A module whose outgoing translation answers: the packet back, and the
// game port written to its second argument.
class echoL2L : public L2L {
public:
    QByteArray translateOutgoing(QByteArray packet, QByteArray *, QByteArray *second) override
    {
        if (!packet.isEmpty())
            *second = "6201";
        return packet;
    }
    QByteArray translateIncoming(QByteArray, QByteArray, int, QByteArray) override { return QByteArray(); }
};

class echoGS : public QuietGS {
public:
    L2L *l2l() override { return &translator; }
    echoL2L translator;
};

} // namespace

class tst_lanrelay : public QObject {
    Q_OBJECT
    ChatFixture *f = nullptr;
    MainWindow *main = nullptr;
    login *loginPage = nullptr;
    connhandlers *dispatcher = nullptr;
    QUdpSocket game;
    quint16 lanPort = 0;
    // The two listener ports the relay may open.
    int basePort = 0;

    void handle(int id, const QByteArray &payload) { dispatcher->ChatHandle(nullptr, id, payload); }
    QString chatText(const QByteArray &chatId)
    {
        chatbase *chat = main->findChat(chatId);
        // The text as it shows, without the view's break opportunities.
        return chat && chat->txtChat ? chat->txtChat->toPlainText().remove(QChar(0x200B)) : QString();
    }
    // The next datagram the local game receives.
    QByteArray nextDatagram()
    {
        if (!game.hasPendingDatagrams() && !QTest::qWaitFor([this] { return game.hasPendingDatagrams(); }, 5000))
            return QByteArray();
        QByteArray datagram(int(game.pendingDatagramSize()), '\0');
        game.readDatagram(datagram.data(), datagram.size());
        return datagram;
    }
    QByteArray request(const QByteArray &host, int gamePortNumber, const QByteArray &templ,
                       const QByteArray &udpPort = QByteArray())
    {
        return "31 " + host + " 127.0.0.1 " + (udpPort.isNull() ? QByteArray::number(lanPort) : udpPort) + ' ' +
               QByteArray::number(gamePortNumber) + ' ' + templ;
    }

private slots:
    void initTestCase()
    {
        f = new ChatFixture;
        QVERIFY(f->start());
        loginPage = new login;
        loginPage->accountName = "me";
        QVERIFY(game.bind(QHostAddress(QHostAddress::LocalHost), 0));
        lanPort = game.localPort();
        platform::setLanPort(lanPort);
        main = new MainWindow;
        f->build(main);
        main->loginPage = loginPage;
        // Two free neighbouring ports for the listeners.
        for (int p = 30000; p < 60000 && !basePort; p += 2) {
            QTcpServer a, b;
            if (a.listen(QHostAddress::LocalHost, quint16(p)) && b.listen(QHostAddress::LocalHost, quint16(p + 1)))
                basePort = p;
        }
        QVERIFY(basePort);
        main->moduleManager = new gsloader(new dproxy(basePort, 15000, 2));
        main->moduleManager->modules.append(new __GS);
        dispatcher = new connhandlers;
        dispatcher->mainWindow = main;
        appcore::instance()->dispatcher = dispatcher;
        main->joinedChannel("Lobby", "5", 0, 0);
    }
    void cleanupTestCase()
    {
        appcore::instance()->dispatcher = nullptr;
        platform::setLanPort(0);
        delete dispatcher;
        delete main;
        delete loginPage;
        delete f;
    }
    void cleanup()
    {
        while (game.hasPendingDatagrams())
            nextDatagram();
        f->sentIds();
        f->server.clearReceived();
    }

    void outsideTheLanChannel();
    void localGameClassified();
    void relayedGameReachesLocalGame();
    void refusedRequestsSendNothing_data();
    void refusedRequestsSendNothing();
    void gameInfoIsRedispatched();
    void failedListenerDropsRequest();
};

void tst_lanrelay::outsideTheLanChannel()
{
    main->tabChannels->setCurrentIndex(0);
    handle(3002, w3gsHex(0x31, QByteArray::fromHex("505833571800000001000000")));
    const QString text = chatText("5");
    QVERIFY(text.contains(QStringLiteral("[LTCT] Broadcast Response: f731")));
    QVERIFY(text.contains(QStringLiteral("[Lan2Lan] LTCT captured a packet, but you are not present in the LAN "
                                         "channel (BETA). Lan2Lan stopped.")));
    QVERIFY(!text.contains(QStringLiteral("ATTENTION")));
    QCOMPARE(f->sentIds(), QList<QByteArray>());
}

void tst_lanrelay::localGameClassified()
{
    main->joinedChannel("LAN", "31", 0, 0);
    QVERIFY(main->findChannel("31"));
    main->tabChannels->setCurrentIndex(1);

    // The local game creates a game: the client asks it to announce it.
    handle(3002, w3gsHex(0x31, QByteArray::fromHex("505833571800000001000000")));
    QCOMPARE(f->sent("3001"), searchRequest);
    QVERIFY(
        chatText("31").contains(QStringLiteral("ATTENTION BROADCAST REQUEST: ") + QString::fromLatin1(searchRequest)));

    // Its GAMEINFO, then a refresh answered from it without a search.
    const QByteArray info =
        w3gsHex(0x30, QByteArray(16, '\1') + QByteArray("Mine\0\0stat\0", 11) + QByteArray(22, '\2'));
    handle(3002, info);
    QVERIFY(chatText("31").contains(QStringLiteral("[LOCAL] Mine has been hosted.")));
    handle(3002, w3gsHex(0x32, QByteArray(12, '\1')));
    handle(3002, w3gsHex(0x33, QByteArray(4, '\1')));
    QVERIFY(chatText("31").contains(QStringLiteral("[LOCAL] Game unhosted.")));
    // This module never relays the local packets: no 3004, and only the
    // first search.
    QCOMPARE(f->sentIds(), QList<QByteArray>{"3001"});
}

void tst_lanrelay::relayedGameReachesLocalGame()
{
    DebugLines lines;
    // The ticket of 1013 is handed to the modules, never written out.
    handle(1013, "SECRET-TICKET-77");
    // The server's own address is replaced by the alternative one.
    appcore::instance()->serverAddress = "127.0.0.9";
    const QByteArray templ = "f72f1000$port$hc0101010101010101";
    handle(3004, request("127.0.0.9", 6200, w3gsHex(0x33, QByteArray(4, '\3')).left(8) + "$port$hc"));
    const QByteArray first = nextDatagram();
    // Another process may take the probed port first: the proxy then moves on.
    const int port = main->gameProxy()->listenerPorts.value("127.0.0.1|6200");
    QVERIFY2(port >= basePort && port < basePort + dproxy::portRange, qPrintable(QString::number(port)));
    const QByteArray portHex = (QByteArray(1, char(port & 0xff)) + char(port >> 8)).toHex();
    QCOMPARE(first.toHex(), "f7330800" + portHex + "0100");
    QCOMPARE(lines.count(QStringLiteral("IP: \"127.0.0.1\"")), 1);
    QCOMPARE(lines.count(QStringLiteral("WTF REQUEST")), 1);
    // The same host again: the same listener and host counter.
    handle(3004, request("127.0.0.1", 6200, templ));
    const QByteArray second = nextDatagram();
    QCOMPARE(second.size(), 16);
    QCOMPARE(second.mid(4, 4).toHex(), portHex + "0100");
    QCOMPARE(main->gameProxy()->listeners.size(), 1);
    for (const QString &line : lines.lines)
        QVERIFY2(!line.contains(QStringLiteral("SECRET-TICKET-77")), qPrintable(line));
    appcore::instance()->serverAddress.clear();
}

void tst_lanrelay::refusedRequestsSendNothing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("reason");
    const QByteArray decreate = "f733080001000000";
    QTest::newRow("another UDP port") << request("127.0.0.1", 6200, decreate, "6113") << "UDP port 6113";
    QTest::newRow("UDP port not a number") << request("127.0.0.1", 6200, decreate, "x") << "UDP port x";
    QTest::newRow("missing fields") << QByteArray("31 127.0.0.1") << "UDP port";
    QTest::newRow("not W3GS") << request("127.0.0.1", 6200, "0102030405") << "not a LAN game packet";
    QTest::newRow("length field wrong") << request("127.0.0.1", 6200, "f7330900aabbccdd") << "not a LAN game packet";
    QTest::newRow("header only half there") << request("127.0.0.1", 6200, "f733") << "not a LAN game packet";
}

void tst_lanrelay::refusedRequestsSendNothing()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, reason);
    DebugLines lines;
    handle(3004, payload);
    QCOMPARE(lines.count(QStringLiteral("LAN game dropped: ") + reason), 1);
    // A good request behind it: its datagram is the first to arrive.
    handle(3004, request("127.0.0.1", 6200, "f7330800ffffffff"));
    QCOMPARE(nextDatagram().toHex(), QByteArray("f7330800ffffffff"));
    QVERIFY(!game.hasPendingDatagrams());
}

void tst_lanrelay::gameInfoIsRedispatched()
{
    // With the game module alone nothing is translated outward.
    const QByteArray tail = "abcdef12";
    const QByteArray packet = "f7330800ee000000";
    handle(3005, "31 127.0.0.1 " + QByteArray::number(lanPort) + ' ' + packet + tail);
    QCOMPARE(f->sentIds(), QList<QByteArray>());

    auto *echo = new echoGS;
    main->moduleManager->modules.prepend(echo);
    DebugLines lines;
    handle(3005, "31 127.0.0.1 " + QByteArray::number(lanPort) + ' ' + packet + tail);
    // Served as a 3004 of host f2, alternative tail, UDP port f3, game
    // port from the module, template its answer.
    QCOMPARE(lines.count(QStringLiteral("IP: \"127.0.0.1\"")), 1);
    QCOMPARE(nextDatagram().toHex(), packet);
    QVERIFY(main->gameProxy()->listenerPorts.contains("127.0.0.1|6201"));
    // A rest shorter than eight characters is all tail: nothing to do.
    handle(3005, "31 127.0.0.1 " + QByteArray::number(lanPort) + " f733");
    QCOMPARE(lines.count(QStringLiteral("IP: ")), 1);
    main->moduleManager->modules.removeOne(echo);
    delete echo;
}

void tst_lanrelay::failedListenerDropsRequest()
{
    // The proxy allows two listeners; both are taken by now, and both
    // stand for listed games.
    QCOMPARE(main->gameProxy()->listeners.size(), 2);
    main->gameProxy()->portListed = [](int) { return true; };
    DebugLines lines;
    handle(3004, request("127.0.0.1", 6999, "f7330800ffffffff"));
    QCOMPARE(lines.count(QStringLiteral("LAN game dropped: no local listener for 127.0.0.1:6999")), 1);
    QCOMPARE(main->gameProxy()->listeners.size(), 2);
    handle(3004, request("127.0.0.1", 6200, "f7330800ffffff00"));
    QCOMPARE(nextDatagram().toHex(), QByteArray("f7330800ffffff00"));
}

QTEST_MAIN(tst_lanrelay)
#include "tst_lanrelay.moc"
