// The whole client signed in to the dev server: what the server's chat
// messages do to the tabs, trees and views, what typed commands send, and
// the friends list.
#include "appcore.h"
#include "buddylist.h"
#include "channel.h"
#include "channels.h"
#include "channelview.h"
#include "channelviewfriends.h"
#include "chatbase.h"
#include "chatserver.h"
#include "connhandlers.h"
#include "devserver.h"
#include "devsession.h"
#include "fconnect.h"
#include "keys.h"
#include "login.h"
#include "mainwindow.h"
#include "markuporacle.h"
#include "packet.h"
#include "platform.h"
#include "preferences.h"
#include "programcopy.h"
#include "prompts.h"
#include "startup.h"
#include "testenv.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

namespace {
QByteArray hex(const QByteArray &s)
{
    return ChatServerStandIn::textField(s);
}
// A channel history block: the lines joined by NUL bytes, compressed, hex.
QByteArray historyBlock(const QList<QByteArray> &lines)
{
    QByteArray joined;
    for (int i = 0; i < lines.size(); ++i)
        joined += (i ? QByteArray(1, '\0') : QByteArray()) + lines.at(i);
    return qCompress(joined).toHex();
}
} // namespace

// All test functions share one signed-in session and run in the order the slots are declared, so
// later tests start from what earlier ones left. kick uses the Cellar tab that joinsAndCounts
// opened last, and linkLost must stay the final slot because it takes the link down for good.
class tst_reactions : public QObject {
    Q_OBJECT
    testenv::DevSession *session = nullptr;
    // Points into the session and is not owned here; it answers the menus that the friends and
    // private-chat tests open, using the choices they queue.
    testenv::ScriptedPrompts *prompts = nullptr;
    DevServer *server = nullptr;
    // Filled by the sound handler installed in initTestCase and emptied in init, so chatLines sees
    // only the sounds its own row caused.
    QStringList sounds;
    MainWindow *main = nullptr;
    appcore *core = nullptr;

    // The chat side of the dev server; every frame the tests send or inspect passes through it.
    ChatServerStandIn *chat() { return server->chat(); }
    void fromServer(const QByteArray &id, const QByteArray &payload)
    {
        // Frames go to the most recent client connection, which is the client under test.
        chat()->sendFrame(id, payload, chat()->lastClient());
    }
    // Tabs are indexed by position. After sign-in, 0 is Lobby and 1 is DotA, as the tab texts in
    // joinsAndCounts show.
    chatbase *tab(int i) { return main->chatAt(i); }
    QString lastLine(chatbase *c)
    {
        // The last element is what comes after the final newline, so a view whose text ends in a
        // newline yields an empty last line.
        const QStringList lines = c->txtChat->toPlainText().split(QLatin1Char('\n'));
        return lines.last();
    }
    // The frames (id and payload) the client sent while act ran; a typed
    // "/users" after it marks the end.
    QList<QByteArray> framesOf(const std::function<void()> &act)
    {
        // The mark is taken before act runs, so frames the client sent earlier are left out.
        const int mark = chat()->receivedFrames().size();
        act();
        // The typed "/users" makes the client send a 1548 frame, which closes the range of
        // collected frames.
        main->channelmessageEntered(tab(0), "/users");
        if (!chat()->waitForFrame("1548"))
            return {"no end mark"};
        QList<QByteArray> out;
        const QList<ChatServerStandIn::Frame> &all = chat()->receivedFrames();
        // The loop stops one short of the end so the 1548 mark itself is left out; this relies on
        // the mark being the last frame received. The body is "id payload", e.g. "1603 1653".
        for (int i = mark; i < all.size() - 1; ++i)
            out << all.at(i).body;
        return out;
    }
    // True once the client has handled every frame the server sent before:
    // a numbered line for Lobby, sent last, has arrived.
    bool settled()
    {
        // The counter is static, so every call in the run waits for its own text: the third call
        // sends "settled 3.".
        static int marks = 0;
        const QString mark = QStringLiteral("settled %1.").arg(++marks);
        // The client handles frames in the order they arrive, so seeing this Lobby line means
        // every earlier frame has been handled.
        fromServer("1110", "1 " + hex(mark.toLatin1()) + " black");
        // This needs the Lobby view with id "1" to exist, so the helper is used only while the
        // link is up.
        return QTest::qWaitFor([&] { return main->findChat("1")->txtChat->toPlainText().contains(mark); },
                               testenv::DevSession::answerBound);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void chatLines_data();
    void chatLines();
    void whispers();
    void joinsAndCounts();
    void kick();
    void invitation_data();
    void invitation();
    void commands_data();
    void commands();
    void commandOutput_data();
    void commandOutput();
    void friendsList();
    void viewCommands_data();
    void viewCommands();
    void friendsListCommand_data();
    void friendsListCommand();
    void friendDoubleClick_data();
    void friendDoubleClick();
    void privateEntryMenu_data();
    void privateEntryMenu();
    void craftedTags();
    void serverText_data();
    void serverText();
    void parameterBlocks_data();
    void parameterBlocks();
    void serverUserLists();
    void gameNoticesFollowTheHistory();
    void inactivitySweep();
    void linkLost();
};

void tst_reactions::initTestCase()
{
    session = new testenv::DevSession;
    QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
    // Installed before sign-in, so sounds played while signing in are recorded too; only the file
    // names are kept.
    platform::setSoundHandler([this](const QString &file) { sounds << file; });
    prompts = &session->prompts;
    server = &session->server;
    core = session->core;
    QVERIFY(session->signInToChannels());
    main = core->mainWindow;
    // The friends list came before 1010: records and entries, no notices.
    QCOMPARE(core->friendsView->buddies().size(), 4);
    QVERIFY(!tab(0)->txtChat->toPlainText().contains(QStringLiteral("Your friend")));
    QVERIFY(!tab(1)->txtChat->toPlainText().contains(QStringLiteral("Your friend")));
    // quiet is off once signed in; linkLost expects it to turn on when the link drops.
    QVERIFY(!core->friendsView->friendList->quiet);
}

void tst_reactions::cleanupTestCase()
{
    delete session;
}

void tst_reactions::init()
{
    // The sound list is cleared before every test function, and for data-driven ones before every
    // row.
    sounds.clear();
    if (main->tabChannels->count())
        main->tabChannels->setCurrentIndex(0);
}

void tst_reactions::chatLines_data()
{
    QTest::addColumn<QByteArray>("chatId");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("alias");
    QTest::addColumn<bool>("away");
    // The row's value goes to the setting of the state under test, online or away, and the other
    // setting gets 9. Across the rows, 0 sounds on any highlight, 1 sounds only for a friend, and
    // 2 never sounds.
    QTest::addColumn<int>("soundRule"); // settings 1 and 2
    QTest::addColumn<bool>("highlight");
    QTest::addColumn<bool>("sound");

    QTest::newRow("plain") << QByteArray("1") << QByteArray("Mira") << QByteArray("hello") << QByteArray() << false << 0
                           << false << false;
    QTest::newRow("own name, other tab") << QByteArray("2") << QByteArray("Kael") << QByteArray("hi NEWCOMER")
                                         << QByteArray() << false << 0 << true << true;
    // "red" appears only as the colour argument inside the %C tag, so it is not visible text and
    // does not count as a mention.
    QTest::newRow("alias inside a tag") << QByteArray("1") << QByteArray("Mira") << QByteArray("%Cred%Tbob%/C")
                                        << QByteArray("red") << false << 0 << false << false;
    // "bob" is the visible text between the tags, so it matches.
    QTest::newRow("alias between tags") << QByteArray("1") << QByteArray("Mira") << QByteArray("%Cred%Tbob%/C")
                                        << QByteArray("bob") << false << 0 << true << true;
    QTest::newRow("away, friends only, stranger")
        << QByteArray("1") << QByteArray("Stranger") << QByteArray("newcomer?") << QByteArray() << true << 1 << true
        << false;
    QTest::newRow("away, friends only, friend") << QByteArray("1") << QByteArray("Tamwick") << QByteArray("newcomer?")
                                                << QByteArray() << true << 1 << true << true;
    QTest::newRow("no sound") << QByteArray("1") << QByteArray("Tamwick") << QByteArray("newcomer!") << QByteArray()
                              << false << 2 << true << false;
    // No tab has id 77, so the line must change nothing.
    QTest::newRow("no tab") << QByteArray("77") << QByteArray("Mira") << QByteArray("newcomer") << QByteArray() << false
                            << 0 << false << false;
}

void tst_reactions::chatLines()
{
    QFETCH(QByteArray, chatId);
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, alias);
    QFETCH(bool, away);
    QFETCH(int, soundRule);
    QFETCH(bool, highlight);
    QFETCH(bool, sound);

