#include "savegame.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>
#include <limits>
#include <zlib.h>

namespace {

const QByteArray packedSignature = QByteArrayLiteral("Warcraft III recorded game\x1A");

void debugLine(const QString &line)
{
    qDebug().noquote() << line;
}

// Little-endian reads that never pass the end: a read that would sets ok
// to false, yields 0 and leaves the position where it was.
class leReader {
public:
    explicit leReader(const QByteArray &data, int pos = 0) : d(data), at(pos) {}

    bool ok = true;

    bool need(qint64 n)
    {
        if (!ok || n < 0 || n > qint64(d.size()) - at)
            ok = false;
        return ok;
    }
    void skip(qint64 n)
    {
        if (need(n))
            at += int(n);
    }
    quint8 u8()
    {
        if (!need(1))
            return 0;
        return quint8(d.at(at++));
    }
    quint16 u16()
    {
        if (!need(2))
            return 0;
        const quint16 v = qFromLittleEndian<quint16>(d.constData() + at);
        at += 2;
        return v;
    }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        const quint32 v = qFromLittleEndian<quint32>(d.constData() + at);
        at += 4;
        return v;
    }
    // Past the next zero byte.
    void skipText()
    {
        if (!ok)
            return;
        const int zero = d.indexOf('\0', at);
        if (zero < 0)
            ok = false;
        else
            at = zero + 1;
    }
    const quint8 *take(int n)
    {
        if (!need(n))
            return nullptr;
        const auto *p = reinterpret_cast<const quint8 *>(d.constData() + at);
        at += n;
        return p;
    }

private:
    const QByteArray &d;
    int at;
};

} // namespace

QByteArray fileRead(const QByteArray &path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        debugLine(QStringLiteral("[UTIL] warning - unable to read file [") + QString::fromUtf8(path) +
                  QLatin1Char(']'));
        return QByteArray();
    }
    const qint64 size = file.size();
    // A byte array cannot hold more; such a file cannot be read in full.
    if (size <= 0 || size > std::numeric_limits<int>::max() / 2)
        return QByteArray();
    QByteArray data = file.read(size);
    if (data.size() != size)
        return QByteArray();
    return data;
}

int tzuncompress(quint8 *dest, quint32 *destLength, const quint8 *source, quint32 sourceLength)
{
    // zlib refuses null buffers even when they are empty.
    quint8 none = 0;
    z_stream s{};
    s.next_in = const_cast<Bytef *>(sourceLength ? source : &none);
    s.avail_in = sourceLength;
    s.next_out = (dest && *destLength) ? dest : &none;
    s.avail_out = dest ? *destLength : 0;
    int err = inflateInit(&s);
    if (err != Z_OK)
        return err;

    err = inflate(&s, Z_SYNC_FLUSH);
    if (err == Z_OK || err == Z_STREAM_END) {
        *destLength = quint32(s.total_out);
        if (err == Z_OK && s.avail_out == 0) {
            // The buffer is full: the stream must not have anything more to
            // give, or the block holds more than it says.
            for (;;) {
                quint8 spare = 0;
                s.next_out = &spare;
                s.avail_out = 1;
                const int more = inflate(&s, Z_SYNC_FLUSH);
                if (s.avail_out == 0) {
                    inflateEnd(&s);
                    return Z_BUF_ERROR;
                }
                // Z_OK without output means input was consumed (a flush
                // marker); the loop ends with the input.
                if (more == Z_OK)
                    continue;
                if (more == Z_STREAM_END || more == Z_BUF_ERROR)
                    break;
                inflateEnd(&s);
                return more == Z_NEED_DICT ? Z_DATA_ERROR : more;
            }
        }
        return inflateEnd(&s);
    }
    const bool inputLeft = s.avail_in != 0;
    inflateEnd(&s);
    if (err == Z_NEED_DICT || (err == Z_BUF_ERROR && !inputLeft))
        return Z_DATA_ERROR;
    return err;
}

QByteArray uint32ToBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

quint32 bytesToUint32(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return 0;
    return qFromLittleEndian<quint32>(bytes.constData());
}

void savegame::load(const QString &path)
{
    debugLine(QStringLiteral("[PACKED] loading data from file [\"") + path + QStringLiteral("\"]"));
    // UTF-8 keeps every character of the path, so a game folder with a
    // name beyond Latin-1 still opens.
    packedData = fileRead(path.toUtf8());
    decompress(false);
}

