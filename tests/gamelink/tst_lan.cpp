// The module's LAN side: classifying the local game's LAN packets and
// translating LAN games relayed through the chat server, with the packets
// built here by the test's own reading of the LAN layout.
#include "gamelink.h"
#include "statstring.h"

#include <QtTest>

namespace {

const QByteArray searchRequest = "6112 f72f1000505833571800000000000000";

// Writes the low byte first, so 12000 (0x2ee0) becomes the bytes e0 2e, which shows as "e02e" in
// the translation rows.
QByteArray le16(int v)
{
    return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff);
}

QByteArray le32(quint32 v)
{
    // Two le16 halves with the low half first: 26 gives 1a 00 00 00.
    return le16(int(v & 0xffff)) + le16(int(v >> 16));
}

// A W3GS packet: 0xF7, the id, the length of the whole packet, the body.
QByteArray w3gs(quint8 id, const QByteArray &body)
{
    // The length counts the four header bytes, so a 12-byte body gets 16, which is written as
    // "1000".
    return QByteArray(1, char(0xf7)) + char(id) + le16(4 + body.size()) + body;
}

// A decoded stat string: 13 bytes of flags, sizes and checksum, then the map
// path and whatever follows it.
QByteArray statDecoded(const QByteArray &path, const QByteArray &behind)
{
    // Everything after the path is appended as given, so rows can place a zero-ended host name or
    // other bytes behind the path.
    return QByteArray::fromHex("02480640007400740011223344") + path + behind;
}

QByteArray encodedStat(const QByteArray &decoded)
{
    return bytesToByteArray(encodeStatString(byteArrayToBytes(decoded)));
}

// A GAMEINFO as the game announces a game: product, version, host counter,
// entry key, name, a second zero, the encoded stat string with its zero,
// then total slots, game type, a constant, open slots, up time and port.
QByteArray
gameInfo(const QByteArray &name, int total, int open, const QByteArray &port = le16(6112),
         const QByteArray &stat = encodedStat(statDecoded("Maps\\Download\\DotA v6.83d.w3x", QByteArray(2, '\0'))))
{
    // The port is the last two bytes of the packet, so a row can chop four hex characters off the
    // end to replace the port with a placeholder.
    return w3gs(0x30, QByteArray("PX3W") + le32(26) + le32(1) + le32(0x1234) + name + '\0' + '\0' + stat + '\0' +
                          le32(quint32(total)) + le32(1) + le32(1) + le32(quint32(open)) + le32(0) + port);
}

QByteArray hex(const QByteArray &bytes)
{
    // Lower-case hex text is the only form the classifier accepts; the upper-case CREATEGAME row
    // expects code 0.
    return bytes.toHex();
}

} // namespace

// Each data-driven slot runs once for every row of its _data partner, on a fresh module or
// translator, except where one test chains several packets.
class tst_lan : public QObject {
    Q_OBJECT
private slots:
    void classification_data();
    void classification();
    void refreshAnswersWithStoredGameInfo();
    void translation_data();
    void translation();
    void hostCountersPerListenerPort();
    void handBuiltGameInfoComesBackWhole();
    void mapName_data();
    void mapName();
    void outgoingIsNeverTranslated();
};

