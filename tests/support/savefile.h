// Builds Warcraft III packed save files byte by byte, so that tests, the
// benchmark and the fuzz seeds need no sample files. QtCore and zlib only.
#pragma once

#include <QByteArray>
#include <QList>

namespace testenv {

// A zlib stream flushed with Z_SYNC_FLUSH and left unfinished, as the game
// writes its blocks; finish = true ends the stream instead.
QByteArray deflateBlock(const QByteArray &data, bool finish = false);

// One block: packed size, unpacked size, checksum and stream.
QByteArray packBlock(const QByteArray &stream, quint16 packedSize, quint16 unpackedSize);
// One block that holds data, with truthful sizes.
QByteArray packBlock(const QByteArray &data);

// The save-game header: five texts, ten bytes, the slot count and its
// records, six bytes, then the magic number; tail follows it.
QByteArray saveGameHeader(quint32 magic, quint8 slotCount = 2, const QByteArray &tail = QByteArray());

struct PackedFile {
    quint32 headerVersion = 1;
    qint64 unpackedSize = -1; // -1: the sum of the blocks' data
    qint64 blockCount = -1;   // -1: the number of blocks
    quint16 flags = 0;
    QList<QByteArray> blocks; // made with packBlock
    QList<QByteArray> data;   // the data of each block, for the default unpacked size

    // A file of one or more blocks cut from data (at most 65535 bytes each).
    static PackedFile of(const QByteArray &unpacked, int blockBytes = 8192);
    QByteArray build() const;
};

} // namespace testenv