    preferences *settings = core->settings;
    // Aliases are reset on every row so an alias from an earlier row cannot cause a highlight
    // here.
    settings->aliases.clear();
    settings->ownNameAdded = false;
    if (!alias.isEmpty())
        settings->aliases.append(alias);
    // Only the setting for the current away state carries the row's rule; the other gets 9, a
    // value no row tests.
    settings->setInt(setting::SOUND_HIGHLIGHT_ONLINE, away ? 9 : soundRule);
    settings->setInt(setting::SOUND_HIGHLIGHT_AWAY, away ? soundRule : 9);
    main->away = away;
    const QString before0 = tab(0)->txtChat->toPlainText();
    const QString before1 = tab(1)->txtChat->toPlainText();
    // The activity mark on tab "2" is cleared first, so the bold check below reflects only this
    // line.
    main->personalTree->setActivity("2", false);

    fromServer("1102", chatId + " black " + hex(sender) + ' ' + hex(text));
    if (chatId == "77") {
        // There is nothing to wait for on an unknown id, so a fixed pause stands in before both
        // views are checked as unchanged.
        QTest::qWait(200);
        QCOMPARE(tab(0)->txtChat->toPlainText(), before0);
        QCOMPARE(tab(1)->txtChat->toPlainText(), before1);
        return;
    }
    chatbase *target = tab(chatId == "1" ? 0 : 1);
    const QString before = chatId == "1" ? before0 : before1;
    QTRY_VERIFY(target->txtChat->toPlainText() != before);
    // A highlighted line is shown with the ">>>> " prefix; a plain line is not.
    QCOMPARE(lastLine(target).startsWith(QStringLiteral(">>>> ")), highlight);
    // Exactly one highlight sound, or none at all.
    QCOMPARE(sounds, sound ? QStringList{"sound/chat-highlight.wav"} : QStringList());
    // Another tab: activity and, for a highlight, the tree's green mark.
    if (chatId == "2") {
        QStandardItem *entry = main->personalTree->itemOf("2");
        QVERIFY(entry->font().bold());
        // The tree entry turns green only for a highlight; bold alone marks activity.
        QCOMPARE(entry->foreground().color() == QColor(QStringLiteral("green")), highlight);
    }
    main->away = false;
}

void tst_reactions::whispers()
{
    const int tabs = main->tabChannels->count();
    // An incoming whisper (1114) opens a tab but leaves the current tab selected.
    fromServer("1114", hex("Mira") + ' ' + hex("psst"));
    QTRY_COMPARE(main->tabChannels->count(), tabs + 1);
    QCOMPARE(main->tabChannels->currentIndex(), 0);
    // The tab's id is the wire name of the lower-cased name.
    chatbase *mira = main->findChat(toWireName("mira"));
    QVERIFY(mira);
    QTRY_VERIFY(mira->txtChat->toPlainText().contains(QStringLiteral("Mira: psst")));
    // The echo of an own whisper opens and selects.
    fromServer("1113", hex("Borin") + ' ' + hex("hey"));
    QTRY_COMPARE(main->tabChannels->count(), tabs + 2);
    QCOMPARE(main->tabChannels->currentIndex(), tabs + 1);
    QTRY_VERIFY(lastLine(main->chatAt(tabs + 1)).endsWith(QStringLiteral("Newcomer: hey")));
    // A whisper to a resident through the server: echoed and answered.
    main->channelmessageEntered(nullptr, "/w Mira hello there");
    QTRY_VERIFY(lastLine(mira).contains(QStringLiteral("I am only a stand-in")));
    // Closing at index tabs repeatedly removes every tab this test opened, because the later tabs
    // shift down each time.
    while (main->tabChannels->count() > tabs)
        main->closeChannel(tabs);
}

