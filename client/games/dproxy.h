// The local game proxy: one listener on 127.0.0.1 per remote game host. The
// local game joins a listener as a LAN game; the listener pairs the accepted
// socket with a gameconn and a module object that relays it to the host.
#pragma once

#include "gs.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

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
    // True while a relay of this listener exists, also one its module
    // already took off the list and is deleting.
    bool hasRelay() const;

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
    int localPort = 0;
    // Every relay made and not yet destroyed.
    QList<QPointer<gameconn>> relays;
    // When the listener was last asked for or last ended a relay, on the
    // proxy's use count.
    quint64 lastUse = 0;

signals:
    void relayEnded();

private slots:
    void outgoingConnected();
};

class dproxy : public QObject {
    Q_OBJECT
public:
    // At most this many listeners are open at once.
    static constexpr int listenerBound = 128;

    // Listeners take ports from basePort up, at most maxListeners open at
    // once; each relayed connection gives its host watchdogMs to answer.
    explicit dproxy(int basePort = 12000, int watchdogMs = 15000, int maxListeners = listenerBound);
    ~dproxy() override;

    // The listener of ip:port, made on first request; null when no local
    // port could be opened. The local port goes to localPort. With
    // maxListeners open, the listener idle longest that has no relay and
    // that no listed game announces is closed once the new one is open;
    // the next new listener tries its port first.
    proxyconn *requestListen(const QByteArray &ip, int port, int &localPort);
    // True while a listener holds a live game connection.
    bool isBusy() const;
    // The ticket for every join from now on; a running relay keeps its own.
    void setTicket(const QString &text);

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
    int maxListeners = listenerBound;
    // Whether a game on the games panels or in the LAN games table is
    // announced with this local port; unset means none is.
    std::function<bool(int localPort)> portListed;
    quint64 useCount = 0;
    // Port of the listener last closed to make room; 0 when none waits.
    int freedPort = 0;

private:
    proxyconn *idleLongest() const;
    void closeListener(proxyconn *listener);
};
