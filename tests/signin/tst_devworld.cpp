// The whole client against the dev server's life, as a user trying ovx
// meets it: friends added by name and met in their first states, residents
// who come and go, one clan in every window, profiles that agree with
// who-is, the ladder game seen from a join in the middle of its cycle, and
// the LAN channel's game that keeps coming. A second user, where one is
// needed, talks over a bare socket; a UDP socket stands in for the local
// game's LAN port.
#include "appcore.h"
#include "buddylist.h"
#include "channel.h"
#include "channelviewfriends.h"
#include "chatbase.h"
#include "clanedit.h"
#include "clanregister.h"
#include "clans.h"
#include "clanview.h"
#include "devsession.h"
#include "game.h"
#include "games.h"
#include "gamestandins.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "platform.h"
#include "profile.h"
#include "programcopy.h"
#include "rawclient.h"
#include "servers.h"

#include <QLabel>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QUdpSocket>
#include <QtTest>

using testenv::RawClient;

class tst_devworld : public QObject {
    Q_OBJECT
    QUdpSocket lan;

    // Signs in "Newcomer" after the dev server's life took steps steps;
    // the game module goes into the program folder.
    bool enter(testenv::DevSession &session, int steps = 0)
    {
        // The sandbox of the session set the platform's seams back.
        platform::setLanPort(lan.localPort());
        session.server.setLocalGamePort(lan.localPort());
        if (!programcopy::copyTree(QStringLiteral(OVX_PROGRAM_DIR "/gs"),
                                   session.box.file(QStringLiteral("program/gs"))) ||
            !session.connect(QStringLiteral(OVX_PROGRAM_DIR)))
            return false;
        for (int i = 0; i < steps; ++i)
            session.server.lifeStep();
        return session.signInToChannels();
    }
    static QString text(chatbase *chat) { return chat->txtChat->toPlainText(); }
    static void type(chatbase *chat, const QString &line)
    {
        chat->txtChatInput->setText(line);
        QTest::keyClick(chat->txtChatInput, Qt::Key_Return);
    }
    // The names a chat view lists, in name order.
    static QStringList users(chatbase *chat)
    {
        QStringList out;
        for (const chatuser &u : chat->users)
            out << QString::fromUtf8(u.name);
        out.sort();
        return out;
    }
    static QStringList rows(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    static QStringList names(QStandardItem *category)
    {
        QStringList out;
        for (int r = 0; r < category->rowCount(); ++r)
            out << category->child(r)->text();
        return out;
    }

private slots:
    void initTestCase();
    void friendsAddedByName();
    void friendsMetInTheirFirstStates_data();
    void friendsMetInTheirFirstStates();
    void residentsFollowTheirState();
    void oneClanEverywhere();
    void profilesAgreeWithWhois();
    void ladderGameJoinedMidCycle_data();
    void ladderGameJoinedMidCycle();
    void lanGameKeepsComing();
};

void tst_devworld::initTestCase()
{
    QVERIFY(lan.bind(QHostAddress(QHostAddress::LocalHost), 0));
}

void tst_devworld::friendsAddedByName()
{
    testenv::DevSession session;
    QVERIFY(enter(session));
    MainWindow *main = session.core->mainWindow;
    channelviewFriends *tree = session.core->friendsView;
    main->tabChannels->setCurrentIndex(0);
    chatbase *lobby = main->channelPages.at(0)->chat;
    RawClient bob;
    QVERIFY(bob.enter(session.server.chatPort(), "Bob"));

    // Typed in lower case, answered with the account's spelling and state:
    // a user signed in elsewhere, a ladder regular between games.
    const struct {
        const char *typed;
        const char *name;
        int state;
        QStandardItem *category;
    } adds[] = {
        {"/f a bob", "Bob", 1651, tree->onlineCategory},
        {"/f a thrall", "Thrall", 1651, tree->onlineCategory},
    };
    for (const auto &add : adds) {
        type(lobby, QString::fromLatin1(add.typed));
        const QString line = QString::fromLatin1(add.name) + QStringLiteral(" has been added to your friends list.");
        QTRY_VERIFY2(text(lobby).contains(line), add.typed);
        const Buddy *buddy = tree->findBuddy(add.name);
        QVERIFY(buddy);
        QCOMPARE(buddy->name, QByteArray(add.name));
        QCOMPARE(buddy->state, add.state);
        QVERIFY(names(add.category).contains(QString::fromLatin1(add.name)));
    }
    QCOMPARE(tree->buddies().size(), 6);

    // A friend listed already, however typed: the server's error, and no
    // second "added" line.
    type(lobby, QStringLiteral("/f a tamwick"));
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("[ERROR] Tamwick is already on your friends list.")));
    type(lobby, QStringLiteral("/f a BOB"));
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("[ERROR] Bob is already on your friends list.")));
    QVERIFY(!text(lobby).contains(QStringLiteral("Tamwick has been added"), Qt::CaseInsensitive));
    QCOMPARE(text(lobby).count(QStringLiteral("Bob has been added")), 1);
    QCOMPARE(tree->buddies().size(), 6);

    // Nobody of that name: the server's error, as for /whois; no friend.
    type(lobby, QStringLiteral("/f a NoSuchPlayer"));
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("[ERROR] There is no player called nosuchplayer.")));
    QVERIFY(!tree->findBuddy("NoSuchPlayer"));
    QVERIFY(!text(lobby).contains(QStringLiteral("NoSuchPlayer has been added"), Qt::CaseInsensitive));

    // Later changes reach the new friends: Bob goes away, Thrall joins the
    // ladder's game, which the friends notice names.
    bob.send("1603 1653");
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("Your friend Bob is away.")));
    QVERIFY(names(tree->awayCategory).contains(QStringLiteral("Bob")));
    session.server.lifeStep();
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("Your friend Thrall joined the game DotA -ap #1 (Lobby).")));
    QCOMPARE(tree->findBuddy("thrall")->gameKey, QByteArray("4800"));
    // And "/f m" reaches the signed-in one.
    type(lobby, QStringLiteral("/f m see you in game"));
    QCOMPARE(bob.next("1114"), QByteArray("Newcomer").toHex() + ' ' + QByteArray("see you in game").toHex());
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("To your friends Tamwick, Mira, Borin, Bob, Thrall: see you")));
    bob.socket.disconnectFromHost();
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("Your friend Bob went offline.")));
}