void tst_reactions::joinsAndCounts()
{
    // Lobby (1) gets 12 and DotA (2) gets 7, which shows in both the tab text and the tree entry;
    // the other entries name no open tab.
    fromServer("1125", "3 1 12 " + toWireName("x") + " 5 2 7 9 9");
    QTRY_COMPARE(main->tabChannels->tabText(0), QStringLiteral("Lobby [12]"));
    QTRY_COMPARE(main->tabChannels->tabText(1), QStringLiteral("DotA [7]"));
    QCOMPARE(main->personalTree->itemOf("1")->text(), QStringLiteral("Lobby [12]"));
    // A user leaves by the exact name: another case removes nothing.
    chatbase *lobby = tab(0);
    const int users = lobby->userCount();
    QVERIFY(lobby->findUser("Mira") && lobby->findUser("Borin"));
    fromServer("1202", "1 " + hex("MIRA"));
    fromServer("1202", "1 " + hex("Borin"));
    QTRY_VERIFY(!lobby->findUser("Borin"));
    QCOMPARE(lobby->userCount(), users - 1);
    QVERIFY(lobby->findUser("Mira"));
    fromServer("1202", "1 " + hex("Mira"));
    QTRY_COMPARE(lobby->userCount(), users - 2);
    // A reset tab is re-used by the next join of its name, with the new id.
    fromServer("1123", "2");
    // A reset keeps the page and only clears joined.
    QTRY_VERIFY(!main->channelPages.at(1)->joined);
    // The join names DotA with the new id 12; the count staying at 2 proves the page was reused
    // rather than a new one added.
    fromServer("1105", "12 1 " + hex("DotA") + " 0 1");
    QTRY_VERIFY(main->channelPages.at(1)->joined);
    QCOMPARE(main->channelPages.size(), 2);
    QCOMPARE(main->channelPages.at(1)->channelId(), QByteArray("12"));
    // "/join" of any name: the server makes the channel and the tab opens.
    main->channelmessageEntered(tab(0), "/join Cellar");
    QTRY_COMPARE(main->channelPages.size(), 3);
    QCOMPARE(main->channelPages.at(2)->channelName(), QByteArray("Cellar"));
    QCOMPARE(main->tabChannels->currentIndex(), 2);
    // A channel opened by name is recorded among the tree's custom ids.
    QVERIFY(main->personalTree->customIds.contains(main->channelPages.at(2)->channelId()));
}

void tst_reactions::kick()
{
    const int before = main->tabChannels->count();
    // Cellar, from joinsAndCounts, is the last tab; it is made current before it is kicked.
    main->tabChannels->setCurrentIndex(before - 1);
    const QByteArray id = main->chatAt(before - 1)->id;
    // Both the kicker and the reason carry HTML and markup codes; the expected line shows them
    // literally.
    fromServer("1121", id + ' ' + hex("<b>Op</b>") + ' ' + hex("too <i>loud</i> %Bnow%/B"));
    QTRY_COMPARE(main->tabChannels->count(), before - 1);
    ChatServerStandIn::Frame f;
    // On a kick the client itself sends the leave (1107) for that channel id.
    QVERIFY(chat()->waitForFrame("1107", 5000, &f));
    QCOMPARE(f.payload, id);
    QString line = lastLine(main->chatAt(main->tabChannels->currentIndex()));
    // Zero-width spaces in the shown text are removed before comparing.
    QCOMPARE(line.remove(QChar(0x200B)),
             QStringLiteral("[Cellar] You were kicked out of the channel by <b>Op</b>: too <i>loud</i> %Bnow%/B"));
}

void tst_reactions::invitation_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("who"); // inviter, tag and clan as shown
    QTest::addColumn<QByteArray>("key");

    const QByteArray t = hex("Tamwick"), g = hex("Orvane Guard"), o = hex("OG");
    const QString shown = QStringLiteral("Tamwick has invited you to join the clan [OG] Orvane Guard");
    // Each spacing variant must parse the same way: runs of blanks, tabs and line breaks separate
    // tokens, and tokens after the key are ignored.
    QTest::newRow("single spaces") << t + ' ' + g + ' ' + o + " 31" << shown << QByteArray("31");
    QTest::newRow("two blanks in a row") << t + "  " + g + "  " + o + "  31" << shown << QByteArray("31");
    QTest::newRow("blanks around") << "  " + t + ' ' + g + ' ' + o + " 31  " << shown << QByteArray("31");
    QTest::newRow("tabs and line breaks") << t + '\t' + g + "\r\n" + o + "\t 31" << shown << QByteArray("31");
    QTest::newRow("more tokens") << t + ' ' + g + ' ' + o + " 31 99" << shown << QByteArray("31");
    QTest::newRow("empty texts") << QByteArray("-l -l -l k7") << QStringLiteral(" has invited you to join the clan [] ")
                                 << QByteArray("k7");
    // With no key the link ends right after the bar.
    QTest::newRow("no key") << t + ' ' + g + ' ' + o << shown << QByteArray();
}

void tst_reactions::invitation()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, who);
    QFETCH(QByteArray, key);

    chatbase *lobby = tab(0);
    const QString link = QStringLiteral("http://~3205|") + QString::fromLatin1(key);
    const int before = lobby->txtChat->toPlainText().count(QStringLiteral("has invited you"));
    fromServer("3205", payload);
    QTRY_COMPARE(lobby->txtChat->toPlainText().count(QStringLiteral("has invited you")), before + 1);
    const QString line = QStringLiteral("[Event] ") + who + QStringLiteral(" - To accept, click this link <<< ") +
                         link + QStringLiteral(" >>>");
    QCOMPARE(lastLine(lobby).remove(QChar(0x200B)), line);
    // The same line also appears in tab 1.
    QTRY_COMPARE(lastLine(tab(1)).remove(QChar(0x200B)), line);
    const QString text = lobby->txtChat->toPlainText();
    // Clicking two characters into the link text follows it, and the client sends 3206 carrying
    // the key.
    lobby->clickAt(text.lastIndexOf(link) + 2);
    ChatServerStandIn::Frame f;
    QVERIFY(chat()->waitForFrame("3206", 5000, &f));
    QCOMPARE(f.payload, key);
}

