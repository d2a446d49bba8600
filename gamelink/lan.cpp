// The LAN side of the module: classifying the local game's LAN packets and
// turning LAN games relayed through the chat server into packets for the
// local game.
#include "gamelink.h"

#include "statstring.h"

namespace {

// The search broadcast the client sends when the local game creates or
// refreshes a game it has not announced yet.
const QByteArray searchRequest = "6112 f72f1000505833571800000000000000";
const QByteArray adminGameName = "GHost++ Admin Game";

enum : quint8 {
    gameInfo = 0x30,
    createGame = 0x31,
    refreshGame = 0x32,
    decreateGame = 0x33,
    serverWithdrew = 0xc2,
    serverEvent = 0xc3,
};


quint8 byteAt(const QByteArray &b, int at)
{
    return quint8(b.at(at));
}

// The 16-bit value low byte first, as hex text.
QByteArray littleEndianHex(int value)
{
    const char bytes[2] = {char(value & 0xff), char((value >> 8) & 0xff)};
    return QByteArray(bytes, 2).toHex();
}

// Position of the first pair of zero bytes at or after from; -1 when none.
int zeroPairFrom(const QByteArray &b, int from)
{
    for (int i = from; i + 1 < b.size(); ++i)
        if (b.at(i) == '\0' && b.at(i + 1) == '\0')
            return i;
    return -1;
}

QByteArray upToNul(const QByteArray &b)
{
    const int nul = b.indexOf('\0');
    return nul < 0 ? b : b.left(nul);
}

} // namespace

bool isLowerHex(const QByteArray &text)
{
    if (text.size() % 2)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isWholeW3gsPacket(const QByteArray &p)
{
    return p.size() >= 4 && byteAt(p, 0) == 0xf7 && (byteAt(p, 2) | (byteAt(p, 3) << 8)) == p.size();
}

QByteArray mapNameOf(const QByteArray &statHex)
{
    const QByteArray decoded = decodeStatString(QByteArray::fromHex(statHex));
    // The map path runs from byte 13 to two bytes before the end.
    QByteArray r = decoded.size() > 15 ? decoded.mid(13, decoded.size() - 15) : QByteArray();
    int cut = r.lastIndexOf('/');
    if (cut < 0)
        cut = r.lastIndexOf('\\');
    if (cut >= 0)
        r = r.mid(cut + 1);
    if (r.endsWith(".w3m") || r.endsWith(".w3x"))
        r.chop(4);
    return r;
}

// ---- classification ------------------------------------------------------------

lanresult __GS::handleLanPacket(QByteArray packetHex)
{
    // Anything but a whole W3GS packet in lower-case hex is unknown.
    if (packetHex.size() < 4 || !packetHex.startsWith("f7") || !isLowerHex(packetHex))
        return lanresult();
    const QByteArray p = QByteArray::fromHex(packetHex);
    if (!isWholeW3gsPacket(p))
        return lanresult();
    switch (byteAt(p, 1)) {
    case gameInfo: {
        // The name starts at byte 20; too short to hold one is unknown.
        if (p.size() < 20)
            return lanresult();
        const int end = zeroPairFrom(p, 20);
        if (end < 0)
            return lanresult(2, QByteArray());
        lanGameHosted = true;
        storedGameInfo = packetHex;
        return lanresult(101, upToNul(p.mid(20, end - 20)));
    }
    case createGame:
        return lanresult(3, searchRequest);
    case refreshGame:
        if (lanGameHosted)
            return lanresult(4, storedGameInfo);
        return lanresult(3, searchRequest);
    case decreateGame:
        lanGameHosted = false;
        return lanresult(102, QByteArray());
    default:
        return lanresult();
    }
}

// ---- translation -----------------------------------------------------------------

QByteArray __L2L::translateOutgoing(QByteArray, QByteArray *, QByteArray *)
{
    // Local LAN packets are never relayed through this module.
    return QByteArray();
}

QByteArray __L2L::translateIncoming(QByteArray packetHex, QByteArray ip, int port, QByteArray extra)
{
    int &counter = hostCounters[port];
    if (counter == 0)
        counter = nextHostCounter++;
    packetHex.replace("$ip", ip);
    packetHex.replace("$port", littleEndianHex(port));
    packetHex.replace("$hc", littleEndianHex(counter));
    QByteArray p = QByteArray::fromHex(packetHex);

    // Not a whole W3GS packet: passed on as it is, nothing recorded.
    if (!isWholeW3gsPacket(p))
        return p.toHex();

    gameentry entry;
    entry.event = -1;
    entry.key = port;
    entry.product = "Warcraft III : The Frozen Throne";
    bool ok = false;
    const int channel = extra.toInt(&ok);
    entry.channel = ok ? channel : 0;

    switch (byteAt(p, 1)) {
    case gameInfo: {
        if (p.size() < 20)
            return p.toHex();
        const int i = zeroPairFrom(p, 20);
        if (i < 0)
            return p.toHex();
        const QByteArray name = upToNul(p.mid(20, i - 20));
        // The pair of zeros ends at most two bytes from the end, so both
        // numbers lie inside the packet.
        entry.name = QString::fromLatin1(name);
        entry.slotCount = byteAt(p, p.size() - 22);
        entry.players = entry.slotCount + 1 - byteAt(p, p.size() - 10);
        entry.event = 101;
        const int j = p.indexOf('\0', i + 2);
        if (j < 0)
            return p.toHex();
        entry.map = mapNameOf(p.mid(i + 2, j - i - 2).toHex());
        if (name == adminGameName)
            return QByteArray();
        break;
    }
    case refreshGame:
        if (p.size() > 12) {
            entry.event = 104;
            entry.players = byteAt(p, 8);
            entry.slotCount = byteAt(p, 12);
        }
        break;
    case decreateGame:
        entry.event = 102;
        break;
    case serverWithdrew:
        entry.event = 103;
        p[1] = char(decreateGame);
        break;
    case serverEvent:
        entry.event = 106;
        break;
    default:
        break;
    }
    pendingEntries.append(entry);
    return p.toHex();
}
