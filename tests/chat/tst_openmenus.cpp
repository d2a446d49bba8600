// The whole client signed in to the dev server, menus opened by real mouse
// clicks, and menus and boxes that stay open in a nested event loop: the
// chat frames that arrive meanwhile may close the chat view whose event
// opened the menu. Nothing is freed under that event, and what the menu
// returns then acts on nothing that is gone.
#include "appcore.h"
#include "channel.h"
#include "channeledit.h"
#include "channelview.h"
#include "channelviewfriends.h"
#include "chatbase.h"
#include "chatserver.h"
#include "devsession.h"
#include "gamestandins.h"
#include "mainwindow.h"
#include "prompts.h"
#include "servers.h"

#include <QListWidget>
#include <QPointer>
#include <QStandardItem>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

namespace {
QByteArray hex(const QByteArray &s)
{
    return ChatServerStandIn::textField(s);
}

// A click as the window system delivers it: from a right button press Qt
// makes the context menu event, as it does for the user.
void clickThroughWindow(QWidget *widget, Qt::MouseButton button, const QPoint &at)
{
    QWidget *top = widget->window();
    QTest::mouseClick(top->windowHandle(), button, Qt::NoModifier, widget->mapTo(top, at));
}
} // namespace

class tst_openmenus : public QObject {
    Q_OBJECT
    testenv::DevSession *session = nullptr;
    MainWindow *main = nullptr;
    int rooms = 0;

    ChatServerStandIn *chat() { return session->server.chat(); }
    void fromServer(const QByteArray &id, const QByteArray &payload)
    {
        chat()->sendFrame(id, payload, chat()->lastClient());
    }

public:
    enum Menu { UserList, ChatText, ChannelTree, FriendsTree };
    Q_ENUM(Menu)
    enum Event { Kick, Reset, FriendRemoved, LinkLost };
    Q_ENUM(Event)

private slots:
    void initTestCase()
    {
        session = new testenv::DevSession;
        QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
        QVERIFY(session->signInToChannels());
        main = session->core->mainWindow;
        QVERIFY(QTest::qWaitForWindowExposed(main->window));
        QTRY_VERIFY(session->core->friendsView->itemOf("Kael"));
    }
    void cleanupTestCase() { delete session; }

    void frameUnderMenu_data();
    void frameUnderMenu();
};

void tst_openmenus::frameUnderMenu_data()
{
    QTest::addColumn<Menu>("menu");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("atReasonBox"); // the frame comes while the kick reason is asked
    QTest::addColumn<Event>("event");
    QTest::addColumn<bool>("gone"); // the channel's page is deleted in the end
    // The frames sent from the menu on: "1107" the leave of the channel,
    // "1101 <line>" a chat line in it, "1602 <name>" a friend's removal.
    QTest::addColumn<QStringList>("sent");

    const QString mention = QStringLiteral("Mention in chat");
    const QString kick = QStringLiteral("Channel administration/Kick from channel");
    const QString admin = QStringLiteral("Channel administration");
    const QString leave = QStringLiteral("Leave channel");
    const QStringList left{QStringLiteral("1107")};
    QTest::newRow("kick under the user menu") << UserList << mention << false << Kick << true << left;
    QTest::newRow("kick under the kick reason") << UserList << kick << true << Kick << true << left;
    QTest::newRow("kick under the admin menu") << ChatText << admin << false << Kick << true << left;
    // The leave chosen afterwards finds nothing left to leave.
    QTest::newRow("kick under the channel tree's menu") << ChannelTree << leave << false << Kick << true << left;
    QTest::newRow("reset under the user menu")
        << UserList << mention << false << Reset << false << QStringList{QStringLiteral("1101 pal")};
    QTest::newRow("reset under the kick reason")
        << UserList << kick << true << Reset << false << QStringList{QStringLiteral("1101 !kick pal out")};
    QTest::newRow("reset under the admin menu") << ChatText << admin << false << Reset << false << QStringList();
    QTest::newRow("reset under the channel tree's menu") << ChannelTree << leave << false << Reset << true << left;
    QTest::newRow("friend removed under the friends menu")
        << FriendsTree << QStringLiteral("Remove Friend") << false << FriendRemoved << false
        << QStringList{QStringLiteral("1602 6b61656c")};
    // Last: the link stays down.
    QTest::newRow("link lost under the user menu")
        << UserList << mention << false << LinkLost << false << QStringList();
}

