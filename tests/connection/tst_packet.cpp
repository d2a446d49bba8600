/*
 * Checks the chat wire format: an eight-digit decimal body length, then a body holding an id, and
 * optionally a blank and arguments. The first tests call makePacket, makeIdPacket, takePacket and
 * cutFrame directly, along with the hex field codec and the compressed line lists. The socket
 * tests run a Client that reads with takePacket against a ChatServerStandIn over a local TCP
 * connection, so each side's reader sees the other side's writer. These tests need the event loop,
 * so they wait with the server's wait functions or QTRY_COMPARE before checking.
 */
#include "chatserver.h"
#include "packet.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

using Bodies = QList<QByteArray>;

class tst_packet : public QObject {
    Q_OBJECT
private slots:
    void building_data();
    void building();
    void bigBodies();
    void fields_data();
    void fields();
    void cutting_data();
    void cutting();
    void cutManyFromOneBuffer();
    void anySplitGivesTheSameFrames();
    void randomBytesNeverLoop();
    void compressedLists_data();
    void compressedLists();
    void inflatingIsBounded();

    void clientFramesReachTheServer();
    void serverFramesSurviveAnySplit();
    void handlerAnswersOverTheSocket();
    void standInRefusesBadLength();
};

void tst_packet::building_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("idOnly");
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<QByteArray>("frame");
    // The length counts only the body: "1107 " is five bytes, so the header is 00000005.
    // makePacket keeps the blank even with empty arguments, while makeIdPacket writes none.
    QTest::newRow("empty args keep the blank") << 1107 << false << QByteArray() << QByteArray("000000051107 ");
    QTest::newRow("id only") << 1107 << true << QByteArray() << QByteArray("000000041107");
    QTest::newRow("keep-alive answer") << 2 << true << QByteArray() << QByteArray("000000012");
    QTest::newRow("hello answer") << 9001 << false << QByteArray("4") << QByteArray("000000069001 4");
    QTest::newRow("blanks in args") << 1101 << false << QByteArray("12 6869") << QByteArray("000000121101 12 6869");
}

void tst_packet::building()
{
    QFETCH(int, id);
    QFETCH(bool, idOnly);
    QFETCH(QByteArray, args);
    QFETCH(QByteArray, frame);
    QCOMPARE(idOnly ? makeIdPacket(id) : makePacket(id, args), frame);
}

void tst_packet::bigBodies()
{
    // The length covers the id, the blank and the arguments: 7 bytes of x plus "1 " gives 9.
    QCOMPARE(makePacket(1, QByteArray(7, 'x')).left(8), QByteArray("00000009"));
    // 9999998 bytes plus "1 " makes 10000000, the first length that fills all eight digits, and
    // the frame is the header plus that body.
    const QByteArray ten = makePacket(1, QByteArray(9999998, 'x'));
    QCOMPARE(ten.left(8), QByteArray("10000000"));
    QCOMPARE(ten.size(), 8 + 10000000);
    // A body that needs a ninth digit would break the stream: not built.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit")));
    // Arguments of maxBodySize - 1 bytes plus the id and blank give a body of maxBodySize + 1
    // bytes, so makePacket warns and returns an empty array.
    QVERIFY(makePacket(1, QByteArray(packet::maxBodySize - 1, 'x')).isEmpty());
}

void tst_packet::fields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    // An empty field is written as -l. It cannot clash with the text "-l", because that text is
    // hex-encoded to 2d6c.
    QTest::newRow("empty") << QString() << QByteArray("-l");
    QTest::newRow("abc") << "abc" << QByteArray("616263");
    QTest::newRow("the text -l") << "-l" << QByteArray("2d6c");
    QTest::newRow("blank and umlaut") << QStringLiteral("a \u00fc") << QByteArray("6120c3bc");
    // Fields are lowercase hex of the UTF-8 bytes, so a character outside the BMP takes four
    // bytes, or eight hex digits.
    QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600") << QByteArray("f09f9880");
}

