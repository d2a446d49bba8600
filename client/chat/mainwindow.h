// The main window: the owner of every chat tab, and the target of most
// server messages.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QString>

class QSystemTrayIcon;
class QTabWidget;
class imgbutton;
class chatbase;
class channel;
class channelviewPersonal;
class Game;
class login;

class MainWindow : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~MainWindow() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Lookups.
    virtual chatbase *findChatIndex(const QByteArray &chatId, int *index);
    virtual channel *findChannel(const QByteArray &channelId);
    virtual Game *findGame(const QByteArray &gameKey);

    // Printing.
    virtual void printLine(const QByteArray &text, const QByteArray &colour, bool links);
    virtual void printHtml(const QByteArray &text);
    virtual void printToAll(const QByteArray &text, const QByteArray &colour);
    virtual void printToChat(const QByteArray &chatId, const QByteArray &text, const QByteArray &colour);

    // Server-message reactions.
    virtual void chatMessage(const QByteArray &chatId, const QByteArray &sender, const QByteArray &text,
                             const QByteArray &colour);
    virtual void whisperSent(const QByteArray &name, const QByteArray &text);
    virtual void whisperReceived(const QByteArray &name, const QByteArray &text);
    virtual void joinedChannel(const QByteArray &name, const QByteArray &chatId, int gamesType, uint flag);
    virtual void kickedFromChannel(const QByteArray &chatId, const QByteArray &kicker, const QByteArray &reason);
    virtual void resetChannel(const QByteArray &channelId);
    virtual void resetChannels();
    virtual void updateUserCount(const QByteArray &chatId, uint count);
    virtual void removeUser(const QByteArray &chatId, const QByteArray &name);
    virtual void addSignedPlayer(const QByteArray &channelId, const QByteArray &name, const QByteArray &info);
    virtual void removeSignedPlayer(const QByteArray &channelId, const QByteArray &name);
    virtual void resetSignList(const QByteArray &channelId);
    virtual void gameStarted(const QByteArray &channelId, const QByteArray &gameKey, const QByteArray &name,
                             uint number);
    virtual void gameEnded(const QByteArray &channelId, const QByteArray &gameKey);
    virtual void gameHosted(const QByteArray &channelId, const QByteArray &gameKey, const QByteArray &name,
                            const QByteArray &host, const QByteArray &port, const QByteArray &stat, bool saveGame);
    virtual void clanInvitation(const QByteArray &payload);
    virtual void setServerTime(const QByteArray &payload);
    virtual void rejoinChannels();
    virtual void joinChannel(const QByteArray &name);
    virtual void passToGameModules(const QByteArray &text);
    virtual void refreshPersonalView();
    virtual void setServerFlag();
    virtual void beepPattern();
    virtual void setClanInfo(const QByteArray &clanId, int admin, const QByteArray &name, const QByteArray &tag);
    virtual void lanGameRequest(const QByteArray &payload);
    virtual void lanGameInfo(const QByteArray &payload);

    // Loads the game modules of the "gs" folder; the last step of start-up.
    virtual void initGameModules();

    QSystemTrayIcon *trayIcon = nullptr;
    QWidget *tabView = nullptr;
    QTabWidget *tabChannels = nullptr;
    login *loginPage = nullptr;
    channelviewPersonal *personalTree = nullptr;
    // The own clan (empty: none) and whether the user leads it.
    QString clanId;
    bool clanAdmin = false;

    // The toolbar; the windows they open are linked to them at start-up.
    imgbutton *buttonLibrary = nullptr;
    imgbutton *buttonSettings = nullptr;
    imgbutton *buttonHelp = nullptr;
    imgbutton *buttonEditAccount = nullptr;
    imgbutton *buttonEditProfile = nullptr;
    imgbutton *buttonFriends = nullptr;
    imgbutton *buttonServers = nullptr;
    imgbutton *buttonChannels = nullptr;
    imgbutton *buttonClans = nullptr;
    imgbutton *buttonLaunchWC3 = nullptr;

public slots:
    virtual void buttonClans_clicked();
    virtual void newLANHandle(void *conn, int header, QByteArray args);
};
