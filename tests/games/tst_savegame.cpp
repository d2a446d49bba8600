/*
 * Tests savegame's reading of packed save files, from the raw container bytes through the
 * decompressed header to the magic number. Each test builds a file with testenv's PackedFile
 * builder. It then hands the file to savegame, either through load on a sandboxed path or by
 * assigning packedData directly. Decompress and parse run in that order. The tests check the
 * fields, the valid flag and the exact debug lines captured by DebugLines. Broken inputs must
 * leave valid false and magicNumberBytes empty, while odd but sound ones must still parse.
 */
#include "debuglines.h"
#include "savefile.h"
#include "savegame.h"
#include "testenv.h"

#include <QtTest>

using testenv::PackedFile;

namespace {

// Any fixed value works here; it is written into each header and expected back, and it prints as
// 305419896 in decimal.
const quint32 magic = 0x12345678;

// Wraps a decompressed payload in a packed container that uses the builder's default header
// fields.
QByteArray oneBlockFile(const QByteArray &data)
{
    return PackedFile::of(data).build();
}

// The first block's header starts right after the 68-byte container header.
const int firstBlock = 68;

// Takes the bytes by value, so the caller's array is untouched and only the patched copy is
// returned.
QByteArray withByte(QByteArray bytes, int at, char value)
{
    bytes[at] = value;
    return bytes;
}

} // namespace

// Several slots are data-driven: the _data slot lists rows of input bytes and expected results,
// and the matching slot runs once per row.
class tst_savegame : public QObject {
    Q_OBJECT
private slots:
    void readsHeaderAndMagic();
    void missingFileLeavesMagicEmpty();
    void opensPathBeyondLatin1();
    void refusesBrokenFiles_data();
    void refusesBrokenFiles();
    void acceptsOddButSoundFiles_data();
    void acceptsOddButSoundFiles();
    void readsOnlyTheFirstBlock();
    void allBlocksAppendsAndCuts();
    void everyTruncationIsRefused();
    void conversionHelpers();
};

void tst_savegame::readsHeaderAndMagic()
{
    testenv::Sandbox box;
    // Twelve slots followed by 300 filler bytes, so the payload is larger than the bare header.
    const QByteArray data = testenv::saveGameHeader(magic, 12, QByteArray(300, 'x'));
    QVERIFY(box.write("Save/Multiplayer/OVX-1.w3z", oneBlockFile(data)));

    // Collects the debug messages emitted while it is alive, so the test can compare them in order
    // at the end.
    DebugLines log;
    savegame s;
    s.load(box.file("Save/Multiplayer/OVX-1.w3z"));
    s.parse();

    QVERIFY(s.valid);
    // 68 is the same container header length that firstBlock assumes; the other container fields
    // are the values PackedFile writes unless a test overrides them.
    QCOMPARE(s.headerSize, 68u);
    QCOMPARE(s.headerVersion, 1u);
    QCOMPARE(s.unpackedSize, quint32(data.size()));
    QCOMPARE(s.blockCount, 1u);
    QCOMPARE(s.gameId, 0x57335850u);
    QCOMPARE(s.gameVersion, 26u);
    QCOMPARE(s.buildNumber, quint16(6059));
    QCOMPARE(s.flags, quint16(0));
    QCOMPARE(s.length, 123456u);
    QCOMPARE(s.unpackedData, data);
    // The magic is stored little-endian, so 0x12345678 reads back as the bytes 78 56 34 12.
    QCOMPARE(s.magicNumberBytes.toHex(), QByteArray("78563412"));
    QCOMPARE(s.magicNumber, magic);
    // The full log fixes the order of steps: load, decompress, one block, the size check, then
    // both magic readings, each printing 0x12345678 in decimal.
    QCOMPARE(log.lines, QStringList({
                            "[PACKED] loading data from file [\"" + box.file("Save/Multiplayer/OVX-1.w3z") + "\"]",
                            "[PACKED] decompressing data",
                            "[PACKED] reading 1/1 blocks",
                            QString("[PACKED] decompressed %1 bytes").arg(data.size()),
                            "[PACKED] discarding 0 bytes",
                            "Magic1: 305419896",
                            "Magic2: 305419896",
                        }));
}