void tst_devworld::friendsMetInTheirFirstStates_data()
{
    QTest::addColumn<int>("steps"); // of the life before the sign-in
    QTest::newRow("server just started") << 0;
    QTest::newRow("three changes before") << 6;
    QTest::newRow("each changed before") << 9;
}

// However long the dev server ran, the four friends are met one in each
// state, and the first of them changes at the second step after the
// sign-in.
void tst_devworld::friendsMetInTheirFirstStates()
{
    QFETCH(int, steps);
    testenv::DevSession session;
    QVERIFY(enter(session, steps));
    channelviewFriends *tree = session.core->friendsView;
    QCOMPARE(names(tree->onlineCategory), QStringList{"Tamwick"});
    QCOMPARE(names(tree->ingameCategory), QStringList{"Mira"});
    QCOMPARE(names(tree->awayCategory), QStringList{"Borin"});
    QCOMPARE(names(tree->offlineCategory), QStringList{"Kael"});

    MainWindow *main = session.core->mainWindow;
    main->tabChannels->setCurrentIndex(0);
    chatbase *lobby = main->channelPages.at(0)->chat;
    const int lines = text(lobby).count(QStringLiteral("Mira: "));
    session.server.lifeStep();
    QTRY_COMPARE(text(lobby).count(QStringLiteral("Mira: ")), lines + 1);
    QVERIFY(!text(lobby).contains(QStringLiteral("Your friend")));
    QCOMPARE(names(tree->onlineCategory), QStringList{"Tamwick"});
    session.server.lifeStep();
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("Your friend Tamwick joined a private game.")));
    QCOMPARE(names(tree->ingameCategory), (QStringList{"Mira", "Tamwick"}));
}

