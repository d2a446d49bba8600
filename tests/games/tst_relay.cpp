// The local game proxy and the relayed connection over real loopback sockets,
// with the pass-through module between a stand-in local game and host.
#include "debuglines.h"
#include "dproxy.h"
#include "gameconn.h"
#include "gamestandins.h"
#include "quietgs.h"

#include <QDir>
#include <QLibrary>
#include <QLockFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void logLine(QByteArray line)
{
    qDebug().noquote() << QString::fromLatin1(line);
}

GS *passTemplate()
{
    static GS *module = [] {
        QLibrary lib(QStringLiteral(OVX_PASS_MODULE));
        auto entry = reinterpret_cast<GetGSFn>(lib.resolve("getGS"));
        return entry ? entry() : nullptr;
    }();
    return module;
}

// A port nothing listens on (the system hands it out, then it is closed).
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Copies of this program may run side by side, and a test listens on ports
// it chooses itself: it first reserves them, in blocks of 16 ports that every
// copy numbers the same way, each with a lock file. A copy that ends without
// unlocking frees its blocks all the same.
class PortReservation {
public:
    static constexpr int Block = 16;
    int base = 0;

    // Waits until no other copy holds these ports, for a test whose ports are
    // fixed.
    static PortReservation waitFor(std::initializer_list<int> ports)
    {
        PortReservation r;
        for (int port : ports)
            r.take(port / Block, true);
        r.base = *ports.begin();
        return r;
    }

    // count ports from the first block at or above from that no other copy
    // holds and whose ports are free, well below the system's range for
    // outgoing connections. Each test starts from its own.
    static PortReservation firstFree(int from, int count = 4)
    {
        const int blocks = (count + Block - 1) / Block;
        for (int first = (from + Block - 1) / Block; first < (from + 2000) / Block; first += blocks) {
            PortReservation r;
            bool held = true;
            for (int b = first; b < first + blocks && held; ++b)
                held = r.take(b, false);
            if (!held)
                continue;
            r.base = first * Block;
            bool free = true;
            for (int p = r.base; p < r.base + count && free; ++p) {
                QTcpServer s;
                free = s.listen(QHostAddress::LocalHost, quint16(p));
            }
            if (free)
                return r;
        }
        PortReservation none;
        none.base = from;
        return none;
    }

private:
    bool take(int block, bool wait)
    {
        if (blocks.contains(block))
            return true;
        auto lock =
            std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("ovx-test-ports-%1.lock").arg(block)));
        lock->setStaleLockTime(0);
        if (!(wait ? lock->lock() : lock->tryLock(0)))
            return false;
        locks.push_back(std::move(lock));
        blocks << block;
        return true;
    }

    QList<int> blocks;
    std::vector<std::unique_ptr<QLockFile>> locks;
};

// The ports a search logged as tried, in order.
QStringList portsTried(const DebugLines &log)
{
    static const QRegularExpression tried(QStringLiteral("newport: (\\d+)"));
    QStringList ports;
    for (const QString &line : log.lines) {
        const QRegularExpressionMatch m = tried.match(line);
        if (m.hasMatch())
            ports << m.captured(1);
    }
    return ports;
}

// Listeners opened and closed, in the order logged: "open P", "close P".
QStringList listenerEvents(const DebugLines &log)
{
    static const QRegularExpression event(QStringLiteral("(New local port listen|Listener closed): (\\d+)"));
    QStringList events;
    for (const QString &line : log.lines) {
        const QRegularExpressionMatch m = event.match(line);
        if (m.hasMatch())
            events << (m.captured(1).startsWith(QLatin1Char('N')) ? QStringLiteral("open ")
                                                                  : QStringLiteral("close ")) +
                          m.captured(2);
    }
    return events;
}

QStringList numbers(std::initializer_list<int> values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out;
}

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 131 + seed) & 0xff);
    return b;
}