void tst_savegame::missingFileLeavesMagicEmpty()
{
    // Nothing is written into the sandbox, so this path does not exist.
    testenv::Sandbox box;
    const QString path = box.file("Save/Multiplayer/OVX-9.w3z");
    DebugLines log;
    savegame s;
    s.load(path);
    s.parse();
    QVERIFY(!s.valid);
    QVERIFY(s.magicNumberBytes.isEmpty());
    // Load only warns about the missing file; the decompress step still runs on the empty data and
    // logs an invalid container, and parse then fails on the header.
    QCOMPARE(log.lines, QStringList({
                            "[PACKED] loading data from file [\"" + path + "\"]",
                            "[UTIL] warning - unable to read file [" + path + "]",
                            "[PACKED] decompressing data",
                            "[PACKED] not a valid packed file",
                            "[SAVEGAME] failed to parse savegame header",
                        }));
}

void tst_savegame::opensPathBeyondLatin1()
{
    testenv::Sandbox box;
    // A directory name outside Latin-1 checks that load opens the path by its full Unicode name.
    const QString relative = QStringLiteral("Игры/Save/Multiplayer/OVX-7.w3z");
    QVERIFY(box.write(relative, oneBlockFile(testenv::saveGameHeader(magic))));
    DebugLines log;
    savegame s;
    s.load(box.file(relative));
    s.parse();
    QVERIFY(s.valid);
    QCOMPARE(s.magicNumber, magic);
}