void tst_devworld::residentsFollowTheirState()
{
    testenv::DevSession session;
    QVERIFY(enter(session));
    MainWindow *main = session.core->mainWindow;
    channelviewFriends *tree = session.core->friendsView;
    chatbase *lobby = main->channelPages.at(0)->chat;
    chatbase *dota = main->channelPages.at(1)->chat;
    main->tabChannels->setCurrentIndex(1);

    // Kael, a friend offline, sits in no list; who-is says so.
    QCOMPARE(users(dota), (QStringList{"Newcomer", "Tamwick"}));
    QCOMPARE(users(lobby), (QStringList{"Borin", "Mira", "Newcomer", "Tamwick"}));
    type(dota, QStringLiteral("/whois Kael"));
    QTRY_VERIFY(text(dota).contains(QStringLiteral("Kael is offline.")));

    // The eighth step brings him online, into DotA's list.
    for (int i = 0; i < 8; ++i)
        session.server.lifeStep();
    QTRY_VERIFY(users(dota).contains(QStringLiteral("Kael")));
    QTRY_VERIFY(text(dota).contains(QStringLiteral("Your friend Kael is now online.")));
    type(dota, QStringLiteral("/whois Kael"));
    QTRY_VERIFY(text(dota).contains(QStringLiteral("Kael is online.")));
    QCOMPARE(main->tabChannels->tabText(1), QStringLiteral("DotA [3]"));

    // The twelfth takes Mira offline, out of Lobby's list (Borin left it at
    // the sixth); while she is gone someone else talks there.
    for (int i = 0; i < 4; ++i)
        session.server.lifeStep();
    QTRY_VERIFY(names(tree->offlineCategory).contains(QStringLiteral("Mira")));
    QTRY_VERIFY(!users(lobby).contains(QStringLiteral("Mira")));
    QCOMPARE(users(lobby), (QStringList{"Newcomer", "Tamwick"}));
    QCOMPARE(main->tabChannels->tabText(0), QStringLiteral("Lobby [2]"));
    const int before = text(lobby).count(QStringLiteral("Mira: "));
    session.server.lifeStep();
    QTRY_VERIFY(text(lobby).contains(QStringLiteral("who is hosting tonight?")));
    QCOMPARE(text(lobby).count(QStringLiteral("Mira: ")), before);
    QVERIFY(!users(lobby).contains(QStringLiteral("Mira")));
}

// The clan a player is in is the same in the user lists, the clan view and
// the leader's window; an invitation is answered for the player as the
// server knows him.
void tst_devworld::oneClanEverywhere()
{
    testenv::DevSession session;
    QVERIFY(enter(session));
    appcore *core = session.core;
    MainWindow *main = core->mainWindow;
    main->tabChannels->setCurrentIndex(0);
    chatbase *lobby = main->channelPages.at(0)->chat;
    chatbase *dota = main->channelPages.at(1)->chat;
    const auto shown = [](chatbase *chat) { return rows(chat->lstUsers); };

    // Tamwick's tag in the lists is the prefix of the clan his menu shows.
    QVERIFY(shown(lobby).contains(QStringLiteral("KFT.Tamwick")));
    QVERIFY(shown(dota).contains(QStringLiteral("KFT.Tamwick")));
    int row = 0;
    while (row < lobby->users.size() && lobby->users.at(row).name != "Tamwick")
        ++row;
    session.prompts.queueMenuChoice(core->context->translateText("CHAT_MENU_CLAN_VIEW"));
    lobby->userMenu(row, QPoint());
    clanview *view = core->clanView;
    QTRY_VERIFY(view->window->isVisible());
    QCOMPARE(view->lblName->text(), QStringLiteral("[KFT] Knights of the Frozen Throne"));
    QVERIFY(rows(view->lstPlayers).contains(QStringLiteral("Tamwick")));
    view->window->hide();

    // A clan founded: the own rows carry its prefix.
    main->buttonClans_clicked();
    QTest::mouseClick(core->clansWindow->cmdCreate, Qt::LeftButton);
    clanregister *founding = core->clanFounding;
    founding->txtName->setText(QStringLiteral("Night Watch"));
    founding->txtTag->setText(QStringLiteral("NW"));
    founding->txtPrefix->setText(QStringLiteral("NW."));
    QTest::mouseClick(founding->cmdCreate, Qt::LeftButton);
    clanedit *leader = core->clanLeader;
    QTRY_VERIFY(leader->window->isVisible());
    QTRY_VERIFY(shown(lobby).contains(QStringLiteral("NW.Newcomer")));
    QTRY_VERIFY(shown(dota).contains(QStringLiteral("NW.Newcomer")));
    QVERIFY(!shown(lobby).contains(QStringLiteral("Newcomer")));

    const struct {
        const char *typed;
        const char *listed; // the leader's list after the answer
        const char *line;   // a line in the chat, or null
        const char *box;    // a box, or null
    } invitations[] = {
        {"NoSuchGuy", "Newcomer", "[ERROR] There is no player called NoSuchGuy.", nullptr},
        {"tamwick", "Newcomer", nullptr, "Tamwick is in a clan already."},
        {"kael", "Newcomer Kael", nullptr, nullptr},
        {"borin", "Newcomer Kael Borin", nullptr, nullptr},
    };
    for (const auto &invite : invitations) {
        session.prompts.clear();
        leader->txtInvite->setText(QString::fromLatin1(invite.typed));
        QTest::keyClick(leader->txtInvite, Qt::Key_Return);
        const QStringList listed = QString::fromLatin1(invite.listed).split(QLatin1Char(' '));
        if (invite.line)
            QTRY_VERIFY2(text(lobby).contains(QString::fromLatin1(invite.line)), invite.typed);
        if (invite.box) {
            QTRY_COMPARE(session.prompts.count(), 1);
            QCOMPARE(session.prompts.last().text, QString::fromLatin1(invite.box));
        }
        QTRY_COMPARE(rows(leader->lstPlayers), listed);
    }
    // Borin, online in Lobby, is listed there with the clan's prefix.
    QTRY_VERIFY(shown(lobby).contains(QStringLiteral("NW.Borin")));
    QVERIFY(!shown(lobby).contains(QStringLiteral("Borin")));
    QCOMPARE(lobby->userCount(), 4);
}

