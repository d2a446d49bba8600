// The game module between a scripted local game and a scripted game server,
// through a real listener and gameconn on loopback. The module's clocks run
// on the test clock; its check timer is ticked by the tests.
#include "dproxy.h"
#include "gameconn.h"
#include "gamelink.h"
#include "gsloader.h"
#include "platform.h"
#include "scriptedgame.h"
#include "testenv.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace scripted;

namespace {

// Collects every line the module template and the proxy log; start() clears it, so each test
// counts only its own lines.
QList<QByteArray> logLines;
void logLine(QByteArray line)
{
    logLines.append(line);
}
// Counts the lines that contain the text, not how often it occurs, so two hits on one line count
// as one.
int logCount(const QByteArray &text)
{
    int n = 0;
    for (const QByteArray &l : logLines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

// The ticket handed to the proxy; tests check that it reaches the server and that no log line
// holds it, either raw or as hex.
const QByteArray ticketText = "TICKET-4711";

// What the local game must see for the game server's bytes: numbered frames
// without their number, turns as action frames, nothing of the keep-alives
// and private control frames. The test's own reading of the protocol.
QByteArray expectedForLocal(const QByteArray &server)
{
    // Walks the server script frame by frame: F9 is one byte and vanishes, F8 is one byte and
    // becomes a six-byte action frame, and anything else is read as a header with a little-endian
    // length at offsets 2 and 3.
    QByteArray out;
    // Bytes 50 00 stand for each F8 turn until a latency frame 0x49 replaces them with its two
    // payload bytes.
    QByteArray interval = QByteArray::fromHex("5000");
    int i = 0;
    while (i < server.size()) {
        const quint8 b = quint8(server.at(i));
        if (b == 0xf9) {
            ++i;
        } else if (b == 0xf8) {
            out += QByteArray::fromHex("f70c0600") + interval;
            ++i;
        } else {
            // Any first byte other than F9 or F8 lands here, so the walk assumes the script is
            // well formed and reads the header without checking it.
            const int len = quint8(server.at(i + 2)) | (quint8(server.at(i + 3)) << 8);
            // A numbered frame's length field leaves out its two number bytes, so on the wire it
            // is len+2 long; for example, a 10-byte payload gives len 14, 16 wire bytes and 14
            // bytes for the local game.
            if (b == 0xf6) {
                out += QByteArray::fromHex("f7") + server.mid(i + 1, 3) + server.mid(i + 6, len - 4);
                i += len + 2;
                continue;
            }
            const quint8 id = quint8(server.at(i + 1));
            // Latency, 0x50 and 0x53 to 0x58 stay with the relay; every other frame, including
            // 0x10 and 0x11, passes unchanged.
            if (id == 0x49)
                interval = server.mid(i + 4, 2);
            else if (id != 0x50 && !(id >= 0x53 && id <= 0x58))
                out += server.mid(i, len);
            i += len;
        }
    }
    return out;
}

struct Relay {
    ScriptedGameServer server;
    // The two constructor numbers are passed as they stand; no test here depends on their meaning.
    dproxy proxy{25000, 15000};
    __GS templ;
    QByteArray account = "Grubby7";
    ScriptedLocalGame game;
    proxyconn *listener = nullptr;
    int port = 0;

    bool start()
    {
        logLines.clear();
        if (!server.listen())
            return false;
        templ.logCallback = logLine;
        proxy.ticket = QString::fromLatin1(ticketText);
        proxy.accountName = &account;
        proxy.logCallback = logLine;
        // Listens locally for the scripted server's address and writes the chosen local port into
        // port, which the local game then connects to.
        listener = proxy.requestListen("127.0.0.1", server.port(), port);
        if (!listener)
            return false;
        // Set before the game connects, so the first connection already finds the template in
        // place.
        listener->module = &templ;
        game.connectTo(quint16(port));
        // Waits until the server has its connection and the listener holds a module object, so
        // gs() is non-null afterwards.
        return QTest::qWaitFor([this] { return server.isConnected() && gs(); }, 5000);
    }
    __GS *gs() const
    {
        // Yields null before any connection exists or after the relay ended, so callers must check
        // it.
        return listener && !listener->connections.isEmpty() ? static_cast<__GS *>(listener->connections.first()->gs)
                                                            : nullptr;
    }
    // Joined, counted down and started.
    bool startGame()
    {
        if (!start())
            return false;
        // Countdown end is forwarded and game start is swallowed, so the game should see exactly
        // one frame while the server sees only the join.
        game.join("Abc1");
        server.sendFrame(0x0b);
        server.sendFrame(0x54);
        server.gameStarted = true;
        return QTest::qWaitFor([this] { return server.frames.size() == 1 && game.frames.size() == 1; }, 5000) &&
               gs()->gameRunning && !gs()->rescueBlocked;
    }
    // Holds only when the listener dropped its connection and the proxy reports no work, which is
    // how every end path is detected.
    bool ended() const { return listener->connections.isEmpty() && !proxy.isBusy(); }
    // The check timer's tick after the clock moved.
    void tick(int ms)
    {
        // The clock is moved first, so timeOutCheck sees the elapsed time; the check is called
        // directly rather than waiting for its timer.
        platform::advanceTestClock(ms);
        if (__GS *g = gs())
            g->timeOutCheck();
    }
};

} // namespace

class tst_gamelink : public QObject {
    Q_OBJECT
private slots:
    // Each test runs on the test clock, so timeouts advance only through advanceTestClock.
    void init();
    void cleanup();
    void joinSendsTicketThenRewrittenJoin();
    void serverTrafficReachesLocalGameExactly_data();
    void serverTrafficReachesLocalGameExactly();
    void localTrafficIsRingedAndKeepAlivesSwallowed();
    void resyncResendsFromNamedFrame();
    void resumesAfterAbortsWithNothingLostOrDoubled();
    void reconnectRequestDropsRunningGame();
    void loaderLoadsBuiltModule();
    void rescueAfterFifteenSeconds();
    void terminationAfterThirtySecondsWhileLoading();
    void reconnectionAttemptsEveryFiveSeconds();
    void endPaths_data();
    void endPaths();
    void malformedInputClosesRelay_data();
    void malformedInputClosesRelay();
};

void tst_gamelink::init()
{
    platform::setTestClock(true);
}

void tst_gamelink::cleanup()
{
    // Undoes the test clock and any platform overrides, such as the program folder set by the
    // loader test.
    platform::resetAll();
}

void tst_gamelink::joinSendsTicketThenRewrittenJoin()
{
    Relay r;
    QVERIFY(r.start());
    r.game.join("Abc1");
    QTRY_COMPARE(r.server.frames.size(), 1);
    QCOMPARE(r.server.tickets, QList<QByteArray>({ticketText}));
    const QByteArray join = r.server.frames.first();
    QCOMPARE(quint8(join.at(1)), quint8(0x1e));
    // The game joined as Abc1 and the account name replaced it at offset 19.
    QCOMPARE(join.mid(19, 8), QByteArray("Grubby7\0", 8));
    // Three bytes longer than the game's own request, length field to match.
    QCOMPARE(join.size(), 4 + 15 + 5 + 19 + 3);
    // "Abc1" plus NUL is five bytes and "Grubby7" plus NUL is eight, hence the 3; the
    // little-endian length field must equal the new size of 46.
    QCOMPARE(quint8(join.at(2)) | (quint8(join.at(3)) << 8), join.size());
    QCOMPARE(logCount("User: Grubby7"), 1);
    for (const QByteArray &line : logLines)
        QVERIFY2(!line.contains(ticketText) && !line.contains(ticketText.toHex()), line.constData());
}

void tst_gamelink::serverTrafficReachesLocalGameExactly_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<int>("burst");
    QTest::newRow("whole writes") << false << 0;
    QTest::newRow("byte by byte") << true << 0;
    // Four hundred extra numbered frames, each followed by a turn, push the script well past 1460
    // bytes, so the relay must handle one large burst.
    QTest::newRow("burst above 1460") << false << 400;
}

void tst_gamelink::serverTrafficReachesLocalGameExactly()
{
    QFETCH(bool, split);
    QFETCH(int, burst);
    Relay r;
    QVERIFY(r.start());
    r.server.splitBytes = split;
    QByteArray script;
    script += frame(0x04, QByteArray(40, '\x02'));      // slot info
    script += frame(0x06, QByteArray(30, '\x03'));      // player info
    script += QByteArray(1, char(0xf9));                // keep-alive
    script += frame(0x0a);                              // countdown start
    script += frame(0x0b);                              // countdown end
    script += frame(0x58, QByteArray(1, '\x02'));       // player id
    script += frame(0x54);                              // game started
    script += frame(0x49, QByteArray::fromHex("6400")); // latency 100 ms
    script += QByteArray::fromHex("f8f8");              // two turns
    // Each payload starts with 64 00 and is followed by 8 to 12 bytes of value i, so frame sizes
    // vary across the burst.
    for (int i = 0; i < 5 + burst; ++i) {
        const QByteArray payload = QByteArray::fromHex("6400") + QByteArray(8 + i % 5, char(i));
        QByteArray numbered = frame(0x0c, payload);
        numbered[0] = char(0xf6);
        // The two leading turns are received units 1 and 2, and each step's frame and turn take
        // the next two, so frames carry 3, 5, 7 and so on.
        const int seq = 3 + 2 * i;
        // The little-endian number goes in after the four-byte header, and the length field is
        // left as it was.
        numbered.insert(4, QByteArray(1, char(seq & 0xff)) + char(seq >> 8));
        script += numbered;
        script += QByteArray(1, char(0xf8));
    }
    script += frame(0x10, QByteArray::fromHex("0101000000000000")); // the server's own lag screen
    script += frame(0x11, QByteArray::fromHex("0100000000"));
    r.server.sendRaw(script);
    const QByteArray expected = expectedForLocal(script);
    // The wait compares sizes so that it ends once everything has arrived; the byte comparison
    // then finds any reordering or rewriting.
    QTRY_COMPARE(r.game.stream.size(), expected.size());
    QCOMPARE(r.game.stream, expected);
    QVERIFY(r.gs()->gameRunning);
    QCOMPARE(r.gs()->playerId, QByteArray("\x02"));
    QCOMPARE(r.gs()->sendInterval, QByteArray::fromHex("6400"));
    // Two leading turns plus one numbered frame and one turn per step; for five steps that is 12.
    QCOMPARE(r.gs()->receivedCount, 2 + 2 * (5 + burst));
    QCOMPARE(logCount("CPID ERROR"), 0);
}

void tst_gamelink::localTrafficIsRingedAndKeepAlivesSwallowed()
{
    Relay r;
    QVERIFY(r.startGame());
    // Sent right after the join wrote to the server, so the keep-alive is swallowed and the server
    // counts none.
    r.game.keepAlive();
    r.game.sendAction(1);
    QTRY_COMPARE(r.server.actions.size(), 1);
    QCOMPARE(r.server.keepAlives, 0);
    // Five seconds after the last write, a keep-alive of the game becomes
    // the single byte F9 and is logged; it is not ringed.
    platform::advanceTestClock(5000);
    r.game.keepAlive();
    r.game.sendAction(2);
    QTRY_COMPARE(r.server.actions.size(), 2);
    QCOMPARE(r.server.keepAlives, 1);
    QCOMPARE(logCount("OVX KEEPALIVE"), 1);
    // Join and two actions.
    QCOMPARE(r.gs()->ringIndex, 3);
    QCOMPARE(r.server.ringed(), 3);
    // The server's game sync start resets the game state.
    r.server.sendRaw(QByteArray::fromHex("f8f8"));
    QTRY_COMPARE(r.gs()->receivedCount, 2);
    r.server.sendFrame(0x56);
    // The log names the two turns counted before sync start reset the count to 0.
    QTRY_COMPARE(logCount("Game State: #2"), 1);
    QCOMPARE(r.gs()->receivedCount, 0);
    // A new connection's object starts afresh whatever the template saw.
    __GS *fresh = static_cast<__GS *>(r.templ.create());
    QCOMPARE(fresh->ringIndex, 0);
    QCOMPARE(fresh->receivedCount, 0);
    QVERIFY(fresh->rescueBlocked && !fresh->gameRunning);
    QVERIFY(!fresh->checkTimer->isActive() && !fresh->refreshTimer->isActive());
    QVERIFY(fresh->sentRing[0].isEmpty());
    // Routes the destructor's log line to logLines instead of anywhere else.
    fresh->logCallback = logLine;
    delete fresh;
}

void tst_gamelink::resyncResendsFromNamedFrame()
{
    Relay r;
    QVERIFY(r.startGame());
    for (quint32 n = 1; n <= 20; ++n)
        r.game.sendAction(n);
    QTRY_COMPARE(r.server.actions.size(), 20);
    // The server says it got everything up to frame 15 (join + 14 actions).
    const int from = 15;
    // Frame 0x57 carries the slot as two little-endian bytes; slots 15 up to 21 are actions 15 to
    // 20, six frames, so 20 becomes 26.
    r.server.sendFrame(0x57, QByteArray(1, char(from)) + '\0');
    QTRY_COMPARE(r.server.actions.size(), 26);
    QCOMPARE(r.server.actions.mid(20), QList<quint32>({15, 16, 17, 18, 19, 20}));
    QCOMPARE(logCount("Resync Sending: #15 to #21"), 1);
    // Naming the current index resends nothing.
    r.server.sendFrame(0x57, QByteArray(1, char(21)) + '\0');
    r.game.sendAction(21);
    QTRY_COMPARE(r.server.actions.size(), 27);
    QCOMPARE(r.server.actions.last(), 21u);
    QCOMPARE(logCount("Resync Check"), 2);
}

void tst_gamelink::resumesAfterAbortsWithNothingLostOrDoubled()
{
    // The seed is printed so that a failing run can be replayed with the same choices.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator rng(seed);
    Relay r;
    QVERIFY(r.startGame());
    quint32 action = 0, unit = 0;
    int aborts = 0;
    for (int step = 0; step < 600; ++step) {
        r.game.sendAction(++action);
        // Out of 100: 40 send one numbered unit, 30 a turn, 5 a burst of 150 units, 8 an abort and
        // 17 nothing besides the action.
        const int what = rng.bounded(100);
        if (what < 40) {
            r.server.sendNumbered(++unit);
        } else if (what < 70) {
            r.server.sendTurn();
        } else if (what < 75) {
            for (int i = 0; i < 150; ++i)
                r.server.sendNumbered(++unit);
        } else if (what < 83) {
            const int before = r.server.resumeRequests.size();
            if (what < 79)
                r.server.abortNow();
            else
                r.server.sendNumberedCut(++unit, 1 + rng.bounded(16));
            ++aborts;
            // Each abort must bring a resume request within five seconds of real time, or the
            // message names the abort and the seed.
            QVERIFY2(QTest::qWaitFor([&] { return r.server.resumeRequests.size() > before; }, 5000),
                     qPrintable(QStringLiteral("no resume after abort %1, seed %2").arg(aborts).arg(seed)));
        }
        // Lets both sides run between steps, so aborts land in the middle of traffic rather than
        // only after it.
        if (step % 7 == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(aborts > 0);
    QList<quint32> sent;
    for (quint32 n = 1; n <= action; ++n)
        sent << n;
    // Every action 1..n must arrive exactly once and in order across all resumes.
    QTRY_COMPARE_WITH_TIMEOUT(r.server.actions.size(), int(action), 20000);
    QCOMPARE(r.server.actions, sent);
    QTRY_COMPARE_WITH_TIMEOUT(r.game.units.size(), r.server.unitCount(), 20000);
    int numbered = 0;
    // Turns appear as "T"; numbered units must read N1, N2 and so on with no gap or repeat, and
    // their total equals the units sent.
    for (const QString &u : r.game.units) {
        if (u != QLatin1String("T"))
            QCOMPARE(u, QStringLiteral("N%1").arg(++numbered));
    }
    QCOMPARE(quint32(numbered), unit);
    QCOMPARE(r.gs()->holdOutgoing, false);
}

void tst_gamelink::reconnectRequestDropsRunningGame()
{
    Relay r;
    QVERIFY(r.startGame());
    r.server.sendFrame(0x50);
    QTRY_COMPARE(r.server.resumeRequests.size(), 1);
    // 0x50 makes the module open a second connection to the server, which carries the resume
    // request.
    QCOMPARE(r.server.connectionCount, 2);
    QVERIFY(r.game.chatLines.contains("Your gamestate is: #0"));
}

void tst_gamelink::loaderLoadsBuiltModule()
{
    testenv::Sandbox box;
    platform::setProgramFolder(box.path());
    QVERIFY(QDir().mkpath(box.file(QStringLiteral("gs"))));
    // Copies the built module to the place loadModules searches, the gs folder under the program
    // folder.
    QVERIFY(QFile::copy(QStringLiteral(OVX_GAMELINK_MODULE), box.file(QStringLiteral("gs/gamelink.so"))));
    gsloader loader;
    QByteArray account("Moon");
    loader.loadModules(nullptr, &account);
    loader.setLogCallback(logLine);
    QCOMPARE(loader.modules.size(), 1);
    GS *templ = loader.modules.first();
    QCOMPARE(templ->gameName, QStringLiteral("Warcraft III : The Frozen Throne"));
    QVERIFY(templ->enabled);
    logLines.clear();
    GS *conn = templ->create();
    // The copy is a distinct object with its own l2l, not the template returned again.
    QVERIFY(conn && conn != templ && conn->l2l() != templ->l2l());
    QCOMPARE(QByteArray(conn->metaObject()->className()), QByteArray("__GS"));
    conn->logCallback = logLine;
    delete conn;
    // Exactly one line is logged on deleting a connection object; clearing the lines first keeps
    // load messages out.
    QCOMPARE(logLines, QList<QByteArray>({"[GS::GAMELINK] DELETED - VERSION 4.6.0"}));
}

void tst_gamelink::rescueAfterFifteenSeconds()
{
    Relay r;
    QVERIFY(r.startGame());
    // Fifteen seconds without server traffic is not yet lag; the second after it is.
    r.tick(15000);
    QCOMPARE(logCount("LAGGING"), 0);
    const int connections = r.server.connectionCount;
    r.tick(1000);
    QCOMPARE(logCount("LAGGING"), 1);
    QVERIFY(r.gs()->refreshTimer->isActive());
    // While the lag screen is up, the refresh timer runs every 55 seconds.
    QCOMPARE(r.gs()->refreshTimer->interval(), 55000);
    QTRY_VERIFY(r.game.startLags >= 1);
    // Same tick: the first reconnection attempt, and the resume request.
    QTRY_VERIFY(r.game.chatLines.contains("Still trying to reconnect ... "));
    QVERIFY(r.game.chatLines.first().startsWith("It appears that you have lost connection"));
    QTRY_COMPARE(r.server.resumeRequests.size(), 1);
    QCOMPARE(r.server.connectionCount, connections + 1);
    const QByteArray req = r.server.resumeRequests.first();
    // The length byte is the ticket size plus 7: four header bytes, the NUL and two zero bytes, so
    // 18 for this 11-character ticket.
    QCOMPARE(req, QByteArray::fromHex("f79a") + char(ticketText.size() + 7) + '\0' + ticketText + '\0' +
                      QByteArray::fromHex("0000"));
    QCOMPARE(logCount("RESYNC: "), 1);
    QCOMPARE(logCount(ticketText.toHex()), 0);
    // The lag screen comes down: the last frame the game got is STOP_LAG.
    QTRY_VERIFY(!r.game.frames.isEmpty() && r.game.frames.last() == QByteArray::fromHex("f71109000100000000"));
    QVERIFY(!r.gs()->refreshTimer->isActive());
    QVERIFY(!r.gs()->lagScreenShown);
    // The refresh renews the lag screen: STOP_LAG, empty action, START_LAG.
    const int before = r.game.frames.size();
    // Called directly, since the 55-second timer is not waited for.
    r.gs()->refresh();
    QTRY_COMPARE(r.game.frames.size(), before + 3);
    QCOMPARE(r.game.frames.mid(before),
             QList<QByteArray>({QByteArray::fromHex("f71109000100000000"), QByteArray::fromHex("f70c06000000"),
                                QByteArray::fromHex("f7100a00010100000000")}));
}

void tst_gamelink::terminationAfterThirtySecondsWhileLoading()
{
    Relay r;
    QVERIFY(r.start());
    r.game.join("Abc1");
    // Without game start the module is still loading, and the thirty-second limit applies instead
    // of the fifteen-second one.
    r.server.sendFrame(0x0b); // countdown end, no game start yet
    r.server.gameStarted = true;
    QTRY_VERIFY(r.gs() && r.gs()->gameRunning);
    // Thirty seconds is not yet over the limit; one more second is.
    r.tick(30000);
    QVERIFY(r.game.chatLines.isEmpty());
    r.tick(1000);
    QTRY_COMPARE(r.server.resumeRequests.size(), 1);
    QTRY_VERIFY(r.game.chatLines.size() >= 3);
    QVERIFY(r.game.chatLines.at(0).startsWith("You have not received an answer from the server"));
    QVERIFY(r.game.chatLines.at(1).startsWith("You lost connection to the game server."));
    QCOMPARE(r.game.chatLines.at(2), QByteArray("Your gamestate is: #0"));
}

void tst_gamelink::reconnectionAttemptsEveryFiveSeconds()
{
    Relay r;
    QVERIFY(r.startGame());
    // The server refuses new connections and drops the current one, so every reconnection attempt
    // fails until it listens again.
    r.server.refuse();
    r.server.abortNow();
    QTRY_COMPARE(r.game.startLags, 1);
    QTRY_COMPARE(r.gs()->connection->incoming->state(), QAbstractSocket::UnconnectedState);
    // Four seconds after the drop there is no attempt yet; at five seconds the first one is
    // announced.
    r.tick(4000);
    QCOMPARE(r.game.chatLines.count("Still trying to reconnect ... "), 0);
    r.tick(1000);
    QTRY_COMPARE(r.game.chatLines.count("Still trying to reconnect ... "), 1);
    r.tick(1000);
    QTRY_COMPARE(r.gs()->connection->incoming->state(), QAbstractSocket::UnconnectedState);
    // Local frames wait in the ring while the server is away.
    r.game.sendAction(1);
    r.game.sendAction(2);
    // Join plus two actions, all held in the ring with nothing sent.
    QTRY_COMPARE(r.gs()->ringIndex, 3);
    // The game's keep-alive is not answered while holding.
    r.game.keepAlive();
    QTRY_COMPARE(logCount("OVX KEEPALIVE - NO SEND"), 1);
    QVERIFY(r.server.listen());
    // One second plus these four makes five since the last attempt, so this attempt succeeds and
    // the ring's actions 1 and 2 reach the server.
    r.tick(4000);
    QTRY_COMPARE(r.server.resumeRequests.size(), 1);
    QTRY_COMPARE(r.server.actions, QList<quint32>({1, 2}));
    QCOMPARE(r.game.chatLines.count("Still trying to reconnect ... "), 2);
    // The keep-alive held in the meantime is never forwarded later.
    QCOMPARE(r.server.keepAlives, 0);
}

void tst_gamelink::endPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("logLine");
    // Each row names how the relay ends and a text that must appear in at least one log line.
    QTest::newRow("server lost in the lobby") << "lobbyLoss" << QByteArray("FAIL");
    QTest::newRow("local game leaves") << "leave" << QByteArray("FAIL");
    QTest::newRow("local game disconnects") << "localClose" << QByteArray("Drop Incoming");
    QTest::newRow("dropped by the others") << "dropped" << QByteArray("OVX_DROPPED");
    QTest::newRow("game finished") << "finished" << QByteArray("OVX_GAME_FINISHED");
    QTest::newRow("drop request under the lag screen") << "dropreq" << QByteArray("DROP_REQ");
}

void tst_gamelink::endPaths()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, logLine);
    Relay r;
    if (path == QLatin1String("lobbyLoss")) {
        QVERIFY(r.start());
        // No join was sent, so the server closing ends the relay while still in the lobby.
        r.server.closeGracefully();
    } else {
        QVERIFY(r.startGame());
        if (path == QLatin1String("leave")) {
            r.game.leave();
            // Join plus the leave frame; only then does the server close.
            QTRY_COMPARE(r.server.frames.size(), 2);
            r.server.closeGracefully();
        } else if (path == QLatin1String("localClose")) {
            r.game.socket.disconnectFromHost();
        } else if (path == QLatin1String("dropped")) {
            r.server.sendFrame(0x53);
        } else if (path == QLatin1String("finished")) {
            r.server.sendFrame(0x55);
        } else {
            // The server's own lag screen must be shown before the local game's drop request is
            // honoured.
            r.server.sendFrame(0x10, QByteArray::fromHex("0101000000000000"));
            QTRY_VERIFY(r.gs()->lagScreenShown);
            r.game.dropRequest();
        }
    }
    QTRY_VERIFY(r.ended());
    QTRY_VERIFY(r.game.isClosed());
    QVERIFY(logCount(logLine) >= 1);
    // The connection's module object must be deleted exactly once on every path.
    QTRY_COMPARE(logCount("DELETED - VERSION 4.6.0"), 1);
    if (path == QLatin1String("finished"))
        QVERIFY(r.game.chatLines.contains("Your game has ended."));
    if (path == QLatin1String("dropreq"))
        QVERIFY(r.game.chatLines.contains("Your have left your game."));
    // The listener takes the next game.
    ScriptedLocalGame next;
    // The listener outlives the ended relay and accepts the next game.
    next.connectTo(quint16(r.port));
    QTRY_COMPARE(r.listener->connections.size(), 1);
}

