// The socket pair of one relayed game: the local game's connection that a
// listener accepted and the connection to the game host. The module object
// (gs) does the relaying; this class forwards socket events to it, watches
// the first host connection and cleans up. Shared with the game module,
// which reads and writes the public fields.
#pragma once

#include "gs.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

class QTimer;

class gameconn : public QObject {
    Q_OBJECT
public:
    // Starts the connect watchdog: without a host connection within
    // watchdogMs the connection deletes itself.
    explicit gameconn(QTcpSocket *local, int watchdogMs = 15000);
    ~gameconn() override;

    void connectTarget(const QString &ip, int port);
    void log(const QByteArray &line) const;

    // Guarded: the module may hand either socket to deleteLater itself.
    QPointer<QTcpSocket> outgoing; // the local game
    QPointer<QTcpSocket> incoming; // the game host
    QByteArray outgoingBuffer;
    QByteArray incomingBuffer;
    QList<gameconn *> *ownerList = nullptr;
    GS *gs = nullptr; // owned
    QByteArray logName;
    LogCallback logCallback = nullptr;
    QString hostIp;
    int hostPort = 0;
    QTimer *watchdog = nullptr;

public slots:
    void incomingDisconnected();
    void incomingConnected();
    void incomingRead();
    void outgoingDisconnected();
    void outgoingRead();
    void malfunctionDetected();
};
