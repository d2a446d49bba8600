// The main window: its toolbar and tray menu, the tab bookkeeping, the
// inactive-user sweep, the channel page and printing without a tab.
#include "channel.h"
#include "channelview.h"
#include "chatbase.h"
#include "chatfixture.h"
#include "imgbutton.h"
#include "login.h"
#include "mainwindow.h"
#include "packet.h"
#include "skinfiles.h"
#include "wirenames.h"

#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QUdpSocket>

// One ChatFixture, MainWindow and login page serve every test function: initTestCase builds them
// once, and cleanup returns them to no tabs, real time, no prompts and no recorded packets, so
// each function sees only what it causes.
class tst_mainwindow : public QObject {
    Q_OBJECT
    ChatFixture *f = nullptr;
    MainWindow *main = nullptr;
    login *loginPage = nullptr;
    // Receives what the main window sends to the local game: it is bound to a free loopback port,
    // and that port is registered as the LAN port.
    QUdpSocket game;

    // Kind and chat id of every tab, in tab order, checked against the tabs.
    QStringList tabs()
    {
        QStringList out;
        // On any mismatch between tabKinds, the tab count and each tab's chat kind, the list is
        // replaced by one message, so a QCOMPARE against the expected kind:id list fails and
        // prints the reason.
        if (main->tabKinds.size() != main->tabChannels->count())
            return {QStringLiteral("tabKinds out of step")};
        for (int i = 0; i < main->tabKinds.size(); ++i) {
            chatbase *chat = main->chatAt(i);
            if (!chat || chat->kind != main->tabKinds.at(i))
                return {QStringLiteral("chat of tab %1 wrong").arg(i)};
            out << QString::number(main->tabKinds.at(i)) + QLatin1Char(':') + QString::fromUtf8(chat->id);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        f = new ChatFixture;
        QVERIFY(f->start());
        loginPage = new login;
        loginPage->accountName = "me";
        // The local game's port is the platform's; here a socket of the test.
        QVERIFY(game.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // Set before the MainWindow is created and built; datagrams expects main->gamePort to
        // equal this port.
        platform::setLanPort(game.localPort());
        main = new MainWindow;
        f->build(main);
        main->loginPage = loginPage;
    }
    void cleanupTestCase()
    {
        // Undoes the LAN port; the main window is deleted before the login page it points to.
        platform::setLanPort(0);
        delete main;
        delete loginPage;
        delete f;
    }
    void cleanup()
    {
        // Always index 0, since each close shifts the later tabs down.
        while (main->tabChannels->count())
            main->closeChannel(0);
        // sweep turns the test clock on; left on, it would hold time still for the functions after
        // it.
        platform::setTestClock(false);
        f->prompts.clear();
        // The result is thrown away: together with clearReceived, this leaves the next function's
        // sentIds holding only that function's packets.
        f->sentIds();
        f->server.clearReceived();
    }

    void toolbar();
    void tabBookkeeping();
    void sweep();
    void channelPage();
    void noTabBoxes();
    void noTabBoxesShowNoMarkup_data();
    void noTabBoxesShowNoMarkup();
    void datagrams();
};

void tst_mainwindow::toolbar()
{
    for (imgbutton *b : {main->buttonServers, main->buttonFriends, main->buttonChannels, main->buttonLibrary,
                         main->buttonClans, main->buttonHelp, main->buttonEditAccount, main->buttonEditProfile,
                         main->buttonSettings, main->buttonLaunchWC3}) {
        QVERIFY(b);
        // Each of the ten buttons must resolve its inactive picture through its skin to a file
        // under the program folder.
        const QString picture = findSkinFile(b->skin, b->stateImages.value(QStringLiteral("inactive")));
        QVERIFY2(QFile::exists(platform::programFolder() + QLatin1Char('/') + picture), b->name);
    }
    QVERIFY(main->buttonHelp->plain && !main->buttonServers->plain);
    QStringList entries;
    for (QAction *a : main->trayMenu->actions())
        entries << a->text();
    // Eleven tray entries from Servers to Exit OVX; retranslate must relabel them without adding
    // any.
    QCOMPARE(entries.size(), 11);
    QCOMPARE(entries.first(), QStringLiteral("Servers"));
    QCOMPARE(entries.last(), QStringLiteral("Exit OVX"));
    main->retranslate();
    QCOMPARE(main->trayMenu->actions().size(), 11);
    QCOMPARE(main->personalTree->model->rowCount(), 3);
}

void tst_mainwindow::tabBookkeeping()
{
    // Three tabs in call order: channel abc, the private chat with Bob, then channel 12. The
    // fourth call names the same user in another case and only selects his tab.
    main->joinedChannel("Lobby", "abc", 0, 0);
    main->openPrivateChat("Bob", false);
    main->joinedChannel("DotA", "12", 1, 1);
    main->openPrivateChat("bob", true); // already open: only selected
    QCOMPARE(tabs(), (QStringList{"0:abc", "1:" + toWireName("bob"), "0:12"}));
    QCOMPARE(main->tabChannels->currentIndex(), 1);
    QCOMPARE(main->privateChats.at(0)->userCount(), 2);
    QVERIFY(main->channelPages.at(1)->chat->serverCount);
    int index = -1;
    // findChatIndex finds "ABC" whatever its case and reports tab 0, while findChannel matches the
    // id only in the same case.
    QCOMPARE(main->findChatIndex("ABC", &index), main->channelPages.at(0)->chat);
    QCOMPARE(index, 0);
    QVERIFY(!main->findChannel("ABC"));
    QCOMPARE(main->findChannel("abc"), main->channelPages.at(0));
    QCOMPARE(main->personalTree->privateIds, QList<QByteArray>{toWireName("bob")});

    // The tree's selection: an open tab, else a join request.
    main->ChannelViewSelection("abc", "Lobby [3]");
    QCOMPARE(main->tabChannels->currentIndex(), 0);
    main->ChannelViewSelection("whisper", "BOB");
    QCOMPARE(main->tabChannels->currentIndex(), 1);
    // An id that no tab holds sends a 1119 join request carrying that id.
    main->ChannelViewSelection("77", "Elsewhere");
    QCOMPARE(f->sent("1119"), QByteArray("77"));

    // Activity marks only for tabs that are not current.
    main->markTabActive(1);
    // Marking the current tab leaves it plain. A line printed to channel 12 while tab 1 is current
    // makes 12 bold until its tab is selected.
    QVERIFY(!main->personalTree->privateCategory->child(0)->font().bold());
    main->printToChat("12", "news", "red");
    QVERIFY(main->personalTree->officialCategory->rowCount() + main->personalTree->customIds.size() == 2);
    QVERIFY(main->personalTree->itemOf("12")->font().bold());
    main->tabChannels->setCurrentIndex(2);
    QVERIFY(!main->personalTree->itemOf("12")->font().bold());

    // Index 7 lies past the three tabs and changes nothing.
    main->closeChannel(7);
    QCOMPARE(tabs().size(), 3);
    // Closing the private chat sends nothing. Closing channel abc sends 1107, so the packets end
    // as the 1119 request and that 1107.
    main->closeChannel(1);
    QCOMPARE(tabs(), (QStringList{"0:abc", "0:12"}));
    QVERIFY(main->personalTree->privateIds.isEmpty());
    main->closeChannel(0);
    QCOMPARE(f->sent("1107"), QByteArray("abc"));
    QCOMPARE(tabs(), QStringList{"0:12"});
    QVERIFY(!main->personalTree->itemOf("abc"));
    QCOMPARE(f->sentIds(), (QList<QByteArray>{"1119", "1107"}));
}

void tst_mainwindow::sweep()
{
    // Quiet and chatty speak at 0 s, and chatty again at 300 s. At 600 s quiet stays. At 601 s
    // quiet goes, along with his activity entry. At 901 s chatty is 601 s past his last line and
    // goes too. Listed, who has no line, and stranger in the private chat both remain.
    platform::setTestClock(true);
    main->joinedChannel("Lobby", "1", 0, 0);
    main->openPrivateChat("pal", false);
    chatbase *lobby = main->channelPages.at(0)->chat;
    chatbase *whisper = main->privateChats.at(0);
    lobby->addName("listed", 1);
    lobby->appendChatLine("quiet", "hi", "%0", false);
    lobby->appendChatLine("chatty", "hi", "%0", false);
    whisper->appendChatLine("stranger", "hi", "%0", false);
    platform::advanceTestClock(300 * 1000);
    lobby->appendChatLine("chatty", "still here", "%0", false);
    platform::advanceTestClock(300 * 1000);
    main->timeoutInactiveChatUsers();
    QCOMPARE(lobby->userCount(), 3); // exactly 600 s stays
    platform::advanceTestClock(1000);
    main->timeoutInactiveChatUsers();
    QVERIFY(!lobby->findUser("quiet"));
    QVERIFY(lobby->findUser("chatty") && lobby->findUser("listed"));
    QVERIFY(!lobby->activity.contains("quiet"));
    platform::advanceTestClock(300 * 1000);
    main->timeoutInactiveChatUsers();
    QCOMPARE(lobby->userCount(), 1);
    QVERIFY(whisper->findUser("stranger"));
}

void tst_mainwindow::channelPage()
{
    // A reset keeps the page and its text, but marks it not joined and empties its users.
    // rejoinChannels then asks only for the pages not joined, so DotA sends nothing.
    main->joinedChannel("Lobby", "42", 0, 0);
    channel *page = main->channelPages.at(0);
    QCOMPARE(page->channelName(), QByteArray("Lobby"));
    QCOMPARE(page->channelId(), QByteArray("42"));
    QCOMPARE(page->chat->kind, 0);
    QVERIFY(page->joined && !page->historyShown);
    page->chat->addName("ann", 1);
    page->appendLine("kept", "red");
    main->resetChannel("42");
    QVERIFY(!page->joined);
    QCOMPARE(page->userCount(), 0);
    QVERIFY(page->chat->txtChat->toPlainText().contains(QStringLiteral("kept")));
    // After a reconnection channels not joined are asked for by wire name.
    main->joinedChannel("DotA", "50", 0, 0);
    main->rejoinChannels();
    QCOMPARE(f->sent("1106"), toWireName("Lobby"));
    QCOMPARE(f->sentIds(), QList<QByteArray>{"1106"});
    main->closeChannel(1);
    QCOMPARE(f->sent("1107"), QByteArray("50"));
    f->server.clearReceived();
    // A join of the same name re-uses the tab with the new id.
    main->joinedChannel("Lobby", "43", 0, 1);
    // The same name with a new id reuses the one page.
    QCOMPARE(main->channelPages.size(), 1);
    QVERIFY(page->joined && page->chat->serverCount);
    QCOMPARE(page->channelId(), QByteArray("43"));
    // A typed line reaches the main window once, as a line of the channel.
    page->chat->txtChatInput->setText(QStringLiteral("hello"));
    QTest::keyClick(page->chat->txtChatInput, Qt::Key_Return);
    // One packet: the channel id, a space and the encoded text.
    QCOMPARE(f->sent("1101"), "43 " + encodeField("hello"));
    QCOMPARE(f->sentIds(), QList<QByteArray>{"1101"});
    QPointer<QWidget> chatWindow = page->chat->window;
    main->closeChannel(0);
    // Polled, since the chat window may go away only once events run after closeChannel.
    QTRY_VERIFY(chatWindow.isNull());
}

void tst_mainwindow::noTabBoxes()
{
    // With no tab open, printLine shows a modal box titled OVX. Lines printed while that box is
    // open get no box of their own; they follow in one box, joined by a newline.
    testenv::ModalPrompts modal;
    int opened = 0;
    modal.setHandler([&](testenv::ModalPrompts &p, const testenv::PromptRecord &) {
        // While the first box is open, more lines arrive.
        if (++opened == 1) {
            main->printLine("second", "red", true);
            main->printHtml("third");
            QCOMPARE(p.openCount(), 1);
        }
        p.accept();
    });
    main->printLine("first", "red", true);
    QCOMPARE(modal.count(), 2);
    QCOMPARE(modal.boxes().at(0), qMakePair(QStringLiteral("OVX"), QStringLiteral("first")));
    QCOMPARE(modal.boxes().at(1).second, QStringLiteral("second\nthird"));
    main->printToAll("nowhere", "red");
    QCOMPARE(modal.count(), 2);
}

// A plain line keeps its tags and entities as typed, while a line given as HTML loses its tags and
// has its entities decoded.
void tst_mainwindow::noTabBoxesShowNoMarkup_data()
{
    QTest::addColumn<bool>("html");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("codes") << false << QByteArray("Your friend %BTamwick%/B joined a private game.")
                           << QStringLiteral("Your friend Tamwick joined a private game.");
    QTest::newRow("colour, italics, lower case") << false << QByteArray("%Cred%Tx%/C %iy%/i") << QStringLiteral("x y");
    QTest::newRow("tags and entities stay text")
        << false << QByteArray("a <b>&amp;</b>  %Bz%/B") << QStringLiteral("a <b>&amp;</b>  z");
    QTest::newRow("UTF-8") << false << QByteArray("%B\xC3\x84sa%/B") << QStringLiteral("\u00C4sa");
    QTest::newRow("html") << true << QByteArray("%Cgreen%T4%/C players in &lt;Ladder&gt; <b>now</b>")
                          << QStringLiteral("4 players in <Ladder> now");
}

void tst_mainwindow::noTabBoxesShowNoMarkup()
{
    QFETCH(bool, html);
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    testenv::ScriptedPrompts boxes;
    if (html)
        main->printHtml(line);
    else
        main->printLine(line, "red", true);
    QCOMPARE(boxes.boxes(), (QList<QPair<QString, QString>>{{QStringLiteral("OVX"), shown}}));
}

void tst_mainwindow::datagrams()
{
    QCOMPARE(main->gamePort, game.localPort());
    // Goes over loopback to gamePort, the port registered in initTestCase.
    main->sendLocalDatagram("announce");
    QTRY_VERIFY(game.hasPendingDatagrams());
    QByteArray datagram(int(game.pendingDatagramSize()), '\0');
    QHostAddress from;
    game.readDatagram(datagram.data(), datagram.size(), &from);
    QCOMPARE(datagram, QByteArray("announce"));
    QVERIFY(from.isLoopback());
    // Nothing creates the LAN socket; reading it does nothing.
    QVERIFY(!main->lanSocket);
    // Must return quietly while lanSocket is null.
    main->ghostRead();
}

QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
