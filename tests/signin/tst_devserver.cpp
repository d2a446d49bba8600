// The dev server as a client meets it over a bare socket: greeting,
// identity, sign-in, channels and chat; and what its log leaves out.
#include "devserver.h"
#include "httpserver.h"
#include "rawclient.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using testenv::RawClient;

class tst_devserver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void publishesItsChatPort();
    void identityMustCheckOut_data();
    void identityMustCheckOut();
    void signIn_data();
    void signIn();
    void channelsAndChat();
    void ladderGames();
    void ladderGameToNewcomers_data();
    void ladderGameToNewcomers();
    void channelListJoins();
    void whois();
    void searchAndReport();
    void friendsByName();
    void friendsStartFromEachSignIn_data();
    void friendsStartFromEachSignIn();
    void lifeRestartsAtASignIn();
    void residentsComeAndGo();
    void clansAsTheTableHoldsThem();
    void registrationNames_data();
    void registrationNames();
    void logHidesSecrets();

private:
    DevServer *server = nullptr;
    qint64 serverMade = 0;
    QStringList log;
};

void tst_devserver::init()
{
    log.clear();
    serverMade = QDateTime::currentSecsSinceEpoch();
    server = new DevServer;
    server->setLogger([this](const QString &line) { log << line; });
    QVERIFY(server->start(0, 0));
}

void tst_devserver::cleanup()
{
    delete server;
    server = nullptr;
}

void tst_devserver::publishesItsChatPort()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server->documentUrl())));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait());
    const QByteArray page = reply->readAll();
    delete reply;

    // The second span carries the address whose square root is the port.
    const QRegularExpression span(QStringLiteral("<span[^>]*>([^<]*)</span>"));
    auto it = span.globalMatch(QString::fromUtf8(page));
    QStringList texts;
    while (it.hasNext())
        texts << it.next().captured(1);
    QCOMPARE(texts.size(), 2);
    QCOMPARE(QHostAddress(texts.at(0)).toIPv4Address(), 0u);
    const quint32 value = QHostAddress(texts.at(1)).toIPv4Address();
    QCOMPARE(value, quint32(server->chatPort()) * server->chatPort());
    QCOMPARE(DevServer::addressForPort(6112), QStringLiteral("2.58.4.0"));
    QCOMPARE(DevServer::addressForPort(DevServer::defaultChatPort),
             QHostAddress(quint32(DevServer::defaultChatPort) * DevServer::defaultChatPort).toString());
}

void tst_devserver::identityMustCheckOut_data()
{
    QTest::addColumn<QByteArray>("answer"); // %1 the identity, %2 now
    QTest::addColumn<bool>("ready");

    QTest::newRow("right check") << QByteArray() << true;
    QTest::newRow("wrong check") << QByteArray("1504 %1 %2 00000000 4.6.1") << false;
    QTest::newRow("old time") << QByteArray("1504 %1 1000 %c 4.6.1") << false;
    QTest::newRow("fields missing") << QByteArray("1504 %1") << false;
}

void tst_devserver::identityMustCheckOut()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ready);

    RawClient c;
    QVERIFY(c.connectTo(server->chatPort()));
    if (ready) {
        QVERIFY(c.greet());
        return;
    }
    QVERIFY(!c.next("9002").isNull());
    // Nothing before the greeting is answered.
    c.send("1001 626f62 7077");
    c.send("9001 4");
    QVERIFY(!c.next("904").isNull());
    c.send("1501 2f");
    const QByteArray identity = c.next("1502");
    QVERIFY(!identity.isEmpty());
    answer.replace("%1", identity);
    answer.replace("%2", QByteArray::number(QDateTime::currentSecsSinceEpoch()));
    answer.replace("%c", DevServer::identityCheck(identity, "1000", DevServer::defaultIdentityKey));
    c.send(answer);
    QVERIFY(!c.next("1507").isNull());
    c.send("1001 626f62 7077");
    c.send("1548");
    c.send("9001 4");
    // Still asking for an identity, and nothing else answered.
    c.send("1501 2f");
    QVERIFY(!c.next("1502").isNull());
    QCOMPARE(c.seen, (QList<QByteArray>{"9002", "904", "1502", "1507", "1502"}));
    QVERIFY(server->signedInNames().isEmpty());
}

void tst_devserver::signIn_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("refusal"); // empty: accepted

    QTest::newRow("any name") << QByteArray("Alice") << QByteArray("x") << QByteArray();
    QTest::newRow("refused name") << QByteArray("banned") << QByteArray("x") << QByteArray(DevServer::refusedReason);
    QTest::newRow("refused in any case") << QByteArray("BaNNed") << QByteArray("x")
                                         << QByteArray(DevServer::refusedReason);
    QTest::newRow("empty password") << QByteArray("Alice") << QByteArray()
                                    << QByteArray("Please enter your account name and password.");
}