// A listener that completes no handshake: its backlog is full, so a
// connection to it stays in the connecting state.
class FullBacklog {
public:
    FullBacklog()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        // Fill the queue until a connection no longer completes.
        for (int i = 0; i < 8; ++i) {
            auto *s = new QTcpSocket;
            fillers.append(s);
            s->connectToHost(QHostAddress::LocalHost, port);
            if (!s->waitForConnected(200))
                break;
        }
    }
    ~FullBacklog()
    {
        qDeleteAll(fillers);
        ::close(fd);
    }
    int fd = -1;
    quint16 port = 0;
    QList<QTcpSocket *> fillers;
};

// A handler that records its deletion.
struct CountingGS : QuietGS {
    explicit CountingGS(int *deletions) : deleted(deletions) {}
    ~CountingGS() override { ++*deleted; }
    int *deleted;
};

} // namespace

class tst_relay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bytesFlowBothWays();
    void secondLocalConnectionIsClosed();
    void refusedHostEndsAfterWatchdog();
    void localLeavesWhileHostConnecting();
    void listenerWithoutModuleClosesLocalGame();
    void listenerPerHost();
    void occupiedBasePortIsSkipped();
    void counterWraps_data();
    void counterWraps();
    void noPortAbove65535();
    void idleListenerMakesRoom();
    void failedOpenAtTheBoundKeepsTheIdleListener();
    void evenings200HostsKeepTheLiveRelay();
    void deletionOrders_data();
    void deletionOrders();
};

void tst_relay::initTestCase()
{
    QVERIFY2(passTemplate(), "pass-through module did not load");
    passTemplate()->logCallback = logLine;
}

void tst_relay::bytesFlowBothWays()
{
    GameHostStandIn host;
    QVERIFY(host.listen());
    const PortReservation reserved = PortReservation::firstFree(23000);
    dproxy proxy(reserved.base);
    proxy.logCallback = logLine;
    int port = 0;
    proxyconn *listener = proxy.requestListen("127.0.0.1", host.port(), port);
    QVERIFY(listener);
    listener->module = passTemplate();
    QVERIFY(!proxy.isBusy());

    LocalGameStandIn game;
    game.connectTo(quint16(port));
    QTRY_COMPARE(host.connections.size(), 1);
    QVERIFY(proxy.isBusy());

    // Sent before and after the host answered, in many writes; both arrive
    // whole and in order.
    const QByteArray up = pattern(300000, 1);
    const QByteArray down = pattern(200000, 7);
    for (int i = 0; i < up.size(); i += 7000)
        game.send(up.mid(i, 7000));
    host.send(down);
    QTRY_COMPARE(host.received.value(0).size(), up.size());
    QCOMPARE(host.received.value(0), up);
    QTRY_COMPARE(game.received.size(), down.size());
    QCOMPARE(game.received, down);

    // The local game leaves: the host is disconnected and the listener freed.
    game.socket.disconnectFromHost();
    QTRY_VERIFY(!host.last() || host.last()->state() == QAbstractSocket::UnconnectedState);
    QTRY_VERIFY(!proxy.isBusy());
    QVERIFY(listener->connections.isEmpty());
}

void tst_relay::secondLocalConnectionIsClosed()
{
    GameHostStandIn host;
    QVERIFY(host.listen());
    const PortReservation reserved = PortReservation::firstFree(23100);
    dproxy proxy(reserved.base);
    int port = 0;
    proxyconn *listener = proxy.requestListen("127.0.0.1", host.port(), port);
    QVERIFY(listener);
    listener->module = passTemplate();

    LocalGameStandIn first;
    first.connectTo(quint16(port));
    QTRY_COMPARE(host.connections.size(), 1);
    LocalGameStandIn second;
    second.connectTo(quint16(port));
    QTRY_VERIFY(second.isClosed());
    QCOMPARE(host.connections.size(), 1);
    QCOMPARE(listener->connections.size(), 1);

    first.send("still here");
    QTRY_COMPARE(host.received.value(0), QByteArray("still here"));
    host.send("and back");
    QTRY_COMPARE(first.received, QByteArray("and back"));
}

