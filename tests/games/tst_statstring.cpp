#include "statstring.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray encodeBytes(const QByteArray &decoded)
{
    return bytesToByteArray(encodeStatString(byteArrayToBytes(decoded)));
}

// The decoded layout the game uses: flags, zero, width, height, checksum,
// map path, host name, zero.
QByteArray statString(const QByteArray &flags, const QByteArray &checksum, const QByteArray &path)
{
    return flags + hex("00 7400 7400") + checksum + path + '\0' + "Host" + '\0' + '\0';
}

// As the chat server sends it: encoded, followed by the encoded form's zero
// terminator, which decodes to 0xFF when it falls on a data position.
QByteArray withTerminator(const QByteArray &decoded)
{
    return encodeBytes(decoded) + '\0';
}

const QByteArray sampleFlags = hex("02480640");
const QByteArray sampleChecksum = hex("11223344");

} // namespace

class tst_statstring : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void roundTripsRandomInput();
    void anchorFindsZeroAfterFlags();
    void mapName_data();
    void mapName();
    void mapNameWritesDecodedAndPath();
};

void tst_statstring::decode_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("mask only") << hex("ff") << QByteArray();
    QTest::newRow("abc") << hex("0b616363") << QByteArray("abc");
    QTest::newRow("zero under clear bit") << hex("01 00") << hex("ff");
    QTest::newRow("zero under set bit") << hex("03 00") << hex("00");
    // Index 8 is the second group's mask whatever the first mask says.
    QTest::newRow("second group") << hex("ff 01020304050607 02 0a0b") << hex("01020304050607 0a 0a");
}

void tst_statstring::decode()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    QCOMPARE(decodeStatString(encoded).toHex(' '), decoded.toHex(' '));
}

void tst_statstring::encode_data()
{
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("abc") << QByteArray("abc") << hex("0b616363");
    QTest::newRow("seven bytes, one group") << hex("01020304050607") << hex("ab 01 03 03 05 05 07 07");
    QTest::newRow("eight bytes, two groups") << hex("0102030405060708") << hex("ab 01 03 03 05 05 07 07 01 09");
    QTest::newRow("ends with fe") << hex("61fe") << hex("036100");
    QTest::newRow("ends with ff") << hex("61ff") << hex("076100");
    QTest::newRow("lone zero") << hex("00") << hex("0101");
}

void tst_statstring::encode()
{
    QFETCH(QByteArray, decoded);
    QFETCH(QByteArray, encoded);
    QCOMPARE(encodeBytes(decoded).toHex(' '), encoded.toHex(' '));
}

void tst_statstring::roundTripsRandomInput()
{
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 2000; ++round) {
        const int n = int(rng.bounded(200));
        QByteArray in(n, '\0');
        for (int i = 0; i < n; ++i) {
            // Zero bytes and the two special endings often enough to matter.
            const quint32 r = rng.bounded(10);
            in[i] = r == 0 ? '\0' : r == 1 ? char(0xFF) : r == 2 ? char(0xFE) : char(rng.bounded(256));
        }
        const QByteArray enc = encodeBytes(in);
        QCOMPARE(enc.size(), n + (n + 6) / 7);
        // No zero byte before the end: the encoded form can sit in a
        // zero-terminated field.
        const int zero = enc.indexOf('\0');
        QVERIFY2(zero < 0 || zero == enc.size() - 1, enc.toHex().constData());

        QByteArray expect = in;
        if (in.endsWith(char(0xFF)))
            expect.back() = '\0';
        else if (in.endsWith(char(0xFE)))
            expect.back() = char(0xFF);
        QCOMPARE(decodeStatString(enc).toHex(), expect.toHex());
    }
}

