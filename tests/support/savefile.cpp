/*
 * Assembles packed save files from raw bytes. deflateBlock compresses one block's data with zlib,
 * and packBlock puts an 8-byte little-endian header before it. PackedFile::of cuts an input into
 * such blocks and keeps each block's raw data. build then joins the blocks behind a 68-byte file
 * header whose sizes and counts are derived from those blocks unless a test sets its own.
 */
#include "savefile.h"

#include <QtEndian>
#include <zlib.h>

namespace testenv {

namespace {
void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian<quint16>(v, b);
    out.append(b, 2);
}
} // namespace

QByteArray deflateBlock(const QByteArray &data, bool finish)
{
    z_stream s{};
    if (deflateInit(&s, Z_DEFAULT_COMPRESSION) != Z_OK)
        return QByteArray();
    // deflateBound covers a single Z_FINISH call; the 64 spare bytes leave room for the sync
    // flush's extra bytes, so one deflate call can emit everything.
    QByteArray out(int(deflateBound(&s, uLong(data.size()))) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, finish ? Z_FINISH : Z_SYNC_FLUSH);
    out.truncate(int(s.total_out));
    deflateEnd(&s);
    return out;
}

QByteArray packBlock(const QByteArray &stream, quint16 packedSize, quint16 unpackedSize)
{
    QByteArray out;
    put16(out, packedSize);
    put16(out, unpackedSize);
    put32(out, 0xC0DEC0DE); // checksum, never read
    out.append(stream);
    return out;
}

QByteArray packBlock(const QByteArray &data)
{
    const QByteArray stream = deflateBlock(data);
    return packBlock(stream, quint16(stream.size()), quint16(data.size()));
}

QByteArray saveGameHeader(quint32 magic, quint8 slotCount, const QByteArray &tail)
{
    QByteArray out;
    for (const char *text : {"Save Name", "Maps\\Download\\Sample.w3x", "Host", "", "Game"})
        out.append(text).append('\0');
    // With the default two slots this adds ten 0x07 bytes, the byte 2, nine 0x10 bytes, nine 0x11
    // bytes and six 0x05 bytes before the magic.
    out.append(10, '\x07');
    out.append(char(slotCount));
    for (int i = 0; i < slotCount; ++i)
        out.append(QByteArray(9, char(0x10 + i)));
    out.append(6, '\x05');
    put32(out, magic);
    out.append(tail);
    return out;
}

PackedFile PackedFile::of(const QByteArray &unpacked, int blockBytes)
{
    PackedFile f;
    // The at == 0 test lets empty input still give one block with empty data, and the break ends
    // that case. For example, 20000 bytes at 8192 give blocks of 8192, 8192 and 3616 bytes.
    for (int at = 0; at < unpacked.size() || at == 0; at += blockBytes) {
        const QByteArray part = unpacked.mid(at, blockBytes);
        f.blocks.append(packBlock(part));
        f.data.append(part);
        if (unpacked.isEmpty())
            break;
    }
    return f;
}

QByteArray PackedFile::build() const
{
    qint64 total = 0;
    for (const QByteArray &d : data)
        total += d.size();
    QByteArray body;
    for (const QByteArray &b : blocks)
        body.append(b);

    // The 27-byte text and its zero make 28 bytes, and the fields after it add 40, which gives the
    // 68 written as header size. The packed size is the whole file's length.
    QByteArray out("Warcraft III recorded game\x1A");
    out.append('\0');
    put32(out, 68);                        // header size
    put32(out, quint32(68 + body.size())); // packed size
    put32(out, headerVersion);             // header version
    put32(out, quint32(unpackedSize < 0 ? total : unpackedSize));
    put32(out, quint32(blockCount < 0 ? blocks.size() : blockCount));
    put32(out, 0x57335850); // game identifier "PX3W"
    put32(out, 26);         // game version
    put16(out, 6059);       // build number
    put16(out, flags);
    put32(out, 123456); // length
    put32(out, 0);      // header checksum
    out.append(body);
    return out;
}

} // namespace testenv
