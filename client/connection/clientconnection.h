// The client's outgoing chat link: connects to a host and port, can connect
// again on a timer, answers the server's keep-alive probe itself and hands
// every other message to its owner.
#pragma once

#include "baseconnection.h"

#include <QByteArray>
#include <functional>

class QTimer;

class clientconnection : public baseconnection {
    Q_OBJECT
public:
    clientconnection();
    ~clientconnection() override;

    void connectTo(const QByteArray &host, int port);
    void reconnect();
    void startReconnectTimer(int ms);

    // The reconnect timer reconnects only while this is set.
    bool autoReconnect = false;
    // Optional replacements for the signals; nothing in the client sets them.
    std::function<void(int header, QByteArray args)> packetHandler;
    void (*eventCallback)(int code) = nullptr;
    QTimer *reconnectTimer = nullptr;
    QByteArray host;
    int port = 0;

signals:
    void newHandle(clientconnection *conn, int header, QByteArray args);
    void connected(clientconnection *conn);
    void disconnected(clientconnection *conn);
    void reconnecting(clientconnection *conn);

public slots:
    void attemptReconnect();
    void clientConnected();
    void clientDisconnected() override;

protected:
    void handlePacket(const QByteArray &body) override;
};