void tst_statstring::anchorFindsZeroAfterFlags()
{
    const QByteArray sample = statString(sampleFlags, sampleChecksum, "Maps\\Download\\Sample.w3x") + char(0xFF);
    QCOMPARE(sample.size(), 45);
    QCOMPARE(findStatStringAnchor(sample), 4);
    // A save game's string after patching and re-encoding ends with three
    // zero bytes: the searches then find no anchor at all.
    const QByteArray patched = sampleFlags + hex("00 7400 7400 78563412") + "Save\\Multiplayer\\OVX-123.4.w3z" + '\0' +
                               "Host" + '\0' + '\0' + char(0xFF);
    QCOMPARE(decodeStatString(encodeBytes(patched)).toHex(' '), (patched.chopped(1) + '\0').toHex(' '));
    QCOMPARE(findStatStringAnchor(decodeStatString(encodeBytes(patched))), -1);
    QCOMPARE(findStatStringAnchor(QByteArray()), -1);
    // The searches only know zero bytes: flags whose high byte is zero make
    // a pair with the zero field, and the anchor moves to the map height.
    QCOMPARE(findStatStringAnchor(statString(hex("02480600"), sampleChecksum, "Maps\\S.w3x") + char(0xFF)), 8);
}

void tst_statstring::mapName_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("name");
    auto sample = [](const QByteArray &path) { return withTerminator(statString(sampleFlags, sampleChecksum, path)); };
    QTest::newRow("download folder") << sample("Maps\\Download\\Sample.w3x") << QByteArray("Sample");
    QTest::newRow("without terminator") << encodeBytes(statString(sampleFlags, sampleChecksum, "Maps\\Sample.w3x"))
                                        << QByteArray("Sample");
    QTest::newRow("no folders") << sample("Sample.w3x") << QByteArray("Sample");
    QTest::newRow("capital ending kept") << sample("Maps\\Sample.W3X") << QByteArray("Sample.W3X");
    QTest::newRow("other ending kept") << sample("Maps\\Sample.w3m") << QByteArray("Sample.w3m");
    QTest::newRow("cut at last slash") << sample("Maps/Dota\\v6/Sample\\x.w3x") << QByteArray("Sample\\x");
    QTest::newRow("backslashes only") << sample("a\\b\\c.w3x") << QByteArray("c");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("anchor past the end") << encodeBytes(hex("01 00 02")) << QByteArray();
    // No zero byte after the anchor: the path runs to the end.
    QTest::newRow("path to the end") << encodeBytes(sampleFlags + hex("00 7400 7400 11223344") + "Maps\\Tail.w3x")
                                     << QByteArray("Tail");
    // A re-encoded save-game string has no anchor; the path then starts at
    // index 8, the zero high byte of the map height.
    QTest::newRow("patched save game") << encodeBytes(sampleFlags + hex("00 7400 7400 78563412") +
                                                      "Save\\Multiplayer\\OVX-123.4.w3z" + '\0' + "Host" + '\0' + '\0' +
                                                      char(0xFF))
                                       << QByteArray();
    // A moved anchor still lands inside the folders here...
    QTest::newRow("flags with zero high byte")
        << withTerminator(statString(hex("02480600"), sampleChecksum, "Maps\\Download\\Sample.w3x"))
        << QByteArray("Sample");
    // ...but a zero pair in the checksum sends it past the map path.
    QTest::newRow("zero pair in checksum")
        << withTerminator(statString(hex("02480640"), hex("11000044"), "Maps\\S.w3x")) << QByteArray();
}

void tst_statstring::mapName()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, name);
    QCOMPARE(mapNameFromStatString(encoded), name);
}

void tst_statstring::mapNameWritesDecodedAndPath()
{
    const QByteArray decoded = statString(sampleFlags, sampleChecksum, "Maps\\Download\\Sample.w3x") + char(0xFF);
    QTest::ignoreMessage(QtDebugMsg, ("statstr: \"" + decoded.toHex() + "\"").constData());
    QTest::ignoreMessage(QtDebugMsg,
                         ("path: \"" + QByteArray("Maps\\Download\\Sample.w3x").toHex() + "\"").constData());
    QCOMPARE(mapNameFromStatString(withTerminator(decoded.chopped(1))), QByteArray("Sample"));
}

QTEST_APPLESS_MAIN(tst_statstring)
#include "tst_statstring.moc"
