// Writes the seed corpora of the fuzz targets into <folder>/<target>/.
#include "dispatchids.h"
#include "packet.h"
#include "savefile.h"
#include "statstring.h"

#include <iterator>

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// Creates the folder path, then writes the file from scratch; the result is true only when the
// file opens and every byte is written.
bool put(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    QFile f(folder + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray statString(const QByteArray &path)
{
    // fromHex skips the spaces, which only group the hex for reading. The path, "Host" and the
    // zero bytes follow, the whole is encoded, and one terminating zero is added after the encoded
    // bytes.
    QByteArray d = QByteArray::fromHex("02480640 00 7400 7400 11223344") + path + '\0' + "Host" + '\0' + '\0';
    return bytesToByteArray(encodeStatString(byteArrayToBytes(d))) + '\0';
}

// hex is only a short name for encodeField.
QByteArray hex(const QByteArray &text)
{
    return encodeField(text);
}

// A dispatch input: the id's place in the dispatcher's table, the payload.
QByteArray dispatchInput(int id, const QByteArray &payload)
{
    // The first byte is the id's index in dispatchIds. An id that is not in the table gets the
    // table size as its index, followed by the id as two little-endian bytes; for an absent 4242
    // these are 0x92 0x10.
    for (size_t i = 0; i < std::size(dispatchIds); ++i)
        if (dispatchIds[i] == id)
            return char(i) + payload;
    return char(std::size(dispatchIds)) + QByteArray(1, char(id & 0xff)) + char(id >> 8) + payload;
}

// The length counts the 4-byte header and is stored low byte first; a 2-byte body gives 6, written
// as 06 00.
QByteArray w3gs(quint8 id, const QByteArray &body)
{
    QByteArray f("\xf7", 1);
    f += char(id);
    const int len = 4 + body.size();
    f += char(len & 0xff);
    f += char(len >> 8);
    return f + body;
}

// A relay step that hands bytes to one side: 0 the local game, 1 the server.
QByteArray feed(int side, const QByteArray &bytes)
{
    // The step byte is followed by the length as a single byte, so bytes must stay under 256 to be
    // read back whole.
    return char(side) + QByteArray(1, char(bytes.size())) + bytes;
}

bool writeDispatch(const QString &dir)
{
    // The empty middle entry covers empty list elements.
    const QByteArray history = encodeList({"one", "", "three"});
    // Each row pairs a dispatch id with its payload text; 1583 appears twice, and the running
    // counter keeps the two file names apart.
    const QList<QPair<int, QByteArray>> rows = {
        {904, {}},
        {1002, hex("Alice")},
        {1003, hex("bad password")},
        {1007, hex("Name taken")},
        {1011, "12:00:00"},
        {1013, "TICKET 1"},
        {1102, "c1 red " + hex("bob") + ' ' + hex("hi there")},
        {1105, "ch1 2 " + hex("Dota") + " 5 1"},
        {1110, "c1 " + hex("text") + " red"},
        {1117, "1|-1|a 2|1|b"},
        {1121, "ch1 " + hex("op") + ' ' + hex("spam")},
        {1122, "ch1 " + history},
        {1125, "2 c1 3 c2 4"},
        {1201, "C1 3 1.2.3.4 " + hex("ann") + " 3 red 0 5.6.7.8 " + hex("ben") + " 0 blue 1 1 " + hex("TAG") +
                   " green 0 9.9.9.9 " + hex("cy") + " 1 %0 7 0 1 " + hex("after") + " navy"},
        {1203, "ch1 " + hex("ann") + " blank"},
        {1301, "ch1 77 " + hex("game") + " 30"},
        {1304, "ch1 77 " + hex("gm") + " 1.2.3.4 6112 1.3.73.7"},
        {1502, "ID42"},
        {1507, QByteArray("going down\0junk", 15)},
        {1566, hex("bob") + " 1654 12|34"},
        {1569, "10 2 5"},
        {1571, "2 " + hex("a") + ' ' + hex("b")},
        {1572, "2 a b <c> d"},
        {1583, "JOINED 1108 " + hex("ABC") + " red"},
        {1583, "JOINED 1110 c1 " + hex("ABC") + " red"},
        {1593, "BOXKEY " + hex("a") + ' ' + hex("b")},
        {1601, hex("bob") + " 1651 ch"},
        {1604, "2 " + hex("a") + " 1651 " + hex("b") + " 1653|x"},
        {1681, "77 2 " + hex("p1") + " t1 " + hex("p2") + " t2"},
        {1682, "77 " + hex("p1")},
        {1701, "ch1 ao"},
        {3002, "f7 2f"},
        {3003, "6112"},
        {3301, "5 1 " + hex("Clan") + ' ' + hex("TG")},
        {3403, hex("bob") + " extra"},
        {4242, "x"},
    };
    bool ok = true;
    int n = 0;
    // With ok &= a failed write does not stop the rest; the names run "904-0" and so on up to
    // "1583-23" and "1583-24" for the repeated id.
    for (const auto &row : rows)
        ok &= put(dir, QStringLiteral("%1-%2").arg(row.first).arg(n++), dispatchInput(row.first, row.second));
    return ok;
}

bool writePages(const QString &dir)
{
    auto field = [](const QByteArray &t) { return encodeField(t); };
    QByteArray profile = "x";
    // The empty fields exercise empty encodings in the middle of the profile.
    for (const QByteArray &t : {QByteArray("Veteran"), QByteArray("color: #b5542f;"), QByteArray("Tam"), QByteArray(),
                                QByteArray(), QByteArray("1990-02-03"), QByteArray("m"), QByteArray("Lordaeron"),
                                QByteArray(), QByteArray("Wards."), QByteArray("http://127.0.0.1:1/a.png")})
        profile += ' ' + field(t);
    profile += " 0 -1 12 2 " + field("Dota") + ' ' + field("Op") + " 1 " + field("Chat") + ' ' + field("Mod") + " 2";
    const QByteArray editor = "x " + field("Title") + ' ' + field("color: red;") + ' ' + field("Jörg") + ' ' +
                              field("Tam") + ' ' + field("Wick") + ' ' + field("1990-02-03") + ' ' + field("f") + ' ' +
                              field("Lordaeron") + ' ' + field("Dalaran") + ' ' + field("Hi") + ' ' + field("") +
                              " 0 99";
    const QByteArray clan = "7 " + field("Foo Bar") + ' ' + field("AB") + ' ' + field("<i>We</i> play.") + " 86400 2 " +
                            field("Arthas") + " 86400 " + field("Jaina") + " 2200000000";
    bool ok = true;
    // A leading byte from 0 to 5 precedes each page input, and the file is named after the id.
    ok &= put(dir, QStringLiteral("1561"), char(0) + profile);
    ok &= put(dir, QStringLiteral("1562"), char(1) + editor);
    ok &= put(dir, QStringLiteral("1567"), char(2) + clan);
    ok &= put(dir, QStringLiteral("1568"), char(3) + clan);
    ok &= put(dir, QStringLiteral("1570"), char(4) + QByteArray("0 ") + field("a@b.c"));
    ok &= put(dir, QStringLiteral("1117"),
              char(5) + QByteArray("0|") + field("Orvane") + " 1|" + field("Lobby") + "|1 1|" + field("DotA") +
                  "|2 0|" + field("Ladder"));
    return ok;
}

bool writeRelay(const QString &dir)
{
    // A join request with the player name at byte 19.
    const QByteArray join = w3gs(0x1e, QByteArray(15, '\0') + "Abc1" + '\0' + QByteArray(8, '\0'));
    // Both frames arrive in one step: 0x0b marks the game as running and starts the check timer,
    // and 0x54 clears rescueBlocked.
    const QByteArray started = feed(1, w3gs(0x0b, {}) + w3gs(0x54, {}));
    // The first byte becomes 0xf6 and the number 01 00 is inserted after the header. The length
    // stays 6, because serverRead reads len + 2 bytes for numbered frames, and u16 gives the
    // number 1.
    QByteArray numbered = w3gs(0x0c, QByteArray::fromHex("2800"));
    numbered[0] = char(0xf6);
    numbered.insert(4, QByteArray::fromHex("0100"));
    bool ok = true;
    // Each script starts with step 2, which does nothing while the fake server is already
    // connected, because comeUp only acts in ConnectingState.
    ok &= put(dir, QStringLiteral("join"), QByteArray(1, 2) + feed(0, join) + started);
    ok &= put(dir, QStringLiteral("keepalive"),
              QByteArray(1, 2) + feed(0, join) + started + feed(0, w3gs(0x27, QByteArray(1, 0))) +
                  feed(1, QByteArray::fromHex("f9f8") + w3gs(0x49, QByteArray::fromHex("6400"))));
    ok &= put(dir, QStringLiteral("lost-and-resumed"),
              QByteArray(1, 2) + feed(0, join) + started + feed(1, numbered) + QByteArray(1, 3) + QByteArray(1, 5) +
                  char(20) + QByteArray(1, 2) + feed(1, w3gs(0x57, QByteArray::fromHex("0000"))));
    ok &= put(dir, QStringLiteral("ended"),
              QByteArray(1, 2) + feed(0, join) + started + feed(1, w3gs(0x55, {})) + QByteArray(1, 4));
    return ok;
}

bool writePackets(const QString &dir)
{
    bool ok = true;
    // Each of these inputs starts with a single leading byte, followed by the packet bytes.
    ok &= put(dir, QStringLiteral("frames"),
              char(3) + makePacket(1102, "c1 red " + hex("bob") + ' ' + hex("hi")) + makeIdPacket(9002));
    ok &= put(dir, QStringLiteral("list"), char(16) + encodeList({"one", "", "three"}));
    return ok;
}

bool writeDownloads(const QString &dir)
{
    const QByteArray document = "<html><body><p>Chat server:</p><span id=\"a\">no address</span>"
                                "<span class=\"ip\"> 127.0.0.1 </span></body></html>";
    bool ok = true;
    ok &= put(dir, QStringLiteral("address-document"), char(0) + document);
    // A zlib stream and an HTTP "deflate" body: qCompress without its length.
    ok &= put(dir, QStringLiteral("zlib"), char(0) + qCompress(document).mid(4));
    // A body of 300 identical bytes compresses to a short stream; mid(4) drops the 4-byte length
    // that qCompress puts in front.
    ok &= put(dir, QStringLiteral("deflate"), char(2) + qCompress(QByteArray(300, 'a')).mid(4));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 means wrong usage, 1 means a failed write and 0 means every file was written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    // Both targets get the same three stat strings: a backslash path, mixed slashes and a save
    // path.
    for (const QString &target : {QStringLiteral("fuzz_statstring"), QStringLiteral("fuzz_mapname")}) {
        const QString dir = root + QLatin1Char('/') + target;
        ok &= put(dir, QStringLiteral("sample"), statString("Maps\\Download\\Sample.w3x"));
        ok &= put(dir, QStringLiteral("slashes"), statString("Maps/Dota\\x/Sample.w3x"));
        ok &= put(dir, QStringLiteral("save"), statString("Save\\Multiplayer\\OVX-123.4.w3z"));
    }

    const QString dir = root + QStringLiteral("/fuzz_savegame");
    const QByteArray header = testenv::saveGameHeader(0x12345678, 3, QByteArray(40, 'x'));
    ok &= put(dir, QStringLiteral("one-block"), testenv::PackedFile::of(header).build());
    ok &= put(dir, QStringLiteral("three-blocks"), testenv::PackedFile::of(header, 40).build());
    testenv::PackedFile finished;
    // This block is packed by hand from a deflate stream of the header, given its compressed size
    // and the header size as 16-bit values.
    const QByteArray stream = testenv::deflateBlock(header, true);
    finished.blocks = {testenv::packBlock(stream, quint16(stream.size()), quint16(header.size()))};
    finished.data = {header};
    ok &= put(dir, QStringLiteral("finished-stream"), finished.build());

    ok &= writeDispatch(root + QStringLiteral("/fuzz_dispatch"));
    ok &= writePages(root + QStringLiteral("/fuzz_pages"));
    ok &= writeRelay(root + QStringLiteral("/fuzz_relay"));
    ok &= writePackets(root + QStringLiteral("/fuzz_packet"));
    ok &= writeDownloads(root + QStringLiteral("/fuzz_downloads"));

    // A GAMEINFO with a stat string, a CREATEGAME and a C2 for fuzz_lan.
    const QString lan = root + QStringLiteral("/fuzz_lan");
    // The length at bytes 2 and 3 is patched to the whole size after the stat string is joined in,
    // because that string's encoded length varies.
    QByteArray info = QByteArray::fromHex("f7300000505833571a000000010000003412000047616d650000") +
                      statString("Maps\\Download\\Sample.w3x") +
                      QByteArray::fromHex("0a000000010000000100000004000000000000000000e017");
    info[2] = char(info.size() & 0xff);
    info[3] = char(info.size() >> 8);
    ok &= put(lan, QStringLiteral("gameinfo"), info);
    ok &= put(lan, QStringLiteral("creategame"), QByteArray::fromHex("f7311000505833571800000001000000"));
    ok &= put(lan, QStringLiteral("withdrawn"), QByteArray::fromHex("f7c2080001000000"));

    // Only one message is printed, for any number of failed writes.
    if (!ok)
        std::fprintf(stderr, "fuzz_seeds: cannot write below %s\n", argv[1]);
    return ok ? 0 : 1;
}
