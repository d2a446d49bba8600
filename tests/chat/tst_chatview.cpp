// The chat view: its user list, the list's clicks and menu, the input line,
// the kept history, and the menu builder behind every context menu.
#include "chatbase.h"
#include "chatfixture.h"
#include "defwidget.h"
#include "login.h"
#include "mainwindow.h"
#include "menubuilder.h"
#include "packet.h"
#include "wirenames.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>

// One fixture, main window and login page serve the whole run, while init builds a fresh chatbase
// for each test function and cleanup deletes it, so rows and levels never carry over between tests
// or data rows.
class tst_chatview : public QObject {
    Q_OBJECT
    ChatFixture *f = nullptr;
    MainWindow *main = nullptr;
    login *loginPage = nullptr;
    chatbase *chat = nullptr;

    // Collects the visible text of every list row in display order, so tests can compare sort
    // order and tag prefixes as a user sees them.
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < chat->lstUsers->count(); ++i)
            out << chat->lstUsers->item(i)->text();
        return out;
    }

private slots:
    void initTestCase()
    {
        f = new ChatFixture;
        QVERIFY(f->start());
        loginPage = new login;
        // chat->ownName points at this account name in init, which makes the row named "me" the
        // user's own row in doubleClick and userMenu.
        loginPage->accountName = "me";
        main = new MainWindow;
        f->build(main);
        main->loginPage = loginPage;
    }
    void cleanupTestCase()
    {
        // The main window goes first because it holds a pointer to loginPage; the fixture that
        // built it goes last.
        delete main;
        delete loginPage;
        delete f;
    }
    void init()
    {
        chat = new chatbase;
        chat->window = new defwidget;
        // The fixture's context comes in through init before mainWindow and ownName are set, and
        // each test only acts on the chat after all of them are in place.
        chat->init(f->context.get());
        chat->mainWindow = main;
        chat->ownName = &loginPage->accountName;
        // The channel id "7" given here is the one that opens every 1101 payload that userMenu and
        // input expect.
        chat->setIdentity("Lobby", "7", 0);
        // Lines typed into the input reach the main window through this connection, and input
        // checks the frame that results.
        connect(chat, &chatbase::messageEntered, main, &MainWindow::channelmessageEntered);
    }
    void cleanup()
    {
        delete chat;
        // Closes tabs from the front until none are left, so a private chat opened by one
        // doubleClick row does not count toward the next row's privateChats size.
        while (main->tabChannels->count())
            main->closeChannel(0);
        platform::setTestClock(false);
        f->prompts.clear();
        // The result is discarded; the call is here to empty the sent-frame record, so the next
        // test's sentIds() holds only that test's own frames.
        f->sentIds();
        f->server.clearReceived();
    }

    void menuIds();
    void ordering();
    void namesMatchByteForByte();
    void doubleClick_data();
    void doubleClick();
    void userMenu_data();
    void userMenu();
    void input();
    void rights();
    void boundedHistory();
};

void tst_chatview::menuIds()
{
    auto *menu = new menubuilder;
    // The second argument names the menu to add into: 0 is the root and 1 is the submenu created
    // by addSubmenu. Actions are numbered in the order added, so a is 0, sub/b is 1 and c is 2. No
    // menu 3 exists, so "lost" gets no index and the count stays at three.
    menu->addAction("a", 0);
    menu->addSubmenu("sub", 0);
    menu->addAction("b", 1);
    menu->addAction("c", 0);
    menu->addAction("lost", 3);
    QCOMPARE(menu->actions.size(), 3);
    QCOMPARE(menu->indexOf(testenv::RecordingPrompts::findAction(menu->root, "sub/b")), 1);
    QCOMPARE(menu->indexOf(testenv::RecordingPrompts::findAction(menu->root, "c")), 2);
    QCOMPARE(menu->indexOf(nullptr), -1);
    // The queued path is used up by the first exec, so the second one finds nothing queued.
    f->prompts.queueMenuChoice("sub/b");
    QCOMPARE(menu->exec(QPoint()), 1);
    QCOMPARE(menu->exec(QPoint()), -1); // closed without a choice
    // The QPointer turns null once the submenu is destroyed, which shows that deleting the builder
    // also deletes the menus it made.
    QPointer<QMenu> sub = menu->menus.at(1);
    delete menu;
    QVERIFY(sub.isNull());
}