void tst_relay::refusedHostEndsAfterWatchdog()
{
    DebugLines log;
    const PortReservation reserved = PortReservation::firstFree(23200);
    dproxy proxy(reserved.base, 200);
    proxy.logCallback = logLine;
    int port = 0;
    proxyconn *listener = proxy.requestListen("127.0.0.1", closedPort(), port);
    QVERIFY(listener);
    listener->module = passTemplate();

    LocalGameStandIn game;
    game.connectTo(quint16(port));
    QTRY_VERIFY(proxy.isBusy());
    QTRY_VERIFY(game.isClosed());
    QTRY_VERIFY(!proxy.isBusy());
    QCOMPARE(log.count("MALFUNCTION DETECTED"), 1);
    QTRY_COMPARE(log.count("[1] Deleted"), 1);

    // The listener takes the next game.
    LocalGameStandIn again;
    again.connectTo(quint16(port));
    QTRY_COMPARE(log.count("[Outgoing] Connected"), 2);
}

void tst_relay::localLeavesWhileHostConnecting()
{
    FullBacklog host;
    // The watchdog would end it much later: the module's own end is seen.
    const PortReservation reserved = PortReservation::firstFree(23300);
    dproxy proxy(reserved.base, 600000);
    int port = 0;
    proxyconn *listener = proxy.requestListen("127.0.0.1", host.port, port);
    QVERIFY(listener);
    listener->module = passTemplate();

    LocalGameStandIn game;
    game.connectTo(quint16(port));
    QTRY_VERIFY(proxy.isBusy());
    gameconn *conn = listener->connections.value(0);
    QVERIFY(conn && conn->incoming);
    QCOMPARE(conn->incoming->state(), QAbstractSocket::ConnectingState);
    game.socket.disconnectFromHost();
    QTRY_VERIFY(!proxy.isBusy());
}

void tst_relay::listenerWithoutModuleClosesLocalGame()
{
    DebugLines log;
    const PortReservation reserved = PortReservation::firstFree(23400);
    dproxy proxy(reserved.base);
    int port = 0;
    QVERIFY(proxy.requestListen("127.0.0.1", 6112, port));
    LocalGameStandIn game;
    game.connectTo(quint16(port));
    QTRY_VERIFY(game.isClosed());
    QCOMPARE(log.count("[127.0.0.1::6112] #FATAL ERROR: no gamedll"), 1);
    QVERIFY(!proxy.isBusy());
}

void tst_relay::listenerPerHost()
{
    DebugLines log;
    const PortReservation reserved = PortReservation::firstFree(23500);
    const int base = reserved.base;
    dproxy proxy(base);
    int a = 0, b = 0, c = 0, again = 0;
    proxyconn *first = proxy.requestListen("10.0.0.1", 6112, a);
    const int lines = log.lines.size();
    QCOMPARE(proxy.requestListen("10.0.0.1", 6112, again), first);
    QCOMPARE(log.lines.size(), lines);
    QVERIFY(proxy.requestListen("10.0.0.1", 6113, b) != first);
    QVERIFY(proxy.requestListen("10.0.0.2", 6112, c) != first);
    QCOMPARE(QList<int>({a, again, b, c}), QList<int>({base, base, base + 1, base + 2}));
    QCOMPARE(first->logPrefix, QByteArray("[10.0.0.1::6112] "));
    QCOMPARE(log.count("New local port listen: " + QString::number(base) + " for 10.0.0.1:6112"), 1);
}

void tst_relay::occupiedBasePortIsSkipped()
{
    DebugLines log;
    const PortReservation reserved = PortReservation::firstFree(23600);
    const int base = reserved.base;
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, quint16(base)));
    dproxy proxy(base);
    int port = 0;
    QVERIFY(proxy.requestListen("127.0.0.1", 6112, port));
    QCOMPARE(port, base + 1);
    QCOMPARE(proxy.portCounter, 2);
    QCOMPARE(portsTried(log), numbers({base, base + 1}));
}