void savegame::decompress(bool allBlocks)
{
    debugLine(QStringLiteral("[PACKED] decompressing data"));
    unpackedData.clear();
    auto fail = [this](const QString &line) {
        debugLine(line);
        // Blocks inflated before a failure are dropped, so that parse
        // cannot make a broken file valid.
        unpackedData.clear();
        valid = false;
    };

    const int zero = packedData.indexOf('\0');
    if (zero < 0 || packedData.left(zero) != packedSignature) {
        fail(QStringLiteral("[PACKED] not a valid packed file"));
        return;
    }
    leReader r(packedData, zero + 1);
    headerSize = r.u32();
    packedSize = r.u32();
    headerVersion = r.u32();
    unpackedSize = r.u32();
    blockCount = r.u32();
    if (!r.ok) {
        fail(QStringLiteral("[PACKED] failed to read header"));
        return;
    }
    if (headerVersion == 0) {
        r.skip(2);
        r.skip(2);
        fail(QStringLiteral("[PACKED] header version is too old"));
        return;
    }
    gameId = r.u32();
    gameVersion = r.u32();
    buildNumber = r.u16();
    flags = r.u16();
    length = r.u32();
    r.skip(4); // header checksum
    if (!r.ok) {
        fail(QStringLiteral("[PACKED] failed to read header"));
        return;
    }

    debugLine(allBlocks ? QStringLiteral("[PACKED] reading %1 blocks").arg(blockCount)
                        : QStringLiteral("[PACKED] reading 1/%1 blocks").arg(blockCount));

    // Each block needs at least its 8-byte header, so a lying count ends
    // with the data.
    const quint32 blocks = allBlocks ? blockCount : qMin<quint32>(blockCount, 1);
    for (quint32 b = 0; b < blocks; ++b) {
        const quint16 blockPacked = r.u16();
        const quint16 blockUnpacked = r.u16();
        r.skip(4); // block checksum
        if (!r.ok) {
            fail(QStringLiteral("[PACKED] failed to read block header"));
            return;
        }
        const quint8 *source = r.take(blockPacked);
        if (!r.ok) {
            fail(QStringLiteral("[PACKED] failed to read block data"));
            return;
        }
        const int before = unpackedData.size();
        if (quint64(before) + blockUnpacked > maxUnpackedData) {
            fail(QStringLiteral("[PACKED] more than %1 bytes of unpacked data").arg(maxUnpackedData));
            return;
        }
        // The buffer is the block's stated size: the inflate cannot go past it.
        unpackedData.resize(before + blockUnpacked);
        quint32 produced = blockUnpacked;
        const int err =
            tzuncompress(reinterpret_cast<quint8 *>(unpackedData.data()) + before, &produced, source, blockPacked);
        if (err != Z_OK) {
            fail(QStringLiteral("[PACKED] tzuncompress error %1").arg(err));
            return;
        }
        if (produced != blockUnpacked) {
            fail(QStringLiteral("[PACKED] block decompressed size mismatch, actual = %1, expected = %2")
                     .arg(produced)
                     .arg(blockUnpacked));
            return;
        }
    }

    debugLine(QStringLiteral("[PACKED] decompressed %1 bytes").arg(unpackedData.size()));

    if (allBlocks || blockCount == 1) {
        if (unpackedSize > quint32(unpackedData.size())) {
            // The inflated data stays: it is sound, only the total is short.
            debugLine(QStringLiteral("[PACKED] not enough decompressed data"));
            valid = false;
            return;
        }
        debugLine(QStringLiteral("[PACKED] discarding %1 bytes").arg(quint32(unpackedData.size()) - unpackedSize));
        unpackedData.truncate(int(unpackedSize));
    }
}

void savegame::parse()
{
    magicNumberBytes.clear();
    if (flags != 0) {
        debugLine(QStringLiteral("[SAVEGAME] invalid replay (flags mismatch)"));
        valid = false;
        return;
    }
    leReader r(unpackedData);
    for (int i = 0; i < 5; ++i)
        r.skipText();
    r.skip(4);
    r.skip(4);
    r.skip(2);
    const quint8 slotCount = r.u8();
    if (r.ok && slotCount > 12) {
        debugLine(QStringLiteral("[SAVEGAME] invalid savegame (too many slots)"));
        valid = false;
        return;
    }
    r.skip(qint64(slotCount) * 9);
    r.skip(4);
    r.skip(1);
    r.skip(1);
    const quint32 magic = r.u32();
    if (!r.ok) {
        debugLine(QStringLiteral("[SAVEGAME] failed to parse savegame header"));
        valid = false;
        return;
    }
    magicNumberBytes = uint32ToBytes(magic);
    magicNumber = bytesToUint32(magicNumberBytes);
    valid = true;
    debugLine(QStringLiteral("Magic1: %1").arg(magicNumber));
    debugLine(QStringLiteral("Magic2: %1").arg(magicNumber));
}
