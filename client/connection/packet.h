// The chat wire format. A frame is the body's byte count as 8 decimal digits
// ("00000006") followed by the body: the decimal message id, and for most
// messages a blank and the payload. Text fields inside a payload are the
// lower-case hex of their UTF-8 bytes, "-l" standing for an empty field.
#pragma once

#include <QByteArray>
#include <QList>

namespace packet {
// Width of the length field and the largest body it can announce.
constexpr int lengthFieldSize = 8;
constexpr int maxBodySize = 99999999;
// Most bytes a compressed list may inflate to.
constexpr int maxListBytes = 16 * 1024 * 1024;
} // namespace packet

// A frame whose body is the id, a blank and args (the blank also when args
// is empty). Empty when the body would not fit the length field.
QByteArray makePacket(int id, const QByteArray &args);
// A frame whose body is the id alone.
QByteArray makeIdPacket(int id);

// The message id at the front of a body: decimal, up to a NUL, white space
// and a sign allowed.
bool parseHeader(const QByteArray &head, int *header);

// "-l" for empty bytes, else their lower-case hex.
QByteArray encodeField(const QByteArray &bytes);
// Empty for "" and "-l", else the hex read back (case-blind; characters
// that are not hex digits are skipped).
QByteArray decodeField(const QByteArray &field);

enum class FrameCut {
    Incomplete, // wait for more bytes
    Complete,   // body is set and offset moved behind the frame
    BadLength   // the length field is not a number, or negative
};

// Looks at the frame that starts at offset without copying the buffer, so a
// reader can cut many frames out of one read and drop them from the front
// once. On Complete body holds the (possibly empty) body.
FrameCut cutFrame(const QByteArray &buffer, int &offset, QByteArray &body);

// Cuts at most one frame off the front of buffer and returns its body.
// Returns empty and leaves the buffer as it is while the frame is not
// complete, and also when the length field is bad; badLength tells the two
// apart. A frame with an empty body returns empty too, but the buffer
// shrinks.
QByteArray takePacket(QByteArray &buffer, bool &badLength);

// Compressed lists (channel history, announcements): the lines joined by NUL
// bytes, compressed in qCompress's form (4-byte big-endian size, then a zlib
// stream) and written as lower-case hex.
QByteArray encodeList(const QList<QByteArray> &lines);
// The lines back; an empty list for no data. ok (when given) is false and
// the result empty when the data is not such a list or would inflate beyond
// maxBytes: the size in front is never trusted.
QList<QByteArray> decodeList(const QByteArray &hex, bool *ok = nullptr, int maxBytes = packet::maxListBytes);
// As decodeList, but only the last maxLines lines; the ones before them are
// never cut out of the inflated data.
QList<QByteArray> decodeListTail(const QByteArray &hex, int maxLines, bool *ok = nullptr);

// qUncompress without trusting the size in front: inflates at most maxBytes
// and fails (empty, ok false) beyond that or on a broken stream.
QByteArray uncompressBounded(const QByteArray &data, int maxBytes, bool *ok = nullptr);
