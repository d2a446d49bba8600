// The whole client signed in to the dev server: each toolbar button that
// opens windows looks pressed exactly while one of them is open, whatever
// showed or hid it (the button, the tray menu, the window's close button,
// a server message, the launcher's failure, another window).
#include "appcore.h"
#include "channels.h"
#include "chatbase.h"
#include "chatserver.h"
#include "clanedit.h"
#include "clanregister.h"
#include "clans.h"
#include "clanview.h"
#include "devserver.h"
#include "devsession.h"
#include "edit_account.h"
#include "editprofile.h"
#include "friends.h"
#include "imgbutton.h"
#include "keys.h"
#include "library.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "preferences.h"
#include "servers.h"
#include "widget_base.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

// A single signed-in session serves every data row, so each row must end with all windows hidden
// and the buttons' looks matching.
class tst_toolbarlook : public QObject {
    Q_OBJECT
    testenv::DevSession *session = nullptr;
    appcore *core = nullptr;
    MainWindow *main = nullptr;

    // Maps the button names used in step strings to the toolbar's buttons; an unknown name gives
    // nullptr from QMap::value.
    imgbutton *button(const QString &name) const
    {
        const QMap<QString, imgbutton *> buttons{{"Servers", main->buttonServers},
                                                 {"Friends", main->buttonFriends},
                                                 {"Channels", main->buttonChannels},
                                                 {"Library", main->buttonLibrary},
                                                 {"Clans", main->buttonClans},
                                                 {"EditAccount", main->buttonEditAccount},
                                                 {"EditProfile", main->buttonEditProfile},
                                                 {"Settings", main->buttonSettings}};
        return buttons.value(name);
    }
    // The window names used in step strings, read from appcore on each call.
    QMap<QString, widget_base *> windows() const
    {
        return {{"servers", core->lanGames->window},      {"friends", core->friendsWindow->window},
                {"channels", core->channelList->window},  {"library", core->libraryPage->window},
                {"clans", core->clansWindow->window},     {"founding", core->clanFounding->window},
                {"clanView", core->clanView->window},     {"leader", core->clanLeader->window},
                {"account", core->accountWindow->window}, {"profileEditor", core->profileEditor->window},
                {"settings", core->settings->window}};
    }
    // The buttons whose look is wrong: each is pressed exactly while one of
    // the windows it opens is visible.
    QStringList outOfStep() const
    {
        // The Clans button stands for four windows and is lit while any of them is visible.
        const QMap<QString, QStringList> opens{{"Servers", {"servers"}},
                                               {"Friends", {"friends"}},
                                               {"Channels", {"channels"}},
                                               {"Library", {"library"}},
                                               {"Clans", {"clans", "founding", "clanView", "leader"}},
                                               {"EditAccount", {"account"}},
                                               {"EditProfile", {"profileEditor"}},
                                               {"Settings", {"settings"}}};
        const QMap<QString, widget_base *> all = windows();
        QStringList wrong;
        for (auto it = opens.begin(); it != opens.end(); ++it) {
            // A button should be lit when at least one of its windows is visible.
            bool open = false;
            for (const QString &w : it.value())
                open = open || all.value(w)->isVisible();
            // A mismatch is reported as "unlit" if a window is open but the button is off, and as
            // "lit" otherwise; for example, "Settings lit" means the button is on while the
            // settings window is hidden.
            if (button(it.key())->toggled != open)
                wrong << it.key() + (open ? QStringLiteral(" unlit") : QStringLiteral(" lit"));
            // A click ends with the button released, whatever it led to.
            if (button(it.key())->pressed)
                wrong << it.key() + QStringLiteral(" held down");
        }
        return wrong;
    }
    void act(const QString &step);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookFollowsTheWindows_data();
    void lookFollowsTheWindows();
};