void tst_devserver::signIn()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, refusal);

    RawClient c;
    QVERIFY(c.connectTo(server->chatPort()));
    QVERIFY(c.greet());
    c.send("1001 " + name.toHex() + ' ' + (password.isEmpty() ? QByteArray("-l") : password.toHex()));
    if (!refusal.isEmpty()) {
        QCOMPARE(QByteArray::fromHex(c.next("1003")), refusal);
        QVERIFY(server->signedInNames().isEmpty());
        return;
    }
    QCOMPARE(c.next("1002"), name.toHex());
    // Two categories, "Ladder" below "Orvane", and the channels below them;
    // the LAN channel has its fixed id.
    QCOMPARE(c.next("1117"), "-1|4f7276616e65 0|" + QByteArray("Ladder").toHex() +
                                 " 0|4c6f626279|1 1|446f7441|2 0|48656c70|3 0|4c414e|31");
    QVERIFY(!c.next("1010").isNull());
    QCOMPARE(server->signedInNames(), QList<QByteArray>{name});

    // One session per account.
    RawClient twin;
    QVERIFY(twin.connectTo(server->chatPort()));
    QVERIFY(twin.greet());
    twin.send("1001 " + name.toLower().toHex() + " 7077");
    QVERIFY(!twin.next("1003").isNull());
}

void tst_devserver::channelsAndChat()
{
    RawClient alice;
    RawClient bob;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    QVERIFY(bob.enter(server->chatPort(), "Bob"));

    // Join all: Lobby and DotA, each with its users (the resident ones
    // first), a short history and a welcome line.
    // Tamwick carries the prefix of his clan.
    const QByteArray tamwick =
        "127.0.0.1 " + QByteArray("Tamwick").toHex() + " 2 #7a1f1f 1 1 " + QByteArray("KFT.").toHex() + " #303030 0";
    alice.send("1116");
    QCOMPARE(alice.next("1105"), QByteArray("1 0 4c6f626279 0 0"));
    QByteArray users = alice.next("1201");
    QVERIFY2(users.startsWith("1 4 " + tamwick + " 127.0.0.1 " + QByteArray("Mira").toHex()), users);
    QVERIFY2(users.endsWith(" 127.0.0.1 416c696365 1 black 0"), users);
    const QByteArray history = alice.next("1122");
    QVERIFY(history.startsWith("1 "));
    QCOMPARE(qUncompress(QByteArray::fromHex(history.mid(2))).split('\0').size(), 3);
    QVERIFY(alice.next("1110").startsWith("1 "));
    QCOMPARE(alice.next("1105"), QByteArray("2 1 446f7441 0 0"));
    // Kael is offline: not in the list.
    QVERIFY(alice.next("1201").startsWith("2 2 " + tamwick + " 127.0.0.1 416c696365 "));
    // DotA is administered: rights with the join, announcements and admins
    // on request (every user who signed in is one), and saved
    // announcements come back.
    QCOMPARE(alice.next("1701"), QByteArray("2 1*2"));
    alice.send("1704 2 1801 ");
    QCOMPARE(qUncompress(QByteArray::fromHex(alice.next("1802"))).split('\0').size(), 3);
    alice.send("1704 2 1804 ");
    const auto admin = [](const char *name, const char *title) {
        return ' ' + QByteArray(name).toHex() + ' ' + QByteArray(title).toHex();
    };
    QCOMPARE(alice.next("1805"), "4" + admin("Tamwick", "Owner") + admin("Kael", "Moderator") +
                                     admin("Alice", "Administrator") + admin("Bob", "Administrator"));
    alice.send("1704 2 1803 " + qCompress(QByteArray("one\0two", 7)).toHex());
    alice.send("1704 2 1801 ");
    QCOMPARE(qUncompress(QByteArray::fromHex(alice.next("1802"))), QByteArray("one\0two", 7));

    // Joining by name; the others in the channel learn of it.
    bob.send("1106 " + QByteArray("lobby").toHex());
    QCOMPARE(bob.next("1105"), QByteArray("1 0 4c6f626279 0 0"));
    users = bob.next("1201");
    QVERIFY2(users.startsWith("1 5 ") && users.endsWith(" 127.0.0.1 416c696365 1 black 0 127.0.0.1 426f62 1 black 0"),
             users);
    QCOMPARE(alice.next("1201"), QByteArray("1 1 127.0.0.1 426f62 1 black 0"));

    // A channel line comes back to everybody in it.
    bob.send("1101 1 " + QByteArray("hi all").toHex());
    QCOMPARE(alice.next("1102"), "1 black 426f62 " + QByteArray("hi all").toHex());
    QCOMPARE(bob.next("1102"), "1 black 426f62 " + QByteArray("hi all").toHex());
    // Not in that channel.
    bob.send("1101 2 " + QByteArray("x").toHex());
    QCOMPARE(QByteArray::fromHex(bob.next("1109")), QByteArray("You are not in that channel."));

    // Whispers: echoed to the sender, delivered to the partner.
    alice.send("1113 " + QByteArray("bob").toHex() + ' ' + QByteArray("psst").toHex());
    QCOMPARE(alice.next("1113"), "426f62 " + QByteArray("psst").toHex());
    QCOMPARE(bob.next("1114"), "416c696365 " + QByteArray("psst").toHex());

    bob.send("1107 1");
    QCOMPARE(alice.next("1202"), QByteArray("1 426f62"));
    bob.socket.disconnectFromHost();
    QTRY_COMPARE(server->signedInNames(), QList<QByteArray>{"Alice"});
}

