/*
 * Implements one panel game: the player list is kept as two parallel lists of names and teams, and
 * three builders make the local broadcasts from the game's fields. Each datagram starts with a
 * four-byte header of 0xf7, the id and a 16-bit little-endian length that counts the whole
 * datagram. BC_Info, BC_Refresh and BC_End pass the datagrams to send, which needs a living
 * MainWindow and skips an empty datagram. refresh first updates the panel row, then sends
 * REFRESHGAME.
 */
#include "game.h"

#include "appcore.h"
#include "games.h"
#include "mainwindow.h"

namespace {

// A 32-bit field that carries only the low byte of its value.
QByteArray lowByteField(int value)
{
    // Four bytes with the value's low byte first and three zero bytes: 300 gives 2C 00 00 00.
    QByteArray field(4, '\0');
    field[0] = char(value & 0xff);
    return field;
}

// For a length of 300 the header is F7 id 2C 01.
QByteArray header(quint8 id, int length)
{
    QByteArray h(4, '\0');
    h[0] = char(0xf7);
    h[1] = char(id);
    h[2] = char(length & 0xff);
    h[3] = char((length >> 8) & 0xff);
    return h;
}

// Returns the whole text when it has no zero byte.
QByteArray upToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

// hostCounter is the local port minus 7999: local port 12000 gives 4001, and its field carries
// only 4001 & 0xff, which is 161.
Game::Game(games *owner, MainWindow *window, const QByteArray &gameName, int gameVersion, const QByteArray &gameId,
           const QByteArray &address, const QByteArray &port, int local, const QByteArray &stat, bool save,
           bool coloured)
    : QObject(nullptr), mainWindow(window), panel(owner), name(gameName), id(gameId), hostPort(port),
      hostAddress(address), localPort(local), version(gameVersion), hostCounter(local - 7999), saveGame(save),
      colour(coloured), statString(stat)
{}

int Game::playerCount()
{
    return playerNames.size();
}

bool Game::hasPlayer(const QByteArray &player) const
{
    return playerNames.contains(player);
}

// Names and teams must stay at the same index, so a change to one list is always made to the other
// as well.
void Game::addPlayer(const QByteArray &player, const QByteArray &team)
{
    // The server repeats its list; a listed player keeps one entry and
    // takes the newer team.
    const int at = playerNames.indexOf(player);
    if (at >= 0) {
        playerTeams[at] = team;
        return;
    }
    playerNames.append(player);
    playerTeams.append(team);
}

void Game::removePlayer(const QByteArray &player)
{
    const int at = playerNames.indexOf(player);
    if (at < 0)
        return;
    playerNames.removeAt(at);
    playerTeams.removeAt(at);
    // Only a removal refreshes; addPlayer leaves the refresh to its caller.
    refresh();
}

void Game::refresh()
{
    if (panel)
        panel->updateGameItem(this);
    BC_Refresh();
}

void Game::send(const QByteArray &datagram) const
{
    // mainWindow is a QPointer, so a window that has been destroyed reads as null and nothing is
    // sent.
    if (mainWindow && !datagram.isEmpty())
        mainWindow->sendLocalDatagram(datagram);
}

QByteArray Game::infoDatagram() const
{
    // Everything from the first zero byte of the name on is dropped.
    QByteArray gameName = upToNul(name);
    // The colour prefix is 10 bytes, so a name of at most 21 bytes still fits the 31-byte field
    // once it is coloured; a longer name stays plain.
    if (colour && gameName.size() <= colourableNameBytes)
        gameName.prepend("|cFF0099FF");
    gameName.truncate(maxNameBytes);

    // The server's stat string ends with its zero terminator; one that
    // lacks it, or is too long, gets one so the game's reader stops there.
    QByteArray stat = QByteArray::fromHex(statString);
    // A 2000-byte stat string is cut to 1023 bytes and then gets its terminator, giving 1024.
    if (stat.size() > maxStatBytes)
        stat.truncate(maxStatBytes - 1);
    if (stat.isEmpty() || !stat.endsWith('\0'))
        stat.append('\0');

    // 44 is the header plus every fixed field: 4+4+4+4+4, 2 zero bytes, 4+4+4+4+4 and the 2-byte
    // port. A 3-byte name with a 10-byte stat string gives 57.
    const int length = 44 + gameName.size() + stat.size();
    if (length > 0xffff)
        return QByteArray();
    const int players = playerNames.size();
    QByteArray d = header(0x30, length);
    d += QByteArray::fromHex("50583357");
    d += lowByteField(version);
    d += lowByteField(hostCounter);
    d += QByteArray::fromHex("01020304");
    d += gameName;
    d += QByteArray(2, '\0');
    d += stat;
    d += lowByteField(maxPlayers);
    d += QByteArray::fromHex(saveGame ? "00020000" : "01000000");
    d += QByteArray::fromHex("01000000");
    // With 12 as maxPlayers and 3 players this field carries 10; it never goes below 0.
    d += lowByteField(qMax(0, maxPlayers + 1 - players));
    d += QByteArray::fromHex("9b000000");
    // The local port follows as two bytes, low byte first: 12000 gives E0 2E.
    d += char(localPort & 0xff);
    d += char((localPort >> 8) & 0xff);
    return d;
}

QByteArray Game::refreshDatagram() const
{
    const int players = playerNames.size();
    // REFRESHGAME has a fixed length of 16: the header plus three four-byte fields.
    return header(0x32, 16) + lowByteField(hostCounter) + lowByteField(players) + lowByteField(maxPlayers);
}

QByteArray Game::endDatagram() const
{
    return header(0x33, 8) + lowByteField(hostCounter);
}

void Game::BC_Info()
{
    send(infoDatagram());
}

// Running games are made with local port 0, so they never send REFRESHGAME.
void Game::BC_Refresh()
{
    // A running game has no listener: its counter could name another
    // game's.
    if (localPort == 0)
        return;
    appcore *app = appcore::instance();
    app->log("BC_Refresh - Start");
    send(refreshDatagram());
    app->log("BC_Refresh - End");
}

// DECREATEGAME is sent whether or not the game has a local port.
void Game::BC_End()
{
    appcore *app = appcore::instance();
    app->log("BC_End - Start");
    send(endDatagram());
    app->log("BC_End - End");
}
