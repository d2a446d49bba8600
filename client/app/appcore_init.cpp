// The application object's start-up and orderly shutdown.
#include "appcore.h"

#include "buddylist.h"
#include "channeledit.h"
#include "channels.h"
#include "channelview.h"
#include "channelviewfriends.h"
#include "clanedit.h"
#include "clanregister.h"
#include "clans.h"
#include "clanview.h"
#include "clientconnection.h"
#include "connhandlers.h"
#include "defwidget.h"
#include "edit_account.h"
#include "editprofile.h"
#include "exitdialog.h"
#include "fconnect.h"
#include "friends.h"
#include "keys.h"
#include "kvfile.h"
#include "langtable.h"
#include "library.h"
#include "login.h"
#include "mainwindow.h"
#include "ovxwidget.h"
#include "pagecontext.h"
#include "pingc.h"
#include "platform.h"
#include "preferences.h"
#include "profile.h"
#include "registration.h"
#include "resources.h"
#include "servers.h"
#include "startup.h"
#include "widget_base.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSystemTrayIcon>

namespace {

// WINDOW_TYPE lives only in the program folder's file, edited by hand; the
// settings store may read its own copy elsewhere.
bool skinnedWindows()
{
    kvfile file;
    file.loadLocal(QStringLiteral("Preferences"), false);
    return file.getInt(keys::WINDOW_TYPE, 0) != 0;
}

widget_base *newWindow(bool skinned)
{
    if (skinned)
        return new ovxwidget;
    return new defwidget;
}

QString logFolder()
{
    return platform::programFolder() + QStringLiteral("/logs/");
}

// Until a clean quit renames it, the log says the client crashed.
QString logPath(const QByteArray &name, bool crashed)
{
    return logFolder() + QString::fromUtf8(name) +
           (crashed ? QStringLiteral(" --- CRASH.txt") : QStringLiteral(".txt"));
}

// The log holds what the server sent this user: only its owner may read it.
QFile *openPrivateLog(const QString &path)
{
    auto *file = new QFile(path);
    platform::openPrivateFile(file);
    return file;
}

} // namespace

