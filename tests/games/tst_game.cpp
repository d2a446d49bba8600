// The three LAN datagrams of a hosted game, byte for byte, against vectors
// worked out by hand from the datagram layouts.
#include "game.h"

#include <QtTest>

namespace {

// Turns spaced hex text into bytes; the spaces are dropped first so vectors can be written in
// four-byte groups.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The encoded stat string of a map game (flags, size, checksum,
// Maps\Download\Sample.w3x, host "Host") with the server's terminator.
const char sampleStat[] = "0103490741017501a97501112333454dcb6171735d456f77996f6d6f61655d53a7616d716d652f77633379"
                          "01496f737501010100";

// Builds a Game with null for its first two arguments and a fixed id, address and host port, so
// only the name, local port, stat text, save and colour flags and version vary. The stat string
// goes in as hex text, which is why statStringBounds passes stat.toHex(). The caller owns the
// result, and each test wraps it in a QScopedPointer.
Game *makeGame(const QByteArray &name, int localPort, const QByteArray &statHex = sampleStat, bool save = false,
               bool colour = false, int version = 26)
{
    return new Game(nullptr, nullptr, name, version, "77", "10.0.0.1", "6112", localPort, statHex, save, colour);
}

// Gives count copies of 'p', so the players of refreshAndEnd get distinct names (p, pp, ppp) and
// none is merged the way players() shows a repeated name is.
QByteArray names(int count)
{
    QByteArray n;
    for (int i = 0; i < count; ++i)
        n += 'p';
    return n;
}

} // namespace

class tst_game : public QObject {
    Q_OBJECT
private slots:
    void gameInfoVector();
    void gameInfoFields_data();
    void gameInfoFields();
    void freeSlots_data();
    void freeSlots();
    void statStringBounds_data();
    void statStringBounds();
    void refreshAndEnd_data();
    void refreshAndEnd();
    void players();
};

void tst_game::gameInfoVector()
{
    QScopedPointer<Game> game(makeGame("Test", 12000));
    // 20 head bytes, the 4-byte name, two zero bytes, the 52-byte stat string and a 22-byte tail:
    // 20 + 4 + 2 + 52 + 22 = 100.
    const QByteArray expected = hex("f7306400 50583357 1a000000 a1000000 01020304 54657374 00 00") + hex(sampleStat) +
                                hex("0c000000 01000000 01000000 0d000000 9b000000 e02e");
    QCOMPARE(expected.size(), 100);
    QCOMPARE(game->infoDatagram().toHex(), expected.toHex());
}

// The name field and the fields around it: returns the name field as it
// stands between the entry key and the two zero bytes.
void tst_game::gameInfoFields_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("localPort");
    QTest::addColumn<QByteArray>("nameField");
    QTest::addColumn<QByteArray>("counter");
    QTest::addColumn<QByteArray>("type");

    // n21 and n22 sit either side of the colour cut-off: with the ten-byte prefix a 21-byte name
    // fills 31 bytes, the same length the long-name row is cut to, while a 22-byte name goes out
    // without the prefix.
    const QByteArray n21(21, 'a');
    const QByteArray n22(22, 'b');
    const QByteArray prefix = hex("7c 63 46 46 30 30 39 39 46 46");
    QTest::newRow("plain 21") << n21 << false << false << 12000 << n21 << hex("a1000000") << hex("01000000");
    QTest::newRow("plain 22") << n22 << false << false << 12000 << n22 << hex("a1000000") << hex("01000000");
    QTest::newRow("coloured 21") << n21 << true << false << 12000 << prefix + n21 << hex("a1000000") << hex("01000000");
    QTest::newRow("coloured 22") << n22 << true << false << 12000 << n22 << hex("a1000000") << hex("01000000");
    QTest::newRow("save game") << QByteArray("Save") << false << true << 12000 << QByteArray("Save") << hex("a1000000")
                               << hex("00020000");
    // 12256 is 12000 plus 256, so only the port's high byte changes and the counter stays as for
    // 12000; the 12001 row below shows the counter moving with the low byte.
    QTest::newRow("port 256 higher, same counter byte")
        << QByteArray("G") << false << false << 12256 << QByteArray("G") << hex("a1000000") << hex("01000000");
    // The name ends at its first zero byte, so "ab\0cd" goes out as "ab".
    QTest::newRow("name cut at zero") << QByteArray("ab\0cd", 5) << false << false << 12001 << QByteArray("ab")
                                      << hex("a2000000") << hex("01000000");
    // A 40-byte name is cut to its first 31 bytes.
    QTest::newRow("long name capped") << QByteArray(40, 'z') << false << false << 12000 << QByteArray(31, 'z')
                                      << hex("a1000000") << hex("01000000");
}