void tst_chatview::ordering()
{
    // Rows at level 2 sort ahead of rows at level 0. Within a level the order ignores case, so amy
    // comes before Zed. The first UTF-8 byte of émile sorts ahead of the ASCII letters, which puts
    // it before Alice and bob.
    chat->addUser(1, "bob", "1.1.1.1", 0, "%0", 0, "", "", "", "");
    chat->addUser(1, "Zed", "1.1.1.2", 2, "red", 0, "", "", "", "");
    chat->addUser(1, "Alice", "1.1.1.3", 0, "%0", 0, "", "", "", "");
    chat->addUser(1, "amy", "1.1.1.4", 2, "%0", 0, "", "", "", "");
    chat->addUser(1, "\xc3\xa9mile", "1.1.1.5", 0, "%0", 0, "", "", "", "");
    QCOMPARE(rows(), (QStringList{"amy", "Zed", QString::fromUtf8("\xc3\xa9mile"), "Alice", "bob"}));
    // levels, users and the rows move together, so index i of each describes the same user.
    QCOMPARE(chat->levels, (QList<int>{2, 2, 0, 0, 0}));
    QCOMPARE(chat->users.at(1).name, QByteArray("Zed"));
    // Rows at a level above 0 are shown in bold. Zed's colour name "red" becomes the row colour,
    // while the rows given "%0" keep the default.
    QVERIFY(chat->lstUsers->item(0)->font().bold());
    QVERIFY(!chat->lstUsers->item(3)->font().bold());
    QCOMPARE(chat->lstUsers->item(1)->foreground().color(), QColor(Qt::red));
    // Tags sort with the name.
    chat->addUser(1, "cy", "", 0, "%0", 1, "[A]", "blue", "", "");
    // '[' sorts ahead of letters, so "[A]cy" falls between émile and Alice at row 3.
    QCOMPARE(rows().at(3), QStringLiteral("[A]cy"));

    // clearUsers empties all three stores together, and addName still adds a row afterwards.
    chat->clearUsers();
    QCOMPARE(chat->userCount(), 0);
    QVERIFY(chat->users.isEmpty() && chat->levels.isEmpty() && chat->addresses.isEmpty());
    chat->addName("bob", 1);
    QCOMPARE(rows(), QStringList{"bob"});
}

void tst_chatview::namesMatchByteForByte()
{
    chat->addUser(1, "bob", "1.1.1.1", 0, "%0", 0, "", "", "", "");
    // The same bytes again change nothing.
    chat->addUser(1, "bob", "9.9.9.9", 3, "%0", 0, "", "", "", "");
    QCOMPARE(rows(), QStringList{"bob"});
    // The first address stays; the duplicate's address and its level 3 are dropped along with it.
    QCOMPARE(chat->addresses.value("bob"), QByteArray("1.1.1.1"));
    // Another case is another row.
    chat->addUser(1, "Bob", "2.2.2.2", 0, "%0", 0, "", "", "", "");
    QCOMPARE(rows(), (QStringList{"bob", "Bob"}));
    QCOMPARE(chat->levels, (QList<int>{0, 0}));
    QCOMPARE(chat->addresses.value("Bob"), QByteArray("2.2.2.2"));
    // Looking a user up ignores case: the first row answers.
    QCOMPARE(chat->findUser("BOB"), chat->userAt(0));
    // Indexes past the end or below zero return null instead of a user.
    QVERIFY(!chat->userAt(2) && !chat->userAt(-1));

    // Removal matches names byte for byte, unlike findUser, so "BOB" removes neither row and no
    // address.
    chat->removeUser("BOB");
    QCOMPARE(rows(), (QStringList{"bob", "Bob"}));
    QCOMPARE(chat->addresses.size(), 2);
    // Removing the exact name drops its row, its level and its address, and the remaining stores
    // stay lined up on "bob".
    chat->removeUser("Bob");
    QCOMPARE(rows(), QStringList{"bob"});
    QCOMPARE(chat->users.at(0).name, QByteArray("bob"));
    QCOMPARE(chat->levels.size(), 1);
    QVERIFY(!chat->addresses.contains("Bob") && chat->addresses.contains("bob"));
    // The removed name can be listed again.
    chat->addName("Bob", 1);
    QCOMPARE(rows(), (QStringList{"bob", "Bob"}));
    // An unknown name is ignored, so the count stays at 2.
    chat->removeUser("nobody");
    QCOMPARE(chat->userCount(), 2);
}

