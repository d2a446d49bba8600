// The message dispatch: every incoming id reaches its handler with the
// decoded arguments, malformed payloads are read safely, and the client
// log keeps secrets out.
#include "recorders.h"

#include "packet.h"
#include "testenv.h"

#include "keys.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using rec::calls;

namespace {

QByteArray hex(const QByteArray &text)
{
    // The field encoding that message arguments use, under a shorter name.
    return encodeField(text);
}

// Text of every Qt message while captureDebug is installed; checked for secrets in
// clientLogBracketsMessagesAndHidesSecrets.
QList<QByteArray> captured;

// Type and context are ignored: only the text is kept.
void captureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    captured.append(text.toUtf8());
}

} // namespace

class tst_dispatch : public QObject {
    Q_OBJECT

    testenv::Sandbox *sandbox = nullptr;
    // Owns the harness that h points into, so h becomes invalid once session is deleted in
    // cleanup.
    rec::Session *session = nullptr;
    rec::Harness *h = nullptr;
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    // Bytes from the peer that are not yet parsed; kept between sentBodies calls in one test and
    // cleared in init.
    QByteArray peerInbox;
    // Installed as the application log in init and read back through logLines.
    QFile *logFile = nullptr;

    // Bodies the dispatcher sent on the chat link, read with a reader of the
    // test's own; a marker frame behind them shows that all have arrived.
    QStringList sentBodies()
    {
        // "00000003end" is a frame with the body "end". The link writes in order, so when the
        // marker arrives every earlier send has arrived too.
        h->dispatcher.chatLink->send("00000003end");
        QStringList bodies;
        for (;;) {
            while (peerInbox.size() >= 8) {
                // The eight-digit length field of the next frame.
                int n = peerInbox.left(8).toInt();
                // The frame is not complete yet: leave the loop and read more from the socket.
                if (peerInbox.size() < 8 + n)
                    break;
                QByteArray body = peerInbox.mid(8, n);
                peerInbox.remove(0, 8 + n);
                if (body == "end")
                    return bodies;
                // Formatted like the call records so expected lists can mix both.
                bodies << QStringLiteral("send(%1)").arg(QString::fromUtf8(body));
            }
            if (peer->bytesAvailable() == 0) {
                QSignalSpy more(peer, &QTcpSocket::readyRead);
                if (!more.wait(5000))
                    return bodies << QStringLiteral("(marker missing)");
            }
            peerInbox += peer->readAll();
        }
    }

    QList<QByteArray> logLines()
    {
        // Flushing makes the buffered log text visible to the second QFile below.
        logFile->flush();
        QFile f(logFile->fileName());
        f.open(QIODevice::ReadOnly);
        QList<QByteArray> lines = f.readAll().split('\n');
        for (QByteArray &l : lines)
            l = l.trimmed();
        lines.removeAll(QByteArray());
        return lines;
    }

    void dispatch(int header, const QByteArray &args)
    {
        // Calls the handler directly with the chat link as the link, without going through the
        // socket.
        h->dispatcher.ChatHandle(h->dispatcher.chatLink, header, args);
    }

private slots:
    void init()
    {
        sandbox = new testenv::Sandbox;
        // Language texts the rows use: 1601, 1602, 1566, 1583 and 1593 expect these templates
        // filled in.
        sandbox->write(QStringLiteral("program/languages/English/1.txt"),
                       "BUDDYLIST_ADD = " + hex("%0 added") + "\r\nBUDDYLIST_REMOVE = " + hex("%0 removed") +
                           "\r\nMESSAGE_LASTSEEN = " + hex("%0 seen %1") + "\r\nJOINED = " + hex("%0 joined") +
                           "\r\nBOXKEY = " + hex("Hello %0 and %1") + "\r\n");
        session = new rec::Session;
        h = &session->h;

        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // The chat link connects to the test's server so every answer it sends can be read back by
        // sentBodies.
        QSignalSpy up(h->dispatcher.chatLink, &clientconnection::connected);
        h->dispatcher.chatLink->connectTo("127.0.0.1", server.serverPort());
        QVERIFY(up.wait());
        // The connection may already be pending after connected, so waiting is needed only when it
        // is not.
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
        peer = server.nextPendingConnection();
        peerInbox.clear();

        logFile = new QFile(sandbox->file(QStringLiteral("client.log")));
        QVERIFY(logFile->open(QIODevice::WriteOnly));
        appcore::instance()->logFile = logFile;
        appcore::instance()->logging = true;
        // Records made while setting up are cleared so only the dispatched message's calls are
        // compared.
        calls().clear();
    }