void tst_game::gameInfoFields()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, colour);
    QFETCH(bool, save);
    QFETCH(int, localPort);
    QFETCH(QByteArray, nameField);
    QFETCH(QByteArray, counter);
    QFETCH(QByteArray, type);
    QScopedPointer<Game> game(makeGame(name, localPort, sampleStat, save, colour));
    const QByteArray d = game->infoDatagram();
    // Offsets run from both ends: the name starts at 20, followed by two zero bytes and the stat
    // string; counting back from the end, the type field starts 18 bytes before it and the local
    // port fills the last two bytes, low byte first like the length in bytes 2 and 3.
    const int statBytes = hex(sampleStat).size();
    // The 44 fixed bytes are the 20 before the name, the 2 zero bytes and the 22 after the stat
    // string.
    QCOMPARE(d.size(), 44 + nameField.size() + statBytes);
    QCOMPARE(quint8(d[2]) | quint8(d[3]) << 8, d.size());
    QCOMPARE(d.mid(12, 4).toHex(), counter.toHex());
    QCOMPARE(d.mid(20, nameField.size()), nameField);
    QCOMPARE(d.mid(20 + nameField.size(), 2), QByteArray(2, '\0'));
    QCOMPARE(d.mid(22 + nameField.size(), statBytes), hex(sampleStat));
    QCOMPARE(d.mid(d.size() - 18, 4).toHex(), type.toHex());
    QCOMPARE(quint8(d[d.size() - 2]) | quint8(d[d.size() - 1]) << 8, localPort);
}

void tst_game::freeSlots_data()
{
    QTest::addColumn<int>("players");
    QTest::addColumn<QByteArray>("free");
    // The free-slot field counts down from 13 as players join: 12 players leave 1, 13 leave 0, and
    // a 14th keeps it at 0 rather than going below.
    QTest::newRow("none") << 0 << hex("0d000000");
    QTest::newRow("12") << 12 << hex("01000000");
    QTest::newRow("13") << 13 << hex("00000000");
    QTest::newRow("14 stays at 0") << 14 << hex("00000000");
}

void tst_game::freeSlots()
{
    QFETCH(int, players);
    QFETCH(QByteArray, free);
    QScopedPointer<Game> game(makeGame("G", 12000));
    for (int i = 0; i < players; ++i)
        game->addPlayer("p" + QByteArray::number(i), "1");
    QCOMPARE(game->playerCount(), players);
    const QByteArray d = game->infoDatagram();
    // The free-slot field starts 10 bytes before the end.
    QCOMPARE(d.mid(d.size() - 10, 4).toHex(), free.toHex());
}

void tst_game::statStringBounds_data()
{
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<QByteArray>("field");
    // In these rows the field ends in one zero byte: one already there is kept, a missing one is
    // added, and an empty string becomes a lone zero.
    QTest::newRow("terminated") << QByteArray("abc\0", 4) << QByteArray("abc\0", 4);
    QTest::newRow("terminator added") << QByteArray("abc") << QByteArray("abc\0", 4);
    QTest::newRow("empty") << QByteArray() << QByteArray(1, '\0');
    const QByteArray big(300, 'x');
    // 301 bytes are kept whole, so the datagram passes 255 bytes and the length's high byte gets
    // checked too; 5000 bytes are cut to 1023 plus the zero, 1024 in all.
    QTest::newRow("past 256 bytes") << big + '\0' << big + '\0';
    const QByteArray huge(5000, 'y');
    QTest::newRow("capped") << huge << QByteArray(1023, 'y') + '\0';
}

