/*
 * Test-side peers of a relayed game, each parsing frames with its own reader. ScriptedGameServer
 * takes one connection at a time and sorts what the module sends into tickets, resume requests,
 * other frames and per-connection lists. It keeps every unit it sends, so that on a resume request
 * it can write a resync frame and resend the units after the last one the module reported.
 * gameStarted makes each new connection hold unit writes until that request arrives.
 * ScriptedLocalGame writes the local game's frames and turns what it reads back into unit, lag and
 * chat tallies.
 */
#include "scriptedgame.h"

#include <QHostAddress>

namespace scripted {

namespace {

int le16(const QByteArray &b, int at)
{
    return quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8);
}

// An action frame with the send interval 50 00 and a unit number: what the
// local game sees for a numbered unit.
QByteArray unitAction(quint32 n)
{
    // Gives a 14-byte frame with "UNIT" at offset 6 and the number at offset 10, the layout
    // ScriptedLocalGame::onRead recognises.
    return frame(0x0c, QByteArray::fromHex("5000") + "UNIT" + u32(n));
}

} // namespace

QByteArray frame(quint8 id, const QByteArray &payload)
{
    QByteArray f;
    f += char(0xf7);
    f += char(id);
    // The length counts the 4-byte header: a 2-byte payload gives 6, written as 06 00.
    const int len = payload.size() + 4;
    f += char(len & 0xff);
    f += char((len >> 8) & 0xff);
    return f + payload;
}

quint32 readU32(const QByteArray &b, int at)
{
    // The top byte is widened to quint32 before shifting, so a value of 0x80 or more does not
    // shift into an int's sign bit.
    return quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8) | (quint8(b.at(at + 2)) << 16) |
           (quint32(quint8(b.at(at + 3))) << 24);
}

QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// ---- server ------------------------------------------------------------------

ScriptedGameServer::ScriptedGameServer()
{
    connect(&server, &QTcpServer::newConnection, this, &ScriptedGameServer::onConnection);
}

ScriptedGameServer::~ScriptedGameServer()
{
    // Signals are cut before the delete, so the disconnected lambda cannot emit while this object
    // is being destroyed.
    if (socket) {
        socket->disconnect(this);
        delete socket.data();
    }
}

bool ScriptedGameServer::listen()
{
    // Again on the same port after refuse().
    if (!server.listen(QHostAddress::LocalHost, listenPort))
        return false;
    // On the first call listenPort is 0 and the system picks a port; storing it makes a later
    // listen() reuse that port.
    listenPort = server.serverPort();
    return true;
}

void ScriptedGameServer::refuse()
{
    server.close();
}

bool ScriptedGameServer::isConnected() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

void ScriptedGameServer::onConnection()
{
    while (QTcpSocket *s = server.nextPendingConnection()) {
        // One connection at a time: a new one replaces the old.
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        socket = s;
        ++connectionCount;
        byConnection.append(QList<QByteArray>());
        pending.clear();
        // pending and the per-connection list start fresh for each connection. Once gameStarted is
        // set, unit writes wait for this connection's resume request.
        awaitingResume = gameStarted;
        connect(s, &QTcpSocket::readyRead, this, &ScriptedGameServer::onRead);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // A replaced socket's late disconnect is not reported as the current connection
            // dropping.
            if (s == socket)
                emit disconnected();
        });
        emit connected();
    }
}

void ScriptedGameServer::onRead()
{
    if (!socket)
        return;
    pending += socket->readAll();
    int pos = 0;
    while (pos < pending.size()) {
        // A single 0xF9 byte may sit between frames and is counted without any header.
        if (quint8(pending.at(pos)) == 0xf9) {
            ++keepAlives;
            ++pos;
            continue;
        }
        if (pending.size() - pos < 4)
            break;
        const int len = le16(pending, pos + 2);
        if (quint8(pending.at(pos)) != 0xf7 || len < 4) {
            // Not the module's framing: keep it for the test to see.
            frames.append(pending.mid(pos));
            byConnection.last().append(pending.mid(pos));
            pos = pending.size();
            break;
        }
        // An incomplete frame stays in pending until more bytes arrive.
        if (len > pending.size() - pos)
            break;
        const QByteArray f = pending.mid(pos, len);
        pos += len;
        byConnection.last().append(f);
        const quint8 id = quint8(f.at(1));
        if (id == 0x99) {
            tickets.append(f.mid(4));
        } else if (id == 0x9a) {
            resumeRequests.append(f);
            if (answerResume && f.size() >= 7) {
                // The module's game state: the number of the last unit it got.
                const int state = (quint8(f.at(f.size() - 2)) << 8) | quint8(f.at(f.size() - 1));
                int got = units.size();
                // Unit i carries sequence (i + 1) % 4096, so this finds the count just past the
                // latest unit with the reported number. For example, with 10 units and state 7,
                // got is 7, and units 7 to 9 are resent. A state matching none of them resends
                // everything.
                while (got > 0 && got % 4096 != state)
                    --got;
                awaitingResume = false;
                // The resync frame carries ringed() in 12 bits, low byte first: 300 frames give 2C
                // 01. It is written before the resent units.
                QByteArray resync = frame(0x57, QByteArray(1, char(ringed() & 0xff)) + char((ringed() >> 8) & 0x0f));
                write(resync);
                writeUnits(got);
            }
        } else {
            frames.append(f);
            // The action number is the first four payload bytes, matching
            // ScriptedLocalGame::sendAction.
            if (id == 0x26 && f.size() >= 8)
                actions.append(readU32(f, 4));
        }
    }
    pending.remove(0, pos);
    emit received();
}