void tst_gamelink::malformedInputClosesRelay_data()
{
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QByteArray>("bytes");
    // A length field of 0 or 3 is shorter than the four-byte header.
    QTest::newRow("length 0") << true << QByteArray::fromHex("f70c0000");
    QTest::newRow("length below header") << true << QByteArray::fromHex("f70c0300aa");
    // A numbered frame whose length is too short to hold the number.
    QTest::newRow("numbered without number") << true << QByteArray::fromHex("f60c0300aabbcc");
    // These three announce four or five bytes, too few for the two-byte interval, slot or player
    // id they carry.
    QTest::newRow("short latency frame") << true << QByteArray::fromHex("f7490400");
    QTest::newRow("short resync frame") << true << QByteArray::fromHex("f7570500aa");
    QTest::newRow("short player id frame") << true << QByteArray::fromHex("f7580400");
    // Slot 00 10 is 4096.
    QTest::newRow("resync above 4095") << true << QByteArray::fromHex("f75706000010");
    // D0 07 is 2000; the frame is complete at 2000 bytes and is still refused.
    QTest::newRow("longer than the relay forwards") << true << QByteArray::fromHex("f70cd007") + QByteArray(1996, 'x');
    QTest::newRow("numbered too long") << true << QByteArray::fromHex("f60cd0070100") + QByteArray(1996, 'x');
    QTest::newRow("unknown first byte") << true << QByteArray::fromHex("00f7");
    QTest::newRow("local length 0") << false << QByteArray::fromHex("f7260000");
    QTest::newRow("local too long") << false << QByteArray::fromHex("f726d007") + QByteArray(1996, 'x');
    // Fifteen bytes and a name with no NUL after it, so the relay cannot find where the name ends.
    QTest::newRow("local join without name end") << false << frame(0x1e, QByteArray(15, '\x01') + "Abc1");
}

void tst_gamelink::malformedInputClosesRelay()
{
    QFETCH(bool, fromServer);
    QFETCH(QByteArray, bytes);
    Relay r;
    QVERIFY(r.start());
    if (fromServer)
        r.server.sendRaw(bytes);
    else
        r.game.sendRaw(bytes);
    QTRY_VERIFY(r.ended());
    QTRY_VERIFY(r.game.isClosed());
    // Every malformed case logs exactly one closing line, whichever side sent the bytes.
    QCOMPARE(logCount("closing the relay"), 1);
    QTRY_COMPARE(logCount("DELETED - VERSION 4.6.0"), 1);
}

QTEST_MAIN(tst_gamelink)
#include "tst_gamelink.moc"
