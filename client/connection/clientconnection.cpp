#include "clientconnection.h"

#include "packet.h"
#include "wirenames.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

clientconnection::clientconnection()
{
    reconnectTimer = new QTimer(this);
    connect(reconnectTimer, &QTimer::timeout, this, &clientconnection::attemptReconnect);
    auto *s = new QTcpSocket(this);
    setSocket(s);
    connect(s, &QTcpSocket::connected, this, &clientconnection::clientConnected);
}

clientconnection::~clientconnection()
{
    // The socket's last signals must not reach the derived part, which is
    // gone once the base destructor runs.
    if (socket)
        socket->disconnect(this);
    delete reconnectTimer;
    reconnectTimer = nullptr;
}

void clientconnection::connectTo(const QByteArray &h, int p)
{
    host = h;
    port = p;
    socket->abort();
    int nul = host.indexOf('\0');
    QString name = QString::fromLatin1(nul < 0 ? host : host.left(nul));
    socket->connectToHost(name, quint16(port), QIODevice::ReadWrite);
}

void clientconnection::reconnect()
{
    connectTo(host, port);
}

void clientconnection::startReconnectTimer(int ms)
{
    reconnectTimer->start(ms);
}

void clientconnection::attemptReconnect()
{
    if (connectedFlag || !autoReconnect) {
        reconnectTimer->stop();
        return;
    }
    if (eventCallback)
        eventCallback(104);
    else
        emit reconnecting(this);
    reconnect();
}

void clientconnection::clientConnected()
{
    qDebug() << "clientConnected";
    // Bytes left from an earlier connection are not part of this stream.
    resetBuffer();
    connectedFlag = true;
    if (eventCallback)
        eventCallback(101);
    else
        emit connected(this);
}

void clientconnection::clientDisconnected()
{
    qDebug() << "clientDisconnected()";
    bool was = connectedFlag;
    // Cleared before anyone hears of it, so a second report of the same
    // loss (error() and disconnected()) stays silent.
    connectedFlag = false;
    if (was) {
        if (eventCallback)
            eventCallback(102);
        else
            emit disconnected(this);
    }
    disconnectSocket();
}

void clientconnection::handlePacket(const QByteArray &body)
{
    int header = 0;
    QByteArray args;
    if (!takeMessage(body, &header, &args))
        return;
    if (packetHandler)
        packetHandler(header, args);
    else
        emit newHandle(this, header, args);
}