// A profile says what who-is says: online, or the same time last seen; and
// its access rights are the places in the channels' admin lists.
void tst_devworld::profilesAgreeWithWhois()
{
    testenv::DevSession session;
    session.server.setShowAfterSignIn({QStringLiteral("player")});
    QVERIFY(enter(session));
    MainWindow *main = session.core->mainWindow;
    main->tabChannels->setCurrentIndex(0);
    chatbase *lobby = main->channelPages.at(0)->chat;
    profile *page = session.core->profileWindow;
    pagecontext *context = session.core->context;
    const auto access = [page] {
        QStringList out;
        for (int r = 0; r < page->model->rowCount(); ++r)
            out << page->model->item(r, 0)->text() + QLatin1Char('|') + page->model->item(r, 1)->text();
        return out;
    };
    const auto lastSeen = [context](const QString &when) {
        return context->translateArgText("PROFILE_LASTLOGIN", when.toUtf8());
    };

    // The sample player, shown at sign-in.
    QTRY_VERIFY(page->window->isVisible());
    QCOMPARE(page->lblName->text(), QStringLiteral("Tam \"Tamwick\" Wick"));
    QCOMPARE(page->txtLastLogin->text(), lastSeen(QStringLiteral("online")));
    QCOMPARE(access(), QStringList{"DotA|Owner"});

    // Tamwick goes offline at the eighteenth step.
    const struct {
        int steps; // of the life before
        const char *name;
        const char *online; // who-is line of an online player; null: offline
        QStringList rights;
    } cases[] = {
        {0, "Newcomer", nullptr, {"DotA|Administrator"}},
        {0, "Tamwick", "Tamwick is online.", {"DotA|Owner"}},
        {0, "Mira", "Mira is playing in a private game.", {"<none>|<none>"}},
        {0, "Kael", nullptr, {"DotA|Moderator"}},
        {0, "Jaina", nullptr, {"<none>|<none>"}},
        {18, "Tamwick", nullptr, {"DotA|Owner"}},
    };
    int done = 0;
    for (const auto &c : cases) {
        for (; done < c.steps; ++done)
            session.server.lifeStep();
        const QString name = QString::fromLatin1(c.name);
        page->window->hide();
        type(lobby, QStringLiteral("/profile ") + name);
        QTRY_VERIFY(page->window->isVisible());
        QVERIFY2(page->lblName->text().contains(name), c.name);
        QCOMPARE(access(), c.rights);
        if (name == QLatin1String("Newcomer")) {
            // Signed in: whois of oneself is refused; he is online.
            QCOMPARE(page->txtLastLogin->text(), lastSeen(QStringLiteral("online")));
            continue;
        }
        const int before = text(lobby).count(QStringLiteral("seen at "));
        type(lobby, QStringLiteral("/whois ") + name);
        if (c.online) {
            QTRY_VERIFY2(text(lobby).endsWith(QString::fromLatin1(c.online)), c.name);
            QCOMPARE(page->txtLastLogin->text(), lastSeen(QStringLiteral("online")));
            continue;
        }
        QTRY_COMPARE(text(lobby).count(QStringLiteral("seen at ")), before + 1);
        const QRegularExpression seen(name + QStringLiteral(" was last seen at (.+)\\.$"),
                                      QRegularExpression::MultilineOption);
        QRegularExpressionMatch m;
        for (auto it = seen.globalMatch(text(lobby)); it.hasNext();)
            m = it.next();
        QVERIFY2(m.hasMatch(), c.name);
        QCOMPARE(page->txtLastLogin->text(), lastSeen(m.captured(1)));
    }
}

