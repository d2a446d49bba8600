/*
 * Converts stat strings between the encoded form, where no zero byte appears before the end, and
 * the decoded form. The converters let the encoder work on std::vector bytes.
 * mapNameFromStatString decodes a string, finds the anchor and reads the map path 9 bytes past it
 * up to the next zero byte. It then cuts that path down to a bare file name.
 */
#include "statstring.h"

#include <QDebug>

QByteArray decodeStatString(QByteArray encoded)
{
    QByteArray out;
    out.reserve(encoded.size());
    quint8 mask = 0;
    for (int i = 0; i < encoded.size(); ++i) {
        const quint8 b = quint8(encoded.at(i));
        const int k = i % 8;
        // Bytes 0, 8, 16 and so on are masks; bit k of a mask covers the k-th byte after it, and
        // bit 0 is never read.
        if (k == 0) {
            mask = b;
            continue;
        }
        // A stored 0x00 under a clear bit wraps to 0xFF.
        out.append(char((mask & (1u << k)) ? b : quint8(b - 1)));
    }
    return out;
}

ByteVector encodeStatString(ByteVector decoded)
{
    ByteVector out;
    const size_t n = decoded.size();
    if (n == 0)
        return out;
    out.reserve(n + n / 7 + 1);
    // Each group's mask is written into a slot kept at the group's start
    // rather than inserted afterwards, which would copy the tail every time.
    size_t maskAt = 0;
    // Bit 0 is always set, so no mask byte is zero; odd bytes and even bytes plus 1 are never zero
    // either.
    quint8 mask = 1;
    for (size_t i = 0; i < n; ++i) {
        const size_t k = i % 7;
        if (k == 0) {
            maskAt = out.size();
            out.push_back(0);
        }
        const quint8 b = decoded[i];
        if (b & 1) {
            out.push_back(b);
            // For example, {0x02, 0x03} encodes as mask 0x05, then 0x03 and 0x03, and decodes
            // back.
            mask |= quint8(1u << (k + 1));
        } else {
            out.push_back(quint8(b + 1));
        }
        if (k == 6 || i == n - 1) {
            out[maskAt] = mask;
            mask = 1;
        }
    }
    if (out.back() == 0xFF)
        out.back() = 0x00;
    return out;
}

ByteVector byteArrayToBytes(QByteArray bytes)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData());
    return ByteVector(p, p + bytes.size());
}

QByteArray bytesToByteArray(ByteVector bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

int findStatStringAnchor(const QByteArray &decoded)
{
    // A search that finds nothing gives -1; the next one then starts where
    // its formula puts it (1 and 0).
    const int p1 = decoded.indexOf(QByteArray("\0\0", 2));
    const int p2 = decoded.indexOf('\0', p1 + 2);
    return decoded.indexOf('\0', p2 + 1);
}

QByteArray mapNameFromStatString(QByteArray encoded)
{
    const QByteArray decoded = decodeStatString(encoded);
    qDebug().noquote() << QStringLiteral("statstr: \"%1\"").arg(QString::fromLatin1(decoded.toHex()));

    // When no anchor is found, -1 makes the start index 8.
    const int start = findStatStringAnchor(decoded) + 9;
    QByteArray path;
    if (start < decoded.size()) {
        const int end = decoded.indexOf('\0', start);
        path = decoded.mid(start, end < 0 ? -1 : end - start);
    }
    qDebug().noquote() << QStringLiteral("path: \"%1\"").arg(QString::fromLatin1(path.toHex()));

    // A path holding both separators is cut at its last forward slash. With no separator, the
    // whole path is the name.
    int cut = path.lastIndexOf('/');
    if (cut < 0)
        cut = path.lastIndexOf('\\');
    QByteArray name = path.mid(cut + 1);
    // The test is case-sensitive, so ".W3X" is kept.
    if (name.endsWith(".w3x"))
        name.chop(4);
    return name;
}