void tst_chatview::doubleClick_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("privateTabs");
    // Two releases on the same row open one private chat when the second comes within 500 ms, 500
    // included; at 600 ms they are two single clicks. Releases on different rows, or on the user's
    // own row, open no tab.
    QTest::newRow("400 ms") << 1 << 1 << 400 << 1;
    QTest::newRow("500 ms") << 1 << 1 << 500 << 1;
    QTest::newRow("600 ms") << 1 << 1 << 600 << 0;
    QTest::newRow("two rows") << 0 << 1 << 100 << 0;
    QTest::newRow("own row") << 0 << 0 << 100 << 0;
}

void tst_chatview::doubleClick()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, gapMs);
    QFETCH(int, privateTabs);
    // The test clock makes gapMs the exact time between the two releases, so the 500 and 600 ms
    // rows do not depend on how fast the machine runs.
    platform::setTestClock(true);
    chat->addName("me", 1);
    chat->addName("pal", 1);
    QCOMPARE(rows(), (QStringList{"me", "pal"}));
    chat->lstUsers->setCurrentRow(first);
    chat->lstUsers->release(Qt::LeftButton, QPoint());
    platform::advanceTestClock(gapMs);
    chat->lstUsers->setCurrentRow(second);
    chat->lstUsers->release(Qt::LeftButton, QPoint());
    QCOMPARE(main->privateChats.size(), privateTabs);
    // A double click on the own row asks for the own profile.
    if (first == 0 && second == 0)
        QCOMPARE(f->sent("1541"), encodeField("me"));
    if (privateTabs) {
        // The private chat is keyed by the wire form of the clicked name.
        QCOMPARE(main->privateChats.at(0)->id, toWireName("pal"));
        QCOMPARE(main->tabChannels->currentIndex(), 0);
    }
    // A middle button and a list without a current row do nothing.
    chat->lstUsers->release(Qt::MiddleButton, QPoint());
    chat->lstUsers->setCurrentRow(-1);
    chat->lstUsers->release(Qt::LeftButton, QPoint());
    QCOMPARE(main->privateChats.size(), privateTabs);
}

void tst_chatview::userMenu_data()
{
    QTest::addColumn<int>("ownLevel");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("inClan");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QByteArray>("frame"); // id and payload, null for none

    // These menu paths join a submenu title and its entry with '/', as the prompt recorder lists
    // them.
    const QStringList full{"Whisper",
                           "Where is this player?",
                           "Mention in chat",
                           "View profile",
                           "View clan",
                           "Friends list/Add to my friends",
                           "Channel administration/Kick from channel"};
    const QByteArray pal = encodeField("pal");
    // View clan shows up only when inClan is nonzero, and Channel administration only when the own
    // level is 2. The user's own row offers nothing but View profile.
    QTest::newRow("clan view") << 2 << 0 << 1 << QString("pal") << full << QString("View clan")
                               << QByteArray("1546 " + pal);
    QTest::newRow("add friend") << 2 << 0 << 1 << QString("pal") << full << QString("Friends list/Add to my friends")
                                << QByteArray("1601 " + toWireName("pal"));
    // Kick asks for a reason through the queued text "too loud" and sends it as a channel line in
    // channel 7.
    QTest::newRow("kick")
        << 2 << 0 << 0 << QString("pal")
        << QStringList{"Whisper",      "Where is this player?",          "Mention in chat",
                       "View profile", "Friends list/Add to my friends", "Channel administration/Kick from channel"}
        << QString("Channel administration/Kick from channel")
        << QByteArray("1101 7 " + encodeField("!kick pal too loud"));
    QTest::newRow("mention") << 0 << 0 << 0 << QString("pal")
                             << QStringList{"Whisper", "Where is this player?", "Mention in chat", "View profile",
                                            "Friends list/Add to my friends"}
                             << QString("Mention in chat") << QByteArray("1101 7 " + pal);
    QTest::newRow("self") << 2 << 2 << 1 << QString("me") << QStringList{"View profile"} << QString() << QByteArray();
    // The clan entry at index 4 is left out because inClan is 0. The null choice closes the menu,
    // so nothing is sent.
    QTest::newRow("nothing chosen") << 2 << 0 << 0 << QString("pal") << QStringList(full.mid(0, 4) + full.mid(5))
                                    << QString() << QByteArray();
}

