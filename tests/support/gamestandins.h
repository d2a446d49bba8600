// Stand-ins for the two ends of a relayed game: a game host that accepts on
// 127.0.0.1 and records what each connection sends, and a local game that
// connects to a listener and records what it receives.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class GameHostStandIn : public QObject {
    Q_OBJECT
public:
    GameHostStandIn();
    ~GameHostStandIn() override;

    bool listen();
    quint16 port() const;

    // Connections in the order they came; a closed one stays as null.
    QList<QPointer<QTcpSocket>> connections;
    // Everything each connection sent, by the same index.
    QList<QByteArray> received;
    // Data of every read, in order, for the last connection.
    QTcpSocket *last() const;
    void send(const QByteArray &bytes);
    void closeLast();

signals:
    void newConnection();
    void bytesReceived();

private:
    QTcpServer server;
};

class LocalGameStandIn : public QObject {
    Q_OBJECT
public:
    LocalGameStandIn();
    void connectTo(quint16 port);
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool isClosed() const { return closed; }
    void send(const QByteArray &bytes);

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

signals:
    void bytesReceived();
};

// The game side of the chat server's hosted-game messages and of the LAN
// datagrams the client sends the local game.
namespace lanframes {
// A map game's stat string (Maps\Download\Sample.w3x, host "Host"),
// encoded, with the server's terminator.
QByteArray sampleStat();
// The stat-string field of the hosted-game messages: the bytes in decimal,
// joined by ".".
QByteArray statField(const QByteArray &stat = sampleStat());
// The datagram id, and a GAMEINFO's name field and listener port.
quint8 datagramId(const QByteArray &datagram);
QByteArray announcedName(const QByteArray &info);
quint16 announcedPort(const QByteArray &info);
} // namespace lanframes
