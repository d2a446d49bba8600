// The listening side's link to one peer: greets it, answers its keep-alive
// probe, hands every other message to the server, and bans the peer's
// address when it breaks the framing.
#pragma once

#include "baseconnection.h"

#include <QByteArray>
#include <QList>

class QFile;
class QTcpSocket;

class serverconnection : public baseconnection {
    Q_OBJECT
public:
    // Takes over an accepted socket; the hello goes out at once.
    explicit serverconnection(QTcpSocket *socket);

    // One line to the traffic log while it is open.
    void writeLog(const QByteArray &line);
    // Sends the kick message and the text, then drops the peer on the next
    // pass of the event loop.
    void kick(const QByteArray &text);

    QFile *trafficLog = nullptr;
    QFile *banLog = nullptr;
    QList<QByteArray> *banList = nullptr;

signals:
    void newHandle(serverconnection *conn, int header, QByteArray args);
    void connected(serverconnection *conn);
    void disconnected(serverconnection *conn);

public slots:
    void FinishSupper();
    void clientDisconnected() override;

protected:
    void handlePacket(const QByteArray &body) override;
    void bytesReceived() override;
    void frameReceived(const QByteArray &body) override;
    void badLengthField() override;
};

// A body as the traffic log may show it: the fields of passwords and
// machine identities read "<hidden>".
QByteArray loggableBody(const QByteArray &body);
