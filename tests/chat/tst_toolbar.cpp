// The main window's toolbar and tray: the windows the buttons open, the
// editor and clan requests, closing and minimising to the tray with the
// away state, and the exit. Also the channel list page, which hands a
// clicked channel to the main window.
#include "appcore.h"
#include "channels.h"
#include "channelview.h"
#include "chatfixture.h"
#include "clanedit.h"
#include "clans.h"
#include "clanview.h"
#include "edit_account.h"
#include "editprofile.h"
#include "friends.h"
#include "imgbutton.h"
#include "keys.h"
#include "library.h"
#include "login.h"
#include "mainwindow.h"
#include "widget_base.h"

#include <QAction>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Hex-encodes the bytes of a C string, as the channel list text carries its names; hex("Cat")
// gives "436174".
QByteArray hex(const char *text)
{
    return QByteArray(text).toHex();
}

// A main window whose local game proxy reports a live game connection.
class ingameWindow : public MainWindow {
public:
    // Off by default; exit() sets it so that gameConnectionLive reports a game, and closing the
    // window or the tray's exit is then refused.
    bool ingame = false;
    bool gameConnectionLive() const override { return ingame; }
};

// One tray message as the handler from initTestCase records it; icon holds the QSystemTrayIcon
// icon as an int and ms the time it is shown.
struct Balloon {
    QString title, text;
    int icon, ms;
};

} // namespace

// One fixture, one main window and one set of pages serve every test; init resets what the tests
// record, and cleanupTestCase deletes everything.
class tst_toolbar : public QObject {
    Q_OBJECT
    ChatFixture *f = nullptr;
    ingameWindow *main = nullptr;
    login *loginPage = nullptr;
    // Every page made by page(); cleanupTestCase deletes them all with qDeleteAll.
    QList<widget_class *> pages;
    QList<Balloon> balloons;
    QStringList urls;
    // Answered by the tray-availability handler, so a data row can act as if the system had no
    // tray; init sets it back to true.
    bool trayAvailable = true;