void tst_reactions::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QString>("error"); // the error line printed, empty for none
    using L = QList<QByteArray>;
    // The away rows depend on each other's state: "/AWAY" sends 1653, the next command sends 1651,
    // and so on. The name is matched without regard to case and as a prefix ("/awayfoo"), and
    // "/afk" toggles the same state.
    QTest::newRow("/AWAY") << QByteArray("/AWAY") << L{"1603 1653"} << QString();
    QTest::newRow("/awayfoo") << QByteArray("/awayfoo") << L{"1603 1651"} << QString();
    QTest::newRow("/Afk") << QByteArray("/Afk") << L{"1603 1653"} << QString();
    QTest::newRow("/afk back") << QByteArray("/afk") << L{"1603 1651"} << QString();
    // A command counts only at the start of the line; otherwise the whole line is sent as chat.
    QTest::newRow("not at the start") << QByteArray("HELLO /away") << L{"1101 1 " + hex("HELLO /away")} << QString();
    // A line holding only a zero-width space is sent as a chat line with that character removed.
    QTest::newRow("zero-width only") << QByteArray("\xE2\x80\x8B") << L{"1101 1 -l"} << QString();
    // Zero-width characters inside a command are removed, so this becomes "/j DotA" and the client
    // sends a join-by-name (1106).
    QTest::newRow("zero-width inside") << QByteArray("/j\xE2\x80\x8C Dot\xE2\x80\x8F"
                                                     "A")
                                       << L{"1106 " + hex("DotA")} << QString();
    QTest::newRow("/w without text") << QByteArray("/w bob") << L{} << "Command usage: /w <name> <message>";
    QTest::newRow("/w blank") << QByteArray("/w ") << L{} << "Command usage: /w <name> <message>";
    QTest::newRow("/w self") << QByteArray("/w newcomer hi") << L{} << "You cannot whisper yourself.";
    // "/w" with no space after it is not the command, so it goes out as chat.
    QTest::newRow("/w bare is chat") << QByteArray("/w") << L{"1101 1 " + hex("/w")} << QString();
    QTest::newRow("/whisper") << QByteArray("/whisper Bob hi there")
                              << L{"1113 " + toWireName("bob") + ' ' + hex("hi there")} << QString();
    QTest::newRow("/j blank") << QByteArray("/j ") << L{} << "Command usage: /j <channel>";
    QTest::newRow("/profile bare is chat") << QByteArray("/profile") << L{"1101 1 " + hex("/profile")} << QString();
    QTest::newRow("/p") << QByteArray("/p Bob") << L{"1541 " + hex("Bob")} << QString();
    QTest::newRow("/profile blank") << QByteArray("/profile ") << L{} << "Command usage: /profile <user>";
    QTest::newRow("/editprofile") << QByteArray("/editprofile") << L{"1542"} << QString();
    QTest::newRow("/games") << QByteArray("/games") << L{"1551"} << QString();
    QTest::newRow("/find") << QByteArray("/find Bob") << L{"1550 1 " + hex("Bob")} << QString();
    QTest::newRow("/find bare") << QByteArray("/find") << L{} << "Command usage: /find <user>";
    // A whois for a stranger, or for an offline friend through the "/status" alias, asks the
    // server with 1545; an online friend is answered locally (see commandOutput).
    QTest::newRow("/whois stranger") << QByteArray("/whois Bob") << L{"1545 " + toWireName("bob")} << QString();
    QTest::newRow("/whois self") << QByteArray("/whois NEWCOMER") << L{} << "You cannot whois yourself.";
    QTest::newRow("/whois offline friend")
        << QByteArray("/status kael") << L{"1545 " + toWireName("kael")} << QString();
    QTest::newRow("/f a bare is invalid")
        << QByteArray("/f a") << L{} << "Invalid /f command. Type \"/f help\" if you need further assistance.";
    QTest::newRow("/f add bare") << QByteArray("/f add") << L{} << "Command usage: /f a <user>";
    QTest::newRow("/f a self") << QByteArray("/f a Newcomer") << L{} << "You cannot add yourself.";
    QTest::newRow("/f r") << QByteArray("/f rem Bob") << L{"1602 " + toWireName("bob")} << QString();
    // The friend message is addressed to the online friends only: a count of 3, then their names.
    // Kael, who is offline, is not included.
    QTest::newRow("/f m") << QByteArray("/F msg hi all")
                          << L{"1115 " + hex("hi all") + ' ' + QByteArray("3 ") + hex("Tamwick") + ' ' + hex("Mira") +
                               ' ' + hex("Borin")}
                          << QString();
    QTest::newRow("/f m bare") << QByteArray("/f m ") << L{} << "Command usage: /f m <message>";
}

void tst_reactions::commands()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QString, error);
    chatbase *lobby = tab(0);
    const QString before = lobby->txtChat->toPlainText();
    QCOMPARE(framesOf([&] { main->channelmessageEntered(lobby, line); }), frames);
    if (!error.isEmpty())
        QTRY_VERIFY(lobby->txtChat->toPlainText().mid(before.size()).contains(QStringLiteral("[ERROR] ") + error));
}

void tst_reactions::commandOutput_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("output");
    QTest::newRow("/color") << QByteArray("/color red") << "[Console] red => #ff0000";
    QTest::newRow("/decode") << QByteArray("/decode 6869") << "[Console] 6869 => hi";
    QTest::newRow("/decode -l") << QByteArray("/decode -l") << "[Console] -l =>";
    QTest::newRow("/encode") << QByteArray("/encode hi") << "[Console] hi => 6869";
    QTest::newRow("/whois online friend") << QByteArray("/whois tamwick") << "Tamwick is online.";
    QTest::newRow("/f help") << QByteArray("/f help") << ":: Example: /f m Tamwick hello";
}

void tst_reactions::commandOutput()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, output);
    const QString before = tab(0)->txtChat->toPlainText();
    // These commands answer locally and must send no frame at all.
    QCOMPARE(framesOf([&] { main->channelmessageEntered(tab(0), line); }), QList<QByteArray>());
    const QStringList lines = tab(0)->txtChat->toPlainText().mid(before.size()).split(QLatin1Char('\n'));
    bool found = false;
    for (const QString &l : lines)
        found = found || l.trimmed() == output;
    // On failure the message lists the added lines joined with "|".
    QVERIFY2(found, qPrintable(lines.join(QLatin1Char('|'))));
}

void tst_reactions::friendsList()
{
    channelviewFriends *tree = core->friendsView;
    auto category = [tree](QStandardItem *c) {
        QStringList names;
        for (int r = 0; r < c->rowCount(); ++r)
            names << c->child(r)->text();
        return names;
    };
    QVERIFY(category(tree->awayCategory).contains(QStringLiteral("Borin")));
    // After 1010 a change moves the entry and prints the notice.
    fromServer("1603", hex("borin") + " 1651");
    QTRY_VERIFY(category(tree->onlineCategory).contains(QStringLiteral("borin")));
    QVERIFY(!category(tree->awayCategory).contains(QStringLiteral("Borin")));
    QTRY_COMPARE(lastLine(tab(0)), QStringLiteral("Your friend borin is now online."));
    // With BUDDYSTATE_AWAY off the move happens without a notice.
    core->settings->setBool(setting::BUDDYSTATE_AWAY, false);
    const QString before = tab(0)->txtChat->toPlainText();
    fromServer("1603", hex("Borin") + " 1653");
    QTRY_VERIFY(category(tree->awayCategory).contains(QStringLiteral("Borin")));
    QCOMPARE(tab(0)->txtChat->toPlainText(), before);
    core->settings->setBool(setting::BUDDYSTATE_AWAY, true);
    // In game: whois names the game as private (no channel lists it).
    fromServer("1603", hex("Borin") + " 1654|4711");
    QTRY_COMPARE(tree->findBuddy("borin")->gameKey, QByteArray("4711"));
    // No channel lists game 4711, so whois calls it private.
    QCOMPARE(tree->friendList->whoisText(*tree->findBuddy("borin"), core->context, main),
             QByteArray("%BBorin%/B is playing in a private game."));

    // "Remove Friend" asks the server; the tree changes on its answer.
    QStandardItem *entry = tree->ingameCategory->child(tree->ingameCategory->rowCount() - 1);
    tree->lstChannels->setCurrentIndex(entry->index());
    // Cleared so that waitForFrame finds this 1602 and not an earlier one.
    chat()->clearReceived();
    prompts->queueMenuChoice(QStringLiteral("Remove Friend"));
    // Called directly, so the menu opens without a mouse click; the queued choice answers it.
    tree->customContextMenuRequested(QPoint());
    ChatServerStandIn::Frame f;
    QVERIFY(chat()->waitForFrame("1602", 5000, &f));
    QCOMPARE(f.payload, toWireName("borin"));
    QTRY_VERIFY(!tree->findBuddy("Borin"));
    QVERIFY(!category(tree->ingameCategory).contains(QStringLiteral("Borin")));
    // The online list holds the hex form of each name.
    QVERIFY(!tree->onlineList().contains(QByteArray("Borin").toHex()));
}

