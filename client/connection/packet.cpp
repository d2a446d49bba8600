#include "packet.h"

#include <QDebug>
#include <QString>
#include <cstring>

namespace {

QByteArray frame(const QByteArray &body)
{
    if (body.size() > packet::maxBodySize) {
        // A ninth digit would shift every later frame of the stream.
        qWarning("packet: body of %d bytes does not fit the length field; not sent", body.size());
        return QByteArray();
    }
    QByteArray out;
    out.reserve(packet::lengthFieldSize + body.size());
    const QByteArray length = QByteArray::number(body.size());
    out.fill('0', packet::lengthFieldSize - length.size());
    out += length;
    out += body;
    return out;
}

} // namespace

QByteArray makePacket(int id, const QByteArray &args)
{
    QByteArray body = QByteArray::number(id);
    body.reserve(body.size() + 1 + args.size());
    body += ' ';
    body += args;
    return frame(body);
}

QByteArray makeIdPacket(int id)
{
    return frame(QByteArray::number(id));
}

QByteArray encodeField(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QByteArrayLiteral("-l");
    return bytes.toHex();
}

QByteArray decodeField(const QByteArray &field)
{
    if (field.isEmpty() || field == "-l")
        return QByteArray();
    return QByteArray::fromHex(field);
}

FrameCut cutFrame(const QByteArray &buffer, int &offset, QByteArray &body)
{
    if (offset < 0 || offset > buffer.size())
        return FrameCut::BadLength;
    const int available = buffer.size() - offset;
    if (available < packet::lengthFieldSize)
        return FrameCut::Incomplete;

    const char *field = buffer.constData() + offset;
    const int fieldLength = int(qstrnlen(field, packet::lengthFieldSize));
    bool ok = false;
    const int length = QString::fromLatin1(field, fieldLength).toInt(&ok, 10);
    // A negative length would take the rest of the stream as one body.
    if (!ok || length < 0)
        return FrameCut::BadLength;
    if (available - packet::lengthFieldSize < length)
        return FrameCut::Incomplete;

    body = buffer.mid(offset + packet::lengthFieldSize, length);
    offset += packet::lengthFieldSize + length;
    return FrameCut::Complete;
}

QByteArray takePacket(QByteArray &buffer, bool &badLength)
{
    badLength = false;
    int offset = 0;
    QByteArray body;
    switch (cutFrame(buffer, offset, body)) {
    case FrameCut::Complete:
        if (offset >= buffer.size())
            buffer.clear();
        else
            buffer.remove(0, offset);
        return body;
    case FrameCut::BadLength:
        badLength = true;
        return QByteArray();
    case FrameCut::Incomplete:
        break;
    }
    return QByteArray();
}
