/*
 * Builds frames of the chat wire format and cuts them back out of a receive buffer, with helpers
 * for hex text fields, hex-encoded compressed lists and the message id at the front of a body.
 * makePacket and makeIdPacket go through fits and frame, which refuse any body the eight-digit
 * length field cannot announce. cutFrame reads that field with lengthField and moves the caller's
 * offset, and takePacket wraps it to take one frame at a time. The list decoders inflate through
 * uncompressBounded, which caps its output instead of believing the size qCompress writes in
 * front.
 */
#include "packet.h"

#include <QDebug>
#include <QString>
#include <cstring>
#include <zlib.h>

namespace {

bool fits(qint64 bodySize)
{
    // maxBodySize is the largest count eight digits can hold; the qint64 parameter lets callers
    // add sizes without int overflow.
    if (bodySize <= packet::maxBodySize)
        return true;
    // A ninth digit would shift every later frame of the stream.
    qWarning("packet: body of %lld bytes does not fit the length field; not sent", bodySize);
    return false;
}

QByteArray frame(const QByteArray &body)
{
    if (!fits(body.size()))
        return QByteArray();
    QByteArray out;
    out.reserve(packet::lengthFieldSize + body.size());
    const QByteArray length = QByteArray::number(body.size());
    // Zero padding up to the field width: a 6-byte body gives seven zeros and then "6", so
    // "00000006".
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
    // Fast path for the form frame writes: the loop stops at the first non-digit.
    while (i < packet::lengthFieldSize && field[i] >= '0' && field[i] <= '9')
        n = n * 10 + (field[i++] - '0');
    if (i == packet::lengthFieldSize)
        return n;
    // Anything but eight digits: rare, so let Qt's reading decide.
    const int size = int(qstrnlen(field, packet::lengthFieldSize));
    bool ok = false;
    // The text is at most eight bytes: "0000001x" stops the fast path at the seventh byte, fails
    // toInt here and gives -1.
    const int length = QString::fromLatin1(field, size).toInt(&ok, 10);
    return ok && length >= 0 ? length : -1;
}

} // namespace

QByteArray makePacket(int id, const QByteArray &args)
{
    QByteArray body = QByteArray::number(id);
    // Checked before anything is copied, so an oversized args is refused without building the
    // body.
    if (!fits(qint64(body.size()) + 1 + args.size()))
        return QByteArray();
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
    // A field is never an empty token, since the payload reader merges runs of blanks and an empty
    // field would shift every later field.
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
    // An offset outside the buffer is reported as a bad length rather than waited on.
    if (offset < 0 || offset > buffer.size())
        return FrameCut::BadLength;
    const int available = buffer.size() - offset;
    if (available < packet::lengthFieldSize)
        return FrameCut::Incomplete;

    const int length = lengthField(buffer.constData() + offset);
    if (length < 0)
        return FrameCut::BadLength;
    // Subtracting from available instead of adding length to offset keeps a huge announced length
    // from overflowing int. With "00000003abc" at offset 0, length is 3, body is "abc" and offset
    // becomes 11.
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
        // The whole buffer was this frame, so it is cleared rather than shifted.
        if (offset >= buffer.size())
            buffer.clear();
        else
            buffer.remove(0, offset);
        return body;
    case FrameCut::BadLength:
        // The buffer is left untouched; the caller decides what to do with the connection.
        badLength = true;
        return QByteArray();
    case FrameCut::Incomplete:
        break;
    }
    return QByteArray();
}

QByteArray encodeList(const QList<QByteArray> &lines)
{
    QByteArray joined;
    for (int i = 0; i < lines.size(); ++i) {
        // NUL goes between lines, not after them: ["a","b"] joins to "a\0b". No lines and one
        // empty line both come back as an empty list.
        if (i)
            joined += '\0';
        joined += lines.at(i);
    }
    return qCompress(joined).toHex();
}

QList<QByteArray> decodeList(const QByteArray &hex, bool *ok, int maxBytes)
{
    bool inflated = false;
    const QByteArray joined = uncompressBounded(QByteArray::fromHex(hex), maxBytes, &inflated);
    if (ok)
        *ok = inflated;
    if (!inflated || joined.isEmpty())
        return {};
    return joined.split('\0');
}