void tst_openmenus::frameUnderMenu()
{
    QFETCH(Menu, menu);
    QFETCH(QString, choice);
    QFETCH(bool, atReasonBox);
    QFETCH(Event, event);
    QFETCH(bool, gone);
    QFETCH(QStringList, sent);

    const int pages = main->channelPages.size();
    main->channelmessageEntered(main->chatAt(0), "/join Room" + QByteArray::number(++rooms));
    QTRY_COMPARE(main->channelPages.size(), pages + 1);
    QPointer<channel> page = main->channelPages.last();
    QPointer<chatbase> view = page->chat;
    const QByteArray id = page->channelId();
    QTRY_VERIFY(view->txtChat->toPlainText().contains(QStringLiteral("Welcome to")));
    view->addUser(1, "pal", "", 0, "%0", 0, "", "", "", "");
    // A game of the channel in the LAN table.
    servers *lan = session->core->lanGames;
    fromServer("1304", id + ' ' + QByteArray::number(4000 + rooms) + ' ' + hex("Room game") + " 127.0.0.1 " +
                           QByteArray::number(7000 + rooms) + ' ' + lanframes::statField());
    QTRY_VERIFY(lan->rowChannels.contains(QString::fromLatin1(id)));
    QPointer<channeledit> admin = view->adminPage;
    QVERIFY(admin);
    admin->window->hide();
    channelviewFriends *friendsTree = session->core->friendsView;
    const int mark = chat()->receivedFrames().size();

    // While the menu is open: the tab, its tree entry and its games go at
    // once, and the widget whose event opened the menu stays until the
    // menu has returned.
    bool closedAtOnce = true;
    auto arrive = [&]() {
        switch (event) {
        case Kick:
            fromServer("1121", id + ' ' + hex("Op") + ' ' + hex("out"));
            if (!QTest::qWaitFor([&] { return !main->findChannel(id); }, 5000))
                return false;
            closedAtOnce = !page.isNull() && !view.isNull() && main->tabChannels->indexOf(page->window) < 0 &&
                           !main->findChatIndex(id, nullptr) && !main->personalTree->itemOf(id) &&
                           !lan->rowChannels.contains(QString::fromLatin1(id));
            return true;
        case Reset:
            fromServer("1123", id);
            break;
        case FriendRemoved:
            fromServer("1602", hex("Kael"));
            return QTest::qWaitFor([&] { return !friendsTree->itemOf("Kael"); }, 5000);
        case LinkLost:
            chat()->disconnectClients(true);
            break;
        }
        return QTest::qWaitFor([&] { return !page->joined; }, 5000);
    };
    bool arrived = false;
    {
        testenv::ModalPrompts modal;
        modal.setHandler([&](testenv::ModalPrompts &p, const testenv::PromptRecord &box) {
            if (box.kind == testenv::PromptRecord::Menu) {
                // Chosen first: the frame then arrives before the menu returns.
                if (p.choose(choice) && !atReasonBox)
                    arrived = arrive();
            } else if (box.kind == testenv::PromptRecord::Text) {
                arrived = arrive();
                p.enterText(QStringLiteral("out"));
            }
        });
        switch (menu) {
        case UserList: {
            QListWidgetItem *pal = view->lstUsers->findItems(QStringLiteral("pal"), Qt::MatchExactly).value(0);
            QVERIFY(pal);
            QTest::mouseClick(view->lstUsers->viewport(), Qt::RightButton, Qt::NoModifier,
                              view->lstUsers->visualItemRect(pal).center());
            // Delivered to its end, and no event handled since: the list
            // lived through its own release.
            QVERIFY(!view.isNull());
            break;
        }
        case ChatText:
            view->setRights("1*2");
            clickThroughWindow(view->txtChat->viewport(), Qt::RightButton, QPoint(5, 5));
            break;
        case ChannelTree:
        case FriendsTree: {
            channelview *tree = menu == ChannelTree ? static_cast<channelview *>(main->personalTree) : friendsTree;
            tree->window()->show();
            QVERIFY(QTest::qWaitForWindowExposed(tree->window()));
            const QModelIndex entry = tree->itemOf(menu == ChannelTree ? id : QByteArray("Kael"))->index();
            tree->lstChannels->scrollTo(entry);
            clickThroughWindow(tree->lstChannels->viewport(), Qt::RightButton,
                               tree->lstChannels->visualRect(entry).center());
            break;
        }
        }
        QCOMPARE(modal.count(testenv::PromptRecord::Menu), 1);
        QCOMPARE(modal.count(testenv::PromptRecord::Text), atReasonBox ? 1 : 0);
    }
    platform::setPrompts(&session->prompts);
    QVERIFY(arrived);
    QVERIFY(closedAtOnce);
    if (gone)
        QTRY_VERIFY(page.isNull() && view.isNull());
    else
        QVERIFY(!view.isNull() && main->channelPages.contains(page));
    // The administration window opens only for a view that is still open.
    QCOMPARE(admin->window->isVisible(), menu == ChatText && !gone);
    admin->window->hide();
    if (event == LinkLost)
        return;

    // "/users" marks the end.
    main->channelmessageEntered(main->chatAt(0), "/users");
    QVERIFY(chat()->waitForFrame("1548"));
    QStringList frames;
    const QList<ChatServerStandIn::Frame> &all = chat()->receivedFrames();
    for (int i = mark; i < all.size(); ++i) {
        const ChatServerStandIn::Frame &f = all.at(i);
        if (f.id == "1107") {
            QCOMPARE(f.payload, id);
            frames << QStringLiteral("1107");
        } else if (f.id == "1101") {
            QVERIFY(f.payload.startsWith(id + ' '));
            frames << QStringLiteral("1101 ") + QString::fromUtf8(QByteArray::fromHex(f.payload.mid(id.size() + 1)));
        } else if (f.id == "1602") {
            frames << QStringLiteral("1602 ") + QString::fromLatin1(f.payload);
        }
    }
    QCOMPARE(frames, sent);
}

QTEST_MAIN(tst_openmenus)
#include "tst_openmenus.moc"