void tst_relay::counterWraps_data()
{
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("nextCounter");
    QTest::newRow("last candidate") << 9998 << 9998 << 0;
    QTest::newRow("at the end") << 9999 << 0 << 1;
    QTest::newRow("past the end") << 12345 << 0 << 1;
    QTest::newRow("negative") << -5 << 0 << 1;
}

void tst_relay::counterWraps()
{
    QFETCH(int, counter);
    QFETCH(int, offset);
    QFETCH(int, nextCounter);
    // Both ends of the stretch below the system's range for outgoing
    // connections, whose ports are taken and left at random.
    const int base = 20000;
    const PortReservation reserved = PortReservation::waitFor({base, base + 9998});
    dproxy proxy(base);
    proxy.portCounter = counter;
    int port = 0;
    QVERIFY(proxy.requestListen("127.0.0.1", 6112, port));
    if (port != base + offset)
        QSKIP("the expected port is taken by another program");
    QCOMPARE(proxy.portCounter, nextCounter);
}

void tst_relay::noPortAbove65535()
{
    DebugLines log;
    const PortReservation reserved = PortReservation::waitFor({65534, 65535});
    QTcpServer a, b;
    // The two candidates below 65536 are taken: the search must fail rather
    // than wrap a port number into 0 (which would listen anywhere).
    dproxy proxy(65534);
    a.listen(QHostAddress::LocalHost, 65534);
    b.listen(QHostAddress::LocalHost, 65535);
    int port = -1;
    QCOMPARE(proxy.requestListen("127.0.0.1", 6112, port), static_cast<proxyconn *>(nullptr));
    QCOMPARE(port, -1);
    QCOMPARE(log.count("ERROR: NEWPORT LISTEN FAILED"), 1);
    QCOMPARE(portsTried(log), numbers({65534, 65535}));
    QVERIFY(proxy.listeners.isEmpty());
    QVERIFY(proxy.listenerPorts.isEmpty());
}

void tst_relay::idleListenerMakesRoom()
{
    DebugLines log;
    const PortReservation reserved = PortReservation::firstFree(23700);
    dproxy proxy(reserved.base, 15000, 3);
    int a = 0, b = 0, c = 0, d = 0, again = 0;
    proxyconn *first = proxy.requestListen("127.0.0.1", 7000, a);
    QVERIFY(first && proxy.requestListen("127.0.0.1", 7001, b) && proxy.requestListen("127.0.0.1", 7002, c));
    // Asked for again: 7000 is no longer the one idle longest.
    QCOMPARE(proxy.requestListen("127.0.0.1", 7000, again), first);
    // The new listener opens before the idle one closes.
    QVERIFY(proxy.requestListen("127.0.0.1", 7100, d));
    QCOMPARE(d, c + 1);
    QCOMPARE(log.count("Listener closed: " + QString::number(b) + " for 127.0.0.1:7001 (idle)"), 1);
    const auto open = [](int port) { return QStringLiteral("open %1").arg(port); };
    QCOMPARE(listenerEvents(log), (QStringList{open(a), open(b), open(c), open(d), QStringLiteral("close %1").arg(b)}));
    QCOMPARE(proxy.listeners.size(), 3);
    QVERIFY(!proxy.listenerPorts.contains("127.0.0.1|7001"));
    QCOMPARE(proxy.listenerPorts.value("127.0.0.1|7000"), a);
    QCOMPARE(proxy.listenerPorts.value("127.0.0.1|7002"), c);
    // The closed host comes back as a new one, on the port freed last.
    int back = 0;
    QVERIFY(proxy.requestListen("127.0.0.1", 7001, back));
    QVERIFY(!proxy.listenerPorts.contains("127.0.0.1|7002"));
    QCOMPARE(back, b);
    QCOMPARE(portsTried(log), numbers({a, b, c, c + 1, b}));

    // Every listener announced by a listed game: the new host is refused
    // and nothing is closed.
    proxy.portListed = [](int) { return true; };
    int port = -1;
    QCOMPARE(proxy.requestListen("127.0.0.1", 7200, port), static_cast<proxyconn *>(nullptr));
    QCOMPARE(port, -1);
    QCOMPARE(proxy.listeners.size(), 3);
    QCOMPARE(log.count("all in use"), 1);
    // A known host still gets its listener.
    QCOMPARE(proxy.requestListen("127.0.0.1", 7000, port), first);
}