QList<QByteArray> decodeListTail(const QByteArray &hex, int maxLines, bool *ok)
{
    bool inflated = false;
    const QByteArray joined = uncompressBounded(QByteArray::fromHex(hex), packet::maxListBytes, &inflated);
    if (ok)
        *ok = inflated;
    if (!inflated || joined.isEmpty() || maxLines <= 0)
        return {};
    // The last maxLines lines start behind the maxLines-th NUL from the end.
    const char *d = joined.constData();
    // With "a\0b\0c" and maxLines 2, the NULs at 3 and 1 are counted and start becomes 2, giving
    // ["b","c"]. With fewer NULs than that, start stays 0 and every line is kept.
    int start = 0;
    int nuls = 0;
    for (int i = joined.size() - 1; i >= 0; --i) {
        if (d[i] == '\0' && ++nuls == maxLines) {
            start = i + 1;
            break;
        }
    }
    return joined.mid(start).split('\0');
}

QByteArray uncompressBounded(const QByteArray &data, int maxBytes, bool *ok)
{
    if (ok)
        *ok = false;
    // Fewer than four bytes cannot hold qCompress's size prefix.
    if (data.size() < 4 || maxBytes < 0)
        return QByteArray();
    // qCompress writes four zero bytes alone for empty input.
    if (data.size() == 4) {
        if (ok)
            *ok = data == QByteArray(4, '\0');
        return QByteArray();
    }

    z_stream zs;
    // zlib uses its default allocator only when zalloc, zfree and opaque are null, so the struct
    // must be zeroed before inflateInit.
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK)
        return QByteArray();
    // The four size bytes are skipped and never read.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + 4));
    zs.avail_in = uInt(data.size() - 4);

    QByteArray out;
    int status = Z_OK;
    while (status == Z_OK) {
        if (out.size() >= maxBytes) {
            // Room for one more byte tells a stream that is exactly full
            // from one that goes on.
            char probe;
            zs.next_out = reinterpret_cast<Bytef *>(&probe);
            zs.avail_out = 1;
            status = inflate(&zs, Z_NO_FLUSH);
            // The stream ended without writing the probe byte, so the output is exactly maxBytes
            // long.
            if (status == Z_STREAM_END && zs.avail_out == 1)
                break;
            status = Z_DATA_ERROR;
            break;
        }
        // The buffer doubles, starting at 64 KiB and never going past maxBytes: 0 grows to 64 KiB,
        // then 128 KiB, then 256 KiB. With maxBytes 0, the loop goes straight to the probe.
        const int grow = qMin(qMax(out.size(), 64 * 1024), maxBytes - out.size());
        const int before = out.size();
        out.resize(before + grow);
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        zs.avail_out = uInt(grow);
        status = inflate(&zs, Z_NO_FLUSH);
        // Drops the part of the growth that inflate did not fill.
        out.resize(out.size() - int(zs.avail_out));
        if (status == Z_BUF_ERROR && zs.avail_in == 0)
            status = Z_DATA_ERROR; // the stream stops short
    }
    // Runs on every path after a successful inflateInit, so zlib's state is released.
    inflateEnd(&zs);
    if (status != Z_STREAM_END)
        return QByteArray();
    if (ok)
        *ok = true;
    return out;
}

bool parseHeader(const QByteArray &head, int *header)
{
    int n = 0;
    int i = 0;
    // At most nine digits, so n stays below 10^9 and cannot overflow int.
    for (; i < head.size() && i < 9 && head[i] >= '0' && head[i] <= '9'; ++i)
        n = n * 10 + (head[i] - '0');
    // An empty head also ends here, as id 0.
    if (i == head.size()) {
        *header = n;
        return true;
    }
    // Other forms are cut at a NUL and left to toInt: " 12" gives 12, "12x" fails, and
    // "9999999999" overflows and fails.
    int nul = head.indexOf('\0');
    bool ok = false;
    *header = QString::fromLatin1(nul < 0 ? head : head.left(nul)).toInt(&ok, 10);
    return ok;
}