void tst_lan::classification_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");

    // The 12-byte body gives a 16-byte packet, so its length field matches the text exactly.
    const QByteArray create = hex(w3gs(0x31, QByteArray::fromHex("505833571800000001000000")));
    QTest::newRow("CREATEGAME") << create << 3 << searchRequest;
    QTest::newRow("CREATEGAME in upper case") << create.toUpper() << 0 << QByteArray();
    QTest::newRow("REFRESHGAME, nothing hosted") << hex(w3gs(0x32, le32(1) + le32(2) + le32(10))) << 3 << searchRequest;
    QTest::newRow("DECREATEGAME") << hex(w3gs(0x33, le32(1))) << 102 << QByteArray();
    QTest::newRow("SEARCHGAME") << QByteArray("f72f1000505833571800000000000000") << 0 << QByteArray();
    QTest::newRow("not W3GS") << QByteArray("0102030405") << 0 << QByteArray();
    QTest::newRow("only f7") << QByteArray("f7") << 0 << QByteArray();
    // No length field: short, so unknown.
    QTest::newRow("id without header") << QByteArray("f731") << 0 << QByteArray();
    // The length field claims 8 bytes but only 6 are present; the too-small row claims 4 for the
    // same 6 bytes.
    QTest::newRow("length field too large") << QByteArray("f7310800aabb") << 0 << QByteArray();
    QTest::newRow("length field too small") << QByteArray("f7310400aabb") << 0 << QByteArray();
    QTest::newRow("odd hex text") << QByteArray("f7310500a") << 0 << QByteArray();
    QTest::newRow("not hex") << QByteArray("f7310600zz") << 0 << QByteArray();

    QTest::newRow("GAMEINFO") << hex(gameInfo("My Game", 10, 4)) << 101 << QByteArray("My Game");
    // The full hex text is 40 characters; keeping 38 and adding one character leaves an odd count
    // that no byte sequence can produce.
    QTest::newRow("GAMEINFO of 39 characters")
        << hex(w3gs(0x30, QByteArray(16, '\1'))).left(38) + "1" << 0 << QByteArray();
    // The name starts after 16 body bytes (product, version, host counter, entry key), so a
    // 15-byte body has no name field at all.
    QTest::newRow("GAMEINFO shorter than its name field") << hex(w3gs(0x30, QByteArray(15, '\1'))) << 0 << QByteArray();
    // Its hex text "6162630064" has no "0000", unlike the zero-inside-the-name row, and the result
    // is code 2 with no data.
    QTest::newRow("GAMEINFO without a name end")
        << hex(w3gs(0x30, QByteArray(16, '\1') + QByteArray("abc\0d", 5))) << 2 << QByteArray();
    QTest::newRow("GAMEINFO with an empty name")
        << hex(w3gs(0x30, QByteArray(16, '\1') + QByteArray(4, '\0'))) << 101 << QByteArray();
    // A byte ending in 0 followed by the zeros reads "..100000": a "0000"
    // one character in, not on a byte boundary.
    QTest::newRow("name byte ending in 0")
        << hex(gameInfo(QByteArray("A\x10", 2), 10, 4)) << 101 << QByteArray("A\x10", 2);
    // The hex text "300120" holds a "00" that straddles two bytes, and its first byte equals the
    // GAMEINFO id.
    QTest::newRow("name bytes 0x30 0x01 0x20")
        << hex(gameInfo(QByteArray("\x30\x01\x20", 3), 10, 4)) << 101 << QByteArray("\x30\x01\x20", 3);
    // The name ends at its first zero byte even when no second one follows.
    QTest::newRow("zero inside the name")
        << hex(w3gs(0x30, QByteArray(16, '\1') + QByteArray("ab\0cd\0\0xy", 9))) << 101 << QByteArray("ab");
}

void tst_lan::classification()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    __GS module;
    const lanresult r = module.handleLanPacket(packet);
    QCOMPARE(r.code, code);
    QCOMPARE(r.data, data);
    // Only a GAMEINFO (code 101) sets the hosted flag and stores the packet's hex text exactly as
    // it was passed.
    QCOMPARE(module.lanGameHosted, code == 101);
    QCOMPARE(module.storedGameInfo, code == 101 ? packet : QByteArray());
}

void tst_lan::refreshAnswersWithStoredGameInfo()
{
    __GS module;
    const QByteArray refresh = hex(w3gs(0x32, le32(1) + le32(2) + le32(10)));
    const QByteArray info = hex(gameInfo("Game one", 10, 4));
    // With nothing stored, a refresh falls back to the search request (code 3).
    QCOMPARE(module.handleLanPacket(refresh).code, 3);
    QCOMPARE(module.handleLanPacket(info).code, 101);
    lanresult r = module.handleLanPacket(refresh);
    // Code 4 answers the refresh with the stored GAMEINFO text instead of searching.
    QCOMPARE(r.code, 4);
    QCOMPARE(r.data, info);
    // A packet that is not a GAMEINFO leaves the stored one alone.
    QCOMPARE(module.handleLanPacket(hex(w3gs(0x30, QByteArray(16, '\1') + "x"))).code, 2);
    QCOMPARE(module.handleLanPacket(refresh).data, info);
    QCOMPARE(module.handleLanPacket(hex(w3gs(0x33, le32(1)))).code, 102);
    r = module.handleLanPacket(refresh);
    // After DECREATEGAME the refresh searches again, yet storedGameInfo still holds the old
    // GAMEINFO.
    QCOMPARE(r.code, 3);
    QCOMPARE(r.data, searchRequest);
    QCOMPARE(module.storedGameInfo, info);
}