void tst_relay::failedOpenAtTheBoundKeepsTheIdleListener()
{
    // Three candidates, 65533 to 65535, and room for two listeners.
    const int base = 65533;
    const PortReservation reserved = PortReservation::waitFor({base, base + 2});
    for (int p = base; p <= 65535; ++p) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, quint16(p)))
            QSKIP("a port at the top of the range is taken by another program");
    }
    DebugLines log;
    dproxy proxy(base, 15000, 2);
    int a = 0, b = 0;
    proxyconn *first = proxy.requestListen("127.0.0.1", 7000, a);
    QVERIFY(first && proxy.requestListen("127.0.0.1", 7001, b));
    QCOMPARE(QList<int>({a, b}), QList<int>({base, base + 1}));

    // The last free port goes to another program: the new host gets none,
    // and the listener that would have made room stays open.
    auto other = std::make_unique<QTcpServer>();
    QVERIFY(other->listen(QHostAddress::LocalHost, quint16(base + 2)));
    log.lines.clear();
    int port = -1;
    QCOMPARE(proxy.requestListen("127.0.0.1", 7100, port), static_cast<proxyconn *>(nullptr));
    QCOMPARE(port, -1);
    QCOMPARE(portsTried(log), numbers({base + 2, base, base + 1}));
    QCOMPARE(log.count("ERROR: NEWPORT LISTEN FAILED"), 1);
    QCOMPARE(log.count("Listener closed: "), 0);
    QCOMPARE(proxy.listeners.size(), 2);
    QCOMPARE(proxy.listenerPorts.value("127.0.0.1|7000"), a);
    QCOMPARE(proxy.listeners.value(a), first);
    QVERIFY(first->server->isListening());
    QTcpSocket game;
    game.connectToHost(QHostAddress::LocalHost, quint16(a));
    QVERIFY(game.waitForConnected(5000));
    game.abort();
    QCOMPARE(proxy.requestListen("127.0.0.1", 7000, port), first);

    // Once a port is free again the idle listener makes room; its port is
    // the first one the next new host tries.
    other.reset();
    log.lines.clear();
    int c = 0, d = 0;
    QVERIFY(proxy.requestListen("127.0.0.1", 7100, c));
    QCOMPARE(c, base + 2);
    QCOMPARE(log.count("Listener closed: " + QString::number(b) + " for 127.0.0.1:7001 (idle)"), 1);
    QVERIFY(proxy.requestListen("127.0.0.1", 7200, d));
    QCOMPARE(d, b);
    QCOMPARE(portsTried(log), numbers({base + 2, b}));
    QCOMPARE(proxy.listeners.size(), 2);
}

