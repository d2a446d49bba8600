#include "baseconnection.h"

#include "packet.h"
#include "wirenames.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Consumed bytes are dropped from the front once there are this many and
// they make up at least half of the buffer.
constexpr int compactThreshold = 64 * 1024;

} // namespace

baseconnection::baseconnection() = default;

baseconnection::~baseconnection()
{
    if (socket) {
        // The socket reports its own teardown; nothing may reach this
        // half-destroyed link any more.
        socket->disconnect(this);
        delete socket;
        socket = nullptr;
    }
}

void baseconnection::setSocket(QTcpSocket *s)
{
    resetBuffer();
    socket = s;
    closing = false;
    // Queued: a socket does not report readyRead again while a slot of it
    // runs, and a handling may sit in a modal box's event loop, during
    // which later frames must still be read.
    connect(socket, &QTcpSocket::readyRead, this, &baseconnection::readData, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, this, &baseconnection::clientDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &baseconnection::clientDisconnected);
    send(makeIdPacket(9002));
}

bool baseconnection::send(const QByteArray &frame)
{
    lastSend.restart();
    if (!connectedFlag || !socket)
        return false;
    return socket->write(frame) == frame.size();
}

void baseconnection::disconnectSocket()
{
    if (socket)
        socket->disconnectFromHost();
    if (closing)
        deleteLater();
}

void baseconnection::abort()
{
    if (socket)
        socket->abort();
}

QByteArray baseconnection::peerAddress() const
{
    return socket ? socket->peerAddress().toString().toLatin1() : QByteArray();
}

void baseconnection::resetBuffer()
{
    buffer.clear();
    readPos = 0;
}

void baseconnection::readData()
{
    if (!socket)
        return;
    if (socket->bytesAvailable() > 0) {
        if (readPos >= compactThreshold && readPos * 2 >= buffer.size()) {
            buffer.remove(0, readPos);
            readPos = 0;
        }
        buffer.append(socket->readAll());
    }
    if (pendingBytes() > 0)
        bytesReceived();
    if (handlings >= maxNestedHandlings) {
        // The innermost handling re-arms the reader when it ends.
        lastReceive.restart();
        return;
    }

    QByteArray body;
    FrameCut cut = cutFrame(buffer, readPos, body);
    if (cut == FrameCut::BadLength) {
        // A stream that lost its framing cannot be resynchronised.
        resetBuffer();
        badLengthField();
        return;
    }
    lastReceive.restart();
    if (cut != FrameCut::Complete)
        return;
    if (readPos == buffer.size())
        resetBuffer();
    frameReceived(body);
    if (!body.isEmpty()) {
        ++handlings;
        handlePacket(body);
        --handlings;
    }
    // One frame per pass of the event loop; the rest waits for the next one.
    if (pendingBytes() > 0 && !rearmPending) {
        rearmPending = true;
        QTimer::singleShot(0, this, &baseconnection::rearmed);
    }
}

void baseconnection::badLengthField()
{
    // Drop the connection, but keep this object for everyone who holds it.
    qDebug() << "readData: bad length field, aborting the link";
    if (socket)
        socket->abort();
}

bool baseconnection::takeMessage(const QByteArray &body, int *header, QByteArray *args)
{
    QByteArray head;
    splitAtSpace(body, head, *args);
    if (head.isEmpty() || !parseHeader(head, header))
        return false;
    if (*header == 1) {
        send(makeIdPacket(2));
        return false;
    }
    return *header != 2;
}

void baseconnection::rearmed()
{
    rearmPending = false;
    readData();
}