    void cleanup()
    {
        // Logging is turned off and the pointer cleared before the file is deleted, so no write
        // reaches a deleted QFile.
        appcore::instance()->logging = false;
        appcore::instance()->logFile = nullptr;
        delete logFile;
        delete peer;
        peer = nullptr;
        server.close();
        // The session goes before the sandbox it was built on.
        delete session;
        delete sandbox;
    }

    void everyIdReachesItsHandler_data()
    {
        QTest::addColumn<int>("header");
        QTest::addColumn<QByteArray>("args");
        // The calls recorded in order, then the bodies sent on the chat link; an entry ending in
        // '*' only has to match as a prefix.
        QTest::addColumn<QStringList>("expected");

        // The expected record for a message box, with %1 replaced by its text.
        const QString ok = QStringLiteral("box(OVX|%1)");
        const QString friends; // COLOR_FRIENDSLIST of a skin without colours
        // The empty middle element must still print, as the empty line in row 1122 shows.
        QByteArray history = encodeList({"one", "", "three"});

        QTest::newRow("904") << 904 << QByteArray()
                             << QStringList{"send(1501 " + QString::fromLatin1(hex(QDir::homePath().toUtf8())) + ")"};
        QTest::newRow("909") << 909 << QByteArray("x y") << QStringList{};
        QTest::newRow("1002") << 1002 << hex("Alice")
                              << QStringList{"sound(sound/welcome.wav)", "login::loginSucceeded()"};
        QTest::newRow("1003") << 1003 << hex("bad password")
                              << QStringList{ok.arg("bad password"), "login::enableLogin()"};
        QTest::newRow("1006") << 1006 << QByteArray()
                              << QStringList{ok.arg("Your account was registered successfully."),
                                             "registration::accountRegistered()"};
        QTest::newRow("1007") << 1007 << hex("Name taken") << QStringList{ok.arg("Name taken")};
        QTest::newRow("1009") << 1009 << QByteArray("10.0.0.9") << QStringList{};
        QTest::newRow("1010") << 1010 << QByteArray()
                              << QStringList{"channelviewFriends::setQuiet(false)", "send(1116)"};
        QTest::newRow("1011") << 1011 << QByteArray("12:00:00") << QStringList{"MainWindow::setServerTime(12:00:00)"};
        QTest::newRow("1012") << 1012 << QByteArray() << QStringList{};
        QTest::newRow("1013") << 1013 << QByteArray("TICKET 1")
                              << QStringList{"MainWindow::passToGameModules(TICKET 1)"};
        QTest::newRow("1100") << 1100 << QByteArray() << QStringList{};
        // The fields arrive as channel, colour, name and text; the handler calls chatMessage with
        // the colour last: c1|bob|hi there|red.
        QTest::newRow("1102") << 1102 << "c1 red " + hex("bob") + ' ' + hex("hi there")
                              << QStringList{"MainWindow::chatMessage(c1|bob|hi there|red)"};
        QTest::newRow("1104") << 1104 << hex("to all") + " blue" << QStringList{"MainWindow::printToAll(to all|blue)"};
        QTest::newRow("1105") << 1105 << "ch1 2 " + hex("Dota") + " 5 1"
                              << QStringList{"MainWindow::joinedChannel(Dota|ch1|2|1)"};
        QTest::newRow("1108") << 1108 << hex("a line") + " green"
                              << QStringList{"MainWindow::printLine(a line|green|true)"};
        QTest::newRow("1109") << 1109 << hex("oops")
                              << QStringList{"MainWindow::printLine([ERROR] oops|red|true)", "beep()"};
        QTest::newRow("1110") << 1110 << "c1 " + hex("text") + " red"
                              << QStringList{"MainWindow::printToChat(c1|text|red)"};
        QTest::newRow("1113") << 1113 << hex("bob") + ' ' + hex("yo") << QStringList{"MainWindow::whisperSent(bob|yo)"};
        QTest::newRow("1114") << 1114 << hex("bob") + ' ' + hex("yo")
                              << QStringList{"MainWindow::whisperReceived(bob|yo)"};
        QTest::newRow("1117") << 1117 << QByteArray("1|-1|a 2|1|b")
                              << QStringList{"channelview::loadChannelList(1|-1|a 2|1|b)"};
        QTest::newRow("1120") << 1120 << QByteArray() << QStringList{"MainWindow::refreshPersonalView()"};
        QTest::newRow("1121") << 1121 << "ch1 " + hex("op") + ' ' + hex("spam")
                              << QStringList{"MainWindow::kickedFromChannel(ch1|op|spam)"};
        QTest::newRow("1122") << 1122 << "ch1 " + history
                              << QStringList{"MainWindow::printToChat(ch1|one|black)",
                                             "MainWindow::printToChat(ch1||black)",
                                             "MainWindow::printToChat(ch1|three|black)"};
        QTest::newRow("1123") << 1123 << QByteArray("ch1") << QStringList{"MainWindow::resetChannel(ch1)"};
        QTest::newRow("1124") << 1124 << QByteArray("c1 12") << QStringList{"MainWindow::updateUserCount(c1|12)"};
        QTest::newRow("1125") << 1125 << QByteArray("2 c1 3 c2 4")
                              << QStringList{"MainWindow::updateUserCount(c1|3)", "MainWindow::updateUserCount(c2|4)"};
        QTest::newRow("1201") << 1201
                              << "C1 3 1.2.3.4 " + hex("ann") + " 3 red 0 5.6.7.8 " + hex("ben") + " 0 blue 1 1 " +
                                     hex("TAG") + " green 0 9.9.9.9 " + hex("cy") + " 1 %0 7 0 1 " + hex("after") +
                                     " navy"
                              << QStringList{"chatbase::addUser(1|ann|1.2.3.4|3|red|0||||)",
                                             "chatbase::addUser(1|ben|5.6.7.8|0|blue|1|TAG|green||)",
                                             "chatbase::addUser(1|cy|9.9.9.9|1|%0|7|||after|navy)",
                                             "channelview::setUserCount(c1|3)"};
        QTest::newRow("1202") << 1202 << "c1 " + hex("ann") << QStringList{"MainWindow::removeUser(c1|ann)"};
        QTest::newRow("1203") << 1203 << "ch1 " + hex("ann") + " blank"
                              << QStringList{"MainWindow::addSignedPlayer(ch1|ann|blank)"};
        QTest::newRow("1204") << 1204 << "ch1 " + hex("ann") << QStringList{"MainWindow::removeSignedPlayer(ch1|ann)"};
        QTest::newRow("1205") << 1205 << QByteArray("ch1") << QStringList{"MainWindow::resetSignList(ch1)"};
        QTest::newRow("1301") << 1301 << "ch1 77 " + hex("game") + " 30"
                              << QStringList{"MainWindow::gameStarted(ch1|77|game|30)"};
        QTest::newRow("1302") << 1302 << QByteArray("ch1 77 5") << QStringList{"MainWindow::gameEnded(ch1|77)"};
        QTest::newRow("1304") << 1304 << "ch1 77 " + hex("gm") + " 1.2.3.4 6112 1.3.73.7"
                              << QStringList{"MainWindow::gameHosted(ch1|77|gm|1.2.3.4|6112|01.03.49.07|false)"};
        QTest::newRow("1305") << 1305 << "ch1 77 " + hex("gm") + " 1.2.3.4 6112 300.1"
                              << QStringList{"MainWindow::gameHosted(ch1|77|gm|1.2.3.4|6112|2c.01|true)"};
        // The reply starts with "1504 ID42"; what follows is matched by the '*' prefix rule.
        QTest::newRow("1502") << 1502 << QByteArray("ID42") << QStringList{"send(1504 ID42 *"};
        QTest::newRow("1505") << 1505 << QByteArray() << QStringList{"fconnect::chatReady()"};
        // The message box is followed by the recorded exit with code 99.
        QTest::newRow("1506") << 1506 << hex("Banned") << QStringList{ok.arg("Banned"), "exit(99)"};
        // The text ends at the NUL byte: "junk" after it is not shown.
        QTest::newRow("1507") << 1507 << QByteArray("going down\0junk", 15) << QStringList{ok.arg("going down")};
        QTest::newRow("1561") << 1561 << QByteArray("p r o") << QStringList{"profile::setData(p r o)"};
        QTest::newRow("1562") << 1562 << QByteArray("e d") << QStringList{"editprofile::setData(e d)"};
        QTest::newRow("1566") << 1566 << hex("bob") + " 1654 12|34"
                              << QStringList{"MainWindow::printLine(whois 1654 bob 1234|" + friends + "|true)"};
        QTest::newRow("1567") << 1567 << QByteArray("clan") << QStringList{"clanview::setData(clan)"};
        QTest::newRow("1568") << 1568 << QByteArray("lead") << QStringList{"clanedit::setData(lead)"};
        QTest::newRow("1569") << 1569 << QByteArray("10 2 5")
                              << QStringList{
                                     "MainWindow::printLine(There are currently 10 users online, 2 ingame, in 5 "
                                     "channels.||true)"};
        QTest::newRow("1570") << 1570 << QByteArray("mail") << QStringList{"edit_account::setData(mail)"};
        QTest::newRow("1571") << 1571 << "2 " + hex("a") + ' ' + hex("b")
                              << QStringList{"MainWindow::printLine(Your search returns 2 results: %C%0%T a b||true)"};
        QTest::newRow("1572") << 1572 << QByteArray("2 a b <c> d")
                              << QStringList{"MainWindow::printHtml([GAMES REPORT])", "MainWindow::printHtml(a: b)",
                                             "MainWindow::printHtml(&lt;c&gt;: d)"};
        QTest::newRow("1583") << 1583 << "JOINED 1108 " + hex("ABC") + " red"
                              << QStringList{"MainWindow::printLine(ABC joined|red|true)"};
        QTest::newRow("1591") << 1591 << QByteArray() << QStringList{"sound(sound/hosted.wav)"};
        QTest::newRow("1592") << 1592 << hex("no")
                              << QStringList{"MainWindow::printLine([ERROR] no|red|true)", "beep()"};
        QTest::newRow("1593") << 1593 << "BOXKEY " + hex("a") + ' ' + hex("b") << QStringList{ok.arg("Hello a and b")};
        QTest::newRow("1601") << 1601 << hex("bob") + " 1651 ch"
                              << QStringList{"MainWindow::printLine(bob added||false)",
                                             "channelviewFriends::updateBuddy(bob|1651|ch)"};
        QTest::newRow("1602") << 1602 << hex("bob")
                              << QStringList{"MainWindow::printLine(bob removed||false)",
                                             "channelviewFriends::removeBuddy(bob)"};
        QTest::newRow("1603") << 1603 << hex("bob") + " 1654|1234"
                              << QStringList{"channelviewFriends::updateBuddy(bob|1654|1234)"};
        QTest::newRow("1604") << 1604 << "2 " + hex("a") + " 1651 " + hex("b") + " 1653|x"
                              << QStringList{"channelviewFriends::updateBuddy(a|1651|)",
                                             "channelviewFriends::updateBuddy(b|1653|x)"};
        QTest::newRow("1681") << 1681 << "77 2 " + hex("p1") + " t1 " + hex("p2") + " t2"
                              << QStringList{"Game::addPlayer(p1|t1)", "servers::applyGameEntry(104|77|1|12||0)",
                                             "Game::addPlayer(p2|t2)", "servers::applyGameEntry(104|77|2|12||0)",
                                             "Game::refresh()"};
        QTest::newRow("1682") << 1682 << "77 " + hex("p1")
                              << QStringList{"Game::removePlayer(p1)", "servers::applyGameEntry(104|77|-1|12||0)"};
        QTest::newRow("1701") << 1701 << QByteArray("ch1 ao") << QStringList{"channel::setRights(ao)"};
        QTest::newRow("1702") << 1702 << QByteArray() << QStringList{"MainWindow::setServerFlag()"};
        QTest::newRow("1802") << 1802 << QByteArray("abcd") << QStringList{"channeledit::setAnnouncements(abcd)"};
        QTest::newRow("1805") << 1805 << QByteArray("1 a b") << QStringList{"channeledit::setAdmins(1 a b)"};
        QTest::newRow("1903") << 1903 << QByteArray("x") << QStringList{};
        QTest::newRow("2001") << 2001 << QByteArray() << QStringList{"MainWindow::beepPattern()"};
        QTest::newRow("3002") << 3002 << QByteArray("f7 2f")
                              << QStringList{"MainWindow::printLine([LTCT] Broadcast Response: f7 2f|red|true)",
                                             "MainWindow::newLANHandle(none|0|255.255.255.255 0 f7 2f)"};
        QTest::newRow("3003") << 3003 << QByteArray("6112")
                              << QStringList{
                                     "MainWindow::printHtml([ERROR] The LAN forwarding failed. Please make sure "
                                     "that you have the port 6112 forwarded. If you don't know how to do this, "
                                     "read up on " OVX_CONTENT_SERVER_URL "/help/port-forwarding)"};
        QTest::newRow("3004") << 3004 << QByteArray("0 a b") << QStringList{"MainWindow::lanGameRequest(0 a b)"};
        QTest::newRow("3005") << 3005 << QByteArray("c d") << QStringList{"MainWindow::lanGameInfo(c d)"};
        QTest::newRow("3205") << 3205 << QByteArray("a b c d") << QStringList{"MainWindow::clanInvitation(a b c d)"};
        QTest::newRow("3301") << 3301 << "5 1 " + hex("Clan") + ' ' + hex("TG")
                              << QStringList{"MainWindow::setClanInfo(5|1|Clan|TG)"};
        QTest::newRow("3401") << 3401 << QByteArray() << QStringList{"MainWindow::buttonClans_clicked()"};
        QTest::newRow("3402") << 3402 << QByteArray() << QStringList{};
        QTest::newRow("3403") << 3403 << hex("bob") + " extra" << QStringList{"clanedit::removePlayer(bob)"};
        // The hello is answered with "9001 4".
        QTest::newRow("9002") << 9002 << QByteArray() << QStringList{"send(9001 4)"};

        // Malformed and edge variants: read within the data, never beyond.
        QTest::newRow("1102 empty") << 1102 << QByteArray() << QStringList{"MainWindow::chatMessage(|||)"};
        QTest::newRow("1102 non-hex text")
            << 1102 << QByteArray("c1 red zz!! qq") << QStringList{"MainWindow::chatMessage(c1|||red)"};
        QTest::newRow("1105 bad numbers")
            << 1105 << "ch1 x " + hex("D") + " 1 -1" << QStringList{"MainWindow::joinedChannel(D|ch1|0|0)"};
        QTest::newRow("1122 not a list") << 1122 << QByteArray("ch1 zz0011") << QStringList{};
        QTest::newRow("1122 inflates too far")
            << 1122 << "ch1 " + qCompress(QByteArray(packet::maxListBytes + 1, 'a')).toHex() << QStringList{};
        QTest::newRow("1125 count beyond data")
            << 1125 << QByteArray("4000000000 c1 1") << QStringList{"MainWindow::updateUserCount(c1|1)"};
        QTest::newRow("1201 unknown chat") << 1201 << "zz 1 1.1.1.1 " + hex("a") + " 0 red 0" << QStringList{};
        QTest::newRow("1201 count beyond data")
            << 1201 << QByteArray("c1 99999 1.1.1.1")
            << QStringList{"chatbase::addUser(1||1.1.1.1|0||0||||)", "channelview::setUserCount(c1|1)"};
        QTest::newRow("1201 tags cut short")
            << 1201 << "c1 1 1.1.1.1 " + hex("a") + " 0 red 1 1"
            << QStringList{"chatbase::addUser(1|a|1.1.1.1|0|red|1||||)", "channelview::setUserCount(c1|1)"};
        // Short hosted-game messages name no game to join: dropped.
        QTest::newRow("1304 short") << 1304 << QByteArray("ch1 77") << QStringList{};
        QTest::newRow("1304 odd stat") << 1304 << QByteArray("ch1 77 -l h 1 a.-1.999999999999.12x")
                                       << QStringList{"MainWindow::gameHosted(ch1|77||h|1|00.ff.ff.0c|false)"};
        QTest::newRow("1502 empty") << 1502 << QByteArray() << QStringList{};
        QTest::newRow("1566 offline") << 1566 << hex("bob") + " 1652 0"
                                      << QStringList{"MainWindow::printLine(bob seen 00:00 - 01/01/1970||true)",
                                                     "MainWindow::printLine(whois 1652 bob |" + friends + "|true)"};
        QTest::newRow("1566 bad state") << 1566 << hex("bob") + " x"
                                        << QStringList{"MainWindow::printLine(whois 0 bob |" + friends + "|true)"};
        QTest::newRow("1571 one") << 1571 << "1 " + hex("a")
                                  << QStringList{"MainWindow::printLine(Your search returns 1 result: %C%0%T a||true)"};
        QTest::newRow("1571 none")
            << 1571 << QByteArray("0")
            << QStringList{"MainWindow::printLine(Unfortunately your search returned no results. Please try another "
                           "name.||true)"};
        QTest::newRow("1571 count beyond data")
            << 1571 << "5 " + hex("a")
            << QStringList{"MainWindow::printLine(Your search returns 5 results: %C%0%T a||true)"};
        QTest::newRow("1572 count beyond data")
            << 1572 << QByteArray("99 a")
            << QStringList{"MainWindow::printHtml([GAMES REPORT])", "MainWindow::printHtml(a: )"};
        QTest::newRow("1583 for 1110") << 1583 << "JOINED 1110 c1 " + hex("ABC") + " red"
                                       << QStringList{"MainWindow::printToChat(c1|ABC joined|red)"};
        QTest::newRow("1583 other id") << 1583 << "JOINED 1109 " + hex("X")
                                       << QStringList{"MainWindow::printLine([ERROR] X joined|red|true)", "beep()"};
        QTest::newRow("1583 1108 without colour") << 1583 << QByteArray("JOINED 1108") << QStringList{};
        QTest::newRow("1583 1110 too few tokens") << 1583 << QByteArray("JOINED 1110 c1") << QStringList{};
        QTest::newRow("1583 key only") << 1583 << QByteArray("JOINED") << QStringList{};
        // With no arguments %0 is filled with empty text and %1 is left as it is.
        QTest::newRow("1593 key only") << 1593 << QByteArray("BOXKEY") << QStringList{ok.arg("Hello  and %1")};
        // Bounded arguments and filled texts: past either bound the message
        // is dropped.
        QByteArray manyArgs;
        // The loop adds maxArgs + 3 arguments, past the bound.
        for (int i = 0; i <= pagecontext::maxArgs + 2; ++i)
            manyArgs += ' ' + hex("a");
        // maxFilledBytes characters before the template's own text is added, so the filled text
        // passes the bound.
        const QByteArray longArg = hex(QByteArray(pagecontext::maxFilledBytes, 'x'));
        QTest::newRow("1583 too many arguments") << 1583 << "JOINED 1108" + manyArgs + " red" << QStringList{};
        QTest::newRow("1583 text too long") << 1583 << "JOINED 1108 " + longArg + " red" << QStringList{};
        QTest::newRow("1593 too many arguments") << 1593 << "BOXKEY" + manyArgs << QStringList{};
        QTest::newRow("1593 text too long") << 1593 << "BOXKEY " + longArg << QStringList{};
        QTest::newRow("1603 without bar")
            << 1603 << hex("bob") + " 1651" << QStringList{"channelviewFriends::updateBuddy(bob|1651|)"};
        QTest::newRow("1603 bad state") << 1603 << hex("bob") + " x|y"
                                        << QStringList{"channelviewFriends::updateBuddy(bob|0|y)"};
        // A negative count reads no entries.
        QTest::newRow("1604 negative count") << 1604 << "-5 " + hex("a") + " 1651" << QStringList{};
        QTest::newRow("1604 count beyond data")
            << 1604 << "3 " + hex("a") << QStringList{"channelviewFriends::updateBuddy(a|0|)"};
        QTest::newRow("1304 without stat string") << 1304 << "ch1 77 " + hex("gm") + " 1.2.3.4 6112" << QStringList{};
        QTest::newRow("1305 without stat string") << 1305 << "ch1 77 " + hex("gm") + " 1.2.3.4 6112" << QStringList{};
        QTest::newRow("1304 empty") << 1304 << QByteArray() << QStringList{};
        QTest::newRow("1681 unknown game") << 1681 << "88 1 " + hex("p") + " t" << QStringList{};
        // Only one player can be read although the count is 1000000.
        QTest::newRow("1681 count beyond data")
            << 1681 << "77 1000000 " + hex("p")
            << QStringList{"Game::addPlayer(p|)", "servers::applyGameEntry(104|77|1|12||0)", "Game::refresh()"};
        QTest::newRow("1682 unknown game") << 1682 << "88 " + hex("p") << QStringList{};
        QTest::newRow("1701 unknown channel") << 1701 << QByteArray("CH1 ao") << QStringList{};
        QTest::newRow("3301 empty") << 3301 << QByteArray() << QStringList{"MainWindow::setClanInfo(|0||)"};
        // Clan 0 leaves the name and tag empty.
        QTest::newRow("3301 no clan") << 3301 << QByteArray("0 0") << QStringList{"MainWindow::setClanInfo(0|0||)"};
        // Text that is not a number gives 0 for both numbers.
        QTest::newRow("3301 garbage") << 3301 << QByteArray("abc") << QStringList{"MainWindow::setClanInfo(0|0||)"};
        QTest::newRow("3403 no blank") << 3403 << hex("bob") << QStringList{"clanedit::removePlayer(bob)"};
        QTest::newRow("3403 blanks before, tab after")
            << 3403 << "  " + hex("bob") + "\t" + hex("eve") << QStringList{"clanedit::removePlayer(bob)"};
        QTest::newRow("unknown id") << 4242 << QByteArray("x") << QStringList{};
    }