void tst_devworld::ladderGameJoinedMidCycle_data()
{
    QTest::addColumn<int>("steps"); // of the life before the sign-in
    QTest::newRow("hosted") << 1;
    QTest::newRow("players changed") << 2;
    QTest::newRow("started") << 3;
}

void tst_devworld::ladderGameJoinedMidCycle()
{
    QFETCH(int, steps);
    testenv::DevSession session;
    QVERIFY(enter(session, steps));
    MainWindow *main = session.core->mainWindow;
    main->tabChannels->setCurrentIndex(1);
    channel *page = main->findChannel("2");
    QVERIFY(page && page->games);
    games *panel = page->games;

    // The game as it stands came with the join.
    if (steps < 3) {
        QTRY_COMPARE(rows(panel->lstOpenGames), QStringList{steps == 1 ? "DotA -ap #1 [2/10]" : "DotA -ap #1 [3/10]"});
        QVERIFY(text(page->chat).contains(QStringLiteral("Game hosted: DotA -ap #1")));
        for (int i = steps; i < 3; ++i)
            session.server.lifeStep();
    }
    QTRY_COMPARE(panel->lstGames->count(), 1);
    QVERIFY(panel->lstGames->item(0)->text().startsWith(QStringLiteral("DotA -ap #1 [")));
    QVERIFY(text(page->chat).contains(QStringLiteral("Game started: DotA -ap #1")));
    // A started game lists its players on a double-click.
    QTRY_COMPARE(panel->findGame("4800")->playerCount(), 3);
    QMetaObject::invokeMethod(panel, "lstGames_doubleClicked",
                              Q_ARG(QModelIndex, panel->lstGames->model()->index(0, 0)));
    QVERIFY(text(page->chat).contains(QStringLiteral("GameID: [4800]")));
    QVERIFY(text(page->chat).contains(QStringLiteral("[2] Players are inside DotA -ap #1 [")));
    QVERIFY(text(page->chat).contains(QStringLiteral("Thrall vs. Rexxar")));
    QVERIFY(text(page->chat).contains(QStringLiteral("Observing: Illidan")));

    // Its end names it; no line ends a game without a name.
    session.server.lifeStep();
    QTRY_VERIFY(text(page->chat).contains(QStringLiteral("Game ended: DotA -ap #1")));
    QCOMPARE(panel->lstGames->count(), 0);
    const QRegularExpression nameless(QStringLiteral("Game (hosted|started|ended): *$"),
                                      QRegularExpression::MultilineOption);
    QVERIFY2(!nameless.match(text(page->chat)).hasMatch(), qPrintable(text(page->chat)));
}

void tst_devworld::lanGameKeepsComing()
{
    testenv::DevSession session;
    QVERIFY(enter(session));
    MainWindow *main = session.core->mainWindow;
    session.server.setLanRepeatInterval(20);
    while (lan.hasPendingDatagrams())
        lan.receiveDatagram();

    type(main->channelPages.at(0)->chat, QStringLiteral("/join LAN"));
    QTRY_VERIFY(main->findChannel("31"));
    // The local game hears of it again and again, as it would of a game
    // hosted on its own network; the LAN games window lists it once.
    int infos = 0;
    QTRY_VERIFY([&] {
        while (lan.hasPendingDatagrams()) {
            const QByteArray d = lan.receiveDatagram().data();
            infos += lanframes::datagramId(d) == 0x30 && lanframes::announcedName(d) == "Dev LAN game";
        }
        return infos >= 3;
    }());
    QCOMPARE(session.core->lanGames->rowEntries.size(), 1);
    QCOMPARE(session.core->lanGames->rowEntries.first().name, QStringLiteral("Dev LAN game"));
}

QTEST_MAIN(tst_devworld)
#include "tst_devworld.moc"
