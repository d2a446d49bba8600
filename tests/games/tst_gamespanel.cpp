// The ladder games panel of a whole client signed in to the dev server: the
// chat stand-in sends the games messages, a UDP socket on a test port stands
// in for the local game's LAN port, and a scripted game server is the host
// that a joined game is relayed to.
#include "appcore.h"
#include "channel.h"
#include "chatbase.h"
#include "chatserver.h"
#include "devsession.h"
#include "dproxy.h"
#include "game.h"
#include "games.h"
#include "gamestandins.h"
#include "keys.h"
#include "mainwindow.h"
#include "platform.h"
#include "preferences.h"
#include "programcopy.h"
#include "savefile.h"
#include "scriptedgame.h"
#include "servers.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLCDNumber>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QUdpSocket>
#include <QtTest>

using namespace lanframes;

namespace {

// Puts text into the form that ChatServerStandIn::textField gives it, which the name fields of the
// frame payloads below use.
QByteArray hex(const QByteArray &s)
{
    return ChatServerStandIn::textField(s);
}

} // namespace

// All tests share one signed-in session, its main window, the channel 2 page and that page's games
// panel; initTestCase sets them up once and init clears the panel between tests.
class tst_gamespanel : public QObject {
    Q_OBJECT
    testenv::DevSession *session = nullptr;
    MainWindow *main = nullptr;
    channel *page = nullptr;
    games *panel = nullptr;
    // Bound in initTestCase and handed to the platform as the LAN port, so datagrams the client
    // sends to the local game arrive here.
    QUdpSocket lan;
    // One counter serves the marks of both fromServer and datagrams, so no two marks share text.
    int marks = 0;
    // nextHostPort hands out 7001, 7002 and on, giving each hosted game its own address;
    // sameHostReplaces reuses one port on purpose.
    int hostPorts = 7000;

    ChatServerStandIn *chat() { return session->server.chat(); }
    QString chatText() { return page->chat->txtChat->toPlainText(); }

    // Sends a frame and waits until the client has handled it: a users
    // count line sent after it comes out in the tab.
    void fromServer(const QByteArray &id, const QByteArray &payload)
    {
        chat()->sendFrame(id, payload, chat()->lastClient());
        // The trailing x keeps the mark "m1x" from matching inside "m10x", as "m1" would match
        // inside "m10".
        const QByteArray mark = "m" + QByteArray::number(++marks) + "x";
        chat()->sendFrame("1569", mark + " 0 0", chat()->lastClient());
        QVERIFY(QTest::qWaitFor([&] { return chatText().contains(QString::fromLatin1(mark)); }, 5000));
    }
    void host(const QByteArray &id, const QByteArray &name, quint16 port, const QByteArray &stat = sampleStat())
    {
        fromServer("1304",
                   "2 " + id + ' ' + hex(name) + " 127.0.0.1 " + QByteArray::number(port) + ' ' + statField(stat));
    }
    quint16 nextHostPort() { return quint16(++hostPorts); }
    gameentry lanRow(int key)
    {
        servers *table = session->core->lanGames;
        // lastIndexOf takes the latest row for the key; an absent key gives a default gameentry,
        // so field checks fail instead of the index going out of range.
        const int at = table->rowKeys.lastIndexOf(key);
        return at < 0 ? gameentry() : table->rowEntries.at(at);
    }
    // Calls the panel's updateGames slot by name, doing once what a timer tick does; init stops
    // the timer so only these calls announce.
    void tick() { QMetaObject::invokeMethod(panel, "updateGames"); }

