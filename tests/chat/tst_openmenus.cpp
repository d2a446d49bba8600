// The whole client signed in to the dev server, with menus and boxes that
// stay open in a nested event loop: the chat frames that arrive meanwhile
// may take the chat view away, and what the menu returns then acts on
// nothing that is gone.
#include "appcore.h"
#include "channel.h"
#include "channeledit.h"
#include "chatbase.h"
#include "chatserver.h"
#include "devsession.h"
#include "mainwindow.h"
#include "prompts.h"

#include <QPointer>
#include <QTextEdit>
#include <QtTest>

namespace {
QByteArray hex(const QByteArray &s)
{
    return ChatServerStandIn::textField(s);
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
    enum Event { Kick, Reset, LinkLost };
    Q_ENUM(Event)

private slots:
    void initTestCase()
    {
        session = new testenv::DevSession;
        QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
        QVERIFY(session->signIn(QStringLiteral("Newcomer"), QStringLiteral("pw")));
        main = session->core->mainWindow;
        QTRY_VERIFY(!main->channelPages.isEmpty());
    }
    void cleanupTestCase() { delete session; }

    void frameUnderMenu_data();
    void frameUnderMenu();
};

void tst_openmenus::frameUnderMenu_data()
{
    QTest::addColumn<bool>("adminMenu"); // the chat text's menu, else the user list's
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("atReasonBox"); // the frame comes while the kick reason is asked
    QTest::addColumn<Event>("event");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QByteArray>("line"); // the chat line sent afterwards, null for none

    const QString mention = QStringLiteral("Mention in chat");
    const QString kick = QStringLiteral("Channel administration/Kick from channel");
    const QString admin = QStringLiteral("Channel administration");
    QTest::newRow("kick under the user menu") << false << mention << false << Kick << true << QByteArray();
    QTest::newRow("kick under the kick reason") << false << kick << true << Kick << true << QByteArray();
    QTest::newRow("kick under the admin menu") << true << admin << false << Kick << true << QByteArray();
    QTest::newRow("reset under the user menu") << false << mention << false << Reset << false << QByteArray("pal");
    QTest::newRow("reset under the kick reason")
        << false << kick << true << Reset << false << QByteArray("!kick pal out");
    QTest::newRow("reset under the admin menu") << true << admin << false << Reset << false << QByteArray();
    // Last: the link stays down.
    QTest::newRow("link lost under the user menu") << false << mention << false << LinkLost << false << QByteArray();
}

void tst_openmenus::frameUnderMenu()
{
    QFETCH(bool, adminMenu);
    QFETCH(QString, choice);
    QFETCH(bool, atReasonBox);
    QFETCH(Event, event);
    QFETCH(bool, gone);
    QFETCH(QByteArray, line);

    const int pages = main->channelPages.size();
    main->channelmessageEntered(main->chatAt(0), "/join Room" + QByteArray::number(++rooms));
    QTRY_COMPARE(main->channelPages.size(), pages + 1);
    channel *page = main->channelPages.last();
    QPointer<chatbase> view = page->chat;
    const QByteArray id = page->channelId();
    QTRY_VERIFY(view->txtChat->toPlainText().contains(QStringLiteral("Welcome to")));
    view->addUser(1, "pal", "", 0, "%0", 0, "", "", "", "");
    QPointer<channeledit> admin = view->adminPage;
    QVERIFY(admin);
    admin->window->hide();
    const int mark = chat()->receivedFrames().size();

    auto arrive = [&]() {
        switch (event) {
        case Kick:
            fromServer("1121", id + ' ' + hex("Op") + ' ' + hex("out"));
            return QTest::qWaitFor([&] { return view.isNull(); }, 5000);
        case Reset:
            fromServer("1123", id);
            break;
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
        if (adminMenu) {
            view->setRights("1*2");
            emit view->txtChat->customContextMenuRequested(QPoint(2, 2));
        } else {
            for (int row = 0; row < view->users.size(); ++row)
                if (view->users.at(row).name == "pal")
                    view->lstUsers->setCurrentRow(row);
            view->lstUsers->release(Qt::RightButton, QPoint(3, 3));
        }
        QCOMPARE(modal.count(testenv::PromptRecord::Menu), 1);
        QCOMPARE(modal.count(testenv::PromptRecord::Text), atReasonBox ? 1 : 0);
    }
    platform::setPrompts(&session->prompts);
    QVERIFY(arrived);
    QCOMPARE(view.isNull(), gone);
    // The administration window opens only for a view that is still there.
    QCOMPARE(admin->window->isVisible(), adminMenu && !gone);
    admin->window->hide();
    if (event == LinkLost)
        return;

    // The frames sent from the menu's choice on; "/users" marks the end.
    main->channelmessageEntered(main->chatAt(0), "/users");
    QVERIFY(chat()->waitForFrame("1548"));
    QList<QByteArray> lines;
    const QList<ChatServerStandIn::Frame> &all = chat()->receivedFrames();
    for (int i = mark; i < all.size(); ++i)
        if (all.at(i).id == "1101")
            lines << all.at(i).payload;
    QCOMPARE(lines, line.isNull() ? QList<QByteArray>() : QList<QByteArray>{id + ' ' + hex(line)});
}

QTEST_MAIN(tst_openmenus)
#include "tst_openmenus.moc"
