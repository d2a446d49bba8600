// The main window: the owner of every chat tab, and the target of most
// server messages.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

class QMenu;
class QTabWidget;
class QTimer;
class QUdpSocket;
class imgbutton;
class chatbase;
class channel;
class channelviewPersonal;
class Game;
class gsloader;
class dproxy;
class login;

class MainWindow : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~MainWindow() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Lookups.
    chatbase *chatAt(int index) const;
    virtual chatbase *findChatIndex(const QByteArray &chatId, int *index);
    chatbase *findChat(const QByteArray &chatId);
    virtual channel *findChannel(const QByteArray &channelId);
    virtual Game *findGame(const QByteArray &gameKey);
    QByteArray gameStatusText(const QByteArray &gameKey);
    // A decoded stat string encoded again.
    static QByteArray encodeStatString(const QByteArray &decoded);
    // The local game proxy of the module manager; null before start-up loads the modules.
    dproxy *gameProxy() const;

    // Tabs.
    void openPrivateChat(const QByteArray &name, bool select);
    void removeTabEntry(int index);
    void markTabActive(int index);

    // Printing.
    virtual void printLine(const QByteArray &text, const QByteArray &colour, bool links);
    virtual void printHtml(const QByteArray &text);
    virtual void printToAll(const QByteArray &text, const QByteArray &colour);
    virtual void printToChat(const QByteArray &chatId, const QByteArray &text, const QByteArray &colour);
    void showError(const QByteArray &text);
    QByteArray formatLine(const QByteArray &text, const QByteArray &colour);

    // Datagrams to the local game.
    void sendLocalDatagram(const QByteArray &datagram);
    void sendLocalDatagramTo(const QByteArray &datagram, quint16 port);
    void sendDatagram(const QByteArray &datagram, const QString &host, quint16 port);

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
    // One user of the server's list of a chat; the tab text and the personal
    // tree show the new count unless the server counts for the chat. A list
    // sets showCount for its last user only: a tab text set for each of
    // thousands of users is slow.
    void addChatUser(const QByteArray &chatId, const QByteArray &name, const QByteArray &address, int level,
                     const QByteArray &colour, int inClan, const QByteArray &tagBefore,
                     const QByteArray &tagBeforeColor, const QByteArray &tagAfter, const QByteArray &tagAfterColor,
                     bool showCount = true);
    // The channel's history has been printed; game-start notices follow it.
    void markHistory(const QByteArray &channelId);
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
    // The orange chat line about an old or unknown game version.
    void warnOutdatedVersion(const QByteArray &version);

    // Whether a chat line mentions one of the aliases outside the tags of
    // its rendered form.
    static bool mentions(const QByteArray &html, const QByteArray &text, const QList<QByteArray> &aliases);

    // The toolbar and the tray menu.
    imgbutton *addButton(const QByteArray &name, void (MainWindow::*slot)());
    void addMenuEntry(const QByteArray &name, void (MainWindow::*slot)());

    // Loads the game modules of the "gs" folder; the last step of start-up.
    virtual void initGameModules();
    // Whether an open game of a games panel or a row of the LAN games table
    // is announced with this local listener port.
    bool listsLocalPort(int port) const;
    // Takes the channel's rows out of the LAN games table.
    void dropChannelGames(const QByteArray &channelId);

    // Closing and minimising go to the tray, or to the task bar where there is
    // no tray; see closeWindow.
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Whether the local game proxy holds a live game connection.
    virtual bool gameConnectionLive() const;

    QList<channel *> channelPages;
    QList<chatbase *> privateChats;
    QList<int> tabKinds;
    bool away = false;
    bool serverFlag = false;
    bool announceLan = false;
    QUdpSocket *gameSocket = nullptr;
    quint16 gamePort = 6112;
    qint32 serverTimeOffset = 0;
    QString clanId;
    bool clanAdmin = false;
    QString clanName;
    QString clanTag;
    qint32 adCounter = 0;
    QSystemTrayIcon *trayIcon = nullptr;
    QWidget *tabView = nullptr;
    QTabWidget *tabChannels = nullptr;
    // Nothing creates it; every reader checks it.
    QUdpSocket *lanSocket = nullptr;
    QTimer *sweepTimer = nullptr;
    QMenu *trayMenu = nullptr;
    gsloader *moduleManager = nullptr;
    QByteArray accountName;
    imgbutton *buttonLAN = nullptr;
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
    login *loginPage = nullptr;
    channelviewPersonal *personalTree = nullptr;

    // Lines that arrived for the message box while one was open; they are
    // shown together in the next box.
    QStringList pendingBoxLines;
    bool boxOpen = false;
    static constexpr int maxPendingBoxLines = 200;
    // Beeps of the running pattern still to come; a pattern asked for while
    // one runs is dropped.
    int beepsLeft = 0;

public slots:
    void beepSlot();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void changedChannel(int index);
    void closeChannel(int index);
    void ChannelViewSelection(QByteArray channelid, QByteArray name);
    void closeWindow();
    void selfSetFocus();
    void channelmessageEntered(chatbase *chat, QByteArray message);
    void menuExit();
    void customContextMenuRequested(QPoint point);
    void buttonSettings_clicked();
    void buttonHelp_clicked();
    void buttonLAN_clicked();
    void buttonLibrary_clicked();
    void buttonEditAccount_clicked();
    void buttonEditProfile_clicked();
    void buttonFriends_clicked();
    void buttonServers_clicked();
    void buttonChannels_clicked();
    virtual void buttonClans_clicked();
    void buttonLaunchWC3_clicked();
    void timeoutInactiveChatUsers();
    void adFetch();
    void ghostRead();
    void LTCTfinished(int value);
    void WC3_Finished();
    virtual void newLANHandle(void *conn, int header, QByteArray args);

private slots:
    // Requests in flight on a lost link are never answered: the editor
    // buttons work again.
    void linkLost();

private:
    // Shows a page's window, or hides it when it is shown; its button's
    // look follows.
    void toggleWindow(widget_class *page);
    // Hides the editor when it is shown, else asks the server for it.
    void editorAction(widget_class *page, imgbutton *button, int request);
    void watchLink(pagecontext *context);
    QByteArray ownAccount() const;
    QByteArray skinName() const;
    void send(const QByteArray &frame) const;
    // The information box of a line with no tab to go to.
    void showBox(const QString &text);
    // The chat commands; false when the line is no command.
    bool runCommand(chatbase *chat, const QByteArray &message);
    void friendsCommand(chatbase *chat, const QByteArray &rest);
    void showFriendsList();
};
