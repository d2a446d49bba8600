// Pages that write every call the dispatcher makes on them into one list,
// in the order they happen, and the harness that wires them into the
// application object the way start-up does.
#pragma once

#include "appcore.h"
#include "buddylist.h"
#include "channel.h"
#include "channeledit.h"
#include "channels.h"
#include "channelview.h"
#include "channelviewfriends.h"
#include "chatbase.h"
#include "clanedit.h"
#include "clanregister.h"
#include "clans.h"
#include "clanview.h"
#include "clientconnection.h"
#include "connhandlers.h"
#include "edit_account.h"
#include "editprofile.h"
#include "fconnect.h"
#include "game.h"
#include "gameentry.h"
#include "langtable.h"
#include "login.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "profile.h"
#include "prompts.h"
#include "registration.h"
#include "servers.h"
#include "widget_base.h"

#include <QStringList>
#include <QTabWidget>

namespace rec {

// One function-local static list shared by every recorder and by the harness. It outlives any
// single Harness, so each Harness clears it when built and tests clear it again after set-up. That
// way a comparison sees only the calls one step caused.
inline QStringList &calls()
{
    static QStringList list;
    return list;
}

// The arg overloads turn each recorded argument into text. Byte arrays and C strings are read as
// UTF-8, booleans become true or false, and int and uint become decimal numbers. An argument type
// with no overload here fails to compile where call is used.
inline QString arg(const QByteArray &b)
{
    return QString::fromUtf8(b);
}
inline QString arg(const QString &s)
{
    return s;
}
inline QString arg(const char *s)
{
    return QString::fromUtf8(s);
}
inline QString arg(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString arg(int n)
{
    return QString::number(n);
}
inline QString arg(uint n)
{
    return QString::number(n);
}

// Appends one entry of the form name(a|b|c), with the text of each argument in order and joined by
// '|'. With no arguments it gives name(). For example, call("Game::addPlayer", "bob", "red")
// appends Game::addPlayer(bob|red).
template <typename... A> void call(const char *name, const A &...a)
{
    // The pack expands left to right into the list, so the argument order matches the parameter
    // order. An empty pack gives an empty list.
    QStringList parts{arg(a)...};
    calls().append(QString::fromLatin1(name) + QLatin1Char('(') + parts.join(QLatin1Char('|')) + QLatin1Char(')'));
}

// A chat page that counts the users passed to addUser and reports that count from userCount. After
// two addUser calls, userCount is 2 and tabTitle(2) gives "chat [2]".
struct Chat : chatbase {
    int users = 0;
    void addUser(int listed, const QByteArray &name, const QByteArray &address, int level, const QByteArray &colour,
                 int inClan, const QByteArray &tagBefore, const QByteArray &tagBeforeColor, const QByteArray &tagAfter,
                 const QByteArray &tagAfterColor) override
    {
        // The count is raised before the call is recorded, so it already includes this user.
        ++users;
        call("chatbase::addUser", listed, name, address, level, colour, inClan, tagBefore, tagBeforeColor, tagAfter,
             tagAfterColor);
    }
    int userCount() override { return users; }
    QString tabTitle(int count) override { return QStringLiteral("chat [%1]").arg(count); }
};

struct Channel : channel {
    void setRights(const QByteArray &rights) override { call("channel::setRights", rights); }
};

// A hosted game with a running player count. addPlayer and removePlayer move it by one each with
// no lower bound, so removing a name that was never added makes the count negative.
struct HostedGame : Game {
    int players = 0;
    void addPlayer(const QByteArray &name, const QByteArray &team) override
    {
        ++players;
        call("Game::addPlayer", name, team);
    }
    void removePlayer(const QByteArray &name) override
    {
        --players;
        call("Game::removePlayer", name);
    }
    int playerCount() override { return players; }
    void refresh() override { call("Game::refresh"); }
};

// Records user-count updates for a channel id in the personal channel view.
struct Personal : channelviewPersonal {
    void setUserCount(const QByteArray &id, int count) override { call("channelview::setUserCount", id, count); }
};

// Records the raw payload handed to the all-channels view.
struct AllChannels : channelviewAll {
    void loadChannelList(const QByteArray &payload) override { call("channelview::loadChannelList", payload); }
};

struct Buddies : buddylist {
    // Built only from the buddy's state number, name and game key, separated by spaces. For
    // example, state 2, name bob and key 77 give "whois 2 bob 77". The page context and window are
    // ignored.
    QByteArray whoisText(const Buddy &b, pagecontext *, MainWindow *) const override
    {
        return "whois " + QByteArray::number(b.state) + ' ' + b.name + ' ' + b.gameKey;
    }
};

struct Friends : channelviewFriends {
    Friends()
    {
        // The list the base constructor made is deleted before being replaced, so the view holds
        // just the Buddies list whose whoisText is known.
        delete friendList;
        friendList = new Buddies;
    }
    void setQuiet(bool quiet) override { call("channelviewFriends::setQuiet", quiet); }
    void updateBuddy(const QByteArray &name, int state, const QByteArray &location) override
    {
        call("channelviewFriends::updateBuddy", name, state, location);
    }
    void removeBuddy(const QByteArray &name) override { call("channelviewFriends::removeBuddy", name); }
};

// An application window that has one chat, one channel and one hosted game, each found by a fixed
// id. Every output method is recorded instead of shown.
struct Main : MainWindow {
    Chat chat;
    Channel ch;
    HostedGame game;
    QTabWidget tabs;

    Main()
    {
        // findChatIndex compares against this id after lowering the one it is given.
        chat.id = "c1";
        // Three tabs, so the index 2 that findChatIndex reports is a real tab of tabChannels.
        for (int i = 0; i < 3; ++i)
            tabs.addTab(new QWidget, QStringLiteral("tab"));
        tabChannels = &tabs;
    }

    // Only "c1", in any letter case (for example "C1"), is found; it reports tab index 2 and the
    // chat. Any other id writes -1 and returns null. The index pointer is always written, so it
    // must not be null.
    chatbase *findChatIndex(const QByteArray &chatId, int *index) override
    {
        bool found = chatId.toLower() == "c1";
        *index = found ? 2 : -1;
        return found ? &chat : nullptr;
    }
    // Exact, case-sensitive matches: only "ch1" finds the channel and only key "77" finds the
    // game. Every other id gives null.
    channel *findChannel(const QByteArray &id) override { return id == "ch1" ? &ch : nullptr; }
    Game *findGame(const QByteArray &key) override { return key == "77" ? &game : nullptr; }

    void printLine(const QByteArray &t, const QByteArray &c, bool l) override
    {
        call("MainWindow::printLine", t, c, l);
    }
    void printHtml(const QByteArray &t) override { call("MainWindow::printHtml", t); }
    void printToAll(const QByteArray &t, const QByteArray &c) override { call("MainWindow::printToAll", t, c); }
    void printToChat(const QByteArray &id, const QByteArray &t, const QByteArray &c) override
    {
        call("MainWindow::printToChat", id, t, c);
    }
    void chatMessage(const QByteArray &id, const QByteArray &s, const QByteArray &t, const QByteArray &c) override
    {
        call("MainWindow::chatMessage", id, s, t, c);
    }
    void whisperSent(const QByteArray &n, const QByteArray &t) override { call("MainWindow::whisperSent", n, t); }
    void whisperReceived(const QByteArray &n, const QByteArray &t) override
    {
        call("MainWindow::whisperReceived", n, t);
    }
    void joinedChannel(const QByteArray &n, const QByteArray &id, int type, uint flag) override
    {
        call("MainWindow::joinedChannel", n, id, type, flag);
    }
    void kickedFromChannel(const QByteArray &id, const QByteArray &k, const QByteArray &r) override
    {
        call("MainWindow::kickedFromChannel", id, k, r);
    }
    void resetChannel(const QByteArray &id) override { call("MainWindow::resetChannel", id); }
    void resetChannels() override { call("MainWindow::resetChannels"); }
    void updateUserCount(const QByteArray &id, uint n) override { call("MainWindow::updateUserCount", id, n); }
    void removeUser(const QByteArray &id, const QByteArray &n) override { call("MainWindow::removeUser", id, n); }
    void addSignedPlayer(const QByteArray &id, const QByteArray &n, const QByteArray &i) override
    {
        call("MainWindow::addSignedPlayer", id, n, i);
    }
    void removeSignedPlayer(const QByteArray &id, const QByteArray &n) override
    {
        call("MainWindow::removeSignedPlayer", id, n);
    }
    void resetSignList(const QByteArray &id) override { call("MainWindow::resetSignList", id); }
    void gameStarted(const QByteArray &id, const QByteArray &k, const QByteArray &n, uint x) override
    {
        call("MainWindow::gameStarted", id, k, n, x);
    }
    void gameEnded(const QByteArray &id, const QByteArray &k) override { call("MainWindow::gameEnded", id, k); }
    void gameHosted(const QByteArray &id, const QByteArray &k, const QByteArray &n, const QByteArray &h,
                    const QByteArray &p, const QByteArray &s, bool save) override
    {
        // The last byte array is recorded as hex pairs separated by dots, so binary bytes 0x01
        // 0xff become "01.ff" and stay comparable as text.
        call("MainWindow::gameHosted", id, k, n, h, p, QString::fromLatin1(s.toHex('.')), save);
    }
    void clanInvitation(const QByteArray &p) override { call("MainWindow::clanInvitation", p); }
    void setServerTime(const QByteArray &p) override { call("MainWindow::setServerTime", p); }
    void rejoinChannels() override { call("MainWindow::rejoinChannels"); }
    void joinChannel(const QByteArray &n) override { call("MainWindow::joinChannel", n); }
    void passToGameModules(const QByteArray &t) override { call("MainWindow::passToGameModules", t); }
    void refreshPersonalView() override { call("MainWindow::refreshPersonalView"); }
    void setServerFlag() override { call("MainWindow::setServerFlag"); }
    void beepPattern() override { call("MainWindow::beepPattern"); }
    void setClanInfo(const QByteArray &id, int admin, const QByteArray &n, const QByteArray &t) override
    {
        call("MainWindow::setClanInfo", id, admin, n, t);
    }
    void lanGameRequest(const QByteArray &p) override { call("MainWindow::lanGameRequest", p); }
    void lanGameInfo(const QByteArray &p) override { call("MainWindow::lanGameInfo", p); }
    void buttonClans_clicked() override { call("MainWindow::buttonClans_clicked"); }
    void newLANHandle(void *conn, int header, QByteArray args) override
    {
        // Only whether a connection was passed is recorded, as "link" or "none", because the
        // pointer value differs from run to run.
        call("MainWindow::newLANHandle", conn ? "link" : "none", header, args);
    }
};

struct Login : login {
    void loginSucceeded() override { call("login::loginSucceeded"); }
    void enableLogin() override { call("login::enableLogin"); }
};
struct Connect : fconnect {
    void chatReady() override { call("fconnect::chatReady"); }
};
struct Registration : registration {
    void accountRegistered() override { call("registration::accountRegistered"); }
};
struct Profile : profile {
    void setData(const QByteArray &p) override { call("profile::setData", p); }
};
struct ProfileEditor : editprofile {
    void setData(const QByteArray &p) override { call("editprofile::setData", p); }
};
struct Account : edit_account {
    void setData(const QByteArray &p) override { call("edit_account::setData", p); }
};
struct ClanView : clanview {
    void setData(const QByteArray &p) override { call("clanview::setData", p); }
};
struct ClanLeader : clanedit {
    void setData(const QByteArray &p) override { call("clanedit::setData", p); }
    void removePlayer(const QByteArray &n) override { call("clanedit::removePlayer", n); }
};
struct ChannelAdmin : channeledit {
    void setAnnouncements(const QByteArray &p) override { call("channeledit::setAnnouncements", p); }
    void setAdmins(const QByteArray &p) override { call("channeledit::setAdmins", p); }
};
struct LanGames : servers {
    void applyGameEntry(const gameentry &e, const QString &text, int value) override
    {
        // Only the entry's event, key, players and slot count are recorded, followed by the text
        // and value. Other fields of the entry leave no trace.
        call("servers::applyGameEntry", e.event, e.key, e.players, e.slotCount, text, value);
    }
};

// Every page the dispatcher reaches, wired into the application object,
// with the platform's boxes, sounds, beep and exit recorded as calls.
struct Harness {
    // Declared first, so it is built before every page and destroyed after all of them.
    connhandlers dispatcher;
    Main main;
    Login loginPage;
    Connect connectPage;
    Registration registrationPage;
    Profile profilePage;
    ProfileEditor profileEditor;
    Account accountPage;
    ClanView clanViewPage;
    ClanLeader clanLeaderPage;
    clans clansPage;
    clanregister clanFoundingPage;
    ChannelAdmin channelAdmin;
    LanGames lanGames;
    channels channelList;
    AllChannels allChannels;
    Personal personal;
    Friends friendsView;
    testenv::ScriptedPrompts prompts;
    // Each code given to the exit handler, in order. The handler only records, so tests read this
    // list to see which exits were requested.
    QList<int> exitCodes;

    Harness()
    {
        // Drops entries left by an earlier harness, since the list is static.
        calls().clear();
        // The shared application object is pointed at this harness's own members. The destructor
        // clears these pointers again before the members are destroyed.
        appcore *app = appcore::instance();
        app->mainWindow = &main;
        app->loginWindow = &loginPage;
        app->connectWindow = &connectPage;
        app->registrationWindow = &registrationPage;
        app->profileWindow = &profilePage;
        app->profileEditor = &profileEditor;
        app->accountWindow = &accountPage;
        app->clanView = &clanViewPage;
        app->clanLeader = &clanLeaderPage;
        app->clansWindow = &clansPage;
        app->clanFounding = &clanFoundingPage;
        app->channelAdmin = &channelAdmin;
        app->lanGames = &lanGames;
        app->channelList = &channelList;
        app->friendsView = &friendsView;
        app->dispatcher = &dispatcher;
        // A test may have left quitting set on the shared object, so each harness starts with it
        // off.
        app->quitting = false;
        // Links between pages that the application object does not hold. The dispatcher reaches
        // the all-channels view, the personal tree and the login page through these.
        channelList.allChannels = &allChannels;
        main.personalTree = &personal;
        main.loginPage = &loginPage;
        dispatcher.loginWindow = &loginPage;
        dispatcher.mainWindow = &main;
        // The clans, clan founding and clan view pages each get a new widget_base window, which
        // the destructor deletes and nulls. The casts give the initializer list a single element
        // type.
        for (widget_class *page :
             {static_cast<widget_class *>(&clansPage), static_cast<widget_class *>(&clanFoundingPage),
              static_cast<widget_class *>(&clanViewPage)})
            page->window = new widget_base;

        // Each box opened through the prompts is recorded as box(title|text), read from the record
        // at the index the signal carries. Boxes therefore appear in order among the other calls.
        QObject::connect(&prompts, &testenv::RecordingPrompts::opened, [this](int i) {
            const testenv::PromptRecord &r = prompts.records().at(i);
            call("box", r.title, r.text);
        });
        // An empty file name is recorded as beep; any other name as sound(file).
        platform::setSoundHandler([](const QString &file) {
            if (file.isEmpty())
                call("beep");
            else
                call("sound", file);
        });
        // The lambda captures this, so it must not run after the harness is gone; the destructor
        // resets the platform handlers.
        platform::setExitHandler([this](int code) {
            exitCodes.append(code);
            call("exit", code);
        });
    }

    ~Harness()
    {
        for (widget_class *page :
             {static_cast<widget_class *>(&clansPage), static_cast<widget_class *>(&clanFoundingPage),
              static_cast<widget_class *>(&clanViewPage)}) {
            delete page->window;
            page->window = nullptr;
        }
        appcore *app = appcore::instance();
        QList<widget_class *> none;
        // Every page slot set in the constructor is nulled, so the shared application object holds
        // no pointer to members about to be destroyed.
        app->mainWindow = nullptr;
        app->loginWindow = nullptr;
        app->connectWindow = nullptr;
        app->registrationWindow = nullptr;
        app->profileWindow = nullptr;
        app->profileEditor = nullptr;
        app->accountWindow = nullptr;
        app->clanView = nullptr;
        app->clanLeader = nullptr;
        app->clansWindow = nullptr;
        app->clanFounding = nullptr;
        app->channelAdmin = nullptr;
        app->lanGames = nullptr;
        app->channelList = nullptr;
        app->friendsView = nullptr;
        app->dispatcher = nullptr;
        platform::resetAll();
    }
};

// The harness with settings and texts read from the program folder (so a
// test fills its sandbox first) as the dispatcher's page context. The
// harness ends before the context it points to.
struct Session {
    // The language table takes the settings and the context takes both, so these three must stay
    // in this order and stay before h.
    preferences settings;
    langtable language{&settings};
    pagecontext context{nullptr, &language, &settings};
    Harness h;

    Session()
    {
        // The context starts with a null link because the dispatcher's chat link exists only once
        // h is built. The link is filled in here before the dispatcher is given the context.
        context.link = h.dispatcher.chatLink;
        h.dispatcher.context = &context;
    }
};

} // namespace rec