void tst_packet::fields()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(encodeField(text.toUtf8()), field);
    QCOMPARE(QString::fromUtf8(decodeField(field)), text);
    if (field != "-l")
        QCOMPARE(QString::fromUtf8(decodeField(field.toUpper())), text);
    QCOMPARE(decodeField(""), QByteArray());
    QCOMPARE(decodeField("7a"), QByteArray("z"));
    QCOMPARE(decodeField("7A"), QByteArray("z"));
    // Characters that are not hex digits are skipped, so 7x a decodes from the digits 7 and a to
    // z.
    QCOMPARE(decodeField("7x a"), QByteArray("z"));
}

void tst_packet::cutting_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("bad");

    const QByteArray nul8(8, '\0');
    // Fewer than eight bytes is no header yet: nothing is cut, the buffer stays as it was, and it
    // is not flagged bad.
    QTest::newRow("seven bytes wait") << QByteArray("0000000") << QByteArray() << QByteArray("0000000") << false;
    QTest::newRow("body incomplete") << QByteArray("00000005110") << QByteArray() << QByteArray("00000005110") << false;
    QTest::newRow("one frame of two") << QByteArray("000000051107 00000004") << QByteArray("1107 ")
                                      << QByteArray("00000004") << false;
    QTest::newRow("empty body empties") << QByteArray("00000000") << QByteArray() << QByteArray() << false;
    // The length is read as a number after leading blanks or a plus sign. A NUL ends the digits,
    // so 3 followed by seven NULs is a length of 3.
    QTest::newRow("blanks before digits")
        << QByteArray("  000012abcdefghijkl") << QByteArray("abcdefghijkl") << QByteArray() << false;
    QTest::newRow("plus sign") << QByteArray("+0000003abcX") << QByteArray("abc") << QByteArray("X") << false;
    QTest::newRow("cut at NUL") << QByteArray("3\0\0\0\0\0\0\0abc", 11) << QByteArray("abc") << QByteArray() << false;
    // A bad header sets the flag and leaves the buffer untouched.
    QTest::newRow("not a number") << QByteArray("0000000x") << QByteArray() << QByteArray("0000000x") << true;
    QTest::newRow("negative") << QByteArray("-0000005abcdefgh") << QByteArray() << QByteArray("-0000005abcdefgh")
                              << true;
    // -0000000 parses as zero, so the header is consumed with an empty body and only a remains.
    QTest::newRow("negative zero is zero") << QByteArray("-0000000a") << QByteArray() << QByteArray("a") << false;
    QTest::newRow("all NUL") << nul8 << QByteArray() << nul8 << true;
    QTest::newRow("all blanks") << QByteArray(8, ' ') << QByteArray() << QByteArray(8, ' ') << true;
    // The largest eight-digit length is accepted and simply waits for its body; it is not flagged
    // bad.
    QTest::newRow("largest length waits")
        << QByteArray("99999999abc") << QByteArray() << QByteArray("99999999abc") << false;
}

void tst_packet::cutting()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, rest);
    QFETCH(bool, bad);
    // The flag starts at the opposite of the expected value, which proves takePacket writes it in
    // both directions.
    bool flag = !bad;
    QCOMPARE(takePacket(buffer, flag), body);
    QCOMPARE(buffer, rest);
    QCOMPARE(flag, bad);
}

void tst_packet::cutManyFromOneBuffer()
{
    // Three frames are followed by half a header. cutFrame moves offset past each Complete frame
    // and leaves it at the start of the partial one.
    const QByteArray stream = makePacket(1101, "a b") + makeIdPacket(2) + makePacket(9001, "") + "0000";
    int offset = 0;
    QByteArray body;
    Bodies bodies;
    FrameCut cut;
    while ((cut = cutFrame(stream, offset, body)) == FrameCut::Complete)
        bodies.append(body);
    QCOMPARE(cut, FrameCut::Incomplete);
    QCOMPARE(bodies, (Bodies{"1101 a b", "2", "9001 "}));
    QCOMPARE(stream.mid(offset), QByteArray("0000"));

    // An offset past the end, or a negative one, is reported as BadLength rather than read.
    int wild = stream.size() + 1;
    QCOMPARE(cutFrame(stream, wild, body), FrameCut::BadLength);
    wild = -1;
    QCOMPARE(cutFrame(stream, wild, body), FrameCut::BadLength);
}