void appcore::init()
{
    if (settings)
        earlierStarts.append(new appcore(*this));
    quitting = false;
    QApplication::setQuitOnLastWindowClosed(false);
    qDebug() << "init";

    settings = new preferences;
    qDebug() << "iA";
    language = new langtable(settings);
    qDebug() << "iB";
    dispatcher = new connhandlers;
    qDebug() << "iC";
    context = new pagecontext(dispatcher->chatLink, language, settings);
    qDebug() << "init2";

    initFormResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ui/app_icon.ico")));
    qDebug() << "init3";

    channelAdmin = new channeledit;
    channelList = new channels;
    clansWindow = new clans;
    clanLeader = new clanedit;
    clanFounding = new clanregister;
    clanView = new clanview;
    connectWindow = new fconnect;
    accountWindow = new edit_account;
    profileEditor = new editprofile;
    friendsWindow = new friends;
    libraryPage = new library;
    loginWindow = new login;
    mainWindow = new MainWindow;
    profileWindow = new profile;
    registrationWindow = new registration;
    lanGames = new servers;
    qDebug() << "init4";

    const bool skinned = skinnedWindows();
    const QList<widget_class *> creationOrder{
        settings,     mainWindow,  channelAdmin,  channelList,        clansWindow,   clanLeader,
        clanFounding, clanView,    connectWindow, accountWindow,      profileEditor, friendsWindow,
        libraryPage,  loginWindow, profileWindow, registrationWindow, lanGames};
    for (widget_class *page : creationOrder)
        page->window = newWindow(skinned);

    qDebug() << "init5";
    for (widget_class *page : {static_cast<widget_class *>(connectWindow), static_cast<widget_class *>(libraryPage),
                               static_cast<widget_class *>(loginWindow), static_cast<widget_class *>(mainWindow),
                               static_cast<widget_class *>(registrationWindow), static_cast<widget_class *>(lanGames)})
        page->window->controller = page;
    connectWindow->window->setCustomCloseEvent(true);
    libraryPage->window->setCustomResizeEvent(true);
    loginWindow->window->setCustomCloseEvent(true);
    mainWindow->window->setCustomCloseEvent(true);
    mainWindow->window->setCustomHideEvent(true);
    registrationWindow->window->setCustomCloseEvent(true);
    lanGames->window->setCustomResizeEvent(true);

    settings->init(context);
    mainWindow->init(context);
    qDebug() << "hi";
    const QList<widget_class *> initOrder{channelAdmin, channelList,   clansWindow,   clanLeader,         clanFounding,
                                          clanView,     connectWindow, accountWindow, profileEditor,      friendsWindow,
                                          libraryPage,  loginWindow,   profileWindow, registrationWindow, lanGames};
    for (widget_class *page : initOrder)
        page->init(context);
    qDebug() << "init6";

    friendsView = friendsWindow->view;
    if (friendsView) {
        friendsView->context = context;
        friendsView->mainWindow = mainWindow;
        if (friendsView->friendList)
            friendsView->friendList->mainWindow = mainWindow;
    }
    dispatcher->context = context;
    channelList->mainWindow = mainWindow;
    clanLeader->accountName = &loginWindow->accountName;
    clanLeader->mainWindow = mainWindow;
    clansWindow->registerWindow = clanFounding->window;
    clanView->mainWindow = mainWindow;
    connectWindow->connection = dispatcher->chatLink;
    connectWindow->loginPage = loginWindow;
    dispatcher->loginWindow = loginWindow;
    dispatcher->mainWindow = mainWindow;
    accountWindow->accountName = &loginWindow->accountName;
    profileEditor->accountName = &loginWindow->accountName;
    friendsWindow->setMainWindow(mainWindow);
    loginWindow->mainWindow = mainWindow;
    loginWindow->registerWindow = registrationWindow->window;
    if (mainWindow->personalTree)
        mainWindow->personalTree->mainWindow = mainWindow;
    mainWindow->loginPage = loginWindow;
    registrationWindow->loginPage = loginWindow;
    lanGames->mainWindow = mainWindow;
    qDebug() << "init7";

    channelList->window->setButton(mainWindow->buttonChannels);
    clansWindow->window->setButton(mainWindow->buttonClans);
    clanFounding->window->setButton(mainWindow->buttonClans);
    clanView->window->setButton(mainWindow->buttonClans);
    // The Clans button opens the leader's window too, so it shows it open.
    clanLeader->window->setButton(mainWindow->buttonClans);
    accountWindow->window->setButton(mainWindow->buttonEditAccount);
    profileEditor->window->setButton(mainWindow->buttonEditProfile);
    friendsWindow->window->setButton(mainWindow->buttonFriends);
    libraryPage->window->setButton(mainWindow->buttonLibrary);
    settings->window->setButton(mainWindow->buttonSettings);
    lanGames->window->setButton(mainWindow->buttonServers);

    pages = {mainWindow,    connectWindow, libraryPage,  loginWindow, registrationWindow, profileWindow, accountWindow,
             profileEditor, settings,      channelAdmin, lanGames,    friendsWindow,      channelList,   clansWindow,
             clanLeader,    clanFounding,  clanView};
    settings->pageList = &pages;
    qDebug() << "init8";

    logging = context->preference(setting::CLIENT_LOG);
    if (logging) {
        QDir().mkpath(logFolder());
        logName = startup::logName(platform::currentDateTime());
        logFile = openPrivateLog(logPath(logName, true));
    }

    mainWindow->initGameModules();
}

void appcore::quit(int code)
{
    // A second request while the shutdown dialog runs (another window
    // closed meanwhile) must not start a second shutdown inside the first.
    static bool running = false;
    if (running)
        return;
    running = true;
    quitting = true;

    if (logging && logFile) {
        // Closed before the rename, which Windows refuses on an open file.
        // The log keeps its own folder, wherever the process runs.
        logFile->close();
        QFile::rename(logPath(logName, true), logPath(logName, false));
    }

    // No avatar download may finish while the dialog runs.
    if (profileWindow)
        profileWindow->abandonDownload();

    if (code == 103 || code == 104) {
        exitDialog dialog;
        dialog.setLabel(context);
        dialog.pages = pages;
        if (context && context->preference(setting::SOUND_SHUTDOWN))
            dialog.playSound();
        dialog.exec();
    }

    // After the dialog: chat frames were still handled while it ran, and a
    // profile among them may have started and finished a download. The
    // process ends without destructors, so the picture goes here.
    if (profileWindow) {
        profileWindow->abandonDownload();
        profileWindow->removeAvatarFile();
    }
    QFile::remove(QStringLiteral("avatar.temp"));

    if (mainWindow && mainWindow->trayIcon)
        mainWindow->trayIcon->hide();

    if (lanGames) {
        // Stopped and joined before the page goes: a running thread that is
        // destroyed aborts the process and would lose this exit code.
        if (lanGames->pinger) {
            lanGames->pinger->quit();
            lanGames->pinger->wait();
        }
        servers *page = lanGames;
        lanGames = nullptr;
        pages.removeAll(page);
        delete page;
    }

    platform::exitProcess(code);
    running = false;
}