    // Every datagram the local game got since the last call.
    QList<QByteArray> datagrams()
    {
        // The end mark goes out through sendLocalDatagram after everything sent before it, and
        // reading stops once it comes back.
        const QByteArray end = "end-" + QByteArray::number(++marks);
        main->sendLocalDatagram(end);
        QList<QByteArray> out;
        for (;;) {
            // If the mark does not arrive within 5 seconds the list ends with "no end mark", so
            // the caller's comparison fails.
            if (!lan.hasPendingDatagrams() && !lan.waitForReadyRead(5000))
                return out << "no end mark";
            // Sizes the buffer from pendingDatagramSize so each read takes one whole datagram.
            QByteArray d(int(lan.pendingDatagramSize()), '\0');
            lan.readDatagram(d.data(), d.size());
            if (d == end)
                return out;
            out << d;
        }
    }
    static QList<int> ids(const QList<QByteArray> &list)
    {
        QList<int> out;
        for (const QByteArray &d : list)
            out << datagramId(d);
        return out;
    }
    QStringList rows(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void announcedOncePerTick();
    void sameHostReplaces();
    void startEndAndClear();
    void startSecondsClamped_data();
    void startSecondsClamped();
    void namelessGames();
    void signUp();
    void colouredAfterSignListReset();
    void doubleClickEscapes();
    void oneSelectionAcrossLists();
    void failedListenTakesRowBack();
    void saveGame();
    void saveGameRefused_data();
    void saveGameRefused();
    void joinReachesGameServer();
};

void tst_gamespanel::initTestCase()
{
    // Port 0 lets the system pick a free port.
    QVERIFY(lan.bind(QHostAddress(QHostAddress::LocalHost), 0));
    session = new testenv::DevSession;
    // Set before session->connect, so the client takes this port as its game port, as checked
    // below.
    platform::setLanPort(lan.localPort());
    // The game module relays the joined game.
    QVERIFY(
        programcopy::copyTree(QStringLiteral(OVX_PROGRAM_DIR "/gs"), session->box.file(QStringLiteral("program/gs"))));
    QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
    QVERIFY(session->signInToChannels());
    main = session->core->mainWindow;
    // Channel 2 is the one the frames below address with their leading "2".
    page = main->findChannel("2");
    QVERIFY(page && page->games);
    panel = page->games;
    // Tab 1 shows the channel page, so chatText reads its chat.
    main->tabChannels->setCurrentIndex(1);
    QCOMPARE(main->chatAt(1), page->chat);
    // Game-start sounds are switched on so startEndAndClear can hear the alarm.
    session->core->settings->setBool(setting::SOUND_GAME_STARTS, true);
    QCOMPARE(main->gamePort, lan.localPort());
    QVERIFY(main->gameProxy());
    QCOMPARE(panel->channelId, QByteArray("2"));
}

void tst_gamespanel::cleanupTestCase()
{
    delete session;
    // Puts the LAN port back to 0 for whatever runs afterwards.
    platform::setLanPort(0);
}

void tst_gamespanel::init()
{
    // The tests tick the panel themselves.
    panel->timer->stop();
    // Each test starts from an empty panel with announcing on; the datagrams() call drains
    // anything left over from the test before.
    panel->clearGames();
    main->announceLan = true;
    datagrams();
    session->sounds.clear();
}

void tst_gamespanel::announcedOncePerTick()
{
    host("501", "Alpha", nextHostPort());
    // A row reads the name followed by [players/10].
    QCOMPARE(rows(panel->lstOpenGames), QStringList{"Alpha [0/10]"});
    QCOMPARE(panel->lcdGames->intValue(), 1);
    Game *game = main->findGame("501");
    QVERIFY(game);
    QCOMPARE(game->version, 1); // the channel's games number
    // The LAN games table lists it, with the map from its stat string.
    const gameentry row = lanRow(501);
    QCOMPARE(row.name, QStringLiteral("Alpha"));
    QCOMPARE(row.map, QByteArray("Sample"));
    QCOMPARE(row.channel, 2);
    // The slot count of 12 comes from the stat string, while the open-games row still shows /10.
    QCOMPARE(row.slotCount, 12);
    // Nothing before the first tick.
    QVERIFY(datagrams().isEmpty());

    tick();
    QList<QByteArray> got = datagrams();
    QCOMPARE(got.size(), 1);
    QCOMPARE(datagramId(got[0]), quint8(0x30));
    QCOMPARE(announcedName(got[0]), QByteArray("Alpha"));
    QCOMPARE(int(announcedPort(got[0])), game->localPort);
    // Each game gets its own local port at 12000 or above, and the announcement carries that port.
    QVERIFY(game->localPort >= 12000);

    host("502", "Beta", nextHostPort());
    tick();
    tick();
    got = datagrams();
    // Two ticks and two games: each tick announces every open game in hosting order, Alpha then
    // Beta.
    QCOMPARE(ids(got), (QList<int>{0x30, 0x30, 0x30, 0x30}));
    QCOMPARE(announcedName(got[0]), QByteArray("Alpha"));
    QCOMPARE(announcedName(got[1]), QByteArray("Beta"));

    // With the announcement flag off nothing goes out.
    main->announceLan = false;
    tick();
    QVERIFY(datagrams().isEmpty());
    main->announceLan = true;

    // The panel's own timer announces as well.
    panel->timer->start(1000);
    // A one-second timer, waited on for up to 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(lan.hasPendingDatagrams(), 5000);
    panel->timer->stop();
    got = datagrams();
    QVERIFY(!got.isEmpty());
    QCOMPARE(datagramId(got[0]), quint8(0x30));
}

void tst_gamespanel::sameHostReplaces()
{
    const quint16 port = nextHostPort();
    host("601", "First", port);
    const int localPort = main->findGame("601")->localPort;
    host("602", "Second", port);
    // A game hosted from an address and port already in use takes the earlier game's place.
    QCOMPARE(rows(panel->lstOpenGames), QStringList{"Second [0/10]"});
    QVERIFY(!main->findGame("601"));
    // The new game keeps the old game's local port, and the old game's end datagram is sent once.
    QCOMPARE(main->findGame("602")->localPort, localPort);
    const QList<QByteArray> got = datagrams();
    QCOMPARE(got.size(), 1);
    // The expected bytes come from a Game whose only set field is the local port.
    QCOMPARE(got[0].toHex(),
             Game(nullptr, nullptr, "", 0, "", "", "", localPort, "", false, false).endDatagram().toHex());

    // The same address with a port text that only reads the same stays
    // beside it, on the same listener.
    fromServer("1304", "2 604 " + hex("Fourth") + " 127.0.0.1 0" + QByteArray::number(port) + ' ' + statField());
    QCOMPARE(rows(panel->lstOpenGames), (QStringList{"Second [0/10]", "Fourth [0/10]"}));
    QCOMPARE(main->findGame("604")->localPort, localPort);
    QVERIFY(datagrams().isEmpty());
}

void tst_gamespanel::startEndAndClear()
{
    host("701", "Alpha", nextHostPort());
    // A 1681 frame lists a game's players: the game id, a count, then name and team pairs.
    fromServer("1681", "701 2 " + hex("Newcomer") + " 1 " + hex("Bob") + " 2");
    QCOMPARE(rows(panel->lstOpenGames), QStringList{"Alpha [2/10]"});
    QList<QByteArray> got = datagrams();
    QCOMPARE(ids(got), QList<int>{0x32});
    // The refresh datagram holds the player count at offset 8.
    QCOMPARE(got[0].mid(8, 4).toHex(), QByteArray("02000000"));

    // A repeated list adds nobody.
    fromServer("1681", "701 2 " + hex("Newcomer") + " 1 " + hex("Bob") + " 2");
    got = datagrams();
    QCOMPARE(ids(got), QList<int>{0x32});
    QCOMPARE(got[0].mid(8, 4).toHex(), QByteArray("02000000"));
    // 1682 takes one player out by name.
    fromServer("1682", "701 " + hex("Bob"));
    got = datagrams();
    QCOMPARE(ids(got), QList<int>{0x32});
    QCOMPARE(got[0].mid(8, 4).toHex(), QByteArray("01000000"));

    // Start: off the LAN screen, into the running list; the user plays in
    // it, so the alarm sounds.
    fromServer("1301", "2 701 " + hex("Alpha") + " 65");
    QCOMPARE(ids(datagrams()), QList<int>{0x33});
    QVERIFY(rows(panel->lstOpenGames).isEmpty());
    QCOMPARE(rows(panel->lstGames), QStringList{"Alpha [01:05]"});
    QCOMPARE(session->sounds, QStringList{"sound/alarm.wav"});
    QCOMPARE(main->gameStatusText("701"), QByteArray("Alpha [01:05]"));

    // A running game's players change without a datagram.
    fromServer("1681", "701 1 " + hex("Cy") + " 12");
    QVERIFY(datagrams().isEmpty());
    QCOMPARE(main->findGame("701")->playerCount(), 1);

    // End of a running game: the row goes, nothing is sent.
    fromServer("1302", "2 701 0");
    QVERIFY(rows(panel->lstGames).isEmpty());
    QVERIFY(datagrams().isEmpty());
    QVERIFY(chatText().contains(QStringLiteral("Game ended: Alpha")));

    // End of an open game, and a channel reset, take it off the LAN screen.
    host("702", "Beta", nextHostPort());
    fromServer("1302", "2 702 0");
    QCOMPARE(ids(datagrams()), QList<int>{0x33});
    host("703", "Gamma", nextHostPort());
    // Delta starts without ever being hosted, so it goes to the running list only.
    fromServer("1301", "2 704 " + hex("Delta") + " 0");
    fromServer("1203", "2 " + hex("Bob") + " blank");
    // 1123 resets the channel. Only one end datagram comes out, for Gamma, the only open game;
    // Delta was never on the LAN screen.
    fromServer("1123", "2");
    QCOMPARE(ids(datagrams()), QList<int>{0x33});
    QVERIFY(rows(panel->lstOpenGames).isEmpty());
    QVERIFY(rows(panel->lstGames).isEmpty());
    QVERIFY(rows(panel->lstSigned).isEmpty());
    QCOMPARE(panel->lcdGames->intValue(), 0);
}

void tst_gamespanel::namelessGames()
{
    // A game with no name, running under an id that is then hosted again
    // without a name: its end takes the open game only.
    host("711", "", nextHostPort());
    fromServer("1301", "2 711 " + hex("Run") + " 0");
    host("711", "", nextHostPort());
    // Hosting id 711 again makes a new open game while the running one stays.
    QCOMPARE(panel->openGames.size(), 1);
    QCOMPARE(panel->runningGames.size(), 1);
    // The end removes only the open game; Run stays in the running list.
    fromServer("1302", "2 711 0");
    QVERIFY(panel->openGames.isEmpty());
    QCOMPARE(rows(panel->lstGames), QStringList{"Run [00:00]"});

    // A channel reset clears nameless open games with the rest.
    host("712", "", nextHostPort());
    host("713", "", nextHostPort());
    fromServer("1123", "2");
    QVERIFY(panel->openGames.isEmpty());
    QVERIFY(panel->runningGames.isEmpty());
    QVERIFY(rows(panel->lstOpenGames).isEmpty());
    QCOMPARE(panel->lcdGames->intValue(), 0);
}

void tst_gamespanel::startSecondsClamped_data()
{
    QTest::addColumn<QByteArray>("seconds");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << QByteArray("30") << 30;
    // Values past a signed int are clamped to games::maxRunningSeconds, and text that is not a
    // number gives 0.
    QTest::newRow("largest unsigned") << QByteArray("4294967295") << games::maxRunningSeconds;
    QTest::newRow("past a signed int") << QByteArray("2147483648") << games::maxRunningSeconds;
    QTest::newRow("not a number") << QByteArray("x") << 0;
}

void tst_gamespanel::startSecondsClamped()
{
    QFETCH(QByteArray, seconds);
    QFETCH(int, expected);
    fromServer("1301", "2 801 " + hex("Long") + ' ' + seconds);
    const int running = panel->runningSeconds("801");
    // The running time grows from the start, so up to 59 extra seconds are allowed for time
    // passing before the read.
    QVERIFY2(running >= expected && running < expected + 60, QByteArray::number(running));
}

void tst_gamespanel::signUp()
{
    const QString mode = panel->Modes->currentText();
    QCOMPARE(panel->cmdSign->text(), QStringLiteral("Sign"));
    // Clicking Sign sends 1111 with the channel and mode and flips the button to Unsign.
    QTest::mouseClick(panel->cmdSign, Qt::LeftButton);
    QCOMPARE(panel->cmdSign->text(), QStringLiteral("Unsign"));
    ChatServerStandIn::Frame f;
    QVERIFY(chat()->waitForFrame("1111", 5000, &f));
    QCOMPARE(f.payload, "2 " + mode.toUtf8());
    // The server lists the user.
    QTRY_COMPARE(rows(panel->lstSigned), QStringList{"Newcomer -" + mode});
    // The group title counts signed players out of 10.
    QCOMPARE(panel->gSigned->title(), QStringLiteral("Signed Players [1/10]"));

    // Picks index 2 or 3, whichever is not current, so the mode is sure to change; while signed
    // up, a change resends 1111.
    panel->Modes->setCurrentIndex(panel->Modes->currentIndex() == 2 ? 3 : 2);
    QVERIFY(chat()->waitForFrame("1111", 5000, &f));
    QCOMPARE(f.payload, "2 " + panel->Modes->currentText().toUtf8());

    QTest::mouseClick(panel->cmdSign, Qt::LeftButton);
    QCOMPARE(panel->cmdSign->text(), QStringLiteral("Sign"));
    // Unsigning sends 1112 with just the channel.
    QVERIFY(chat()->waitForFrame("1112", 5000, &f));
    QCOMPARE(f.payload, QByteArray("2"));
    QTRY_VERIFY(rows(panel->lstSigned).isEmpty());

    // Choosing a mode while not signed up sends nothing: the next sign-up
    // is the only 1111 after it.
    auto signUps = [this] {
        int n = 0;
        // Counts every 1111 frame the server has received so far.
        for (const ChatServerStandIn::Frame &frame : chat()->receivedFrames())
            n += frame.id == "1111";
        return n;
    };
    const int before = signUps();
    panel->Modes->setCurrentIndex(0);
    QTest::mouseClick(panel->cmdSign, Qt::LeftButton);
    QVERIFY(chat()->waitForFrame("1111", 5000, &f));
    QCOMPARE(f.payload, "2 " + panel->Modes->currentText().toUtf8());
    // Exactly one 1111 has arrived since the mode change: the one from the click.
    QCOMPARE(signUps(), before + 1);
    QTest::mouseClick(panel->cmdSign, Qt::LeftButton);
    QVERIFY(chat()->waitForFrame("1112", 5000, &f));
    QTRY_VERIFY(rows(panel->lstSigned).isEmpty());
}

void tst_gamespanel::colouredAfterSignListReset()
{
    // 1203 adds a sign-up with channel, name and mode; blank leaves the row without a mode.
    fromServer("1203", "2 " + hex("Newcomer") + " blank");
    fromServer("1203", "2 " + hex("Bob") + " ap");
    // A later 1203 for Bob replaces his mode in place.
    fromServer("1203", "2 " + hex("Bob") + " cm");
    QCOMPARE(rows(panel->lstSigned), (QStringList{"Newcomer", "Bob -cm"}));
    // 1204 takes one name off the list, and 1205 below clears it.
    fromServer("1204", "2 " + hex("Bob"));
    QCOMPARE(rows(panel->lstSigned), QStringList{"Newcomer"});
    fromServer("1205", "2");
    QVERIFY(rows(panel->lstSigned).isEmpty());

    const QByteArray name21(21, 'c');
    host("901", name21, nextHostPort());
    host("902", "Plain", nextHostPort());
    tick();
    QList<QByteArray> got = datagrams();
    QCOMPARE(got.size(), 2);
    // A 21-byte name goes out behind the colour prefix; the plain name goes out without it.
    QCOMPARE(announcedName(got[0]), "|cFF0099FF" + name21);
    QCOMPARE(announcedName(got[1]), QByteArray("Plain"));

    // A name too long for the colour: said so, sent plain.
    fromServer("1203", "2 " + hex("Newcomer") + " blank");
    fromServer("1205", "2");
    const QByteArray name22(22, 'd');
    host("903", name22, nextHostPort());
    QVERIFY(chatText().contains(QStringLiteral("will not be colored in the WC3 LAN screen")));
    // Drops what came before the tick, so got holds only this tick's announcements, with 903 last.
    datagrams();
    tick();
    got = datagrams();
    QCOMPARE(announcedName(got.last()), name22);
}

void tst_gamespanel::doubleClickEscapes()
{
    // The ids and names carry markup and percent codes, which must reach the chat as literal text.
    host("<i>9", "<b>bold</b>", nextHostPort());
    fromServer("1681", "<i>9 2 " + hex("<u>Ann</u>") + " 1 " + hex("%Cred%TBen") + " 2");
    // Calls the double-click slot by name with the first row's index.
    QMetaObject::invokeMethod(panel, "lstOpenGames_doubleClicked",
                              Q_ARG(QModelIndex, panel->lstOpenGames->model()->index(0, 0)));
    const QString text = chatText();
    QVERIFY(text.contains(QStringLiteral("GameID: [<i>9]")));
    QVERIFY(text.contains(QStringLiteral("[2] Players are inside <b>bold</b> (Lobby)")));
    QVERIFY(text.contains(QStringLiteral("<u>Ann</u>, %Cred%TBen")));

    // A running game lists its teams and observers.
    fromServer("1301", "2 <i>9 " + hex("<b>bold</b>") + " 0");
    // Teams 1 and 2 are the sides, listed as "Ann vs. Ben"; Obs, on team 12, is listed as
    // observing.
    fromServer("1681", "<i>9 3 " + hex("Ann") + " 1 " + hex("Ben") + " 2 " + hex("Obs") + " 12");
    QMetaObject::invokeMethod(panel, "lstGames_doubleClicked",
                              Q_ARG(QModelIndex, panel->lstGames->model()->index(0, 0)));
    // Only "[00:0" is checked, since some seconds may pass after the start.
    QVERIFY(chatText().contains(QStringLiteral("[2] Players are inside <b>bold</b> [00:0")));
    QVERIFY(chatText().contains(QStringLiteral("Ann vs. Ben")));
    QVERIFY(chatText().contains(QStringLiteral("Observing: Obs")));
}

void tst_gamespanel::oneSelectionAcrossLists()
{
    host("951", "Open", nextHostPort());
    fromServer("1301", "2 952 " + hex("Running") + " 0");
    fromServer("1203", "2 " + hex("Bob") + " blank");
    // Picking a row in one list clears the current row of the others, so at most one row stays
    // selected across the three lists.
    panel->lstOpenGames->setCurrentRow(0);
    panel->lstGames->setCurrentRow(0);
    QCOMPARE(panel->lstGames->currentRow(), 0);
    QCOMPARE(panel->lstOpenGames->currentRow(), -1);
    panel->lstSigned->setCurrentRow(0);
    QCOMPARE(panel->lstSigned->currentRow(), 0);
    QCOMPARE(panel->lstGames->currentRow(), -1);
    panel->lstOpenGames->setCurrentRow(0);
    QCOMPARE(panel->lstOpenGames->currentRow(), 0);
    QCOMPARE(panel->lstSigned->currentRow(), -1);
}

void tst_gamespanel::failedListenTakesRowBack()
{
    dproxy *proxy = main->gameProxy();
    // Saved so that both can be put back after the forced failure.
    const int cap = proxy->maxListeners;
    const auto listed = proxy->portListed;
    host("1001", "Kept", nextHostPort());
    // Every listener full and in use.
    proxy->maxListeners = proxy->listeners.size();
    // Every port reads as already listed, so no new listener can be opened.
    proxy->portListed = [](int) { return true; };
    host("1002", "Lost", nextHostPort());
    proxy->maxListeners = cap;
    proxy->portListed = listed;
    QVERIFY(chatText().contains(QStringLiteral("requestListen() failed")));
    // The failed game is not kept and its row is taken back: the next game's row comes second, not
    // third.
    QVERIFY(!main->findGame("1002"));
    host("1003", "Next", nextHostPort());
    QCOMPARE(rows(panel->lstOpenGames), (QStringList{"Kept [0/10]", "Next [0/10]"}));
    QCOMPARE(panel->lcdGames->intValue(), 2);
    // Rows and games pair by position: the player count lands on its row.
    fromServer("1681", "1003 1 " + hex("Ann") + " 1");
    // Had the failed row stayed, Next's player count would have landed on another row.
    QCOMPARE(rows(panel->lstOpenGames), (QStringList{"Kept [0/10]", "Next [1/10]"}));
}

void tst_gamespanel::saveGame()
{
    const quint32 magic = 0x12345678;
    // Writes a save file named after game id 123.4, whose header carries the magic number, into
    // the save folder under the folder that war3.exe is set in below.
    QVERIFY(session->box.write(QStringLiteral("wc3/Save/Multiplayer/OVX-123.4.w3z"),
                               testenv::PackedFile::of(testenv::saveGameHeader(magic)).build()));
    session->core->settings->setString(setting::WC3_LOCATION,
                                       session->box.file(QStringLiteral("wc3/war3.exe")).toUtf8());
    // 1305 hosts a saved game; the part of the id before the dot, 123, is the id the game is found
    // under.
    fromServer("1305",
               "2 123.4 " + hex("Saved") + " 127.0.0.1 " + QByteArray::number(nextHostPort()) + ' ' + statField());
    QVERIFY(main->findGame("123"));
    // The patched stat string holds no map path the table could read.
    QCOMPARE(lanRow(123).name, QStringLiteral("Saved"));
    QCOMPARE(lanRow(123).map, QByteArray());
    tick();
    const QList<QByteArray> got = datagrams();
    QCOMPARE(got.size(), 1);
    const QByteArray info = got[0];
    // Flags, zero, map size, then the magic number where the checksum was
    // and the save file's name where the map path was; the host follows.
    const QByteArray expectedStat = QByteArray::fromHex(
        "010349074101750181750179573513536b6177655d4d756de57569716d617965c9735d4f57592d31c533332f352f7733317b01496f7375"
        "01050100");
    // The stat string starts at 27: 20 head bytes, the 5-byte name Saved and two zero bytes.
    QCOMPARE(info.mid(27, expectedStat.size()).toHex(), expectedStat.toHex());
    QCOMPARE(info.size(), 44 + 5 + expectedStat.size());
    // The type field of a save game, with the same bytes as tst_game's "save game" row.
    QCOMPARE(info.mid(info.size() - 18, 4).toHex(), QByteArray("00020000"));
}

void tst_gamespanel::saveGameRefused_data()
{
    QTest::addColumn<QByteArray>("gameId");
    // Each id here is refused: 999.1 has no save file, and the others hold a parent-folder step, a
    // slash, letters or a sign.
    QTest::newRow("missing save") << QByteArray("999.1");
    QTest::newRow("parent folder") << QByteArray("../../123.4");
    QTest::newRow("slash") << QByteArray("1/2");
    QTest::newRow("letters") << QByteArray("12a");
    QTest::newRow("sign") << QByteArray("-1");
}

void tst_gamespanel::saveGameRefused()
{
    QFETCH(QByteArray, gameId);
    // Chat text builds up across rows, so refusals are counted before and after.
    const int refusals = chatText().count(QStringLiteral("The saved game Saved cannot be joined"));
    QVERIFY(session->box.write(QStringLiteral("wc3/Save/Multiplayer/OVX-123.4.w3z"),
                               testenv::PackedFile::of(testenv::saveGameHeader(7)).build()));
    session->core->settings->setString(setting::WC3_LOCATION,
                                       session->box.file(QStringLiteral("wc3/war3.exe")).toUtf8());
    fromServer("1305", "2 " + gameId + ' ' + hex("Saved") + " 127.0.0.1 " + QByteArray::number(nextHostPort()) + ' ' +
                           statField());
    QVERIFY(rows(panel->lstOpenGames).isEmpty());
    QCOMPARE(chatText().count(QStringLiteral("The saved game Saved cannot be joined")), refusals + 1);
    tick();
    QVERIFY(datagrams().isEmpty());
}

void tst_gamespanel::joinReachesGameServer()
{
    scripted::ScriptedGameServer server;
    QVERIFY(server.listen());
    // The game is hosted at the scripted server's port, so the relay leads there.
    host("1101", "Relayed", server.port());
    tick();
    QList<QByteArray> got = datagrams();
    QCOMPARE(got.size(), 1);
    // The announced port is the client's local listener, which the local game joins.
    const quint16 port = announcedPort(got[0]);

    scripted::ScriptedLocalGame game;
    game.connectTo(port);
    // Once the local game connects, the proxy reaches the host and counts itself busy.
    QTRY_VERIFY(server.isConnected());
    QTRY_VERIFY(main->gameProxy()->isBusy());
    game.join("Newcomer");
    QTRY_VERIFY(!server.frames.isEmpty());
    // The first frame to reach the server is the join, with id 0x1e and the player's name.
    QCOMPARE(datagramId(server.frames.first()), quint8(0x1e));
    QVERIFY(server.frames.first().contains("Newcomer"));

    // While the relay runs nothing is announced.
    tick();
    QVERIFY(datagrams().isEmpty());

    // The game leaves: the next tick announces again.
    game.socket.disconnectFromHost();
    QTRY_VERIFY(!main->gameProxy()->isBusy());
    tick();
    got = datagrams();
    // With one open game, the tick sends a single 0x30.
    QCOMPARE(ids(got), QList<int>{0x30});
}

QTEST_MAIN(tst_gamespanel)
#include "tst_gamespanel.moc"