void tst_packet::anySplitGivesTheSameFrames()
{
    // The empty body and the 300-byte body make frames cross chunk boundaries both in the header
    // and in the body.
    const Bodies sent{"1101 616263 -l", "2", "1107 ", "", QByteArray(300, 'z')};
    QByteArray stream;
    for (const QByteArray &b : sent)
        stream += ChatServerStandIn::frameBytes(b);
    // Fed in every chunk size from one byte to all at once.
    for (int chunk = 1; chunk <= stream.size(); chunk += (chunk < 20 ? 1 : 37)) {
        QByteArray buffer;
        Bodies got;
        for (int pos = 0; pos < stream.size(); pos += chunk) {
            buffer += stream.mid(pos, chunk);
            for (;;) {
                bool bad = false;
                const int before = buffer.size();
                const QByteArray body = takePacket(buffer, bad);
                QVERIFY(!bad);
                // Progress is judged by buffer size, not by the body: an empty-body frame still
                // cuts eight bytes off.
                if (buffer.size() == before)
                    break;
                got.append(body);
            }
        }
        QCOMPARE(got, sent);
        QVERIFY(buffer.isEmpty());
    }
}

void tst_packet::randomBytesNeverLoop()
{
    // A fixed seed makes every run see the same 3000 buffers.
    QRandomGenerator rng(7);
    // The extra zeros make small, parseable lengths common, while the sign, blank, NUL and x reach
    // the bad-header paths. The explicit length 21 keeps the embedded NUL.
    const QByteArray alphabet("0000000123456789 -+\0x", 21);
    for (int round = 0; round < 3000; ++round) {
        QByteArray buffer(int(rng.bounded(64)), '\0');
        for (char &c : buffer)
            c = alphabet.at(int(rng.bounded(alphabet.size())));
        const QByteArray original = buffer;
        int cuts = 0;
        for (;;) {
            bool bad = false;
            const int before = buffer.size();
            const QByteArray body = takePacket(buffer, bad);
            if (bad || buffer.size() == before)
                break;
            // Each successful cut removes at least the eight-byte header, which ends the loop and
            // bounds the cuts at size / 8.
            QVERIFY(buffer.size() <= before - 8);
            QVERIFY(body.size() <= before - 8);
            ++cuts;
        }
        QVERIFY(cuts <= original.size() / 8);
        // Cuts only take bytes from the front, so what is left is a suffix of the input.
        QVERIFY(original.endsWith(buffer));
    }
}

using Lines = QList<QByteArray>;

void tst_packet::compressedLists_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::newRow("none") << Lines{};
    QTest::newRow("one") << Lines{"%C0xff0000%TWelcome%/C"};
    QTest::newRow("empty lines kept") << Lines{"a", "", "b c", ""};
    QTest::newRow("utf-8") << Lines{QStringLiteral("Gr\u00fc\u00dfe \u6f22\u5b57").toUtf8(), "x"};
    QTest::newRow("many") << Lines(QVector<QByteArray>(500, QByteArray(200, 'h')).toList());
}

void tst_packet::compressedLists()
{
    QFETCH(Lines, lines);
    const QByteArray hex = encodeList(lines);
    // encodeList writes lowercase hex.
    QCOMPARE(hex, hex.toLower());
    // The form the server sends: qCompress of the lines joined by NUL.
    QByteArray joined;
    for (int i = 0; i < lines.size(); ++i)
        joined += (i ? QByteArray(1, '\0') : QByteArray()) + lines.at(i);
    QCOMPARE(qUncompress(QByteArray::fromHex(hex)), joined);
    bool ok = false;
    QCOMPARE(decodeList(hex, &ok), lines);
    QVERIFY(ok);
    // decodeList also accepts uppercase hex and data packed at another compression level.
    QCOMPARE(decodeList(qCompress(joined, 9).toHex().toUpper(), &ok), lines);
    QVERIFY(ok);
    // Only the last lines, when that is all a reader keeps.
    for (int keep : {1, 2, lines.size(), lines.size() + 1}) {
        // decodeListTail returns the last keep lines; qMax keeps the start at zero when keep
        // exceeds the count.
        QCOMPARE(decodeListTail(hex, keep, &ok), lines.mid(qMax(0, lines.size() - keep)));
        QVERIFY(ok);
    }
}