    // Builds a page through the fixture and keeps it in pages, so that it is deleted at the end of
    // the run.
    template <typename Page> Page *page()
    {
        auto *p = new Page;
        f->build(p);
        pages << p;
        return p;
    }
    // Runs every zero-delay call queued so far.
    void drain()
    {
        // A zero-delay timer runs after the calls queued before it, so once its flag is set those
        // calls have run; QTRY_VERIFY processes events until then.
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        QTRY_VERIFY(ran);
    }
    // The 1603 payloads sent since the last call.
    QList<QByteArray> awayFrames()
    {
        // The list that sentIds returns is dropped here; only the 1603 frames are kept.
        QList<QByteArray> out;
        f->sentIds();
        // The tests expect "1653" when the window goes away and "1651" when it comes back.
        for (const ChatServerStandIn::Frame &frame : f->server.receivedFrames())
            if (frame.id == "1603")
                out << frame.payload;
        f->server.clearReceived();
        return out;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void buttonsToggleTheirWindows_data();
    void buttonsToggleTheirWindows();
    void editorButtons_data();
    void editorButtons();
    void clansFollowTheClanState_data();
    void clansFollowTheClanState();
    void helpOpensTheHelpPage();
    void closingAndMinimisingGoToTheTray();
    void withoutATrayTheWindowGoesToTheTaskBar_data();
    void withoutATrayTheWindowGoesToTheTaskBar();
    void exit();
    void channelListOpensTheClickedChannel();
};

void tst_toolbar::initTestCase()
{
    f = new ChatFixture;
    QVERIFY(f->start());
    // Tray balloons are recorded in balloons instead of being shown.
    platform::setTrayMessageHandler([this](const QString &title, const QString &text, int icon, int ms) {
        balloons << Balloon{title, text, icon, ms};
    });
    // URLs are recorded, and true is returned as if the URL had been opened; helpOpensTheHelpPage
    // reads them.
    platform::setUrlHandler([this](const QString &url) {
        urls << url;
        return true;
    });
    // Reads the member each time it is called, so a test can change it between steps.
    platform::setTrayAvailableHandler([this] { return trayAvailable; });
    appcore *app = appcore::instance();
    loginPage = new login;
    loginPage->accountName = "me";
    // The window must be an ingameWindow so that exit() can switch the game connection on and off.
    main = new ingameWindow;
    f->build(main);
    main->window->setCustomHideEvent(true);
    main->loginPage = loginPage;
    // The pages built below are reached through appcore, so the main window and the settings are
    // set there before those pages are built.
    app->mainWindow = main;

    f->build(f->settings.get());
    app->settings = f->settings.get();
    app->friendsWindow = page<friends>();
    app->channelList = page<channels>();
    // The channel list hands a double-clicked channel to this window;
    // channelListOpensTheClickedChannel depends on the link.
    app->channelList->mainWindow = main;
    app->libraryPage = page<library>();
    app->profileEditor = page<editprofile>();
    app->accountWindow = page<edit_account>();
    app->clansWindow = page<clans>();
    app->clanView = page<clanview>();
    app->clanLeader = page<clanedit>();
    // Building the window and the pages must not have asked for an exit.
    QVERIFY(f->exitCodes.isEmpty());
    // As start-up links them.
    app->settings->window->setButton(main->buttonSettings);
    app->friendsWindow->window->setButton(main->buttonFriends);
    app->channelList->window->setButton(main->buttonChannels);
    app->libraryPage->window->setButton(main->buttonLibrary);
    app->profileEditor->window->setButton(main->buttonEditProfile);
    app->accountWindow->window->setButton(main->buttonEditAccount);
    app->clansWindow->window->setButton(main->buttonClans);
    // The clan view shares the Clans button with the clan list, so the button stands for either
    // window.
    app->clanView->window->setButton(main->buttonClans);
}

void tst_toolbar::cleanupTestCase()
{
    // The appcore pointers are cleared before the objects are deleted, so the instance holds no
    // pointer to a deleted object.
    appcore *app = appcore::instance();
    app->mainWindow = nullptr;
    app->settings = nullptr;
    app->friendsWindow = nullptr;
    app->channelList = nullptr;
    app->libraryPage = nullptr;
    app->profileEditor = nullptr;
    app->accountWindow = nullptr;
    app->clansWindow = nullptr;
    app->clanView = nullptr;
    app->clanLeader = nullptr;
    qDeleteAll(pages);
    delete main;
    delete loginPage;
    // The handlers go back to nullptr while f still exists; f is deleted last.
    platform::setTrayMessageHandler(nullptr);
    platform::setUrlHandler(nullptr);
    platform::setTrayAvailableHandler(nullptr);
    delete f;
}

void tst_toolbar::init()
{
    // Queued calls left by the earlier test run first, and awayFrames then drops the frames they
    // sent, so each test starts with nothing recorded.
    drain();
    awayFrames();
    balloons.clear();
    f->prompts.clear();
    f->exitCodes.clear();
    trayAvailable = true;
}

void tst_toolbar::buttonsToggleTheirWindows_data()
{
    // One row for each button that shows a single window of its own.
    QTest::addColumn<QByteArray>("button");
    for (const char *name : {"Friends", "Channels", "Library", "Settings"})
        QTest::newRow(name) << QByteArray(name);
}

void tst_toolbar::buttonsToggleTheirWindows()
{
    QFETCH(QByteArray, button);
    appcore *app = appcore::instance();
    // Maps a row name to its button and the page that button opens.
    const QMap<QByteArray, QPair<imgbutton *, widget_class *>> buttons{
        {"Friends", {main->buttonFriends, app->friendsWindow}},
        {"Channels", {main->buttonChannels, app->channelList}},
        {"Library", {main->buttonLibrary, app->libraryPage}},
        {"Settings", {main->buttonSettings, app->settings}}};
    imgbutton *b = buttons.value(button).first;
    widget_base *w = buttons.value(button).second->window;

    // The click lands at (5, 5), inside the button.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(w->isVisible());
    // toggled is the button's pressed look.
    QVERIFY(b->toggled);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!w->isVisible());
    QVERIFY(!b->toggled);

    // Closed through its frame: the look follows, and the button opens it
    // again.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    // close() returns true, so the window accepted the close; the button's look must then go off
    // by itself.
    QVERIFY(w->close());
    QVERIFY(!b->toggled);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(w->isVisible());
    QVERIFY(b->toggled);

