#include "gamestandins.h"

#include <QHostAddress>

GameHostStandIn::GameHostStandIn()
{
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
    for (const QPointer<QTcpSocket> &s : connections)
        delete s.data();
}

bool GameHostStandIn::listen()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 GameHostStandIn::port() const
{
    return server.serverPort();
}

QTcpSocket *GameHostStandIn::last() const
{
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