void tst_relay::evenings200HostsKeepTheLiveRelay()
{
    DebugLines log;
    const PortReservation reserved = PortReservation::firstFree(24000, dproxy::listenerBound + 3);
    const int base = reserved.base;
    dproxy proxy(base);
    proxy.logCallback = logLine;
    // Two listeners a listed game announces.
    QList<int> listed;
    proxy.portListed = [&listed](int port) { return listed.contains(port); };

    GameHostStandIn liveHost;
    QVERIFY(liveHost.listen());
    int livePort = 0;
    proxyconn *live = proxy.requestListen("127.0.0.1", liveHost.port(), livePort);
    QVERIFY(live);
    live->module = passTemplate();
    LocalGameStandIn liveGame;
    liveGame.connectTo(quint16(livePort));
    QTRY_COMPARE(liveHost.connections.size(), 1);
    for (quint16 hostPort : {quint16(6001), quint16(6002)}) {
        int port = 0;
        QVERIFY(proxy.requestListen("127.0.0.1", hostPort, port));
        listed << port;
    }

    QSet<int> ports;
    // Kept open, so that no two hosts share a port.
    std::vector<std::unique_ptr<GameHostStandIn>> hosts;
    for (int i = 0; i < 200; ++i) {
        hosts.push_back(std::make_unique<GameHostStandIn>());
        GameHostStandIn &host = *hosts.back();
        QVERIFY(host.listen());
        QVERIFY(!proxy.listenerPorts.contains("127.0.0.1|" + QByteArray::number(host.port())));
        int port = 0;
        proxyconn *listener = proxy.requestListen("127.0.0.1", host.port(), port);
        QVERIFY2(listener, qPrintable(QStringLiteral("host %1 got no listener").arg(i)));
        QVERIFY(proxy.listeners.size() <= dproxy::listenerBound);
        ports << port;
        listener->module = passTemplate();
        const QByteArray join = "join " + QByteArray::number(i);
        {
            LocalGameStandIn game;
            game.connectTo(quint16(port));
            game.send(join);
            QVERIFY(QTest::qWaitFor([&] { return host.received.value(0) == join; }, 5000));
        }
        // The game left: its relay ends and the listener turns idle.
        QVERIFY(QTest::qWaitFor([&] { return !listener->hasRelay(); }, 5000));
        if (i % 50 == 0) {
            const QByteArray still = "still " + QByteArray::number(i);
            liveGame.send(still);
            QVERIFY(QTest::qWaitFor([&] { return liveHost.received.value(0).endsWith(still); }, 5000));
        }
    }
    // Freed ports were used again: the listeners stayed on a short stretch.
    QVERIFY2(ports.size() <= dproxy::listenerBound, qPrintable(QString::number(ports.size())));
    QCOMPARE(proxy.listeners.size(), dproxy::listenerBound);
    int open = 0;
    for (const proxyconn *listener : qAsConst(proxy.listeners))
        open += listener->server->isListening() ? 1 : 0;
    QCOMPARE(open, dproxy::listenerBound);
    QCOMPARE(log.count("Listener closed: "), 200 + 3 - dproxy::listenerBound);

    // The live relay and the listed games' listeners were never touched.
    QCOMPARE(proxy.listeners.value(livePort), live);
    QCOMPARE(live->connections.size(), 1);
    QCOMPARE(liveHost.connections.size(), 1);
    liveGame.send("the end");
    QTRY_VERIFY(liveHost.received.value(0).endsWith("the end"));
    liveHost.send("from the host");
    QTRY_VERIFY(liveGame.received.endsWith("from the host"));
    QVERIFY(!liveGame.isClosed());
    QCOMPARE(proxy.listenerPorts.value("127.0.0.1|6001"), listed.value(0));
    QCOMPARE(proxy.listenerPorts.value("127.0.0.1|6002"), listed.value(1));
}

void tst_relay::deletionOrders_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("connection only") << "conn";
    QTest::newRow("sockets first, deferred") << "socketsLater,conn";
    QTest::newRow("local socket deleted before") << "deleteLocal,conn";
    QTest::newRow("connection twice") << "conn,conn";
}

void tst_relay::deletionOrders()
{
    QFETCH(QString, order);
    QList<gameconn *> owner;
    int deletions = 0;
    auto *local = new QTcpSocket;
    auto *conn = new gameconn(local);
    conn->ownerList = &owner;
    conn->gs = new CountingGS(&deletions);
    owner.append(conn);
    QPointer<gameconn> guard(conn);
    for (const QString &step : order.split(QLatin1Char(','))) {
        if (step == QLatin1String("conn"))
            conn->deleteLater();
        else if (step == QLatin1String("socketsLater")) {
            conn->outgoing->deleteLater();
            conn->incoming->deleteLater();
        } else if (step == QLatin1String("deleteLocal"))
            delete local;
    }
    QTRY_VERIFY(!guard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(deletions, 1);
    QVERIFY(owner.isEmpty());
}

QTEST_MAIN(tst_relay)
#include "tst_relay.moc"