void tst_game::statStringBounds()
{
    QFETCH(QByteArray, stat);
    QFETCH(QByteArray, field);
    QScopedPointer<Game> game(makeGame("G", 12000, stat.toHex()));
    const QByteArray d = game->infoDatagram();
    // 44 fixed bytes, the one-byte name "G", then the stat field; for the 300-byte row that is 44
    // + 1 + 301 = 346, so byte 3 holds 1.
    QCOMPARE(d.size(), 44 + 1 + field.size());
    // Both length bytes carry the length.
    QCOMPARE(quint8(d[2]), quint8(d.size() & 0xff));
    QCOMPARE(quint8(d[3]), quint8(d.size() >> 8));
    // The stat field starts at 23: 20 head bytes, the one-byte name and the two zero bytes.
    QCOMPARE(d.mid(23, field.size()), field);
}

void tst_game::refreshAndEnd_data()
{
    QTest::addColumn<int>("localPort");
    QTest::addColumn<int>("players");
    QTest::addColumn<QByteArray>("refresh");
    QTest::addColumn<QByteArray>("end");
    // A refresh is 16 bytes holding the counter at offset 4 and the player count at 8; an end is 8
    // bytes with just the counter. The 13000 and port 0 rows give other counters, as the counter
    // follows the local port.
    QTest::newRow("open, 3 players") << 12000 << 3 << hex("f7321000 a1000000 03000000 0c000000")
                                     << hex("f7330800 a1000000");
    QTest::newRow("open, empty") << 12000 << 0 << hex("f7321000 a1000000 00000000 0c000000")
                                 << hex("f7330800 a1000000");
    QTest::newRow("other counter") << 13000 << 1 << hex("f7321000 89000000 01000000 0c000000")
                                   << hex("f7330800 89000000");
    QTest::newRow("running (port 0)") << 0 << 2 << hex("f7321000 c1000000 02000000 0c000000")
                                      << hex("f7330800 c1000000");
}

void tst_game::refreshAndEnd()
{
    QFETCH(int, localPort);
    QFETCH(int, players);
    QFETCH(QByteArray, refresh);
    QFETCH(QByteArray, end);
    QScopedPointer<Game> game(makeGame("G", localPort));
    for (int i = 0; i < players; ++i)
        game->addPlayer(names(i + 1), "1");
    QCOMPARE(game->refreshDatagram().toHex(), refresh.toHex());
    QCOMPARE(game->endDatagram().toHex(), end.toHex());
}

void tst_game::players()
{
    QScopedPointer<Game> game(makeGame("G", 12000));
    game->addPlayer("Ann", "1");
    game->addPlayer("Ben", "2");
    // The server repeats its list: nobody is listed twice.
    game->addPlayer("Ann", "12");
    // Ann keeps her first place in the list but takes the team from the repeat.
    QCOMPARE(game->playerNames, (QList<QByteArray>{"Ann", "Ben"}));
    QCOMPARE(game->playerTeams, (QList<QByteArray>{"12", "2"}));
    QVERIFY(game->hasPlayer("Ann"));
    // Names match case-sensitively.
    QVERIFY(!game->hasPlayer("ann"));
    // Removing a name that is not in the game changes nothing.
    game->removePlayer("nobody");
    QCOMPARE(game->playerCount(), 2);
    game->removePlayer("Ann");
    QCOMPARE(game->playerNames, QList<QByteArray>{"Ben"});
    // Names and teams stay paired by position after a removal.
    QCOMPARE(game->playerTeams, QList<QByteArray>{"2"});
}

// Runs the test on a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(tst_game)
#include "tst_game.moc"
