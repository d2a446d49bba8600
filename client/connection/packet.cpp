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

// The length field as a number, -1 when it is none. Leading and trailing
// blanks and a sign are accepted, and the field ends at a NUL byte; a
// negative length is refused, as it would take the rest of the stream as
// one body.
int lengthField(const char *field)
{
    int n = 0;
    int i = 0;
    while (i < packet::lengthFieldSize && field[i] >= '0' && field[i] <= '9')
        n = n * 10 + (field[i++] - '0');
    if (i == packet::lengthFieldSize)
        return n;
    // Anything but eight digits: rare, so let Qt's reading decide.
    const int size = int(qstrnlen(field, packet::lengthFieldSize));
    bool ok = false;
    const int length = QString::fromLatin1(field, size).toInt(&ok, 10);
    return ok && length >= 0 ? length : -1;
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

    const int length = lengthField(buffer.constData() + offset);
    if (length < 0)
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