void tst_lan::translation_data()
{
    QTest::addColumn<QByteArray>("templ");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("answer");
    // event -2: nothing recorded.
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("players");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("map");

    const int port = 12000; // e02e, low byte first
    // $port becomes e02e, $hc becomes the first host counter 0100, and $ip is copied verbatim from
    // the address argument.
    QTest::newRow("placeholders") << QByteArray("f72f0c00$port$hc$ip") << QByteArray("31")
                                  << QByteArray("f72f0c00e02e01007f000001") << -1 << 31 << 0 << 0 << QString()
                                  << QByteArray();
    // An extra field that does not parse as a number leaves the channel at 0, while the entry is
    // still recorded.
    QTest::newRow("extra not a number") << QByteArray("f72f0800$port$hc") << QByteArray("3x1")
                                        << QByteArray("f72f0800e02e0100") << -1 << 0 << 0 << 0 << QString()
                                        << QByteArray();
    // Placeholders are filled even in a packet that is not W3GS, but no entry is recorded.
    QTest::newRow("not W3GS: passed on") << QByteArray("0102$port") << QByteArray("31") << QByteArray("0102e02e") << -2
                                         << 0 << 0 << 0 << QString() << QByteArray();
    QTest::newRow("one byte") << QByteArray("f7") << QByteArray("31") << QByteArray("f7") << -2 << 0 << 0 << 0
                              << QString() << QByteArray();
    QTest::newRow("length field wrong: passed on")
        << QByteArray("f7330900aabbccdd") << QByteArray("31") << QByteArray("f7330900aabbccdd") << -2 << 0 << 0 << 0
        << QString() << QByteArray();
    // The answer comes back in lower case, although classification refuses upper-case text.
    QTest::newRow("upper-case template") << QByteArray("F7330800AABBCCDD") << QByteArray("31")
                                         << QByteArray("f7330800aabbccdd") << 102 << 31 << 0 << 0 << QString()
                                         << QByteArray();

    // chopped(4) drops the hex of the trailing port bytes so that $port stands in their place; the
    // answer removes those five characters and appends e02e.
    const QByteArray info = hex(gameInfo("Pro game", 10, 7)).chopped(4) + "$port";
    // Players are derived as slots minus open slots plus one: 10 - 7 + 1 = 4.
    QTest::newRow("GAMEINFO") << info << QByteArray("31") << info.chopped(5) + "e02e" << 101 << 31 << 4 << 10
                              << QStringLiteral("Pro game") << QByteArray("DotA v6.83d");
    // A GAMEINFO whose name is the admin game's name is swallowed: the answer is empty and nothing
    // is recorded.
    QTest::newRow("GAMEINFO of the admin game") << hex(gameInfo("GHost++ Admin Game", 10, 7)) << QByteArray("31")
                                                << QByteArray() << -2 << 0 << 0 << 0 << QString() << QByteArray();
    const QByteArray shortInfo = hex(w3gs(0x30, QByteArray(15, '\1')));
    QTest::newRow("GAMEINFO too short") << shortInfo << QByteArray("31") << shortInfo << -2 << 0 << 0 << 0 << QString()
                                        << QByteArray();
    const QByteArray noName = hex(w3gs(0x30, QByteArray(16, '\1') + QByteArray("abc\0d", 5)));
    QTest::newRow("GAMEINFO without a name end")
        << noName << QByteArray("31") << noName << -2 << 0 << 0 << 0 << QString() << QByteArray();
    // Name "ab" is closed by its zero pair, but none of the 30 stat bytes is zero, so the stat
    // string never ends.
    const QByteArray noStatEnd = hex(w3gs(0x30, QByteArray(16, '\1') + QByteArray("ab\0\0", 4) + QByteArray(30, 'x')));
    QTest::newRow("GAMEINFO without a stat string end")
        << noStatEnd << QByteArray("31") << noStatEnd << -2 << 0 << 0 << 0 << QString() << QByteArray();

    const QByteArray refresh = hex(w3gs(0x32, le32(1) + le32(5) + le32(12)));
    // A refresh reports players from its second number and slots from its third, here 5 and 12.
    QTest::newRow("REFRESHGAME") << refresh << QByteArray("31") << refresh << 104 << 31 << 5 << 12 << QString()
                                 << QByteArray();
    const QByteArray shortRefresh = hex(w3gs(0x32, le32(1) + le16(5)));
    // Two bytes short of the third number: the event falls back to -1 with no counts.
    QTest::newRow("REFRESHGAME too short for its numbers")
        << shortRefresh << QByteArray("31") << shortRefresh << -1 << 31 << 0 << 0 << QString() << QByteArray();
    QTest::newRow("DECREATEGAME") << QByteArray("f733080001000000") << QByteArray("31")
                                  << QByteArray("f733080001000000") << 102 << 31 << 0 << 0 << QString() << QByteArray();
    // The C2 id is rewritten to 33 in the answer and recorded as its own event, 103.
    QTest::newRow("C2 becomes DECREATEGAME")
        << QByteArray("f7c2080001000000") << QByteArray("31") << QByteArray("f733080001000000") << 103 << 31 << 0 << 0
        << QString() << QByteArray();
    QTest::newRow("C3") << QByteArray("f7c3080001000000") << QByteArray("31") << QByteArray("f7c3080001000000") << 106
                        << 31 << 0 << 0 << QString() << QByteArray();
    QTest::newRow("SEARCHGAME") << QByteArray("f72f1000505833571800000000000000") << QByteArray("31")
                                << QByteArray("f72f1000505833571800000000000000") << -1 << 31 << 0 << 0 << QString()
                                << QByteArray();
    Q_UNUSED(port)
}