    void everyIdReachesItsHandler()
    {
        QFETCH(int, header);
        QFETCH(QByteArray, args);
        QFETCH(QStringList, expected);
        dispatch(header, args);
        // Sent bodies follow the recorded calls, since every send from the handler is read after
        // it returns.
        QStringList actual = calls() + sentBodies();
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // A trailing '*' marks a prefix match, used where the end of a reply is not fixed.
            if (expected[i].endsWith(QLatin1Char('*')))
                QVERIFY2(actual[i].startsWith(expected[i].chopped(1)), qPrintable(actual[i]));
            else
                QCOMPARE(actual[i], expected[i]);
        }
    }

    void clientLogBracketsMessagesAndHidesSecrets()
    {
        captured.clear();
        // Every Qt message raised during the four dispatches is captured, and the previous handler
        // is restored afterwards.
        QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        dispatch(1013, "TICKET-SECRET");
        dispatch(1502, "MACHINE-SECRET");
        dispatch(1583, "JOINED 1013 " + hex("TICKET-SECRET"));
        dispatch(1108, hex("hi") + " red");
        qInstallMessageHandler(previous);

        QList<QByteArray> lines = logLines();
        // Every incoming message opens with "CH> id|args"; the arguments of 1013 and 1502 are
        // hidden.
        QVERIFY(lines.contains("CH> 1013|<hidden>"));
        QVERIFY(lines.contains("CH> 1502|<hidden>"));
        // 1583 is hidden too here, because the id inside it is 1013.
        QVERIFY(lines.contains("CH> 1583|<hidden>"));
        QVERIFY(lines.contains("CH> 1108|" + hex("hi") + " red"));
        // Half the lines are "<CH": each handled message writes one opening line and one closing
        // line.
        QCOMPARE(lines.count("<CH"), lines.count() / 2);
        // Neither the log nor the debug output may hold a secret, plain or encoded.
        for (const QByteArray &l : lines + captured) {
            QVERIFY2(!l.contains("SECRET") && !l.contains(hex("TICKET-SECRET")), l.constData());
        }
    }

    void earlyEndsWriteNoClosingLine_data()
    {
        QTest::addColumn<int>("header");
        QTest::addColumn<QByteArray>("args");
        // An empty encoded history.
        QTest::newRow("empty history") << 1122 << QByteArray("ch1 00000000");
        // No game 88 exists, so the handlers return before the end.
        QTest::newRow("players of an unknown game") << 1681 << QByteArray("88 0");
        QTest::newRow("player of an unknown game left") << 1682 << QByteArray("88 " + hex("p"));
    }

    void earlyEndsWriteNoClosingLine()
    {
        QFETCH(int, header);
        QFETCH(QByteArray, args);
        dispatch(header, args);
        QList<QByteArray> lines = logLines();
        // Only the opening line: returning early skips the closing "<CH" line.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith("CH> " + QByteArray::number(header) + '|'));
    }

    void loginAcceptedStoresNameAndLocalAddress()
    {
        platform::setLocalAddresses({QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("fe80::1")),
                                     QHostAddress(QStringLiteral("10.1.2.3")),
                                     QHostAddress(QStringLiteral("10.9.9.9"))});
        appcore::instance()->localAddress = "old";
        dispatch(1002, hex("Alice"));
        QCOMPARE(h->loginPage.accountName, QByteArray("Alice"));
        QCOMPARE(appcore::instance()->localAddress, QByteArray("10.1.2.3"));
        // The handling ends with the address found: no closing log line.
        QVERIFY(!logLines().contains("<CH"));

        // After a lost connection a new login only takes the name.
        calls().clear();
        // With disconnected set, a new 1002 only stores the name: no sound, no login call.
        h->dispatcher.disconnected = true;
        dispatch(1002, hex("Bob"));
        QCOMPARE(h->loginPage.accountName, QByteArray("Bob"));
        QCOMPARE(calls(), QStringList{});
    }

    void loginRefusedWhileSignedInWaitsForReconnect()
    {
        h->loginPage.loggedIn = true;
        // Because the page still counts as logged in, this refusal leads to a printed notice and a
        // 30-second reconnect instead of a message box.
        dispatch(1003, hex("still logged in"));
        QCOMPARE(calls(), (QStringList{"MainWindow::printToAll(The server has not recognized your disconnect yet. "
                                       "Please wait as the reconnect resumes in 30 seconds ...|red)"}));
        QVERIFY(h->dispatcher.chatLink->reconnectTimer->isActive());
        QCOMPARE(h->dispatcher.chatLink->reconnectTimer->interval(), 30000);
    }

    void storedStateOfMessages()
    {
        // 1009 stores the server address and turns autoReconnect on; 1100 turns it off.
        dispatch(1009, "10.0.0.9");
        QCOMPARE(appcore::instance()->serverAddress, QByteArray("10.0.0.9"));
        QVERIFY(h->dispatcher.chatLink->autoReconnect);
        dispatch(1100, QByteArray());
        QVERIFY(!h->dispatcher.chatLink->autoReconnect);

        QVERIFY(!h->main.ch.historyShown);
        dispatch(1122, "ch1 " + encodeList({"x"}));
        QVERIFY(h->main.ch.historyShown);

        // Two users bring the tab label to "chat [2]".
        dispatch(1201, "c1 2 1.1.1.1 " + hex("a") + " 0 red 0 2.2.2.2 " + hex("b") + " 0 red 0");
        QCOMPARE(h->main.tabs.tabText(2), QStringLiteral("chat [2]"));
        calls().clear();
        // With serverCount set, the user is added but the tab label stays as it was.
        h->main.chat.serverCount = true;
        dispatch(1201, "c1 1 3.3.3.3 " + hex("c") + " 0 red 0");
        QCOMPARE(calls(), QStringList{"chatbase::addUser(1|c|3.3.3.3|0|red|0||||)"});
        QCOMPARE(h->main.tabs.tabText(2), QStringLiteral("chat [2]"));
    }

    // A history within the inflate cap may still hold millions of lines:
    // only the last ones are printed.
    void historyPrintsOnlyTheLastLines_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QByteArray named;
        // historyLines + 3 lines joined by NUL bytes; the first three are not printed, so output
        // runs from l3 to l(historyLines + 2).
        for (int i = 0; i < connhandlers::historyLines + 3; ++i) {
            if (i)
                named += '\0';
            named += "l" + QByteArray::number(i);
        }
        QTest::newRow("a few more than kept") << named << "l3"
                                              << "l" + QString::number(connhandlers::historyLines + 2);
        // 15 MiB of NUL bytes make about fifteen million empty lines; still only historyLines of
        // them, all empty, are printed.
        QTest::newRow("empty lines") << QByteArray(15 * 1024 * 1024, '\0') << QString() << QString();
    }

    void historyPrintsOnlyTheLastLines()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, first);
        QFETCH(QString, last);
        // The history is compressed with qCompress and hex-encoded after the channel name.
        dispatch(1122, "ch1 " + qCompress(data).toHex());
        QCOMPARE(calls().size(), connhandlers::historyLines);
        QCOMPARE(calls().first(), QStringLiteral("MainWindow::printToChat(ch1|%1|black)").arg(first));
        QCOMPARE(calls().last(), QStringLiteral("MainWindow::printToChat(ch1|%1|black)").arg(last));
        QVERIFY(h->main.ch.historyShown);
    }

    void clanWindowsAreHidden()
    {
        // All three clan windows are shown first, so each hide below is caused by the message.
        for (widget_class *page :
             {static_cast<widget_class *>(&h->clansPage), static_cast<widget_class *>(&h->clanFoundingPage),
              static_cast<widget_class *>(&h->clanViewPage)})
            page->window->show();
        dispatch(3401, QByteArray());
        QVERIFY(h->clansPage.window->isHidden());
        QVERIFY(h->clanFoundingPage.window->isHidden());
        // 3401 hides the clans and founding windows but leaves the clan view open; 3402 hides it.
        QVERIFY(!h->clanViewPage.window->isHidden());
        dispatch(3402, QByteArray());
        QVERIFY(h->clanViewPage.window->isHidden());
    }

    void joinPhaseAfterALostConnection()
    {
        h->dispatcher.disconnected = true;
        dispatch(1010, QByteArray());
        QVERIFY(h->dispatcher.disconnected); // 1012 still has to re-join
        dispatch(1012, QByteArray());
        QVERIFY(!h->dispatcher.disconnected);
        QVERIFY(calls().contains("MainWindow::rejoinChannels()"));

        calls().clear();
        // With joining all channels turned off, 1010 ends the lost-connection phase itself and
        // 1012 rejoins nothing.
        session->settings.setBool(setting::CHANNELS_JOINALL, false);
        h->dispatcher.disconnected = true;
        dispatch(1010, QByteArray());
        QVERIFY(!h->dispatcher.disconnected);
        dispatch(1012, QByteArray());
        QVERIFY(!calls().contains("MainWindow::rejoinChannels()"));
        // Across both rounds of this test only one 1116 went out on the link.
        QCOMPARE(sentBodies(), QStringList{"send(1116)"});
    }

    void customChannelsAreJoinedInOrder()
    {
        // The blank line is skipped and the channels are joined in text order.
        session->settings.customChannelEdit->setPlainText(QStringLiteral("dota\n\nClan X"));
        dispatch(1010, QByteArray());
        QCOMPARE(calls(), (QStringList{"channelviewFriends::setQuiet(false)", "MainWindow::joinChannel(dota)",
                                       "MainWindow::joinChannel(Clan X)"}));
    }

    void noLinkMeansNoAnswer()
    {
        // Without a link, messages that normally send an answer send nothing and do not fail.
        h->dispatcher.ChatHandle(nullptr, 9002, QByteArray());
        h->dispatcher.ChatHandle(nullptr, 904, QByteArray());
        h->dispatcher.ChatHandle(nullptr, 1010, QByteArray());
        QCOMPARE(sentBodies(), QStringList{});
    }

    void injectedMessagesUseTheChatLink()
    {
        // Injected messages are handled as if they came on the chat link, so the 9002 answer goes
        // out there.
        h->dispatcher.injectChat(9002, QByteArray());
        h->dispatcher.injectChat(1109, hex("local error"));
        QCOMPARE(calls(), (QStringList{"MainWindow::printLine([ERROR] local error|red|true)", "beep()"}));
        QCOMPARE(sentBodies(), QStringList{"send(9001 4)"});
    }
};

// Creates the application object, which the widget pages in the harness need, and runs each
// private slot.
QTEST_MAIN(tst_dispatch)
#include "tst_dispatch.moc"
