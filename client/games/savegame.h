// Reader of Warcraft III save files (".w3z"): the game packs them in the
// same container as its replays. Only what is needed to find the save's
// magic number is read: the container header, the first block and the
// save-game header at the start of its data. Every step reports to the
// debug output; the user is never told.
//
// QtCore and zlib only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class savegame {
public:
    savegame() = default;
    ~savegame() = default;

    // Reads the whole file and inflates its first block.
    void load(const QString &path);
    // Fills the container fields and the unpacked data from the packed data:
    // the first block only, or every block.
    void decompress(bool allBlocks);
    // Reads the save-game header from the unpacked data and sets the magic
    // number; empty magic number bytes when that fails.
    void parse();

    // The largest unpacked data the all-blocks mode builds up. The client
    // only ever reads the first block (at most 65535 bytes).
    static constexpr quint32 maxUnpackedData = 256u * 1024 * 1024;

    bool valid = true;
    QByteArray packedData;
    QByteArray unpackedData;
    quint32 headerSize = 0;
    quint32 packedSize = 0;
    quint32 headerVersion = 0;
    quint32 unpackedSize = 0;
    quint32 blockCount = 0;
    quint32 gameId = 0;
    quint32 gameVersion = 0;
    quint16 buildNumber = 0;
    quint16 flags = 0;
    quint32 length = 0;
    QByteArray magicNumberBytes; // least significant first
    quint32 magicNumber = 0;
};

// The file's bytes; empty when it cannot be opened or read in full.
// The path is UTF-8.
QByteArray fileRead(const QByteArray &path);

// Inflates source into at most *destLength bytes with one sync-flush pass
// (the game flushes its blocks without ending the zlib stream) and sets
// *destLength to the bytes produced. Returns a zlib code: Z_OK, Z_DATA_ERROR
// for a stream that yields nothing or asks for a dictionary, Z_BUF_ERROR
// when the stream holds more than fits.
int tzuncompress(quint8 *dest, quint32 *destLength, const quint8 *source, quint32 sourceLength);

// The magic number as four bytes, least significant first, and back
// (0 for fewer than four bytes).
QByteArray uint32ToBytes(quint32 value);
quint32 bytesToUint32(const QByteArray &bytes);