void tst_devserver::ladderGames()
{
    RawClient alice;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    alice.send("1116");
    QCOMPARE(alice.next("1105"), QByteArray("1 0 4c6f626279 0 0"));
    QCOMPARE(alice.next("1105"), QByteArray("2 1 446f7441 0 0"));

    // Sign-up and sign-off reach everybody in the channel.
    alice.send("1111 2 ap");
    QCOMPARE(alice.next("1203"), QByteArray("2 416c696365 ap"));
    alice.send("1112 2");
    QCOMPARE(alice.next("1204"), QByteArray("2 416c696365"));
    alice.send("1111 3 ap"); // not in that channel
    alice.send("1111 2 " + QByteArray(20, 'm'));
    QCOMPARE(alice.next("1203"), QByteArray("2 416c696365 blank"));

    // One game's life, a step at a time: hosted with its players, a change
    // of players, started (listed again with its players), ended; the next
    // one is hosted after it.
    const QByteArray name = QByteArray("DotA -ap #1").toHex();
    server->lifeStep();
    const QByteArray hosted = alice.next("1304");
    QVERIFY2(hosted.startsWith("2 4800 " + name + " 127.0.0.1 6199 1.3.73.7."), hosted);
    QVERIFY(hosted.endsWith(".1.1.1.0"));
    QCOMPARE(alice.next("1681"), "4800 2 " + QByteArray("Thrall").toHex() + " 1 " + QByteArray("Uther").toHex() + " 2");
    server->lifeStep();
    QCOMPARE(alice.next("1682"), "4800 " + QByteArray("Uther").toHex());
    QCOMPARE(alice.next("1681"),
             "4800 2 " + QByteArray("Rexxar").toHex() + " 2 " + QByteArray("Illidan").toHex() + " 12");
    server->lifeStep();
    QCOMPARE(alice.next("1301"), "2 4800 " + name + " 0");
    QCOMPARE(alice.next("1681"), "4800 3 " + QByteArray("Thrall").toHex() + " 1 " + QByteArray("Rexxar").toHex() +
                                     " 2 " + QByteArray("Illidan").toHex() + " 12");
    server->lifeStep();
    QCOMPARE(alice.next("1302"), QByteArray("2 4800 0"));
    server->lifeStep();
    QVERIFY(alice.next("1304").startsWith("2 4801 " + QByteArray("DotA -ap #2").toHex() + ' '));
}

void tst_devserver::ladderGameToNewcomers_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<QByteArray>>("told"); // the games messages of the join
    QTest::addColumn<QByteArray>("players");     // the last list of players
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("thrall"); // who-is: state and extra

    const QByteArray three = "4800 3 " + QByteArray("Thrall").toHex() + " 1 " + QByteArray("Rexxar").toHex() + " 2 " +
                             QByteArray("Illidan").toHex() + " 12";
    QTest::newRow("none yet") << 0 << QList<QByteArray>() << QByteArray() << QByteArray("2 Open 0 Started 0")
                              << QByteArray("1651 0");
    QTest::newRow("hosted") << 1 << QList<QByteArray>{"1304", "1681"}
                            << "4800 2 " + QByteArray("Thrall").toHex() + " 1 " + QByteArray("Uther").toHex() + " 2"
                            << QByteArray("2 Open 1 Started 0") << QByteArray("1654 4800");
    QTest::newRow("players changed") << 2 << QList<QByteArray>{"1304", "1681"} << three
                                     << QByteArray("2 Open 1 Started 0") << QByteArray("1654 4800");
    QTest::newRow("started") << 3 << QList<QByteArray>{"1304", "1301", "1681"} << three
                             << QByteArray("2 Open 0 Started 1") << QByteArray("1654 4800");
    QTest::newRow("ended") << 4 << QList<QByteArray>() << QByteArray() << QByteArray("2 Open 0 Started 0")
                           << QByteArray("1651 0");
}

void tst_devserver::ladderGameToNewcomers()
{
    QFETCH(int, steps);
    QFETCH(QList<QByteArray>, told);
    QFETCH(QByteArray, players);
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, thrall);

    for (int i = 0; i < steps; ++i)
        server->lifeStep();
    // Joining mid-cycle: the game as it stands comes with the join, so that
    // what follows about it refers to a game the client knows.
    RawClient bob;
    QVERIFY(bob.enter(server->chatPort(), "Bob"));
    bob.send("1119 2");
    for (const QByteArray &id : qAsConst(told)) {
        const QByteArray body = bob.next(id);
        if (id == "1681")
            QCOMPARE(body, players);
        else if (id == "1301") // the seconds since the start follow the name
            QVERIFY2(body.startsWith("2 4800 " + QByteArray("DotA -ap #1").toHex() + ' '), body);
        else
            QVERIFY(body.startsWith("2 4800 "));
    }
    bob.send("1551");
    QCOMPARE(bob.next("1572"), report);
    QList<QByteArray> games;
    for (const QByteArray &id : qAsConst(bob.seen))
        if (id.startsWith("13") || id.startsWith("168"))
            games << id;
    QCOMPARE(games, told);
    bob.send("1545 " + QByteArray("thrall").toHex());
    const QList<QByteArray> whois = bob.next("1566").split(' ');
    QCOMPARE(whois.value(1) + ' ' + whois.value(2), thrall);
}