void tst_reactions::viewCommands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("added"); // lines added to the view; "%server" and "%local" are hh:mm
    QTest::addColumn<bool>("clears");
    QTest::newRow("/clear") << QByteArray("/clear") << QStringList() << true;
    QTest::newRow("/info") << QByteArray("/info") << QStringList{"[Chat] Info",  "ID - 91",        "Name - Info",
                                                                 "[Chat] Users", "Yor :: [T]Yor+", "Xan :: Xan"}
                           << false;
    QTest::newRow("/time, server an hour ahead")
        << QByteArray("/time") << QStringList{"OMT (Server Time): %server", "Local Time: %local"} << false;
}

void tst_reactions::viewCommands()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, added);
    QFETCH(bool, clears);

    // Joins channel 91 "Info"; the 1201 frame that follows lists Xan, and Yor with "[T]" before
    // the name and "+" after it.
    fromServer("1105", "91 0 " + hex("Info") + " 0 0");
    fromServer("1201", "91 2 10.0.0.7 " + hex("Xan") + " 0 black 0 10.0.0.8 " + hex("Yor") + " 1 black 1 1 " +
                           hex("[T]") + " red 1 " + hex("+") + " blue");
    // An earlier line gives /clear something to remove.
    fromServer("1110", "91 " + hex("an earlier line") + " black");
    QVERIFY(settled());
    QVERIFY(main->findChannel("91"));
    chatbase *view = main->findChannel("91")->chat;
    // The server's clock an hour ahead of this one. When the minute turns
    // meanwhile, either minute could be shown: again.
    const QString hhmm = QStringLiteral("hh:mm");
    QString text, expected;
    // The expectation uses the minute read before the command, so the attempt is repeated, up to
    // five times, whenever the minute changed while the command ran.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QTime local = QTime::currentTime();
        // The server's time, an hour ahead, in Qt::TextDate form.
        fromServer("1011", local.addSecs(3600).toString(Qt::TextDate).toLatin1());
        QVERIFY(settled());
        const QString before = view->txtChat->toPlainText();
        main->channelmessageEntered(view, line);
        text = view->txtChat->toPlainText();
        // /clear empties the whole view; the other commands append their lines after a newline.
        expected = clears ? QString()
                          : before + QLatin1Char('\n') +
                                added.join(QLatin1Char('\n'))
                                    .replace(QStringLiteral("%server"), local.addSecs(3600).toString(hhmm))
                                    .replace(QStringLiteral("%local"), local.toString(hhmm));
        if (QTime::currentTime().toString(hhmm) == local.toString(hhmm))
            break;
    }
    // After five attempts the last result is compared anyway.
    QCOMPARE(text, expected);
    int index = -1;
    QVERIFY(main->findChatIndex("91", &index));
    main->closeChannel(index);
}

void tst_reactions::friendsListCommand_data()
{
    QTest::addColumn<QList<QByteArray>>("frames"); // "id payload" from the server, once no friend is left
    QTest::addColumn<QStringList>("shown");
    const QByteArray t = hex("Tamwick");
    // A 1604 frame is a count followed by name and state pairs. The output groups friends as
    // Online, In a game, Away and Offline, and names a game only when a channel lists it.
    QTest::newRow("a group each") << QList<QByteArray>{"1604 5 " + t + " 1651 " + hex("Wren") + " 1651 " + hex("Mira") +
                                                       " 1654|4711 " + hex("Borin") + " 1653 " + hex("Kael") + " 1652"}
                                  << QStringList{
                                         "Online", "Tamwick, Wren", "In a game", "Mira is playing in a private game.",
                                         "Away",   "Borin",         "Offline",   "Kael"};
    // Joins Arena (93), whose game 4712 is listed, and then moves the only friend into that game.
    QTest::newRow("online friend goes into a listed game")
        << QList<QByteArray>{"1105 93 0 " + hex("Arena") + " 0 0",
                             "1304 93 4712 " + hex("Arena game") + " 127.0.0.1 7001 1.2.3", "1604 1 " + t + " 1651",
                             "1603 " + t + " 1654|4712"}
        << QStringList{"In a game", "Tamwick: Arena game (Lobby)"};
    QTest::newRow("no friends") << QList<QByteArray>()
                                << QStringList{
                                       "You don't have any friends. For more information use the \"/f help\" command."};
}

void tst_reactions::friendsListCommand()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QStringList, shown);
    channelviewFriends *tree = core->friendsView;
    const int tabs = main->tabChannels->count();
    // Every friend goes, the row's frames come; at the end the friends are
    // back as they were.
    QByteArray kept;
    // A snapshot used to restore the list afterwards: each entry is " hex-name state", with "|key"
    // added for the in-game state 1654.
    for (const Buddy *b : tree->buddies())
        kept += ' ' + hex(b->name) + ' ' + QByteArray::number(b->state) + (b->state == 1654 ? '|' + b->gameKey : "");
    const int keptCount = tree->buddies().size();
    auto dropAll = [&] {
        for (const Buddy *b : tree->buddies())
            fromServer("1602", hex(b->name));
    };
    dropAll();
    for (const QByteArray &f : frames)
        fromServer(f.left(4), f.mid(5));
    // settled confirms that all removals and the row's frames have been handled before the command
    // is typed.
    QVERIFY(settled());
    main->tabChannels->setCurrentIndex(0);
    const QString before = tab(0)->txtChat->toPlainText();
    main->channelmessageEntered(tab(0), "/f l");
    const QString text = tab(0)->txtChat->toPlainText();
    // The output begins right after the text that was already there, on a new line.
    QVERIFY(text.startsWith(before + QLatin1Char('\n')));
    QCOMPARE(text.mid(before.size() + 1).split(QLatin1Char('\n')), shown);

    dropAll();
    // kept already starts with a space, so the frame reads "count name state ...", the same form
    // as the row frames.
    fromServer("1604", QByteArray::number(keptCount) + kept);
    // Closes the tabs the row opened, such as Arena.
    while (main->tabChannels->count() > tabs)
        main->closeChannel(tabs);
    QVERIFY(settled());
    QCOMPARE(tree->buddies().size(), keptCount);
}