void tst_savegame::refusesBrokenFiles_data()
{
    // Each row pairs a whole packed file with the exact log lines that decompress and parse must
    // produce for it.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");

    const QByteArray data = testenv::saveGameHeader(magic);
    const QByteArray good = oneBlockFile(data);
    // The raw zlib stream of the same payload, reused to build blocks whose size fields disagree
    // with it.
    const QByteArray stream = testenv::deflateBlock(data);
    const QString head = "[PACKED] decompressing data";
    const QString reading = "[PACKED] reading 1/1 blocks";
    const QString noHeader = "[SAVEGAME] failed to parse savegame header";
    // Builds a container around one hand-made block, with the header's total size set to 0 rather
    // than derived from the payload.
    auto withBlock = [](const QByteArray &block) {
        PackedFile f;
        f.blocks = {block};
        f.unpackedSize = 0;
        return f.build();
    };

    // Byte 26 is the last signature byte, so the file is sound except for that one byte.
    QTest::newRow("signature ends with 0x1b")
        << withByte(good, 26, 0x1B) << QStringList{head, "[PACKED] not a valid packed file", noHeader};
    // Built from a C string, so the array stops before the terminating NUL and the signature has
    // no zero byte.
    QTest::newRow("signature without zero byte") << QByteArray("Warcraft III recorded game\x1A")
                                                 << QStringList{head, "[PACKED] not a valid packed file", noHeader};
    QTest::newRow("empty") << QByteArray() << QStringList{head, "[PACKED] not a valid packed file", noHeader};
    PackedFile v0 = PackedFile::of(data);
    v0.headerVersion = 0;
    QTest::newRow("header version 0") << v0.build()
                                      << QStringList{head, "[PACKED] header version is too old", noHeader};
    // 40 bytes stop inside the header's early fields; 66 stops two bytes short of the 68-byte
    // header, inside its checksum.
    QTest::newRow("cut in the first fields")
        << good.left(40) << QStringList{head, "[PACKED] failed to read header", noHeader};
    QTest::newRow("cut in the checksum") << good.left(66)
                                         << QStringList{head, "[PACKED] failed to read header", noHeader};
    // Cuts five bytes into the first block's header, after the container header has been read in
    // full.
    QTest::newRow("cut in the block header")
        << good.left(firstBlock + 5) << QStringList{head, reading, "[PACKED] failed to read block header", noHeader};
    // Dropping the last byte leaves the block one byte short of its packed size.
    QTest::newRow("cut in the block data")
        << good.chopped(1) << QStringList{head, reading, "[PACKED] failed to read block data", noHeader};
    // The block claims one byte more packed data than the file holds.
    QTest::newRow("packed size past the data")
        << withBlock(testenv::packBlock(stream, quint16(stream.size() + 1), quint16(data.size())))
        << QStringList{head, reading, "[PACKED] failed to read block data", noHeader};
    // zlib's Z_BUF_ERROR: the stream holds more than the block says.
    QTest::newRow("inflates past its unpacked size")
        << withBlock(testenv::packBlock(stream, quint16(stream.size()), quint16(data.size() - 1)))
        << QStringList{head, reading, "[PACKED] tzuncompress error -5", noHeader};
    // With an unpacked size of 0, any output overflows the buffer, which gives the same -5 as the
    // row above.
    QTest::newRow("unpacked size 0 with data")
        << withBlock(testenv::packBlock(stream, quint16(stream.size()), 0))
        << QStringList{head, reading, "[PACKED] tzuncompress error -5", noHeader};
    // The stream inflates fully to data.size() bytes, ten short of what the block announces; the
    // log shows both numbers.
    QTest::newRow("inflates short of its unpacked size")
        << withBlock(testenv::packBlock(stream, quint16(stream.size()), quint16(data.size() + 10)))
        << QStringList{head, reading,
                       QString("[PACKED] block decompressed size mismatch, actual = %1, expected = %2")
                           .arg(data.size())
                           .arg(data.size() + 10),
                       noHeader};
    QByteArray corrupt = stream;
    // Spoiling the zlib header byte makes inflate report Z_DATA_ERROR, which is -3.
    corrupt[0] = 0x00; // not a zlib header
    QTest::newRow("not a zlib stream") << withBlock(testenv::packBlock(corrupt, quint16(corrupt.size()),
                                                                       quint16(data.size())))
                                       << QStringList{head, reading, "[PACKED] tzuncompress error -3", noHeader};
    // An empty stream with a nonzero unpacked size also fails as corrupt data (-3), not as a short
    // buffer.
    QTest::newRow("empty stream") << withBlock(testenv::packBlock(QByteArray(), 0, 10))
                                  << QStringList{head, reading, "[PACKED] tzuncompress error -3", noHeader};
    PackedFile none = PackedFile::of(data);
    // No block is read, so 0 bytes come out and no discarding line is logged; parse then finds no
    // header.
    none.blockCount = 0;
    QTest::newRow("block count 0") << none.build()
                                   << QStringList{head, "[PACKED] reading 1/0 blocks", "[PACKED] decompressed 0 bytes",
                                                  noHeader};
    PackedFile flagged = PackedFile::of(data);
    // The container is sound and decompresses in full; parse rejects it on the flags alone, with
    // its own message rather than the generic header failure.
    flagged.flags = 0x8000;
    QTest::newRow("flags set") << flagged.build()
                               << QStringList{head, reading, QString("[PACKED] decompressed %1 bytes").arg(data.size()),
                                              "[PACKED] discarding 0 bytes",
                                              "[SAVEGAME] invalid replay (flags mismatch)"};
    const QByteArray thirteen = testenv::saveGameHeader(magic, 13);
    // One slot more than the twelve that acceptsOddButSoundFiles accepts; parse reports too many
    // slots.
    QTest::newRow("13 slots") << oneBlockFile(thirteen)
                              << QStringList{
                                     head, reading, QString("[PACKED] decompressed %1 bytes").arg(thirteen.size()),
                                     "[PACKED] discarding 0 bytes", "[SAVEGAME] invalid savegame (too many slots)"};
    // Twelve slots announced, the data ends inside the fourth record.
    const int slotRecords = data.size() - 2 * 9 - 10;
    // Subtracting two nine-byte records and ten trailing bytes from the default header's size
    // gives the offset of the first record. The cut then keeps three whole records and four bytes
    // of the fourth.
    const QByteArray shortSlots = testenv::saveGameHeader(magic, 12).left(slotRecords + 3 * 9 + 4);
    QTest::newRow("slots past the data") << oneBlockFile(shortSlots)
                                         << QStringList{
                                                head, reading,
                                                QString("[PACKED] decompressed %1 bytes").arg(shortSlots.size()),
                                                "[PACKED] discarding 0 bytes", noHeader};
    // Drops the last byte of the four-byte magic at the end of the payload.
    const QByteArray noMagic = data.chopped(1);
    QTest::newRow("magic cut short") << oneBlockFile(noMagic)
                                     << QStringList{head, reading,
                                                    QString("[PACKED] decompressed %1 bytes").arg(noMagic.size()),
                                                    "[PACKED] discarding 0 bytes", noHeader};
    // The explicit length 34 leaves out the literal's terminating NUL, so no text field in the
    // payload ever ends.
    const QByteArray openText("no zero byte anywhere in this data", 34);
    QTest::newRow("texts without end") << oneBlockFile(openText)
                                       << QStringList{head, reading, "[PACKED] decompressed 34 bytes",
                                                      "[PACKED] discarding 0 bytes", noHeader};
}

