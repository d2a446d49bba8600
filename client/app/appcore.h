// The one application object: owns the services and every page for the
// whole run.
#pragma once

#include <QByteArray>
#include <QList>

class QApplication;
class QFile;
class widget_class;
class MainWindow;
class fconnect;
class library;
class login;
class registration;
class profile;
class edit_account;
class editprofile;
class preferences;
class langtable;
class channeledit;
class servers;
class friends;
class channels;
class clans;
class clanedit;
class clanregister;
class clanview;
class connhandlers;
class pagecontext;
class channelviewFriends;

class appcore {
public:
    static appcore *instance();

    void setApplication(QApplication *app);
    void init();
    void log(const QByteArray &line);
    void quit(int code);

    QApplication *application = nullptr;
    bool logging = false;
    QByteArray logName;
    bool quitting = false;
    QFile *logFile = nullptr;
    QList<widget_class *> pages;
    MainWindow *mainWindow = nullptr;
    fconnect *connectWindow = nullptr;
    library *libraryPage = nullptr;
    login *loginWindow = nullptr;
    registration *registrationWindow = nullptr;
    profile *profileWindow = nullptr;
    edit_account *accountWindow = nullptr;
    editprofile *profileEditor = nullptr;
    preferences *settings = nullptr;
    langtable *language = nullptr;
    channeledit *channelAdmin = nullptr;
    servers *lanGames = nullptr;
    friends *friendsWindow = nullptr;
    channels *channelList = nullptr;
    clans *clansWindow = nullptr;
    clanedit *clanLeader = nullptr;
    clanregister *clanFounding = nullptr;
    clanview *clanView = nullptr;
    connhandlers *dispatcher = nullptr;
    pagecontext *context = nullptr;
    channelviewFriends *friendsView = nullptr;
    QByteArray serverAddress;
    QByteArray localAddress;
    // What earlier starts in this process made (the tests start the client
    // more than once): kept, like the rest, until the process ends.
    QList<const appcore *> earlierStarts;

private:
    appcore() = default;
    appcore(const appcore &) = default;
};