    // The tray menu's entry does what the button does.
    QAction *entry =
        testenv::RecordingPrompts::findAction(main->trayMenu, f->context->translateText("LABEL_" + button));
    QVERIFY(entry);
    // The window is open at this point, so the entry closes it, as the button would.
    entry->trigger();
    QVERIFY(!w->isVisible());
    QVERIFY(!b->toggled);
}

void tst_toolbar::editorButtons_data()
{
    // Each row gives the editor and the request id its button sends: 1542 for the profile and 1549
    // for the account.
    QTest::addColumn<bool>("profile");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("profile") << true << QByteArray("1542");
    QTest::newRow("account") << false << QByteArray("1549");
}

void tst_toolbar::editorButtons()
{
    QFETCH(bool, profile);
    QFETCH(QByteArray, request);
    appcore *app = appcore::instance();
    imgbutton *b = profile ? main->buttonEditProfile : main->buttonEditAccount;
    // Hands the editor an empty reply through setData, which must enable the button again.
    auto answer = [&] {
        if (profile)
            app->profileEditor->setData(QByteArray());
        else
            app->accountWindow->setData(QByteArray());
    };
    widget_base *editor = profile ? app->profileEditor->window : app->accountWindow->window;

    // Once: the disabled button takes no second click.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    // Two clicks, but only one request went out, because the first click disabled the button.
    QCOMPARE(f->sentIds(), QList<QByteArray>{request});
    // Cleared here so that the later sentIds checks see only newer frames.
    f->server.clearReceived();
    answer();
    QVERIFY(b->isEnabled());

    // While the editor is shown the button hides it and asks nothing.
    editor->show();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!editor->isVisible());
    QVERIFY(b->isEnabled());
    QCOMPARE(f->sentIds(), QList<QByteArray>{});

    // A lost link gives the button back; while it is down the request
    // cannot go out, so the button stays usable.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!b->isEnabled());
    // The spy is made before the server drops its clients, so the disconnected signal cannot be
    // missed.
    QSignalSpy down(f->link.get(), &clientconnection::disconnected);
    f->server.disconnectClients(true);
    // Waits up to 5000 ms for the link to go down.
    QVERIFY(down.wait(5000));
    QVERIFY(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    // While the link is down the click cannot send anything, so the button does not turn off.
    QVERIFY(b->isEnabled());

    f->server.clearReceived();
    // Connects again and waits until the link is up, so the tests that follow still have a server.
    f->link->connectTo("127.0.0.1", f->server.port());
    QVERIFY(f->server.waitForClient());
    QTRY_VERIFY(f->link->isConnected());
}

void tst_toolbar::clansFollowTheClanState_data()
{
    QTest::addColumn<QByteArray>("clanId");
    QTest::addColumn<int>("admin");
    QTest::addColumn<QByteArray>("request");
    // Without a clan the button toggles the clan list and sends nothing; a member (admin 0) asks
    // with 1546 and a leader (admin 1) with 1547.
    QTest::newRow("no clan") << QByteArray() << 0 << QByteArray();
    QTest::newRow("member") << QByteArray("5") << 0 << QByteArray("1546");
    QTest::newRow("leader") << QByteArray("5") << 1 << QByteArray("1547");
}

void tst_toolbar::clansFollowTheClanState()
{
    QFETCH(QByteArray, clanId);
    QFETCH(int, admin);
    QFETCH(QByteArray, request);
    appcore *app = appcore::instance();
    // The arguments are the clan id, admin, name and tag; the row's clan id and admin decide what
    // the Clans button does.
    main->setClanInfo(clanId, admin, "Clan", "TAG");

    QTest::mouseClick(main->buttonClans, Qt::LeftButton, {}, QPoint(5, 5));
    if (request.isEmpty()) {
        // The clan list.
        QVERIFY(app->clansWindow->window->isVisible());
        QTest::mouseClick(main->buttonClans, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!app->clansWindow->window->isVisible());
        QCOMPARE(f->sentIds(), QList<QByteArray>{});
        return;
    }
    QCOMPARE(f->sentIds(), QList<QByteArray>{request});
    f->server.clearReceived();
    // The answer shows the own clan's window; the button then hides it.
    widget_base *own = admin ? app->clanLeader->window : app->clanView->window;
    own->show();
    QTest::mouseClick(main->buttonClans, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!own->isVisible());
    QCOMPARE(f->sentIds(), QList<QByteArray>{});
    // Hiding the own clan's window must not open the clan list.
    QVERIFY(!app->clansWindow->window->isVisible());
    // Resets the clan state, so the next row starts without a clan.
    main->setClanInfo("", 0, "", "");
}