void tst_lan::translation()
{
    QFETCH(QByteArray, templ);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, answer);
    QFETCH(int, event);
    QFETCH(int, channel);
    QFETCH(int, players);
    QFETCH(int, slotCount);
    QFETCH(QString, name);
    QFETCH(QByteArray, map);

    __L2L translator;
    // The port argument becomes the entry's key, and the product is a fixed string.
    QCOMPARE(translator.translateIncoming(templ, "7f000001", 12000, extra), answer);
    if (event == -2) {
        QVERIFY(translator.pendingEntries.isEmpty());
        return;
    }
    QCOMPARE(translator.pendingEntries.size(), 1);
    const gameentry &e = translator.pendingEntries.first();
    QCOMPARE(e.event, event);
    QCOMPARE(e.key, 12000);
    QCOMPARE(e.product, QByteArray("Warcraft III : The Frozen Throne"));
    QCOMPARE(e.channel, channel);
    QCOMPARE(e.players, players);
    QCOMPARE(e.slotCount, slotCount);
    QCOMPARE(e.name, name);
    QCOMPARE(e.map, map);
}

void tst_lan::hostCountersPerListenerPort()
{
    __L2L translator;
    auto counter = [&](int port) {
        // Six bytes in all: the four-byte header and the two-byte counter; mid(8) skips the eight
        // hex characters of the header.
        const QByteArray out = translator.translateIncoming("f72f0600$hc", "", port, "31");
        return QByteArray::fromHex(out.mid(8)).toHex();
    };
    QCOMPARE(counter(12000), QByteArray("0100"));
    // Counters are handed out in order of first use: 12000 gets 1, 12001 gets 2, and 12000 keeps
    // its 1.
    QCOMPARE(counter(12001), QByteArray("0200"));
    QCOMPARE(counter(12000), QByteArray("0100"));
    QCOMPARE(counter(12002), QByteArray("0300"));
    // Each call records an entry, including the repeated port, so there are four entries while the
    // next counter is 4.
    QCOMPARE(translator.nextHostCounter, 4);
    QCOMPARE(translator.pendingEntries.size(), 4);
}

