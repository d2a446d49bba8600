// The local game proxy: one listener on 127.0.0.1 per remote game host. The
// local game joins a listener as a LAN game; the listener pairs the accepted
// socket with a gameconn and a module object that relays it to the host.
#pragma once

#include "gs.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QTcpServer;
class gameconn;

class proxyconn : public QObject {
    Q_OBJECT
public:
    explicit proxyconn(int watchdogMs = 15000);
    // Ends a live relay with the listener (only at teardown).
    ~proxyconn() override;

    bool listen(quint16 port);
    void setTarget(const QByteArray &ip, int port);

    // The live relay; never more than one.
    QList<gameconn *> connections;
    QTcpServer *server = nullptr;
    QByteArray remoteIp;
    int remotePort = 0;
    QByteArray logPrefix;
    GS *module = nullptr;
    QString ticket;
    QByteArray *accountName = nullptr;
    LogCallback logCallback = nullptr;
    int watchdogMs = 15000;

private slots:
    void outgoingConnected();
};

class dproxy : public QObject {
    Q_OBJECT
public:
    // Listeners take ports from basePort up, at most maxListeners in one run;
    // each relayed connection gives its host watchdogMs to answer.
    explicit dproxy(int basePort = 12000, int watchdogMs = 15000, int maxListeners = 64);
    ~dproxy() override;

    // The listener of ip:port, made on first request; null when no local
    // port could be opened. The local port goes to localPort.
    proxyconn *requestListen(const QByteArray &ip, int port, int &localPort);
    // True while a listener holds a live game connection.
    bool isBusy() const;

    // Candidate ports are basePort + 0 .. basePort + portRange - 1.
    static constexpr int portRange = 9999;

    QMap<QByteArray, int> listenerPorts;
    QMap<int, proxyconn *> listeners;
    int basePort = 12000;
    int portCounter = 0;
    QString ticket;
    QByteArray *accountName = nullptr;
    LogCallback logCallback = nullptr;
    int watchdogMs = 15000;
    int maxListeners = 64;
};