void tst_reactions::friendDoubleClick_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("opens"); // his private chat, selected
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("online: private chat") << QByteArray("Tamwick") << 1651 << true << QList<QByteArray>();
    QTest::newRow("offline: profile") << QByteArray("Kael") << 1652 << false
                                      << QList<QByteArray>{"1541 " + hex("Kael")};
}

void tst_reactions::friendDoubleClick()
{
    QFETCH(QByteArray, name);
    QFETCH(int, state);
    QFETCH(bool, opens);
    QFETCH(QList<QByteArray>, frames);
    channelviewFriends *tree = core->friendsView;
    // The friend's state is set first, and settled waits until it has been handled.
    fromServer("1603", hex(name) + ' ' + QByteArray::number(state));
    QVERIFY(settled());
    QStandardItem *entry = tree->itemOf(name);
    QVERIFY(entry);
    const int tabs = main->tabChannels->count();
    // The double-click signal is emitted directly on the entry's index.
    QCOMPARE(framesOf([&] { emit tree->lstChannels->doubleClicked(entry->index()); }), frames);
    int index = -1;
    // An online friend gets a private chat that opens selected and sends nothing; an offline
    // friend gets a profile request (1541) instead.
    QCOMPARE(main->findChatIndex(toWireName(name), &index) != nullptr, opens);
    QCOMPARE(main->tabChannels->count(), tabs + (opens ? 1 : 0));
    if (opens) {
        QCOMPARE(main->tabChannels->currentIndex(), index);
        main->closeChannel(index);
    }
}

void tst_reactions::privateEntryMenu_data()
{
    QTest::addColumn<bool>("withTab");
    QTest::newRow("tab open: it closes") << true;
    QTest::newRow("no tab: the entry goes") << false;
}

void tst_reactions::privateEntryMenu()
{
    QFETCH(bool, withTab);
    channelviewPersonal *tree = main->personalTree;
    const QByteArray id = toWireName("Wren");
    const int tabs = main->tabChannels->count();
    // The private entry exists either with a chat tab or only as a tree entry, and "Close chat"
    // must clear both cases.
    if (withTab)
        main->openPrivateChat("Wren", false);
    else
        tree->addPrivate("Wren");
    QCOMPARE(main->tabChannels->count(), tabs + (withTab ? 1 : 0));
    // The entry's row in privateIds is taken as its row under the private category.
    const int row = tree->privateIds.indexOf(id);
    QVERIFY(row >= 0);
    tree->lstChannels->setCurrentIndex(tree->privateCategory->child(row)->index());
    prompts->queueMenuChoice(QStringLiteral("Close chat"));
    tree->customContextMenuRequested(QPoint());
    // Neither a tab nor an entry for Wren is left afterwards.
    QCOMPARE(main->tabChannels->count(), tabs);
    QVERIFY(!main->findChatIndex(id, nullptr));
    QVERIFY(!tree->privateIds.contains(id));
    for (int r = 0; r < tree->privateCategory->rowCount(); ++r)
        QVERIFY(tree->privateCategory->child(r)->text() != QStringLiteral("Wren"));
}

void tst_reactions::craftedTags()
{
    // Thousands of "<" and ">" with aliases set: one pass over the tags.
    QByteArray text;
    // A fixed mix of 10000 "<" and ">" characters with no alias in it, so only a single pass over
    // the tags finishes quickly.
    for (int i = 0; i < 10000; ++i)
        text += (i * 7919 % 3) ? '<' : '>';
    const QList<QByteArray> aliases{"zed", "newcomer", "x"};
    QVERIFY(!MainWindow::mentions(chatbase::renderMarkup(text), text, aliases));
    // The " x" after the tags is visible text and matches the alias "x".
    QVERIFY(MainWindow::mentions(chatbase::renderMarkup(text + " x"), text + " x", aliases));
    // "x" inside a tag's attributes is not a mention.
    QVERIFY(!MainWindow::mentions(QByteArray("<a x>"), "", aliases));
    // Text between two tags is a mention.
    QVERIFY(MainWindow::mentions(QByteArray("<a>x<b>"), "", aliases));
    QVERIFY(MainWindow::mentions(QByteArray("<a x"), "", aliases)); // an unclosed "<" is no tag
    // The same text sent as chat must still be shown, down to its last 20 characters.
    fromServer("1102", "1 black " + hex("Mira") + ' ' + hex(text));
    QTRY_VERIFY(lastLine(tab(0)).remove(QChar(0x200B)).endsWith(QString::fromLatin1(text.right(20))));

    // With tags in the line the match is blind to case, Latin-1 letters
    // included, and stops at a zero byte.
    const struct {
        QByteArray html;
        QByteArray alias;
        bool hit;
    } cases[] = {
        {"<b>ZED</b>", "zed", true},
        {"<b>x</b> \xC9mile", "\xE9mile", true},
        {QByteArray("<b>x</b>\0zed", 12), "zed", false},
        {"<b>zed</b>", QByteArray("zed\0xyz", 7), true},
        {"<a href='zed'>x</a>", "zed", false},
    };
    for (const auto &c : cases)
        QVERIFY2(MainWindow::mentions(c.html, "", {c.alias}) == c.hit, c.html.constData());
}

void tst_reactions::serverText_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");
    // Byte 3 is the parameter marker; in these frames it must stay text.
    const QByteArray M("\x03");
    QTest::newRow("games report") << QByteArray("1572") << QByteArray("1 %Bg1%/B %Cred%T'r'%/C")
                                  << QStringLiteral("%Bg1%/B: %Cred%T'r'%/C");
    QTest::newRow("port forwarding") << QByteArray("3003") << QByteArray("%B61%/B")
                                     << QStringLiteral("port %B61%/B forwarded");
    // A run of markers and "%B" in the broadcast response appears byte for byte after "Response:
    // ".
    QTest::newRow("broadcast response") << QByteArray("3002") << M + M + "0%B" + M + M + "x" + M + "0"
                                        << QString::fromLatin1("Response: " + M + M + "0%B" + M + M + "x" + M + "0");
    QTest::newRow("users online") << QByteArray("1569") << QByteArray("%Iu%/I 2 3")
                                  << QStringLiteral("currently %Iu%/I users");
    // The search result shows its text after a space, with the markup codes kept.
    QTest::newRow("search result") << QByteArray("1571") << "1 " + hex("%Bsr%/B") << QStringLiteral(" %Bsr%/B");
}

