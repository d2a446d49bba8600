// The ladder games panel of a channel tab: running games with their times,
// open games (each announced to the local game by its Game every tick) and
// the sign-up list with its button and game modes.
#pragma once

#include "stopwatch.h"
#include "widget_class.h"

#include <QByteArray>
#include <QList>
#include <QModelIndex>
#include <QPointer>

class Game;
class MainWindow;
class QComboBox;
class QGroupBox;
class QLCDNumber;
class QListWidget;
class QPushButton;
class QTimer;

class games : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~games() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    void setChannel(const QByteArray &channelId, int version);
    void clearGames();

    void addSignedPlayer(const QByteArray &name, const QByteArray &note);
    void removeSignedPlayer(const QByteArray &name);
    void resetSignList();
    void startGame(const QByteArray &id, const QByteArray &name, int seconds);
    QByteArray removeGame(const QByteArray &id);
    Game *findGame(const QByteArray &id);
    int runningSeconds(const QByteArray &id);
    void addHostedGame(const QByteArray &id, const QByteArray &name, const QByteArray &hostAddress,
                       const QByteArray &hostPort, QByteArray statString, bool saveGame);
    void updateGameItem(Game *game);

    // A game start may say how long ago it was; more than this is taken as
    // this much.
    static constexpr int maxRunningSeconds = 7 * 24 * 3600;

    // Guarded: a tab may outlive the main window at teardown.
    QPointer<MainWindow> mainWindow;
    const QByteArray *accountName = nullptr;
    bool signedUp = false;
    QList<Game *> openGames;
    QList<Game *> runningGames;
    QList<Stopwatch> runningClocks;
    QTimer *timer = nullptr;
    QByteArray channelId;
    int version = 0;
    QList<QByteArray> signedPlayers;

    QLCDNumber *lcdGames = nullptr;
    QListWidget *lstGames = nullptr;
    QListWidget *lstOpenGames = nullptr;
    QListWidget *lstSigned = nullptr;
    QComboBox *Modes = nullptr;
    QGroupBox *gSigned = nullptr;
    QPushButton *cmdSign = nullptr;

private slots:
    void lstOpenGames_doubleClicked(QModelIndex index);
    void lstGames_doubleClicked(QModelIndex index);
    void Modes_currentIndexChanged(int index);
    void cmdSign_clicked();
    void updateGames();
    void lstGames_currentRowChanged(int index);
    void lstOpenGames_currentRowChanged(int index);
    void lstSigned_currentRowChanged(int index);

private:
    QByteArray takeOpenGame(const QByteArray &id);
    void updateRunningItem(int row, const QByteArray &name, int seconds);
    void updateLCD();
    void showNumber(int number);
    void setSignedTitle(bool withCount);
    QString translated(const QByteArray &key) const;
    void send(int id, const QByteArray &payload) const;
};