void tst_devserver::channelListJoins()
{
    RawClient alice;
    RawClient bob;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    QVERIFY(bob.enter(server->chatPort(), "Bob"));

    // A channel of the list, by id: joined with users and welcome line, and
    // the others in it hear of the newcomer.
    alice.send("1119 3");
    QCOMPARE(alice.next("1105"), "3 0 " + QByteArray("Help").toHex() + " 0 0");
    QCOMPARE(alice.next("1201"), QByteArray("3 1 127.0.0.1 416c696365 1 black 0"));
    QVERIFY(alice.next("1110").startsWith("3 "));
    bob.send("1119 3");
    QCOMPARE(bob.next("1105"), "3 0 " + QByteArray("Help").toHex() + " 0 0");
    QCOMPARE(alice.next("1201"), QByteArray("3 1 127.0.0.1 426f62 1 black 0"));
    QVERIFY(!bob.next("1110").isNull());
    bob.seen.clear();

    // Asked again by a member (his tab is gone): the join comes again, the
    // others hear nothing and the list holds him once.
    alice.send("1119 3");
    QCOMPARE(alice.next("1105"), "3 0 " + QByteArray("Help").toHex() + " 0 0");
    QCOMPARE(alice.next("1201"), QByteArray("3 2 127.0.0.1 416c696365 1 black 0 127.0.0.1 426f62 1 black 0"));
    bob.send("1101 3 " + QByteArray("x").toHex());
    QVERIFY(!bob.next("1102").isNull());
    QVERIFY(!bob.seen.contains("1201"));

    // The LAN channel relays its game with the join, and again to every
    // member at each repeat; the others get none.
    alice.send("1119 31");
    QCOMPARE(alice.next("1105"), "31 0 " + QByteArray("LAN").toHex() + " 0 0");
    const QByteArray lanGame = alice.next("3004");
    QVERIFY(lanGame.startsWith("31 127.0.0.1 127.0.0.1 6112 6200 "));
    server->lanStep();
    server->lanStep();
    QCOMPARE(alice.next("3004"), lanGame);
    QCOMPARE(alice.next("3004"), lanGame);
    bob.send("1548");
    QVERIFY(!bob.next("1569").isNull());
    QVERIFY(!bob.seen.contains("3004"));

    for (const QByteArray &unknown : {QByteArray("99"), QByteArray(), QByteArray("-l")}) {
        alice.send("1119 " + unknown);
        QCOMPARE(QByteArray::fromHex(alice.next("1109")), QByteArray("There is no such channel."));
    }
}

void tst_devserver::whois()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    RawClient alice;
    RawClient bob;
    RawClient dana;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    QVERIFY(bob.enter(server->chatPort(), "Bob"));
    QVERIFY(dana.enter(server->chatPort(), "Dana"));
    dana.send("1603 1653");
    {
        // Signs in once, then leaves: an offline player, not a friend.
        RawClient carol;
        QVERIFY(carol.enter(server->chatPort(), "Carol"));
    }
    QTRY_COMPARE(server->signedInNames().size(), 3);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // Asked by wire name (lower-case); answered with the name as known.
    const struct {
        const char *asked;
        const char *name;
        int state;
        qint64 seenFrom, seenTo; // for the offline ones
        const char *extra;       // for the others
    } cases[] = {
        {"bob", "Bob", 1651, 0, 0, "0"},
        {"dana", "Dana", 1653, 0, 0, "0"},
        {"tamwick", "Tamwick", 1651, 0, 0, "0"},
        {"mira", "Mira", 1654, 0, 0, "4711"},
        {"borin", "Borin", 1653, 0, 0, "0"},
        {"kael", "Kael", 1652, serverMade - 3600, after - 3600, nullptr},
        // A ladder regular, between games.
        {"thrall", "Thrall", 1651, 0, 0, "0"},
        {"carol", "Carol", 1652, before, QDateTime::currentSecsSinceEpoch(), nullptr},
        // A member of the sample clan.
        {"jaina", "Jaina", 1652, serverMade - 3600, after - 3600, nullptr},
    };
    for (const auto &c : cases) {
        alice.send("1545 " + QByteArray(c.asked).toHex());
        const QList<QByteArray> answer = alice.next("1566").split(' ');
        QCOMPARE(answer.size(), 3);
        QCOMPARE(QByteArray::fromHex(answer.at(0)), QByteArray(c.name));
        QCOMPARE(answer.at(1).toInt(), c.state);
        if (c.extra) {
            QCOMPARE(answer.at(2), QByteArray(c.extra));
        } else {
            const qint64 seen = answer.at(2).toLongLong();
            QVERIFY2(seen >= c.seenFrom && seen <= c.seenTo, answer.at(2).constData());
        }
    }

    // A friend who went offline is last seen when he did.
    // Every other step a friend changes, Tamwick every eighth: in a game,
    // away, offline.
    for (int i = 0; i < 18; ++i)
        server->lifeStep();
    alice.send("1545 " + QByteArray("tamwick").toHex());
    const QList<QByteArray> tamwick = alice.next("1566").split(' ');
    QCOMPARE(tamwick.value(1), QByteArray("1652"));
    QVERIFY(tamwick.value(2).toLongLong() >= after);
    // The ladder regulars play in the game of the last step.
    alice.send("1545 " + QByteArray("thrall").toHex());
    QCOMPARE(alice.next("1566"), QByteArray("Thrall").toHex() + " 1654 4804");

    alice.send("1545 " + QByteArray("nobody").toHex());
    QCOMPARE(QByteArray::fromHex(alice.next("1109")), QByteArray("There is no player called nobody."));
}

