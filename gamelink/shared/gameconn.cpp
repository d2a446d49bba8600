/*
 * Passes the socket events of one relayed game to its module object and owns the teardown. Data
 * read from the local game goes to gs->localRead, data from the host to gs->serverRead, and
 * disconnects and the first host connection go to the matching module calls. The watchdog started
 * in the constructor is stopped by the first host connection. If it fires first, the object
 * schedules its own deletion. The destructor releases both sockets, leaves ownerList and deletes
 * gs.
 */
#include "gameconn.h"

#include <QDebug>
#include <QHostAddress>
#include <QTimer>

gameconn::gameconn(QTcpSocket *local, int watchdogMs) : QObject(nullptr), outgoing(local)
{
    if (local) {
        connect(local, &QTcpSocket::disconnected, this, &gameconn::outgoingDisconnected);
        connect(local, &QTcpSocket::readyRead, this, &gameconn::outgoingRead);
    }
    // The host socket is a child of this object, so it exists from construction even before
    // connectTarget is called.
    incoming = new QTcpSocket(this);
    connect(incoming, &QTcpSocket::disconnected, this, &gameconn::incomingDisconnected);
    connect(incoming, &QTcpSocket::connected, this, &gameconn::incomingConnected);
    connect(incoming, &QTcpSocket::readyRead, this, &gameconn::incomingRead);
    watchdog = new QTimer(this);
    connect(watchdog, &QTimer::timeout, this, &gameconn::malfunctionDetected);
    watchdog->start(watchdogMs);
}

gameconn::~gameconn()
{
    log(logName + "Deleted");
    // Nothing of a socket may reach this object once its teardown began.
    if (outgoing) {
        // Cutting the signals before deleteLater keeps a late disconnect or read from calling into
        // an object already being destroyed.
        disconnect(outgoing, nullptr, this, nullptr);
        outgoing->deleteLater();
    }
    if (incoming) {
        disconnect(incoming, nullptr, this, nullptr);
        // abort drops the host connection at once, discarding unsent data, rather than waiting for
        // a graceful close.
        incoming->abort();
        incoming->deleteLater();
    }
    if (ownerList)
        ownerList->removeOne(this);
    else
        log(logName + "Critical Error: DLL Not handled properly, no list pointer available!");
    // gs is cleared before the delete, so any call that reaches this object while the module is
    // destroyed finds no module to forward to.
    GS *handler = gs;
    gs = nullptr;
    delete handler;
}

void gameconn::log(const QByteArray &line) const
{
    if (logCallback)
        logCallback(line);
}

void gameconn::connectTarget(const QString &ip, int port)
{
    if (incoming)
        incoming->connectToHost(QHostAddress(ip), quint16(port), QIODevice::ReadWrite);
    // The target is recorded even when the host socket is gone, so hostIp and hostPort always show
    // the last request.
    hostIp = ip;
    hostPort = port;
}

void gameconn::outgoingRead()
{
    if (!outgoing)
        return;
    const QByteArray bytes = outgoing->readAll();
    // Empty reads are not forwarded, so the module only ever sees data.
    if (gs && !bytes.isEmpty())
        gs->localRead(bytes);
}

void gameconn::incomingRead()
{
    if (!incoming)
        return;
    const QByteArray bytes = incoming->readAll();
    if (gs && !bytes.isEmpty())
        gs->serverRead(bytes);
}

void gameconn::outgoingDisconnected()
{
    log(logName + "[Outgoing] Disconnected");
    if (gs)
        gs->localDisconnected();
}

void gameconn::incomingConnected()
{
    // Only the first host connection stops the watchdog; on later connects it is already null.
    if (watchdog) {
        watchdog->stop();
        watchdog->deleteLater();
        watchdog = nullptr;
    }
    log(logName + "[Incoming] Connected");
    if (gs)
        gs->serverConnected();
}

void gameconn::incomingDisconnected()
{
    log(logName + "[Incoming] Disconnected");
    if (gs)
        gs->serverDisconnected();
}

void gameconn::malfunctionDetected()
{
    qDebug() << "MALFUNCTION DETECTED";
    if (watchdog) {
        watchdog->stop();
        watchdog->deleteLater();
        watchdog = nullptr;
    }
    qDebug() << "lol";
    deleteLater();
    qDebug() << "lo2";
}