void tst_toolbarlook::initTestCase()
{
    session = new testenv::DevSession;
    QVERIFY(session->connect(QStringLiteral(OVX_PROGRAM_DIR)));
    core = session->core;
    QVERIFY(session->signIn(QStringLiteral("Looker"), QStringLiteral("pw")));
    main = core->mainWindow;
    // Waits until the lobby lists Tamwick, because the "view" step opens his user menu.
    QTRY_VERIFY(main->chatAt(0) && main->chatAt(0)->findUser("Tamwick"));
    // No game anywhere: the launcher fails and brings the settings forward.
    core->settings->setString(setting::WC3_LOCATION, "/nonexistent/war3/Frozen Throne.exe");
    // Every row starts with the buttons matching the windows.
    QVERIFY(outOfStep().isEmpty());
}

void tst_toolbarlook::cleanupTestCase()
{
    // No exit code may have been recorded during the run.
    QVERIFY(session->codes.isEmpty());
    delete session;
}

void tst_toolbarlook::act(const QString &step)
{
    // "click Settings" gives the verb "click" and the rest "Settings"; a lone "launch" gives an
    // empty rest.
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString what = step.section(QLatin1Char(' '), 1);
    testenv::ScriptedPrompts &prompts = session->prompts;
    if (verb == QLatin1String("click")) {
        QTest::mouseClick(button(what), Qt::LeftButton, {}, QPoint(5, 5));
    } else if (verb == QLatin1String("tray")) {
        QAction *entry = testenv::RecordingPrompts::findAction(
            main->trayMenu, core->context->translateText("LABEL_" + what.toLatin1()));
        QVERIFY(entry);
        entry->trigger();
    } else if (verb == QLatin1String("close")) {
        windows().value(what)->close();
    } else if (verb == QLatin1String("launch")) {
        // The game path is missing, so the launcher fails and shows the settings window.
        QTest::mouseClick(main->buttonLaunchWC3, Qt::LeftButton, {}, QPoint(5, 5));
    } else if (verb == QLatin1String("view")) {
        // The user menu of a player in a clan.
        chatbase *lobby = main->chatAt(0);
        int row = 0;
        // If Tamwick is not listed, row ends equal to the user count.
        while (row < lobby->users.size() && lobby->users.at(row).name != "Tamwick")
            ++row;
        // The queued choice answers the menu that the next call opens, picking the clan view.
        prompts.queueMenuChoice(core->context->translateText("CHAT_MENU_CLAN_VIEW"));
        lobby->userMenu(row, QPoint());
    } else if (verb == QLatin1String("create")) {
        QTest::mouseClick(core->clansWindow->cmdCreate, Qt::LeftButton);
    } else if (verb == QLatin1String("found")) {
        clanregister *founding = core->clanFounding;
        founding->txtName->setText(QStringLiteral("Lookouts"));
        founding->txtTag->setText(QStringLiteral("LO"));
        founding->txtPrefix->setText(QStringLiteral("LO."));
        QTest::mouseClick(founding->cmdCreate, Qt::LeftButton);
    } else if (verb == QLatin1String("public")) {
        QTest::mouseClick(core->clanLeader->cmdShow, Qt::LeftButton);
    } else if (verb == QLatin1String("leave")) {
        // Queues a yes for the question that the leave button asks.
        prompts.queueQuestion(true);
        QTest::mouseClick(core->clanView->cmdLeave, Qt::LeftButton);
        // The server closes the view, then tells the clan is gone.
        QVERIFY(QTest::qWaitFor([this] { return main->clanId.isEmpty(); }, testenv::DevSession::answerBound));
    } else if (verb == QLatin1String("server")) {
        // A message of the server's own, as it sends it after a change.
        session->server.chat()->sendFrame(what.toLatin1(), QByteArray(), session->server.chat()->lastClient());
    } else {
        // An unknown verb fails the row and names the step.
        QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
    }
}