void tst_devserver::searchAndReport()
{
    RawClient alice;
    RawClient mike;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    QVERIFY(mike.enter(server->chatPort(), "Mike"));

    // Names holding the text, in any case, each once.
    const struct {
        const char *text;
        QList<QByteArray> names;
    } searches[] = {
        {"mi", {"Mike", "Mira"}},
        {"TAM", {"Tamwick"}},
        {"ART", {"Arthas"}},
        {"zz", {}},
    };
    for (const auto &search : searches) {
        alice.send("1550 1 " + QByteArray(search.text).toHex());
        QByteArray expected = QByteArray::number(search.names.size());
        for (const QByteArray &name : search.names)
            expected += ' ' + name.toHex();
        QCOMPARE(alice.next("1571"), expected);
    }
    alice.send("1550 1 -l");
    QCOMPARE(alice.next("1571"), QByteArray("0"));

    // The games report follows the DotA ladder game.
    alice.send("1551");
    QCOMPARE(alice.next("1572"), QByteArray("2 Open 0 Started 0"));
    server->lifeStep();
    alice.send("1551");
    QCOMPARE(alice.next("1572"), QByteArray("2 Open 1 Started 0"));
    server->lifeStep();
    server->lifeStep();
    alice.send("1551");
    QCOMPARE(alice.next("1572"), QByteArray("2 Open 0 Started 1"));
}

void tst_devserver::friendsByName()
{
    const auto h = [](const char *text) { return QByteArray(text).toHex(); };
    RawClient alice;
    RawClient bob;
    QVERIFY(alice.connectTo(server->chatPort()) && alice.greet());
    alice.send("1001 " + h("Alice") + " 7077");
    // Every new account has the four residents as friends, in their states.
    QCOMPARE(alice.next("1604"),
             "4 " + h("Tamwick") + " 1651 " + h("Mira") + " 1654|4711 " + h("Borin") + " 1653 " + h("Kael") + " 1652");
    QVERIFY(!alice.next("1010").isNull());
    QVERIFY(bob.enter(server->chatPort(), "Bob"));

    // Added by wire name: answered with the account's spelling and state; a
    // friend already listed, nobody and oneself get an error.
    const struct {
        const char *asked;
        const char *answer; // 1601, as text; null: the error of 1109
        const char *error;
    } adds[] = {
        {"bob", "Bob 1651", nullptr},
        {"tamwick", nullptr, "Tamwick is already on your friends list."},
        {"kael", nullptr, "Kael is already on your friends list."},
        {"thrall", "Thrall 1651", nullptr},
        {"bob", nullptr, "Bob is already on your friends list."},
        {"nosuchplayer", nullptr, "There is no player called nosuchplayer."},
        {"alice", nullptr, "You cannot add yourself to your friends list."},
        {"", nullptr, nullptr}, // nothing asked: no answer
    };
    for (const auto &add : adds) {
        alice.send("1601 " + (*add.asked ? h(add.asked) : QByteArray("-l")));
        if (add.answer) {
            const QList<QByteArray> got = alice.next("1601").split(' ');
            QCOMPARE(QByteArray::fromHex(got.value(0)) + ' ' + got.value(1), QByteArray(add.answer));
        } else if (add.error) {
            QCOMPARE(QByteArray::fromHex(alice.next("1109")), QByteArray(add.error));
        }
    }
    alice.seen.clear();

    // Later changes reach the friends: a game, away, signed off.
    server->lifeStep(); // the ladder hosts, Thrall plays
    QCOMPARE(alice.next("1603"), h("Thrall") + " 1654|4800");
    bob.send("1603 1653");
    QCOMPARE(alice.next("1603"), h("Bob") + " 1653");
    // A line to the online friends: Bob gets it; a name that is no friend
    // of the sender, or offline, is passed over.
    RawClient carol;
    QVERIFY(carol.enter(server->chatPort(), "Carol"));
    alice.send("1115 " + h("gg") + " 4 " + h("bob") + ' ' + h("carol") + ' ' + h("kael") + ' ' + h("thrall"));
    QCOMPARE(bob.next("1114"), h("Alice") + ' ' + h("gg"));
    QCOMPARE(QByteArray::fromHex(alice.next("1108").split(' ').value(0)),
             QByteArray("To your friends Bob, Thrall: gg"));
    carol.send("1548");
    QVERIFY(!carol.next("1569").isNull());
    QVERIFY(!carol.seen.contains("1114"));
    bob.socket.disconnectFromHost();
    QCOMPARE(alice.next("1603"), h("Bob") + " 1652");

    // Removed: answered with the listed spelling, and no longer told.
    alice.send("1602 " + h("thrall"));
    QCOMPARE(alice.next("1602"), h("Thrall"));
    alice.send("1602 " + h("thrall"));
    QCOMPARE(QByteArray::fromHex(alice.next("1109")), QByteArray("thrall is not on your friends list."));
    alice.seen.clear();
    // The second step after Carol's sign-in takes Tamwick into a private
    // game; the first changes only the ladder game's players.
    server->lifeStep();
    server->lifeStep();
    QCOMPARE(alice.next("1603"), h("Tamwick") + " 1654|4711");
    alice.send("1548");
    QVERIFY(!alice.next("1569").isNull());
    QCOMPARE(alice.seen.count("1603"), 1);

    // The list outlives the session; the four are met in their first
    // states again.
    alice.socket.disconnectFromHost();
    QTRY_COMPARE(server->signedInNames(), (QList<QByteArray>{"Carol"}));
    RawClient again;
    QVERIFY(again.connectTo(server->chatPort()) && again.greet());
    again.send("1001 " + h("ALICE") + " 7077");
    QCOMPARE(again.next("1002"), h("Alice"));
    QCOMPARE(again.next("1604"), "5 " + h("Tamwick") + " 1651 " + h("Mira") + " 1654|4711 " + h("Borin") + " 1653 " +
                                     h("Kael") + " 1652 " + h("Bob") + " 1652");
}