void tst_savegame::refusesBrokenFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    DebugLines log;
    savegame s;
    // Assigning packedData skips load, so no loading line appears and the log starts at
    // decompress.
    s.packedData = file;
    // false reads only the first block.
    s.decompress(false);
    s.parse();
    QCOMPARE(log.lines, lines);
    QVERIFY(!s.valid);
    // A refused file must not leave a partial magic behind.
    QVERIFY(s.magicNumberBytes.isEmpty());
}

void tst_savegame::acceptsOddButSoundFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    // sizeLine is the log line expected about the header's total size.
    QTest::addColumn<QString>("sizeLine");
    // The length unpackedData must have after decompress.
    QTest::addColumn<int>("unpacked");

    const QByteArray data = testenv::saveGameHeader(magic, 12);
    QTest::newRow("12 slots, ends with the magic")
        << oneBlockFile(data) << "[PACKED] discarding 0 bytes" << data.size();
    // 100 surplus bytes ride in the block while the header's total stays at the real payload size,
    // so decompress discards them.
    PackedFile cut = PackedFile::of(data + QByteArray(100, 'z'));
    cut.unpackedSize = data.size();
    QTest::newRow("surplus cut off") << cut.build() << "[PACKED] discarding 100 bytes" << data.size();
    // The header's total is short, but the block itself is sound.
    PackedFile more = PackedFile::of(data);
    // The header promises one byte more than the block yields; decompress logs the shortfall yet
    // keeps the data, and parse still succeeds.
    more.unpackedSize = data.size() + 1;
    QTest::newRow("header promises more") << more.build() << "[PACKED] not enough decompressed data" << data.size();
    PackedFile finished;
    const QByteArray stream = testenv::deflateBlock(data, true);
    finished.blocks = {testenv::packBlock(stream, quint16(stream.size()), quint16(data.size()))};
    finished.data = {data};
    QTest::newRow("finished zlib stream") << finished.build() << "[PACKED] discarding 0 bytes" << data.size();
}

void tst_savegame::acceptsOddButSoundFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, sizeLine);
    QFETCH(int, unpacked);
    DebugLines log;
    savegame s;
    s.packedData = file;
    s.decompress(false);
    QVERIFY(log.lines.contains(sizeLine));
    QCOMPARE(s.unpackedData.size(), unpacked);
    s.parse();
    QVERIFY(s.valid);
    QCOMPARE(s.magicNumber, magic);
}

