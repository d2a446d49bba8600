// One game of a channel's ladder games panel. An open game is announced to
// the local game as a LAN game (GAMEINFO every tick, REFRESHGAME when its
// players change, DECREATEGAME when it goes); a running game is only listed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class MainWindow;
class games;

class Game : public QObject {
    Q_OBJECT
public:
    // A game without a panel or window; it sends nothing.
    Game() = default;
    Game(games *panel, MainWindow *mainWindow, const QByteArray &name, int version, const QByteArray &id,
         const QByteArray &hostAddress, const QByteArray &hostPort, int localPort, const QByteArray &statString,
         bool saveGame, bool colour);
    ~Game() override = default;

    // Virtual for the dispatcher's tests, which record these calls.
    virtual void addPlayer(const QByteArray &name, const QByteArray &team);
    virtual void removePlayer(const QByteArray &name);
    virtual int playerCount();
    virtual void refresh();
    bool hasPlayer(const QByteArray &name) const;

    void BC_Info();
    void BC_Refresh();
    void BC_End();

    // The datagrams BC_Info, BC_Refresh and BC_End send; an empty
    // GAMEINFO when it would not fit its 16-bit length.
    QByteArray infoDatagram() const;
    QByteArray refreshDatagram() const;
    QByteArray endDatagram() const;

    // The longest name field and stat string a GAMEINFO carries.
    static constexpr int maxNameBytes = 31;
    static constexpr int maxStatBytes = 1024;
    static constexpr int colourableNameBytes = 21;

    QPointer<MainWindow> mainWindow;
    games *panel = nullptr;
    QByteArray name;
    QByteArray id;
    QByteArray hostPort;
    QByteArray hostAddress;
    int localPort = 0;
    int version = 0;
    int maxPlayers = 12;
    int hostCounter = -7999;
    bool saveGame = false;
    bool colour = false;
    QList<QByteArray> playerNames;
    QList<QByteArray> playerTeams;
    // Hex text of the encoded stat string.
    QByteArray statString;

private:
    void send(const QByteArray &datagram) const;
};