// A GAMEINFO put together as the client announces a hosted game, fed to the
// translation: name, players, slots and map come back.
void tst_lan::handBuiltGameInfoComesBackWhole()
{
    const QByteArray stat = encodedStat(statDecoded("Maps/Download/Ladder/Reign (6).w3m", QByteArray("\0Host\0\0", 7)));
    // The stat string holds a host name behind the path: the map name keeps
    // its ending and the bytes behind the path's zero.
    const QByteArray packet = gameInfo("OVX #1234", 12, 3, le16(12000), stat);
    __L2L translator;
    const QByteArray out = translator.translateIncoming(hex(packet), "7f000001", 12000, "7");
    // No placeholders, so the packet passes through unchanged.
    QCOMPARE(out, hex(packet));
    QCOMPARE(translator.pendingEntries.size(), 1);
    const gameentry e = translator.pendingEntries.first();
    QCOMPARE(e.name, QStringLiteral("OVX #1234"));
    QCOMPARE(e.slotCount, 12);
    // 12 slots minus 3 open plus one gives 10.
    QCOMPARE(e.players, 10);
    QCOMPARE(e.channel, 7);
    // "Reign (6).w3m" is 13 bytes, plus the zero and "Host": 18, and with these bytes behind the
    // path the ".w3m" ending stays.
    QCOMPARE(e.map, QByteArray("Reign (6).w3m\0Host", 18));

    const QByteArray clean =
        gameInfo("OVX #1235", 10, 10, le16(12000),
                 encodedStat(statDecoded("Maps/Download/Ladder/Reign (6).w3m", QByteArray(2, '\0'))));
    translator.pendingEntries.clear();
    translator.translateIncoming(hex(clean), "", 12000, "7");
    // With only zeros behind the path the ending is removed; 10 slots with 10 open gives one
    // player.
    QCOMPARE(translator.pendingEntries.value(0).map, QByteArray("Reign (6)"));
    QCOMPARE(translator.pendingEntries.value(0).players, 1);
}

void tst_lan::mapName_data()
{
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("two folders, .w3x") << statDecoded("Maps\\Download\\DotA.w3x", "ab") << QByteArray("DotA");
    // The cut happens after the last forward slash, so a backslash behind it stays in the name.
    QTest::newRow("forward slashes win") << statDecoded("Maps\\x/y\\Map.w3m", "ab") << QByteArray("y\\Map");
    QTest::newRow("no folder") << statDecoded("Map.w3x", "ab") << QByteArray("Map");
    QTest::newRow("other ending") << statDecoded("Maps\\Map.w3z", "ab") << QByteArray("Map.w3z");
    QTest::newRow("host behind the path")
        << statDecoded("Maps\\Map.w3x", QByteArray("\0Me\0\0", 5)) << QByteArray("Map.w3x\0Me", 10);
    // Eleven bytes cannot hold the 13-byte head, so no path is found and the result is empty.
    QTest::newRow("no path") << QByteArray::fromHex("0248064000740074001122") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_lan::mapName()
{
    QFETCH(QByteArray, decoded);
    QFETCH(QByteArray, name);
    // mapNameOf takes the encoded stat string as hex text, not the decoded bytes.
    QCOMPARE(mapNameOf(hex(encodedStat(decoded))), name);
}

void tst_lan::outgoingIsNeverTranslated()
{
    __L2L translator;
    QByteArray first = "0";
    QByteArray second;
    // The output arguments are not touched: first keeps its "0" and second stays empty.
    QCOMPARE(translator.translateOutgoing(hex(gameInfo("Mine", 10, 9)), &first, &second), QByteArray());
    QCOMPARE(first, QByteArray("0"));
    QVERIFY(second.isEmpty());
    QVERIFY(translator.pendingEntries.isEmpty());
}

QTEST_MAIN(tst_lan)
#include "tst_lan.moc"