void tst_chatview::userMenu()
{
    QFETCH(int, ownLevel);
    QFETCH(int, level);
    QFETCH(int, inClan);
    QFETCH(QString, clicked);
    QFETCH(QStringList, entries);
    QFETCH(QString, choice);
    QFETCH(QByteArray, frame);

    chat->addUser(1, "me", "", ownLevel, "%0", 0, "", "", "", "");
    chat->addUser(1, "pal", "", level, "%0", inClan, "", "", "", "");
    // The clicked row is found by its text because its index depends on how the two levels sort.
    const int row = rows().indexOf(clicked);
    // Both answers are queued before the click. The text answer is used only when the kick entry
    // asks for a reason.
    f->prompts.queueMenuChoice(choice);
    f->prompts.queueText(QStringLiteral("too loud"));
    chat->lstUsers->setCurrentRow(row);
    chat->lstUsers->release(Qt::RightButton, QPoint(5, 5));
    // Each right-click brings up exactly one menu, and its entries are recorded in the order
    // shown.
    QCOMPARE(f->prompts.count(testenv::PromptRecord::Menu), 1);
    QCOMPARE(f->prompts.records().at(0).actions, entries);
    const QList<QByteArray> ids = f->sentIds();
    // A null frame column means the row expects no frame at all.
    if (frame.isNull()) {
        QVERIFY(ids.isEmpty());
        return;
    }
    QCOMPARE(ids.size(), 1);
    // The expected frame is the id, one space, then the payload recorded under that id.
    QCOMPARE(ids.at(0) + ' ' + f->sent(ids.at(0)), frame);
}

void tst_chatview::input()
{
    // The bare word stays in the box and no frame goes out: the only frame in sentIds later is the
    // one from the second Enter. The view shows a local line instead.
    chat->txtChatInput->setText(QStringLiteral("smiley"));
    QTest::keyClick(chat->txtChatInput, Qt::Key_Return);
    QCOMPARE(chat->txtChatInput->text(), QStringLiteral("smiley"));
    QVERIFY(chat->txtChat->toPlainText().startsWith(QStringLiteral("Hollis: ")));

    // With a leading space the same word is sent as typed, space included, and the box is cleared.
    chat->txtChatInput->setText(QStringLiteral(" smiley"));
    QTest::keyClick(chat->txtChatInput, Qt::Key_Return);
    QCOMPARE(chat->txtChatInput->text(), QString());
    QCOMPARE(f->sent("1101"), "7 " + encodeField(" smiley"));
    QCOMPARE(f->sentIds(), QList<QByteArray>{"1101"});
}

void tst_chatview::rights()
{
    QCOMPARE(chat->txtChat->contextMenuPolicy(), Qt::DefaultContextMenu);
    // The rights string "1*2" turns on the custom context menu on the chat text, and an empty
    // string turns it back to the default.
    chat->setRights("1*2");
    QCOMPARE(chat->txtChat->contextMenuPolicy(), Qt::CustomContextMenu);
    chat->setRights("");
    QCOMPARE(chat->txtChat->contextMenuPolicy(), Qt::DefaultContextMenu);
}

void tst_chatview::boundedHistory()
{
    for (int i = 0; i < chatbase::maxLines + 100; ++i)
        chat->appendLine("line " + QByteArray::number(i), "black", false);
    QTextDocument *doc = chat->txtChat->document();
    QCOMPARE(doc->blockCount(), chatbase::maxLines);
    QCOMPARE(doc->firstBlock().text(), QStringLiteral("line 100"));
    QCOMPARE(doc->lastBlock().text(), QStringLiteral("line %1").arg(chatbase::maxLines + 99));
}

QTEST_MAIN(tst_chatview)
#include "tst_chatview.moc"