void tst_toolbarlook::lookFollowsTheWindows_data()
{
    // Each step: what is done, then the window it shows or hides and
    // whether that window is then visible.
    QTest::addColumn<QStringList>("steps");

    // Each of these buttons shows one window whose name is the button's name in lower case,
    // "Friends" to "friends"; the six steps open it, close it, open it from the tray, close it
    // through its frame, open it, and close it from the tray.
    for (const char *name : {"Friends", "Channels", "Library", "Servers", "Settings"}) {
        const QString b = QString::fromLatin1(name);
        const QString w = b.toLower();
        QTest::newRow(name) << QStringList{"click " + b + "|" + w + "|1", "click " + b + "|" + w + "|0",
                                           "tray " + b + "|" + w + "|1",  "close " + w + "|" + w + "|0",
                                           "click " + b + "|" + w + "|1", "tray " + b + "|" + w + "|0"};
    }
    // The launcher's failure shows the settings window whether it was open or hidden, and the
    // button's look must follow both times.
    QTest::newRow("settings brought forward by the launcher") << QStringList{
        "launch|settings|1",         "click Settings|settings|0", "click Settings|settings|1", "launch|settings|1",
        "close settings|settings|0", "launch|settings|1",         "tray Settings|settings|0"};
    QTest::newRow("profile editor") << QStringList{
        "click EditProfile|profileEditor|1", "close profileEditor|profileEditor|0", "tray EditProfile|profileEditor|1",
        "click EditProfile|profileEditor|0"};
    QTest::newRow("account") << QStringList{"tray EditAccount|account|1", "click EditAccount|account|0",
                                            "click EditAccount|account|1", "close account|account|0"};
    QTest::newRow("clan view from the user menu, closed") << QStringList{
        "view clan|clanView|1", "close clanView|clanView|0", "click Clans|clans|1", "click Clans|clans|0"};
    // The last step expects server frame 3402 to hide the clan view.
    QTest::newRow("clan view and the clans window")
        << QStringList{"view clan|clanView|1", "click Clans|clans|1", "view clan|clanView|1", "click Clans|clans|0",
                       "server 3402|clanView|0"};
    // The row ends with the clan list closed, after the clan founded in it has been left.
    QTest::newRow("founding and leading") << QStringList{
        "tray Clans|clans|1",   "create|founding|1",     "close founding|founding|0", "click Clans|clans|1",
        "create|founding|1",    "found|leader|1",        "public|clanView|1",         "click Clans|leader|0",
        "click Clans|leader|1", "close leader|leader|0", "leave|clanView|0",          "click Clans|clans|1",
        "close clans|clans|0"};
}

void tst_toolbarlook::lookFollowsTheWindows()
{
    QFETCH(QStringList, steps);
    for (const QString &step : qAsConst(steps)) {
        // Each step splits into its action, the window it names and "1" or "0" for that window's
        // expected visibility.
        const QStringList part = step.split(QLatin1Char('|'));
        act(part.at(0));
        widget_base *w = windows().value(part.at(1));
        // A window name that is not in windows() fails the row with the step's text.
        QVERIFY2(w, qPrintable(step));
        const bool visible = part.at(2) == QLatin1String("1");
        // Server answers come in asynchronously, so the window's state is awaited for up to
        // answerBound.
        QVERIFY2(QTest::qWaitFor([&] { return w->isVisible() == visible; }, testenv::DevSession::answerBound),
                 qPrintable(step));
        // After every step, the buttons whose look is wrong are listed in the failure message.
        QVERIFY2(outOfStep().isEmpty(), qPrintable(step + QStringLiteral(": ") + outOfStep().join(", ")));
    }
    // Clears the prompts and hides all windows, so that the next row starts from the same state on
    // the shared session.
    session->prompts.clear();
    for (widget_base *w : windows())
        w->hide();
    QVERIFY(outOfStep().isEmpty());
}

QTEST_MAIN(tst_toolbarlook)
#include "tst_toolbarlook.moc"