void tst_toolbar::helpOpensTheHelpPage()
{
    urls.clear();
    QTest::mouseClick(main->buttonHelp, Qt::LeftButton, {}, QPoint(5, 5));
    // The expected URL is OVX_CONTENT_SERVER_URL with "/help/" appended by literal concatenation.
    QCOMPARE(urls, QStringList{QStringLiteral(OVX_CONTENT_SERVER_URL "/help/")});
}

void tst_toolbar::closingAndMinimisingGoToTheTray()
{
    preferences *settings = f->settings.get();
    // With both settings off, closing or hiding goes to the tray instead of exiting.
    settings->setBool(setting::CLIENT_EXIT, false);
    settings->setBool(setting::CLIENT_MINIMIZE, false);
    main->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(main->window));

    // Close: hidden, "away" sent once, the balloon from the close and from
    // the hide.
    QVERIFY(!main->window->close());
    QVERIFY(!main->window->isVisible());
    // Queued calls must run first, because the away frame and the balloons are checked only after
    // them.
    drain();
    QCOMPARE(awayFrames(), QList<QByteArray>{"1653"});
    QCOMPARE(balloons.size(), 2);
    for (const Balloon &b : qAsConst(balloons)) {
        QCOMPARE(b.title, QStringLiteral("Orvane Client"));
        QCOMPARE(b.text, QStringLiteral("You can get the client back by double-clicking on the icon."));
        QCOMPARE(b.icon, int(QSystemTrayIcon::Information));
        QCOMPARE(b.ms, 5000);
    }

    // Only a double click brings it back, and says so once.
    main->trayActivated(QSystemTrayIcon::Trigger);
    QVERIFY(!main->window->isVisible());
    main->trayActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(main->window->isVisible());
    // A second double click while the window is shown sends nothing more, so only one "1651" comes
    // back.
    main->trayActivated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(awayFrames(), QList<QByteArray>{"1651"});
    QVERIFY(!main->away);

    // A maximised window comes back maximised.
    main->window->showMaximized();
    QVERIFY(!main->window->close());
    drain();
    QVERIFY(!main->window->isVisible());
    main->trayActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(main->window->isVisible());
    QVERIFY(main->window->isMaximized());
    QVERIFY(!main->window->isMinimized());
    // Both frames since the last call: "1653" when the window hid and "1651" when it came back.
    QCOMPARE(awayFrames(), (QList<QByteArray>{"1653", "1651"}));
    // Back to the normal state, so later steps do not start maximised.
    main->window->showNormal();

    // Minimising with CLIENT_MINIMIZE on keeps the window where it is and
    // shows no balloon; a second time while away sends nothing.
    settings->setBool(setting::CLIENT_MINIMIZE, true);
    balloons.clear();
    main->window->showMinimized();
    // The hide event is delivered by hand twice; the second one comes while away is already set,
    // so only one "1653" is sent.
    QHideEvent hide;
    main->hideEvent(&hide);
    drain();
    main->hideEvent(&hide);
    drain();
    QCOMPARE(awayFrames(), QList<QByteArray>{"1653"});
    QVERIFY(balloons.isEmpty());
    // The window is still visible, only minimised.
    QVERIFY(main->window->isVisible());
    main->trayActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(!main->window->isMinimized());
    QCOMPARE(awayFrames(), QList<QByteArray>{"1651"});
    // With CLIENT_EXIT back on, the window is hidden, the queued calls run and away is cleared, so
    // the next test starts with the client present.
    settings->setBool(setting::CLIENT_EXIT, true);
    main->window->hide();
    drain();
    main->away = false;
}

void tst_toolbar::withoutATrayTheWindowGoesToTheTaskBar_data()
{
    // The four rows combine tray or no tray with close or minimise.
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("minimise"); // else close
    QTest::newRow("close, tray") << true << false;
    QTest::newRow("close, no tray") << false << false;
    QTest::newRow("minimise, tray") << true << true;
    QTest::newRow("minimise, no tray") << false << true;
}