void tst_reactions::serverText()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);
    // Server text in a line the client writes keeps its markup codes as
    // text.
    chatbase *lobby = tab(0);
    fromServer(id, payload);
    // On failure the message shows the last line.
    QTRY_VERIFY2(lobby->txtChat->toPlainText().remove(QChar(0x200B)).contains(shown), qPrintable(lastLine(lobby)));
}

void tst_reactions::parameterBlocks_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("tag"); // the speaker's clan tag, none when empty
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown"); // the line from the tag or name on
    QTest::addColumn<QStringList>("links");
    // The text shown in red, gathered from the last block; empty means nothing is red.
    QTest::addColumn<QString>("red"); // the text shown in red

    const QByteArray M("\x03");
    // The same marker as a QChar, for building the expected shown text.
    const QString m(QChar(3));
    QTest::newRow("values capture a link's opening")
        << QByteArray("Sly") << QByteArray()
        << M + M + "0a " + M + "1http://y" + M + "2HUGE_TEXT_FOR_EVERYONE " + M + M + " " + M + "1 " + M +
               "1 style=font-size:60px;font-weight:900 " + M + "2 after"
        << QStringLiteral("http://y http://y style=font-size:60px;font-weight:900 HUGE_TEXT_FOR_EVERYONE  after")
        << QStringList{"http://y"} << QString();
    QTest::newRow("value opens a colour run in a link")
        << QByteArray("Sly") << QByteArray() << M + M + "0%Cred%T" + M + M + "see http://x/" + M + "0 end%/C"
        << QStringLiteral("Sly: see http://x/ end") << QStringList{"http://x/%Cred%T"} << QString();
    // Markers in a speaker's name stay in the line as plain characters.
    QTest::newRow("markers in a name") << "Eve" + M + M + "0x" << QByteArray() << M + "0" + M + M + " tail"
                                       << "Eve" + m + m + "0x: " + m + "0" + m + m + " tail" << QStringList()
                                       << QString();
    // Markers in a clan tag also stay as plain characters; the tag is placed in front of the name.
    QTest::newRow("markers in a tag") << QByteArray("Tagged") << M + M + "0["
                                      << "x" + M + "1 " + M + M + " " + M + "0 style=font-size:60px"
                                      << m + m + "0[Tagged: x" + m + "1 " + m + m + " " + m + "0 style=font-size:60px"
                                      << QStringList() << QString();
    QTest::newRow("value makes a link") << QByteArray("Sly") << QByteArray()
                                        << M + M + "0http://z" + M + M + "go " + M + "0/path now"
                                        << QStringLiteral("Sly: go http://z/path now") << QStringList{"http://z/path"}
                                        << QString();
    QTest::newRow("value in a link's address")
        << QByteArray("Sly") << QByteArray() << M + M + "0' style='font-size:60px" + M + M + "http://q/" + M + "0"
        << QStringLiteral("Sly: http://q/' style='font-size:60px") << QStringList{"http://q/'"} << QString();
    QTest::newRow("colour made of parameters")
        << QByteArray("Sly") << QByteArray() << M + M + "0red" + M + "1%C" + M + "0%T" + M + M + "[" + M + "1x%/C]"
        << QStringLiteral("Sly: [x]") << QStringList() << QStringLiteral("x");
    // Built as two markers, then "0a", then a marker and "1b", and so on up to a marker and "10k",
    // then three markers and "10".
    QByteArray eleven = M + M;
    for (int i = 0; i <= 10; ++i)
        eleven += (i ? M + QByteArray::number(i) : QByteArray("0")) + char('a' + i);
    eleven += M + M + M + "10";
    QTest::newRow("eleven parameters") << QByteArray("Sly") << QByteArray() << eleven << QStringLiteral("Sly: b0")
                                       << QStringList() << QString();
    // A single marker pair with no values after it stays in the line as text.
    QTest::newRow("one pair stays") << QByteArray("Sly") << QByteArray() << "a" + M + M + "b"
                                    << "Sly: a" + m + m + "b" << QStringList() << QString();
}

void tst_reactions::parameterBlocks()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    QFETCH(QStringList, links);
    QFETCH(QString, red);

    chatbase *lobby = tab(0);
    QTextDocument *doc = lobby->txtChat->document();
    if (!tag.isEmpty()) {
        // For the tag row the speaker is first listed with the clan tag, so the line shows the tag
        // in front of the name.
        fromServer("1201", "1 1 127.0.0.1 " + hex(name) + " 0 black 1 1 " + hex(tag) + " blue 0");
        QTRY_VERIFY(lobby->findUser(name));
    }
    const int block = doc->blockCount();
    fromServer("1102", "1 black " + hex(name) + ' ' + hex(text));
    // The line is taken as arrived once the document gains a block, or once the text ends with the
    // last three shown characters.
    QTRY_VERIFY(doc->blockCount() > block || lobby->txtChat->toPlainText().endsWith(shown.right(3)));
    // The new line is the last block, and the format check starts there.
    const int first = doc->lastBlock().blockNumber();

    // foreignFormat returns an empty string when that block has no formatting the line should not
    // carry; on failure the view's HTML is printed.
    QVERIFY2(markuporacle::foreignFormat(doc, first).isEmpty(),
             qPrintable(markuporacle::foreignFormat(doc, first) + QLatin1Char(' ') + lobby->txtChat->toHtml()));
    const QString line = markuporacle::shownLastLine(doc);
    QVERIFY2(line.endsWith(shown), qPrintable(line));

    QStringList targets;
    QString inRed;
    for (auto it = doc->lastBlock().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // Each link target is collected once, in the order it first appears.
        if (format.isAnchor() && !targets.contains(format.anchorHref()))
            targets << format.anchorHref();
        if (format.foreground().color() == QColor(Qt::red))
            inRed += it.fragment().text();
    }
    QCOMPARE(targets, links);
    QCOMPARE(inRed, red);
}