void ScriptedGameServer::write(const QByteArray &bytes)
{
    if (!isConnected())
        return;
    if (!splitBytes) {
        socket->write(bytes);
        return;
    }
    for (char c : bytes) {
        socket->write(&c, 1);
        socket->flush();
    }
}

void ScriptedGameServer::writeUnits(int from)
{
    QByteArray all;
    for (int i = from; i < units.size(); ++i)
        all += units.at(i);
    write(all);
}

QByteArray ScriptedGameServer::numbered(quint32 unitNumber)
{
    // F6, id, length of the carried frame, sequence number, payload.
    const QByteArray inner = unitAction(unitNumber);
    // The 4095th unit gets 4095 and the 4096th gets 0. The copied length field still counts only
    // the carried 14-byte frame, not the two sequence bytes, so the numbered frame is 16 bytes.
    const int seq = (units.size() + 1) % 4096;
    QByteArray f = inner.left(4);
    f[0] = char(0xf6);
    f += char(seq & 0xff);
    f += char((seq >> 8) & 0xff);
    f += inner.mid(4);
    return f;
}

void ScriptedGameServer::sendNumbered(quint32 unitNumber)
{
    units.append(numbered(unitNumber));
    // Always kept for resending, even when held back until the resume request.
    if (!awaitingResume)
        write(units.last());
}

void ScriptedGameServer::sendNumberedCut(quint32 unitNumber, int cut)
{
    units.append(numbered(unitNumber));
    // The unit is still recorded, so a later resume request resends it even though nothing of it
    // was written.
    if (awaitingResume || !isConnected()) {
        abortNow();
        return;
    }
    abortMidWrite(units.last(), cut);
}

void ScriptedGameServer::sendTurn()
{
    // A turn is one 0xF8 byte, yet it takes a sequence position like a numbered unit.
    units.append(QByteArray(1, char(0xf8)));
    if (!awaitingResume)
        write(units.last());
}

void ScriptedGameServer::sendFrame(quint8 id, const QByteArray &payload)
{
    write(frame(id, payload));
}

void ScriptedGameServer::sendRaw(const QByteArray &bytes)
{
    write(bytes);
}

void ScriptedGameServer::abortNow()
{
    if (socket)
        socket->abort();
}

void ScriptedGameServer::abortMidWrite(const QByteArray &bytes, int n)
{
    if (!isConnected())
        return;
    // Flushed first because abort discards whatever is still in the socket's write buffer.
    socket->write(bytes.left(n));
    socket->flush();
    socket->abort();
}

void ScriptedGameServer::closeGracefully()
{
    if (socket)
        socket->disconnectFromHost();
}

// ---- local game ----------------------------------------------------------------

ScriptedLocalGame::ScriptedLocalGame()
{
    connect(&socket, &QTcpSocket::readyRead, this, &ScriptedLocalGame::onRead);
    connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
}

void ScriptedLocalGame::connectTo(quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
}

void ScriptedLocalGame::join(const QByteArray &name)
{
    // Game id, entry key, unknown byte, listen port, peer key: 15 bytes,
    // then the name and its zero, then the rest of the request.
    QByteArray payload(15, '\x01');
    // Fifteen filler bytes plus the 4-byte frame header put the name at byte 19.
    payload += name;
    payload += '\0';
    payload += QByteArray::fromHex("0100020017e07f000001000000000000000000");
    sendRaw(frame(0x1e, payload));
}

void ScriptedLocalGame::sendAction(quint32 n)
{
    // Gives a 12-byte frame with the action number at offset 4, where the server reads it.
    sendRaw(frame(0x26, u32(n) + QByteArray(4, '\x11')));
}

void ScriptedLocalGame::keepAlive()
{
    sendRaw(frame(0x27, QByteArray::fromHex("0001020304")));
}

void ScriptedLocalGame::chat(const QByteArray &text)
{
    sendRaw(frame(0x28, QByteArray::fromHex("0102010210") + text + '\0'));
}

void ScriptedLocalGame::leave()
{
    sendRaw(frame(0x21, u32(7)));
}

void ScriptedLocalGame::dropRequest()
{
    sendRaw(frame(0x29));
}

void ScriptedLocalGame::sendRaw(const QByteArray &bytes)
{
    socket.write(bytes);
}

void ScriptedLocalGame::onRead()
{
    const QByteArray got = socket.readAll();
    stream += got;
    pending += got;
    while (pending.size() >= 4) {
        const int len = le16(pending, 2);
        // Frames are delimited by length alone; a length under 4 or past the received bytes stops
        // parsing for now.
        if (len < 4 || len > pending.size())
            break;
        const QByteArray f = pending.left(len);
        pending.remove(0, len);
        frames.append(f);
        // A chat frame's text runs from byte 12 up to its trailing zero: a 16-byte frame carries 3
        // bytes of text.
        const quint8 id = quint8(f.at(1));
        if (id == 0x0c && len == 6 && f.mid(4) == QByteArray::fromHex("5000"))
            units.append(QStringLiteral("T"));
        else if (id == 0x0c && len == 14 && f.mid(6, 4) == "UNIT")
            units.append(QStringLiteral("N%1").arg(readU32(f, 10)));
        else if (id == 0x10)
            ++startLags;
        else if (id == 0x11)
            ++stopLags;
        else if (id == 0x0f && len >= 14)
            chatLines.append(f.mid(12, len - 13));
    }
    emit received();
}

} // namespace scripted
