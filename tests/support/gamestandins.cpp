/*
 * Provides two TCP test peers and helpers for LAN byte data. GameHostStandIn listens on loopback
 * on a system-chosen port, keeps every accepted connection in arrival order with a matching buffer
 * of received bytes, and writes to or closes only the newest one. LocalGameStandIn works the other
 * way: it connects out to a given port, gathers everything it reads and notes when the peer hangs
 * up. Both emit bytesReceived after each read, so tests can wait on that signal. The lanframes
 * helpers give a fixed sample, render bytes as dotted decimals and read fields at fixed positions.
 */
#include "gamestandins.h"

#include <QHostAddress>

GameHostStandIn::GameHostStandIn()
{
    // Drains every pending connection on each signal, since several can queue before it fires.
    // Each socket's index is fixed when it is accepted, so its bytes always land in the matching
    // received slot. Nothing is ever removed from either list, which keeps those indexes valid.
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            const int index = connections.size();
            connections.append(s);
            received.append(QByteArray());
            connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
                received[index] += s->readAll();
                emit bytesReceived();
            });
            emit newConnection();
        }
    });
}

GameHostStandIn::~GameHostStandIn()
{
    // A QPointer turns null once its socket is destroyed elsewhere, and deleting null does
    // nothing.
    for (const QPointer<QTcpSocket> &s : connections)
        delete s.data();
}

bool GameHostStandIn::listen()
{
    // Port 0 lets the system pick; port() reads the chosen one after listen succeeds.
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 GameHostStandIn::port() const
{
    return server.serverPort();
}

QTcpSocket *GameHostStandIn::last() const
{
    // Null when nothing has connected yet or the newest socket is gone; send and closeLast then do
    // nothing.
    return connections.isEmpty() ? nullptr : connections.last().data();
}

void GameHostStandIn::send(const QByteArray &bytes)
{
    if (QTcpSocket *s = last())
        s->write(bytes);
}

void GameHostStandIn::closeLast()
{
    if (QTcpSocket *s = last())
        s->disconnectFromHost();
}

LocalGameStandIn::LocalGameStandIn()
{
    connect(&socket, &QTcpSocket::readyRead, this, [this] {
        received += socket.readAll();
        emit bytesReceived();
    });
    // closed only ever goes from false to true.
    connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
}

void LocalGameStandIn::connectTo(quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
}

void LocalGameStandIn::send(const QByteArray &bytes)
{
    socket.write(bytes);
}

namespace lanframes {

QByteArray sampleStat()
{
    return QByteArray::fromHex(
        "0103490741017501a97501112333454dcb6171735d456f77996f6d6f61655d53a7616d716d652f7763337901496f737501010100");
}

// Each byte becomes its unsigned decimal value, joined by dots: bytes 0x00 0xFF give "0.255".
QByteArray statField(const QByteArray &stat)
{
    QList<QByteArray> parts;
    for (char c : stat)
        parts << QByteArray::number(quint8(c));
    return parts.join('.');
}

quint8 datagramId(const QByteArray &datagram)
{
    // The second byte; a datagram of one byte or none gives 0.
    return datagram.size() > 1 ? quint8(datagram[1]) : 0;
}

QByteArray announcedName(const QByteArray &info)
{
    // Takes the bytes from offset 20 up to the first NUL after it.
    return info.mid(20, info.indexOf('\0', 20) - 20);
}

quint16 announcedPort(const QByteArray &info)
{
    // Reads the last two bytes little-endian: a trailing 0xE0 0x17 gives 0x17E0, which is 6112.
    return quint16(quint8(info[info.size() - 2]) | quint8(info[info.size() - 1]) << 8);
}

} // namespace lanframes