void tst_packet::inflatingIsBounded()
{
    const QByteArray data(1 << 20, 'a');
    const QByteArray packed = qCompress(data);
    bool ok = false;
    // A limit equal to the inflated size succeeds. One byte less fails with an empty result and ok
    // false.
    QCOMPARE(uncompressBounded(packed, data.size(), &ok), data);
    QVERIFY(ok);
    QVERIFY(uncompressBounded(packed, data.size() - 1, &ok).isEmpty());
    QVERIFY(!ok);
    // The third argument of decodeList is the same kind of bound, and a megabyte does not fit in
    // 1000.
    QVERIFY(decodeList(packed.toHex(), &ok, 1000).isEmpty());
    QVERIFY(!ok);

    // The size in front is not believed either way.
    QByteArray lying = packed;
    // qCompress stores the expected size in the first four bytes. Setting them all to 0xff or all
    // to 0 leaves the result unchanged.
    lying[0] = lying[1] = lying[2] = lying[3] = char(0xff);
    QCOMPARE(uncompressBounded(lying, data.size(), &ok), data);
    lying[0] = lying[1] = lying[2] = lying[3] = 0;
    QCOMPARE(uncompressBounded(lying, data.size(), &ok), data);

    // Broken or cut streams fail, at every length.
    for (int n = 0; n < packed.size(); n += (n < 64 ? 1 : 97)) {
        QVERIFY(uncompressBounded(packed.left(n), data.size(), &ok).isEmpty());
        QVERIFY(!ok);
    }
    // Four zero bytes decode to no lines and still count as success, while text that is not hex
    // fails.
    QVERIFY(decodeList("00000000", &ok).isEmpty());
    QVERIFY(ok);
    QVERIFY(decodeList("not hex at all", &ok).isEmpty());
    QVERIFY(!ok);
    QByteArray garbage = packed;
    // Two bytes inside the compressed data are altered. The result is an empty array with ok
    // false, not partly inflated data.
    garbage[10] = char(garbage[10] ^ 0x5a);
    garbage[11] = char(garbage[11] ^ 0x33);
    QVERIFY(uncompressBounded(garbage, data.size(), &ok).isEmpty());
    QVERIFY(!ok);
}

// ---- over a socket, against the stand-in server's own frame reader --------

namespace {

// Reads server frames as the program does: each readyRead appends to buffer and cuts every
// complete frame into bodies.
struct Client {
    QTcpSocket socket;
    QByteArray buffer;
    Bodies bodies;
    // Holds the result of the latest takePacket call.
    bool bad = false;