void tst_savegame::readsOnlyTheFirstBlock()
{
    // The save-game header sits in the first block; the later ones are
    // corrupt and must not be touched.
    const QByteArray data = testenv::saveGameHeader(magic, 1, QByteArray(5000, 'a'));
    // With 1000-byte blocks, the header plus 5000 filler bytes fills six blocks, as checked below.
    PackedFile f = PackedFile::of(data, 1000);
    // Replaces the third block with 40 bytes that are not a zlib stream, under otherwise plausible
    // sizes.
    f.blocks[2] = testenv::packBlock(QByteArray(40, '\x55'), 40, 1000);
    QCOMPARE(f.blocks.size(), 6);

    DebugLines log;
    savegame s;
    s.packedData = f.build();
    s.decompress(false);
    // Reading only the first block logs "1/6" and no discarding line.
    QCOMPARE(log.lines, QStringList({"[PACKED] decompressing data", "[PACKED] reading 1/6 blocks",
                                     "[PACKED] decompressed 1000 bytes"}));
    // Only the first 1000 payload bytes come out, yet they hold the whole header and the magic.
    QCOMPARE(s.unpackedData, data.left(1000));
    s.parse();
    QVERIFY(s.valid);
    QCOMPARE(s.magicNumber, magic);

    // The same file read whole fails on the third block and keeps nothing.
    s.decompress(true);
    // Reading every block with true fails on the third block with -3. Decompress then clears both
    // unpackedData and valid rather than keeping the first two blocks.
    QVERIFY(!s.valid);
    QVERIFY(s.unpackedData.isEmpty());
    QVERIFY(log.lines.contains("[PACKED] reading 6 blocks"));
    QVERIFY(log.lines.contains("[PACKED] tzuncompress error -3"));
    // parse cannot make the instance valid again without data.
    s.parse();
    QVERIFY(!s.valid);
}

void tst_savegame::allBlocksAppendsAndCuts()
{
    // 70000 filler bytes split at 65535 per block give exactly two blocks.
    const QByteArray data = testenv::saveGameHeader(magic, 3, QByteArray(70000, 'q'));
    PackedFile f = PackedFile::of(data, 65535);
    // The header's total is seven bytes short, so after appending both blocks decompress cuts
    // seven bytes off the end.
    f.unpackedSize = data.size() - 7;
    DebugLines log;
    savegame s;
    s.packedData = f.build();
    s.decompress(true);
    QCOMPARE(s.blockCount, 2u);
    QCOMPARE(s.unpackedData, data.chopped(7));
    // mid(1) skips the leading decompressing line; reading every block logs the block count alone,
    // not in the i/n form.
    QCOMPARE(log.lines.mid(1),
             QStringList({"[PACKED] reading 2 blocks", QString("[PACKED] decompressed %1 bytes").arg(data.size()),
                          "[PACKED] discarding 7 bytes"}));
}

void tst_savegame::everyTruncationIsRefused()
{
    // Cut a sound file at every length: no cut may read past the data or
    // come out valid.
    const QByteArray data = testenv::saveGameHeader(magic, 4, QByteArray(200, 'r'));
    const QByteArray file = oneBlockFile(data);
    DebugLines log;
    // n runs from 0 to one byte short of the whole file, so every proper prefix is tried, the
    // empty one included.
    for (int n = 0; n < file.size(); ++n) {
        savegame s;
        s.packedData = file.left(n);
        s.decompress(false);
        s.parse();
        // The failing length goes into the message, so a single bad cut is easy to find.
        QVERIFY2(!s.valid, qPrintable(QString::number(n)));
    }
    // The uncut file must parse, which shows the failures above come from the cuts alone.
    savegame whole;
    whole.packedData = file;
    whole.decompress(false);
    whole.parse();
    QVERIFY(whole.valid);
}

void tst_savegame::conversionHelpers()
{
    // Little-endian: the lowest byte, D4, comes first.
    QCOMPARE(uint32ToBytes(0xA1B2C3D4).toHex(), QByteArray("d4c3b2a1"));
    // Only the first four bytes are read; the trailing ff is ignored.
    QCOMPARE(bytesToUint32(QByteArray::fromHex("d4c3b2a1ff")), 0xA1B2C3D4u);
    // Fewer than four bytes give 0 rather than a partial value.
    QCOMPARE(bytesToUint32(QByteArray::fromHex("d4c3b2")), 0u);
}

// No windows are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_savegame)
#include "tst_savegame.moc"
