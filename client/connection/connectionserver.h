// The listening side of the chat link: accepts peers on a port of its own
// choice, wraps each in a serverconnection, re-emits their messages, drops
// peers that flood it and refuses banned addresses.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QFile;
class QTcpServer;
class QTcpSocket;
class QTimer;
class serverconnection;

class connectionServer : public QObject {
    Q_OBJECT
public:
    connectionServer();
    ~connectionServer() override;

    // More reads than this within one usage period drop the peer.
    static constexpr int maxReadsPerPeriod = 17;
    static constexpr int usagePeriodMs = 3000;
    // Listen failures tolerated by one port search before it gives up.
    static constexpr int maxListenFailures = 50;

    // Chooses a port whose square, published as a dotted address, reads
    // back as that port, and listens on it; with reuse, the port in
    // "port.txt" first. False when no port could be listened on.
    bool initPort(bool reuse);
    bool listen(int port);
    void close();
    void startUsageTimer();

    bool running = false;
    QTcpServer *listener = nullptr;
    QList<serverconnection *> connections;
    QFile *trafficLog = nullptr;
    QFile *floodLog = nullptr;
    QList<QByteArray> banList;
    QList<int> usedPorts;
    int port = 0;
    QTimer *usageTimer = nullptr;
    QHash<QTcpSocket *, int> readCounts;
    QHash<QTcpSocket *, serverconnection *> links;
    // Where listen() binds; any address unless told otherwise.
    QHostAddress listenAddress = QHostAddress::Any;

signals:
    void updateCount(int count);
    void newConnection(serverconnection *conn);
    void newHandle(serverconnection *conn, int header, QByteArray args);
    void portInitialized();

public slots:
    void newConnection();
    void _disconnected(serverconnection *conn);
    virtual void connDisconnected(serverconnection *conn);
    virtual void connHandle(serverconnection *conn, int header, QByteArray args);
    void connRead();
    void checkUsage();

private:
    void forget(serverconnection *conn, QTcpSocket *socket);
};

// The port a listening side publishes as this address: the octets' hex
// written one after the other without padding, read back as a signed
// 32-bit number, and its square root. Equal to port only when the round
// trip through the dotted square works.
int publishedPortCheck(int port);