void tst_devserver::friendsStartFromEachSignIn_data()
{
    QTest::addColumn<int>("steps");              // of the life before Bob signs in
    QTest::addColumn<QList<QByteArray>>("told"); // to Alice at his sign-in

    const auto h = [](const char *text) { return QByteArray(text).toHex(); };
    const QList<QByteArray> all = {h("Tamwick") + " 1651", h("Mira") + " 1654|4711", h("Borin") + " 1653",
                                   h("Kael") + " 1652"};
    QTest::newRow("no step") << 0 << QList<QByteArray>();
    QTest::newRow("a step without a change") << 1 << QList<QByteArray>();
    QTest::newRow("Tamwick changed") << 2 << QList<QByteArray>{all.first()};
    QTest::newRow("each changed once") << 8 << all;
    QTest::newRow("each changed twice") << 16 << all;
    // Each went through all four states: nothing to tell.
    QTest::newRow("each round once") << 32 << QList<QByteArray>();
}

// Whenever one signs in, the four are in their first states, one in each,
// and the changes count from there; who was signed in already hears of the
// ones that moved.
void tst_devserver::friendsStartFromEachSignIn()
{
    QFETCH(int, steps);
    QFETCH(QList<QByteArray>, told);
    const auto h = [](const char *text) { return QByteArray(text).toHex(); };
    const QByteArray first =
        "4 " + h("Tamwick") + " 1651 " + h("Mira") + " 1654|4711 " + h("Borin") + " 1653 " + h("Kael") + " 1652";

    RawClient alice;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    for (int i = 0; i < steps; ++i)
        server->lifeStep();
    alice.send("1548");
    QVERIFY(!alice.next("1569").isNull());
    alice.seen.clear();

    RawClient bob;
    QVERIFY(bob.connectTo(server->chatPort()) && bob.greet());
    bob.send("1001 " + h("Bob") + " 7077");
    QCOMPARE(bob.next("1604"), first);
    QVERIFY(!bob.next("1010").isNull());
    for (const QByteArray &change : qAsConst(told))
        QCOMPARE(alice.next("1603"), change);
    alice.send("1548");
    QVERIFY(!alice.next("1569").isNull());
    QCOMPARE(alice.seen.count("1603"), told.size());

    // The first change is the second step's.
    bob.seen.clear();
    server->lifeStep();
    bob.send("1548");
    QVERIFY(!bob.next("1569").isNull());
    QVERIFY(!bob.seen.contains("1603"));
    server->lifeStep();
    QCOMPARE(bob.next("1603"), h("Tamwick") + " 1654|4711");
}

void tst_devserver::lifeRestartsAtASignIn()
{
    // A sign-in starts the life's clock again, so that the first change
    // comes two full intervals after it.
    server->startLife(600000);
    auto *life = server->findChild<QTimer *>(QStringLiteral("life"));
    QVERIFY(life);
    life->stop();
    RawClient alice;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    QVERIFY(life->isActive());
    QVERIFY(life->remainingTime() > 300000);
}