void tst_reactions::serverUserLists()
{
    // A channel the server does not count for: the tab and the tree follow
    // the listed users.
    int index = -1;
    chatbase *lobby = main->findChatIndex("1", &index);
    // Lobby has no server count, so its shown count follows the listed users.
    QVERIFY(lobby && !lobby->serverCount);
    const int users = lobby->userCount();
    fromServer("1201", "1 2 10.0.0.7 " + hex("Xan") + " 0 black 0 10.0.0.8 " + hex("Yor") + " 1 black 1 1 " +
                           hex("[T]") + " red 0");
    QTRY_VERIFY(lobby->findUser("Yor"));
    QVERIFY(lobby->findUser("Xan"));
    // The clan tag is stored as the text before the name, and each listed user's address is
    // recorded.
    QCOMPARE(lobby->findUser("Yor")->tagBefore, QByteArray("[T]"));
    QCOMPARE(lobby->addresses.value("Xan"), QByteArray("10.0.0.7"));
    QCOMPARE(lobby->userCount(), users + 2);
    const QString title = QStringLiteral("Lobby [%1]").arg(users + 2);
    QCOMPARE(main->tabChannels->tabText(index), title);
    QCOMPARE(main->personalTree->itemOf("1")->text(), title);

    // A private chat, named in other letter case.
    main->openPrivateChat("Quill", false);
    chatbase *quill = main->findChatIndex(toWireName("Quill"), &index);
    QVERIFY(quill);
    // The private chat's id in upper case still reaches the tab with the lower-case id.
    fromServer("1201", toWireName("Quill").toUpper() + " 1 10.0.0.9 " + hex("Zed") + " 0 black 0");
    QTRY_VERIFY(quill->findUser("Zed"));
    QCOMPARE(main->tabChannels->tabText(index), QStringLiteral("Quill [3]"));
    main->closeChannel(index);

    // A channel the server counts for keeps the server's count.
    fromServer("1105", "88 0 " + hex("Counted") + " 0 1");
    QTRY_VERIFY(main->findChannel("88"));
    chatbase *counted = main->findChatIndex("88", &index);
    QVERIFY(counted->serverCount);
    // The count from 1124 stays in the tab and tree text even after a user is listed.
    fromServer("1124", "88 40");
    fromServer("1201", "88 1 10.0.0.9 " + hex("Zed") + " 0 black 0");
    QTRY_VERIFY(counted->findUser("Zed"));
    QCOMPARE(main->tabChannels->tabText(index), QStringLiteral("Counted [40]"));
    QCOMPARE(main->personalTree->itemOf("88")->text(), QStringLiteral("Counted [40]"));
    main->closeChannel(index);
}

void tst_reactions::gameNoticesFollowTheHistory()
{
    fromServer("1105", "89 0 " + hex("Quiet") + " 0 0");
    QTRY_VERIFY(main->findChannel("89"));
    channel *page = main->findChannel("89");
    QTextEdit *text = page->chat->txtChat;
    // No history has been shown for a freshly joined channel.
    QVERIFY(!page->historyShown);
    // Before the history, and after an empty one, a game starts without a
    // notice.
    fromServer("1301", "89 501 " + hex("Early") + " 0");
    fromServer("1122", "89 " + historyBlock({}));
    fromServer("1301", "89 502 " + hex("Quick") + " 0");
    // The mark line shows that the frames before it were handled; neither game produced a notice.
    fromServer("1110", "89 " + hex("mark") + " black");
    QTRY_VERIFY(text->toPlainText().contains(QStringLiteral("mark")));
    QVERIFY(!text->toPlainText().contains(QStringLiteral("Game started")));
    QVERIFY(!page->historyShown);
    // After it, the notice shows.
    fromServer("1122", "89 " + historyBlock({"an old line"}));
    fromServer("1301", "89 503 " + hex("Late") + " 0");
    QTRY_VERIFY(text->toPlainText().contains(QStringLiteral("Game started: Late")));
    QVERIFY(text->toPlainText().contains(QStringLiteral("an old line")));
    // Only the game after the history got a notice.
    QCOMPARE(text->toPlainText().count(QStringLiteral("Game started")), 1);
    QVERIFY(page->historyShown);
    int index = -1;
    QVERIFY(main->findChatIndex("89", &index));
    main->closeChannel(index);
}

void tst_reactions::inactivitySweep()
{
    fromServer("1105", "90 0 " + hex("Sweep") + " 0 0");
    QVERIFY(settled());
    QVERIFY(main->findChannel("90"));
    chatbase *view = main->findChannel("90")->chat;
    // say sends a chat line (1102) from the name, and list adds the name to the user list (1201).
    auto say = [this](const QByteArray &name) { fromServer("1102", "90 black " + hex(name) + ' ' + hex("hi")); };
    auto list = [this](const QByteArray &name) { fromServer("1201", "90 1 10.0.0.9 " + hex(name) + " 0 black 0"); };
    // Zed speaks unlisted, leaves, and comes back listed; Ria speaks unlisted
    // and is then listed while her row is there; Quiet only speaks.
    say("Zed");
    fromServer("1202", "90 " + hex("Zed"));
    list("Zed");
    say("Ria");
    list("Ria");
    say("Quiet");
    QVERIFY(settled());
    // Speaking without being listed still adds the user to the view.
    QVERIFY(view->findUser("Quiet"));
    QVERIFY(view->findUser("Zed") && view->findUser("Ria"));

    // 700 s of silence from all three, then the sweep.
    platform::setTestClock(true);
    // The guard turns the test clock off even when a check fails and returns early.
    const auto back = qScopeGuard([] { platform::setTestClock(false); });
    // 700 s pass on the test clock for all three users at once.
    platform::advanceTestClock(700 * 1000);
    // The sweep removes only Quiet, who was never listed; Zed, listed again after leaving, and
    // Ria, listed while her row was there, both stay.
    main->timeoutInactiveChatUsers();
    QVERIFY(view->findUser("Zed"));
    QVERIFY(view->findUser("Ria"));
    QVERIFY(!view->findUser("Quiet"));
    int index = -1;
    QVERIFY(main->findChatIndex("90", &index));
    main->closeChannel(index);
}

void tst_reactions::linkLost()
{
    chatbase *lobby = tab(0);
    // This is the last test: the link stays down after it.
    chat()->disconnectClients(true);
    QTRY_VERIFY(!main->channelPages.at(0)->joined);
    // Losing the link marks the Lobby page as no longer joined, empties its user list and sets the
    // friend list to quiet.
    QCOMPARE(lobby->userCount(), 0);
    QVERIFY(core->friendsView->friendList->quiet);
    QTRY_VERIFY(lobby->txtChat->toPlainText().contains(QStringLiteral("connection")));
}

QTEST_MAIN(tst_reactions)
#include "tst_reactions.moc"
