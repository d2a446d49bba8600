#include "serverconnection.h"

#include "packet.h"
#include "wirenames.h"

#include <QDateTime>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A burst of frames is logged once per frame read; each line shows at most
// about this much of what is pending.
constexpr int maxShownBuffer = 1024;

// Fields that carry a password or the machine identity, by message id.
bool secretField(int header, int index)
{
    switch (header) {
    case 1001: // name, password
        return index == 1;
    case 1005: // nickname, account, password, e-mail
        return index == 2;
    case 1504: // identity, time, check value, version
        return index == 0 || index == 2;
    case 1582: // old password, new password
        return true;
    default:
        return false;
    }
}

QByteArray banStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm -> ")).toLatin1();
}

} // namespace

QByteArray loggableBody(const QByteArray &body)
{
    QByteArray head;
    QByteArray args;
    splitAtSpace(body, head, args);
    int header = 0;
    if (!parseHeader(head, &header))
        return body;
    QByteArray shown = head;
    const QList<QByteArray> fields = args.split(' ');
    if (body.size() == head.size())
        return shown;
    shown += ' ';
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            shown += ' ';
        shown += secretField(header, i) ? QByteArray("<hidden>") : fields.at(i);
    }
    return shown;
}

serverconnection::serverconnection(QTcpSocket *accepted)
{
    connectedFlag = true;
    setSocket(accepted);
}

void serverconnection::writeLog(const QByteArray &line)
{
    if (!trafficLog || !trafficLog->isOpen())
        return;
    trafficLog->write(line);
    trafficLog->write("\r\n", 2);
    trafficLog->flush();
}

void serverconnection::bytesReceived()
{
    if (!trafficLog || !trafficLog->isOpen())
        return;
    // Complete frames as they would be handled; a frame still arriving may
    // hold a secret that cannot be told yet.
    const QByteArray pending = pendingData();
    QByteArray shown;
    int offset = 0;
    QByteArray body;
    while (offset < pending.size() && shown.size() < maxShownBuffer) {
        const int start = offset;
        if (cutFrame(pending, offset, body) != FrameCut::Complete) {
            offset = start;
            break;
        }
        shown += pending.mid(start, packet::lengthFieldSize) + loggableBody(body);
    }
    if (offset < pending.size())
        shown += "<hidden> (" + QByteArray::number(pending.size() - offset) + " bytes)";
    writeLog("Buffer: " + shown);
}

void serverconnection::frameReceived(const QByteArray &body)
{
    writeLog("Packet: " + loggableBody(body));
}

void serverconnection::badLengthField()
{
    const QByteArray address = peerAddress();
    writeLog("[ERROR] Buffer: " + address);
    if (banLog && banLog->isOpen() && banList && !banList->contains(address)) {
        banList->append(address);
        banLog->write(banStamp() + address + "\r\n");
        banLog->flush();
    }
    if (socket)
        socket->abort();
    deleteLater();
}

void serverconnection::handlePacket(const QByteArray &body)
{
    int header = 0;
    QByteArray args;
    if (takeMessage(body, &header, &args))
        emit newHandle(this, header, args);
}

void serverconnection::clientDisconnected()
{
    emit disconnected(this);
    disconnectSocket();
}

void serverconnection::kick(const QByteArray &text)
{
    if (!connectedFlag || !socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(makeIdPacket(1100));
    if (!text.isEmpty())
        socket->write(text);
    socket->flush();
    QTimer::singleShot(0, this, &serverconnection::FinishSupper);
}

void serverconnection::FinishSupper()
{
    closing = true;
    clientDisconnected();
}