    explicit Client(quint16 port)
    {
        // The lambda captures this, so a Client must stay at one address while its socket is
        // connected.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            buffer += socket.readAll();
            for (;;) {
                const int before = buffer.size();
                const QByteArray body = takePacket(buffer, bad);
                // Cutting stops on a bad header or when nothing was cut; comparing sizes lets
                // empty-body frames through.
                if (bad || buffer.size() == before)
                    break;
                bodies.append(body);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

} // namespace

void tst_packet::clientFramesReachTheServer()
{
    ChatServerStandIn server;
    QVERIFY(server.listen());
    Client client(server.port());
    QVERIFY(server.waitForClient());

    // The empty string and the text -l must both survive the trip, as must characters of two,
    // three and four UTF-8 bytes.
    const QStringList texts{QStringLiteral("Gr\u00fc\u00dfe, Welt"), QString(), QStringLiteral("-l"),
                            QStringLiteral("two words"), QStringLiteral("\u6f22\u5b57 \U0001F600")};
    QByteArray args;
    for (const QString &t : texts)
        args += encodeField(t.toUtf8()) + ' ';
    args.chop(1);
    // One write carrying three frames, then one frame in pieces.
    client.socket.write(makePacket(1101, args) + makeIdPacket(1542) + makePacket(1107, ""));
    const QByteArray split = makePacket(1111, QByteArray("12 ") + QStringLiteral("All Pick \u00e9").toUtf8());
    // Only three header bytes go first. Waiting for 1542, which was in the earlier write, makes
    // the server read them before the rest arrives, so it must hold a partial header across reads.
    client.socket.write(split.left(3));
    client.socket.flush();
    QVERIFY(server.waitForFrame("1542"));
    client.socket.write(split.mid(3));

    ChatServerStandIn::Frame f;
    QVERIFY(server.waitForFrame("1101", 5000, &f));
    // hasSpace tells whether a blank followed the id. 1107 with empty arguments still has one; the
    // id-only 1542 has none.
    QVERIFY(f.hasSpace);
    const QList<QByteArray> fields = f.payload.split(' ');
    QCOMPARE(fields.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(QString::fromUtf8(decodeField(fields.at(i))), texts.at(i));

    QVERIFY(server.waitForFrame("1107", 5000, &f));
    QVERIFY(f.hasSpace);
    QVERIFY(f.payload.isEmpty());
    QVERIFY(server.waitForFrame("1111", 5000, &f));
    QCOMPARE(QString::fromUtf8(f.payload), QStringLiteral("12 All Pick \u00e9"));
    // receivedFrames holds every frame in arrival order.
    QCOMPARE(server.receivedFrames().size(), 4);
    QCOMPARE(server.receivedFrames().at(1).body, QByteArray("1542"));
    QVERIFY(!server.receivedFrames().at(1).hasSpace);
    QCOMPARE(server.badFrames(), 0);
}

void tst_packet::serverFramesSurviveAnySplit()
{
    ChatServerStandIn server;
    QVERIFY(server.listen());
    Client client(server.port());
    QVERIFY(server.waitForClient());

    const QByteArray big(70000, 'q');
    QByteArray stream = ChatServerStandIn::frameBytes("9002") + ChatServerStandIn::frameBytes("1 ") +
                        ChatServerStandIn::frameBytes("") + ChatServerStandIn::frameBytes("1122 " + big) +
                        ChatServerStandIn::frameBytes("1002 " + encodeField("\xe2\x98\x83"));
    // The client must get each body back whole however sendSplit cuts the stream, including the
    // empty body and the id with a trailing blank.
    server.sendSplit(stream, {1, 7, 1, 3, 9, 13, 5, 40000}, 2);
    server.sendFrame("1003", encodeField("bye"));
    server.sendFrame("1");

    // sendFrame joins the id and arguments with one blank; with no arguments only the id is sent,
    // as 1 shows.
    const Bodies expected{"9002", "1 ", "", "1122 " + big, "1002 e29883", "1003 627965", "1"};
    // QTRY_COMPARE runs the event loop until all seven bodies have arrived or it times out.
    QTRY_COMPARE(client.bodies.size(), expected.size());
    QCOMPARE(client.bodies, expected);
    QVERIFY(!client.bad);
    // An empty buffer afterwards means no bytes were left over past the last frame.
    QVERIFY(client.buffer.isEmpty());
}

void tst_packet::handlerAnswersOverTheSocket()
{
    ChatServerStandIn server;
    QVERIFY(server.listen());
    // Keep-alive probe answered by id; everything else echoed.
    server.setHandler("2", [](ChatServerStandIn &s, QTcpSocket *c, const ChatServerStandIn::Frame &) {
        s.sendFrame("1502", encodeField("pong"), c);
    });
    server.setDefaultHandler(
        [](ChatServerStandIn &s, QTcpSocket *c, const ChatServerStandIn::Frame &f) { s.sendFrame("echo", f.body, c); });
    Client client(server.port());
    QVERIFY(server.waitForClient());
    // Both frames go out in one write, and the answers come back in the same order.
    client.socket.write(makeIdPacket(2) + makePacket(1101, encodeField("hi")));
    QTRY_COMPARE(client.bodies.size(), 2);
    QCOMPARE(client.bodies.at(0), QByteArray("1502 706f6e67"));
    QCOMPARE(client.bodies.at(1), QByteArray("echo 1101 6869"));

    // A close from the server side must reach the client, which ends unconnected.
    server.disconnectClients();
    QVERIFY(server.waitForNoClients());
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
}

void tst_packet::standInRefusesBadLength()
{
    ChatServerStandIn server;
    QVERIFY(server.listen());
    Client client(server.port());
    QVERIFY(server.waitForClient());
    // A negative length is a bad header: the server counts it, drops the client and records no
    // frame.
    client.socket.write("-0000001x");
    QVERIFY(server.waitForNoClients());
    QCOMPARE(server.badFrames(), 1);
    QVERIFY(server.receivedFrames().isEmpty());
}

QTEST_GUILESS_MAIN(tst_packet)
#include "tst_packet.moc"