void tst_devserver::residentsComeAndGo()
{
    const auto h = [](const char *text) { return QByteArray(text).toHex(); };
    RawClient alice;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    alice.send("1116");
    QVERIFY(alice.next("1201").startsWith("1 4 "));
    QVERIFY(alice.next("1201").startsWith("2 2 "));
    // The server's own players are signed in elsewhere.
    RawClient kael;
    QVERIFY(kael.connectTo(server->chatPort()) && kael.greet());
    kael.send("1001 " + h("kael") + " 7077");
    QCOMPARE(QByteArray::fromHex(kael.next("1003")), QByteArray("The development server plays this account itself."));

    // Each step's changes, as the user lists and the friends hear them:
    // Kael comes online into DotA, Mira goes offline out of Lobby, Tamwick
    // offline out of both. Who talks in Lobby first is there.
    const struct {
        int step; // the life step that makes the change
        const char *speaker;
        QList<QByteArray> frames;
    } changes[] = {
        {7, "Mira", {"1603 " + h("Kael") + " 1651", "1201 2 1 127.0.0.1 " + h("Kael") + " 1 #1f4f7a 0"}},
        {11, "Mira", {"1603 " + h("Mira") + " 1652", "1202 1 " + h("Mira")}},
        {17, "Tamwick", {"1603 " + h("Tamwick") + " 1652", "1202 1 " + h("Tamwick"), "1202 2 " + h("Tamwick")}},
        {19, "Borin", {"1603 " + h("Mira") + " 1651", "1201 1 1 127.0.0.1 " + h("Mira") + " 0 black 0"}},
    };
    int done = 0;
    for (const auto &change : changes) {
        while (done < change.step)
            server->lifeStep(), ++done;
        // What came before is read and forgotten.
        alice.send("1548");
        QVERIFY(!alice.next("1569").isNull());
        alice.seen.clear();
        server->lifeStep();
        ++done;
        QVERIFY(alice.next("1102").startsWith("1 black " + h(change.speaker) + ' '));
        for (const QByteArray &frame : change.frames) {
            const QByteArray id = frame.left(4);
            QCOMPARE(id + ' ' + alice.next(id), frame);
        }
        alice.send("1548");
        QVERIFY(!alice.next("1569").isNull());
        QCOMPARE(alice.seen.count("1201") + alice.seen.count("1202"), change.frames.size() - 1);
    }
    // The lists and who-is agree: Kael, in a game now, sits in DotA.
    alice.send("1545 " + h("kael"));
    QCOMPARE(alice.next("1566"), h("Kael") + " 1654 4711");
    alice.send("1119 2");
    QVERIFY(alice.next("1201").contains(h("Kael")));
    alice.send("1119 1");
    const QByteArray lobby = alice.next("1201");
    QVERIFY2(lobby.startsWith("1 3 127.0.0.1 " + h("Mira")), lobby);
    QVERIFY(!lobby.contains(h("Tamwick")));
}

// Clan membership as the clan table holds it, in every answer: the clan
// view, the own clan, the leader's record and the user lists' tags.
void tst_devserver::clansAsTheTableHoldsThem()
{
    const auto h = [](const QByteArray &text) { return text.toHex(); };
    const auto tags = [](const char *prefix) {
        return prefix ? "1 1 " + QByteArray(prefix).toHex() + " #303030 0" : QByteArray("0");
    };
    RawClient alice;
    RawClient bob;
    QVERIFY(alice.enter(server->chatPort(), "Alice"));
    QVERIFY(bob.enter(server->chatPort(), "Bob"));
    alice.send("1119 1");
    QVERIFY(alice.next("1201").contains(" 127.0.0.1 " + h("Tamwick") + " 2 #7a1f1f " + tags("KFT.") + ' '));
    bob.send("1119 1");
    QVERIFY(!bob.next("1201").isNull());
    alice.send("1546 " + h("tamwick"));
    const QByteArray kft = alice.next("1567");
    QVERIFY2(kft.startsWith("1 " + h(DevServer::sampleClan) + ' ' + h("KFT") + ' '), kft);
    QVERIFY(kft.contains(' ' + h("Tamwick") + ' '));

    // Founded: Alice's record carries the new prefix where she sits.
    alice.send("3202 " + h("Night Watch") + ' ' + h("NW") + ' ' + h("NW.") + " -l");
    QVERIFY(alice.next("3301").startsWith("2 1 " + h("Night Watch")));
    QCOMPARE(bob.next("1202"), "1 " + h("Alice"));
    QCOMPARE(bob.next("1201"), "1 1 127.0.0.1 " + h("Alice") + " 1 black " + tags("NW."));

    // Invitations: a name nobody has is answered as /whois answers it; a
    // member joins under his account's spelling, and the lists he sits in
    // show him with the prefix.
    const struct {
        const char *typed;
        const char *member; // null: refused
        const char *refusal;
        const char *relisted; // user-list record after the name, or null
    } invitations[] = {
        {"NoSuchGuy", nullptr, "1109 There is no player called NoSuchGuy.", nullptr},
        {"tamwick", nullptr, "1507 Tamwick is in a clan already.", nullptr},
        {"jaina", nullptr, "1507 Jaina is in a clan already.", nullptr},
        {"kael", "Kael", nullptr, nullptr}, // offline: in no list
        {"mira", "Mira", nullptr, "0 black"},
        {"BOB", "Bob", nullptr, "1 black"},
    };
    for (const auto &invite : invitations) {
        alice.send("3201 " + h(invite.typed));
        if (!invite.member) {
            const QByteArray id = QByteArray(invite.refusal).left(4);
            const QByteArray body = alice.next(id);
            QCOMPARE(id + ' ' + (id == "1109" ? QByteArray::fromHex(body) : body), QByteArray(invite.refusal));
            continue;
        }
        const QByteArray record = alice.next("1568");
        QVERIFY2(record.contains(' ' + h(invite.member) + ' '), invite.typed);
        if (qstrcmp(invite.typed, invite.member) != 0)
            QVERIFY2(!record.contains(h(invite.typed)), invite.typed);
        if (invite.relisted) {
            QCOMPARE(alice.next("1202"), "1 " + h(invite.member));
            QCOMPARE(alice.next("1201"),
                     "1 1 127.0.0.1 " + h(invite.member) + ' ' + invite.relisted + ' ' + tags("NW."));
        }
    }
    QVERIFY(bob.next("3301").startsWith("2 0 " + h("Night Watch")));
    alice.send("1547");
    const QList<QByteArray> members = alice.next("1568").split(' ');
    QCOMPARE(members.value(5), QByteArray("4"));
    QCOMPARE((QList<QByteArray>{members.value(6), members.value(8), members.value(10), members.value(12)}),
             (QList<QByteArray>{h("Alice"), h("Kael"), h("Mira"), h("Bob")}));

    // Removed: Bob's lists show him without a clan again.
    alice.send("3204 " + h("bob"));
    QCOMPARE(alice.next("3403"), h("Bob"));
    QCOMPARE(bob.next("3301"), QByteArray(""));
    QCOMPARE(alice.next("1202"), "1 " + h("Bob"));
    QCOMPARE(alice.next("1201"), "1 1 127.0.0.1 " + h("Bob") + " 1 black 0");
}

