// One framed TCP link: the socket, the receive buffer, the frame reader
// and the sender that both ends of the chat protocol share.
#pragma once

#include "stopwatch.h"

#include <QByteArray>
#include <QObject>

class QTcpSocket;

class baseconnection : public QObject {
    Q_OBJECT
public:
    baseconnection();
    ~baseconnection() override;

    // A handling that waits in a modal box lets later frames be read and
    // handled inside the box's event loop. Past this many handlings in
    // progress further frames wait until one ends, so a peer cannot stack
    // boxes until the stack runs out.
    static constexpr int maxNestedHandlings = 8;

    // Adopts the socket, wires it to the reader and says hello (which only
    // goes out when the link is already up, i.e. on the listening side).
    void setSocket(QTcpSocket *socket);
    // Writes one finished frame while the link is up; otherwise drops it
    // and returns false.
    bool send(const QByteArray &frame);
    void disconnectSocket();
    void abort();
    QByteArray peerAddress() const;
    bool isConnected() const { return connectedFlag; }
    // Bytes received and not yet cut into frames.
    int pendingBytes() const { return buffer.size() - readPos; }

    bool connectedFlag = false;
    bool closing = false;
    QTcpSocket *socket = nullptr;
    Stopwatch lastSend;
    Stopwatch lastReceive;

protected:
    virtual void handlePacket(const QByteArray &body) = 0;
    // Splits a body into its message id and payload and answers the
    // keep-alive probe. False when there is nothing for the owner: no id,
    // or the probe and its answer.
    bool takeMessage(const QByteArray &body, int *header, QByteArray *args);
    // Drops whatever an earlier connection left behind.
    void resetBuffer();
    // The bytes received and not yet cut into frames.
    QByteArray pendingData() const { return buffer.mid(readPos); }
    // Called with bytes pending, before a frame is cut.
    virtual void bytesReceived() {}
    // Called with each complete frame before it is handled.
    virtual void frameReceived(const QByteArray &body) { Q_UNUSED(body); }
    // The stream lost its framing. By default the socket is aborted and
    // this object kept.
    virtual void badLengthField();

public slots:
    virtual void clientDisconnected() = 0;
    virtual void readData();

private:
    void rearmed();

    // Frames are cut at readPos; the consumed front is dropped only now and
    // then, so a burst of frames costs linear time.
    QByteArray buffer;
    int readPos = 0;
    bool rearmPending = false;
    int handlings = 0;
};