void tst_toolbar::withoutATrayTheWindowGoesToTheTaskBar()
{
    QFETCH(bool, tray);
    QFETCH(bool, minimise);
    // The tray-availability handler returns this value, so the client sees a tray only in the rows
    // that have one.
    trayAvailable = tray;
    preferences *settings = f->settings.get();
    settings->setBool(setting::CLIENT_EXIT, false);
    settings->setBool(setting::CLIENT_MINIMIZE, false);
    main->window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(main->window));
    // The show may queue calls and send frames; they are run and discarded so that only the step
    // below is measured.
    drain();
    awayFrames();
    balloons.clear();
    main->away = false;

    if (minimise)
        main->window->showMinimized();
    else
        QVERIFY(!main->window->close());
    drain();
    // With a tray the window hides behind its icon; without one it stays in
    // the task bar, minimised, and no balloon points at a missing icon.
    QCOMPARE(main->window->isVisible(), !tray);
    if (!tray)
        QVERIFY(main->window->isMinimized());
    QCOMPARE(balloons.isEmpty(), !tray);
    // "1653" is sent in all four rows, tray or not.
    QCOMPARE(awayFrames(), QList<QByteArray>{"1653"});

    // Resets the settings, the window and away for the tests that follow.
    settings->setBool(setting::CLIENT_EXIT, true);
    main->window->showNormal();
    main->window->hide();
    drain();
    main->away = false;
}

void tst_toolbar::exit()
{
    // With CLIENT_EXIT on, closing the window means exiting the client.
    f->settings->setBool(setting::CLIENT_EXIT, true);
    main->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(main->window));

    // In a game: refused, the window stays, the error goes to the chat.
    main->ingame = true;
    QVERIFY(!main->window->close());
    QVERIFY(main->window->isVisible());
    QVERIFY(f->exitCodes.isEmpty());
    // The refusal is recorded as a box titled "OVX" whose text carries the "[ERROR]" prefix.
    QCOMPARE(f->prompts.boxes(),
             (QList<QPair<QString, QString>>{{"OVX", "[ERROR] You cannot close the client while you are ingame"}}));
    // From the tray menu while hidden: a box of its own.
    main->window->hide();
    drain();
    f->prompts.clear();
    // menuExit is called while the window is hidden; the box text has no "[ERROR]" prefix.
    main->menuExit();
    QCOMPARE(f->prompts.boxes(),
             (QList<QPair<QString, QString>>{{"OVX", "You cannot close the client while you are ingame"}}));
    QVERIFY(f->exitCodes.isEmpty());

    main->ingame = false;
    main->menuExit();
    // Out of a game, the exit goes through and is recorded once with code 103.
    QCOMPARE(f->exitCodes, QList<int>{103});
}

void tst_toolbar::channelListOpensTheClickedChannel()
{
    channels *list = appcore::instance()->channelList;
    QCOMPARE(list->window->windowTitle(), QStringLiteral("Channels"));
    // The tree has a parent widget: it sits inside the page.
    QVERIFY(list->allChannels->parentWidget());
    // Entries are separated by spaces and their fields by '|'; the next lines read the first entry
    // as the top-level item 0 and the second as its child 0, whose last field 17 becomes the join
    // payload.
    list->allChannels->loadChannelList("-1|" + hex("Cat") + " 0|" + hex("Lobby") + "|17");
    QStandardItem *category = list->allChannels->model->item(0);
    QStandardItem *lobby = category->child(0);

    // A category asks nothing; a channel not yet open is joined.
    emit list->allChannels->lstChannels->doubleClicked(category->index());
    QCOMPARE(f->sentIds(), QList<QByteArray>{});
    emit list->allChannels->lstChannels->doubleClicked(lobby->index());
    ChatServerStandIn::Frame frame;
    // Waits up to 5000 ms for the join request; its payload is the id "17" from the list text.
    QVERIFY(f->server.waitForFrame("1119", 5000, &frame));
    QCOMPARE(frame.payload, QByteArray("17"));
    // The join is the only request sent; the category's double click sent none.
    QCOMPARE(f->sentIds(), QList<QByteArray>{"1119"});
}

QTEST_MAIN(tst_toolbar)
#include "tst_toolbar.moc"