void tst_devserver::registrationNames_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<bool>("registered");

    QTest::newRow("the same") << QByteArray("Newbie") << QByteArray("Newbie") << true;
    QTest::newRow("other letter case") << QByteArray("nEWBIE") << QByteArray("Newbie") << true;
    QTest::newRow("non-ASCII, case of A to Z") << QByteArray("JÖrg") << QByteArray("jÖrg") << true;
    QTest::newRow("another name") << QByteArray("Someone") << QByteArray("Newbie") << false;
    QTest::newRow("a longer name") << QByteArray("Newbie2") << QByteArray("Newbie") << false;
    QTest::newRow("non-ASCII case") << QByteArray("JÖRG") << QByteArray("jörg") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray("Newbie") << false;
}

void tst_devserver::registrationNames()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, account);
    QFETCH(bool, registered);
    const QByteArray rule = "Your display name must be your account name; only its letter case may differ.";

    RawClient c;
    QVERIFY(c.connectTo(server->chatPort()) && c.greet());
    c.send("1005 " + (display.isEmpty() ? QByteArray("-l") : display.toHex()) + ' ' + account.toHex() + ' ' +
           QByteArray("pw").toHex() + ' ' + QByteArray("n@example.org").toHex());
    if (!registered) {
        QCOMPARE(QByteArray::fromHex(c.next("1007")), rule);
        // Nothing was kept: the name is free.
        c.send("1005 " + account.toHex() + ' ' + account.toHex() + ' ' + QByteArray("pw").toHex() + " -l");
    }
    QVERIFY(!c.next("1006").isNull());
    c.send("1001 " + account.toHex() + ' ' + QByteArray("pw").toHex());
    QVERIFY(!c.next("1010").isNull());
    // The profile editor's save keeps to the same rule.
    c.send("1542");
    const QByteArray own = c.next("1562");
    c.send("1581 " + QByteArray("Another").toHex() + " -l -l -l -l -l -l -l -l");
    QCOMPARE(c.next("1507"), rule);
    c.send("1542");
    QCOMPARE(c.next("1562"), own);
}

void tst_devserver::logHidesSecrets()
{
    RawClient c;
    QVERIFY(c.connectTo(server->chatPort()));
    QVERIFY(!c.next("9002").isNull());
    c.send("9001 4");
    QVERIFY(!c.next("904").isNull());
    c.send("1501 2f");
    const QByteArray identity = c.next("1502");
    const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const QByteArray check = DevServer::identityCheck(identity, now, DevServer::defaultIdentityKey);
    c.send("1504 " + identity + ' ' + now + ' ' + check + " 4.6.1");
    QVERIFY(!c.next("1505").isNull());
    const QByteArray password = QByteArray("my secret").toHex();
    c.send("1001 " + QByteArray("Carol").toHex() + ' ' + password);
    QVERIFY(!c.next("1002").isNull());
    // The game ticket of the session.
    const QByteArray ticket = c.next("1013");
    QCOMPARE(ticket.size(), 16);

    const QString all = log.join(QLatin1Char('\n'));
    for (const QByteArray &secret : {identity, check, password, ticket})
        QVERIFY2(!all.contains(QString::fromLatin1(secret)), secret.constData());
    QVERIFY(all.contains(QStringLiteral("-> 1502 <hidden>")));
    QVERIFY(all.contains(QStringLiteral("-> 1013 <hidden>")));
    QVERIFY(all.contains(QStringLiteral("<- 1504 <hidden> ") + QString::fromLatin1(now) +
                         QStringLiteral(" <hidden> 4.6.1")));
    QVERIFY(all.contains(QStringLiteral("<- 1001 4361726f6c <hidden>")));
}

QTEST_MAIN(tst_devserver)
#include "tst_devserver.moc"
