/*
 * Tests qmanager, which packs byte lists as a hex count, '*', then one hex length, ':' and the raw
 * bytes per item, and unpacks them with qfinished. qfinished logs the critical message and returns
 * an empty list when the count and the items found disagree. load reads "KEY = value" lines and,
 * after a header line, packed two-item entries; the earliest non-empty value of a key wins.
 * writeWindowState and readWindowState keep geometry under program/data/local/ui inside a sandbox,
 * and the last test feeds truncated and random input.
 */
#include "platform.h"
#include "qmanager.h"
#include "testenv.h"

#include <QRandomGenerator>
#include <QWidget>
#include <QtTest>

using Items = QList<QByteArray>;
// Registering the list type lets QTest use QList<QByteArray> as a data column.
Q_DECLARE_METATYPE(Items)

static const char critical[] = "[CRITICAL] qmanager::qfinished() - ldata incorrect size";

class tst_qmanager : public QObject {
    Q_OBJECT
private slots:
    void encodingRoundTrip_data();
    void encodingRoundTrip();
    void malformedLists_data();
    void malformedLists();
    void fileLines_data();
    void fileLines();
    void earlierFileWins();
    void longLinesAreReadInPieces();
    void windowStateRoundTrip();
    void handWrittenGeometryLine();
    void entryLineFormat();
    void truncatedAndRandomInputEndCleanly();
};

void tst_qmanager::encodingRoundTrip_data()
{
    QTest::addColumn<Items>("items");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("empty list") << Items{} << QByteArray("0*");
    QTest::newRow("version") << Items{"1"} << QByteArray("1*1:1");
    // "1300000000" is 10 bytes, so its length is written as "a"; "47" is 2 bytes, so it is "2",
    // giving "2*a:13000000002:47".
    QTest::newRow("stamp and key") << Items{"1300000000", "47"} << QByteArray("2*a:13000000002:47");
    // Lengths decide where each item ends, so ':' and '*' inside items are kept, and an empty item
    // is written as "0:".
    QTest::newRow("separators inside") << Items{"a:b*", "*", "", "::"} << QByteArray("4*4:a:b*1:*0:2:::");
    // Sixteen bytes give the length "10" because lengths are hexadecimal.
    QTest::newRow("sixteen bytes") << Items{QByteArray(16, 'x')} << "1*10:" + QByteArray(16, 'x');
}

void tst_qmanager::encodingRoundTrip()
{
    QFETCH(Items, items);
    QFETCH(QByteArray, encoded);
    QCOMPARE(qmanager::qencode(items), encoded);
    QCOMPARE(qmanager::qfinished(encoded), items);
}

void tst_qmanager::malformedLists_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<Items>("items");
    QTest::addColumn<bool>("countMismatch");
    QTest::newRow("no star") << QByteArray("1:1") << Items{} << false;
    QTest::newRow("count not hex") << QByteArray("x*1:a") << Items{} << false;
    QTest::newRow("fewer items than announced") << QByteArray("2*1:a") << Items{} << true;
    QTest::newRow("more items than announced") << QByteArray("1*1:a1:b") << Items{} << true;
    QTest::newRow("count without items") << QByteArray("3*") << Items{} << true;
    QTest::newRow("huge count") << QByteArray("7fffffffffffffff*1:a") << Items{} << true;
    // A count too large for 64 bits is rejected before any items are read, so no message is
    // logged.
    QTest::newRow("count beyond 64 bits") << QByteArray("fffffffffffffffff*1:a") << Items{} << false;
    QTest::newRow("negative count") << QByteArray("-1*") << Items{} << true;
    // A length past the end takes only the bytes that remain, here "ab".
    QTest::newRow("length past the end") << QByteArray("1*7fffffff:ab") << Items{"ab"} << false;
    // A length too large for 64 bits reads as 0, giving one empty item and a matching count.
    QTest::newRow("length beyond 64 bits") << QByteArray("1*fffffffffffffffff:ab") << Items{""} << false;
    QTest::newRow("negative length") << QByteArray("1*-5:abcdef") << Items{} << true;
    // "zz" reads as length 0, which gives an empty item, then "1:q" gives "q"; two items match the
    // count.
    QTest::newRow("length not hex reads as 0") << QByteArray("2*zz:1:q") << Items{"", "q"} << false;
    // Bytes left after the announced items are ignored.
    QTest::newRow("text after last item") << QByteArray("1*1:ajunk") << Items{"a"} << false;
    QTest::newRow("star but nothing") << QByteArray("*") << Items{} << false;
}

void tst_qmanager::malformedLists()
{
    QFETCH(QByteArray, encoded);
    QFETCH(Items, items);
    QFETCH(bool, countMismatch);
    // ignoreMessage also fails the row if the critical message is never logged, so both the
    // mismatch and the silent rows are checked.
    if (countMismatch)
        QTest::ignoreMessage(QtDebugMsg, critical);
    QCOMPARE(qmanager::qfinished(encoded), items);
}

void tst_qmanager::fileLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // value() with fallback "fb"
    QTest::addColumn<int>("listed");       // occurrences in orderedKeys

    QTest::newRow("first value wins") << QByteArray("A = x\nA = y\n") << QByteArray("A") << QByteArray("x") << 1;
    // The empty first value is replaced by the later one, yet the key is listed once per line.
    QTest::newRow("empty value replaced") << QByteArray("A = \r\nA = y\r\n") << QByteArray("A") << QByteArray("y") << 2;
    QTest::newRow("empty value only") << QByteArray("A = \n") << QByteArray("A") << QByteArray("fb") << 1;
    // A plain line needs " = " with blanks, so "A=x" is not read.
    QTest::newRow("no blanks is not plain") << QByteArray("A=x\n") << QByteArray("A") << QByteArray("fb") << 0;
    QTest::newRow("comment") << QByteArray("# A = x\n") << QByteArray("# A") << QByteArray("fb") << 0;
    QTest::newRow("no equals") << QByteArray("A x\n") << QByteArray("A x") << QByteArray("fb") << 0;
    QTest::newRow("plain cut at first equals")
        << QByteArray("ab=c = d\n") << QByteArray("a") << QByteArray(" = d") << 1;
    QTest::newRow("header then encoded entry")
        << QByteArray("1*1:1\r\n2*a:13000000002:47=0a0b\r\n") << QByteArray("G") << QByteArray("0a0b") << 1;
    QTest::newRow("value keeps equals signs")
        << QByteArray("1*1:1\n2*1:72:41=a=b\n") << QByteArray("A") << QByteArray("a=b") << 1;
    // Without a header line, the first line is used up as the header, and the entry it holds is
    // lost.
    QTest::newRow("entry without header is taken as header")
        << QByteArray("2*a:13000000002:47=0a0b\r\nB = 1\r\n") << QByteArray("G") << QByteArray("fb") << 0;
    // An entry needs exactly two items, time and key, so three items give nothing.
    QTest::newRow("three items is no entry")
        << QByteArray("1*1:1\n3*1:11:41:x=v\n") << QByteArray("A") << QByteArray("fb") << 0;
    QTest::newRow("hex language value") << QByteArray("TITLE_LOGIN = 4c6f67696e\n") << QByteArray("TITLE_LOGIN")
                                        << QByteArray("4c6f67696e") << 1;
    QTest::newRow("latin-1 bytes kept") << QByteArray("K = \xb0\xff\n") << QByteArray("K") << QByteArray("\xb0\xff")
                                        << 1;
}

void tst_qmanager::fileLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(int, listed);
    testenv::Sandbox box;
    box.write(QStringLiteral("f.txt"), content);
    qmanager store;
    QVERIFY(store.load(box.file(QStringLiteral("f.txt"))));
    QCOMPARE(store.value(key, "fb"), value);
    // contains is true exactly when the row expects a stored value rather than the fallback.
    QCOMPARE(store.contains(key), value != "fb");
    QCOMPARE(store.orderedKeys.count(key), listed);
}

void tst_qmanager::earlierFileWins()
{
    testenv::Sandbox box;
    box.write(QStringLiteral("1.txt"), "A = 1\nB = \n");
    // "2*1:1" announces two items but holds one, so the line fails as a header and then has no " =
    // ".
    box.write(QStringLiteral("2.txt"), "2*1:1\nA = 2\nB = 3\nC = 4\n");
    qmanager store;
    QVERIFY(store.load(box.file(QStringLiteral("1.txt"))));
    // A header whose count is off is read again as an ordinary line.
    QTest::ignoreMessage(QtDebugMsg, critical);
    QVERIFY(store.load(box.file(QStringLiteral("2.txt"))));
    // A file that does not exist makes load return false.
    QVERIFY(!store.load(box.file(QStringLiteral("3.txt"))));
    QCOMPARE(store.value("A", ""), QByteArray("1"));
    // B was empty in the first file, so the second file's "3" replaces it.
    QCOMPARE(store.value("B", ""), QByteArray("3"));
    QCOMPARE(store.value("C", ""), QByteArray("4"));
    // B appears twice because each of its lines was listed, the empty one included.
    QCOMPARE(store.orderedKeys, (Items{"A", "B", "B", "C"}));
    store.clear();
    QVERIFY(!store.contains("A"));
    QVERIFY(store.orderedKeys.isEmpty());
}

void tst_qmanager::longLinesAreReadInPieces()
{
    testenv::Sandbox box;
    // 65535 bytes make one piece; the rest of the line is a line of its own.
    box.write(QStringLiteral("f.txt"), QByteArray(65535, 'a') + "K = v\r\nL = w\n");
    qmanager store;
    QVERIFY(store.load(box.file(QStringLiteral("f.txt"))));
    QCOMPARE(store.value("K", ""), QByteArray("v"));
    QCOMPARE(store.value("L", ""), QByteArray("w"));
    // The 65535-byte piece has no " = ", so only K and L are listed.
    QCOMPARE(store.orderedKeys.size(), 2);
}

void tst_qmanager::windowStateRoundTrip()
{
    testenv::Sandbox box;
    QWidget w;
    w.setGeometry(123, 45, 321, 234);
    QVERIFY(qmanager::writeWindowState(QStringLiteral("main"), w.saveGeometry()));
    // writeWindowState picks its path from the name, here main.cfg.
    QVERIFY(QFile::exists(box.file(QStringLiteral("program/data/local/ui/main.cfg"))));
    // Written again over the old one.
    w.setGeometry(111, 22, 333, 244);
    QVERIFY(qmanager::writeWindowState(QStringLiteral("main"), w.saveGeometry()));

    const QByteArray saved = qmanager::readWindowState(QStringLiteral("main"));
    QCOMPARE(saved, w.saveGeometry());
    QWidget back;
    QVERIFY(back.restoreGeometry(saved));
    QCOMPARE(back.geometry(), w.geometry());

    const QList<QByteArray> lines = box.read(QStringLiteral("program/data/local/ui/main.cfg")).split('\n');
    // The file ends with "\n", so splitting gives the header, the entry and an empty tail.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QByteArray("1*1:1\r"));
    // The entry holds a 10-digit time, the key item "47", then the geometry as lowercase hex.
    QVERIFY(QRegularExpression(QStringLiteral("^2\\*a:\\d{10}2:47=[0-9a-f]+\\r$"))
                .match(QString::fromLatin1(lines.at(1)))
                .hasMatch());
    QVERIFY(lines.at(2).isEmpty());

    // A name with no saved file gives an empty result.
    QVERIFY(qmanager::readWindowState(QStringLiteral("login")).isEmpty());
}

void tst_qmanager::handWrittenGeometryLine()
{
    testenv::Sandbox box;
    QWidget w;
    w.setGeometry(10, 20, 300, 200);
    // A plain "G = hex" line with no header is accepted as the geometry.
    box.write(QStringLiteral("program/data/local/ui/login.cfg"), "G = " + w.saveGeometry().toHex() + "\n");
    QWidget back;
    QVERIFY(back.restoreGeometry(qmanager::readWindowState(QStringLiteral("login"))));
    QCOMPARE(back.geometry(), w.geometry());
}

void tst_qmanager::entryLineFormat()
{
    // entryLine takes the time as an argument, so its output can be compared byte for byte.
    QCOMPARE(qmanager::entryLine("G", "0a0b", 1300000000), QByteArray("2*a:13000000002:47=0a0b\r\n"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(qmanager::writeEntry(&buffer, "G", "ff"));
    // Only the part before '=' is the packed list; the hex value follows it.
    const QList<QByteArray> items = qmanager::qfinished(buffer.data().left(buffer.data().indexOf('=')));
    QCOMPARE(items.size(), 2);
    // writeEntry stamps the current time, so only closeness within 100 seconds is checked.
    QVERIFY(qAbs(items.at(0).toLongLong() - QDateTime::currentSecsSinceEpoch()) < 100);
    QCOMPARE(items.at(1), QByteArray("47"));
}

void tst_qmanager::truncatedAndRandomInputEndCleanly()
{
    testenv::Sandbox box;
    // The handler drops every message, because many prefixes log the critical message and the
    // count is not fixed.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    // Every prefix of a valid file and of its lines.
    const QByteArray file = "1*1:1\r\n2*a:13000000002:47=00ff\r\nA = 1\r\n3*1:a2:bc3:def=x\n";
    for (int n = 0; n <= file.size(); ++n) {
        // The result is discarded; the decode only has to return.
        qmanager::qfinished(file.left(n));
        box.write(QStringLiteral("t.txt"), file.left(n));
        qmanager store;
        QVERIFY(store.load(box.file(QStringLiteral("t.txt"))));
    }
    // Random bytes drawn from the format's own alphabet, so counts, lengths
    // and separators collide in every way.
    QRandomGenerator rng(20240611);
    // 'f' appears three times, so it is drawn three times as often as other characters and long
    // hex numbers are common.
    const QByteArray alphabet("0123456789abcdefff-*:= \r\n#");
    for (int round = 0; round < 2000; ++round) {
        QByteArray junk(int(rng.bounded(200)), '\0');
        for (char &c : junk)
            c = alphabet.at(int(rng.bounded(alphabet.size())));
        const QList<QByteArray> items = qmanager::qfinished(junk);
        int total = 0;
        for (const QByteArray &item : items)
            total += item.size();
        // Decoded items only copy input bytes, so their total size cannot pass the input size.
        QVERIFY(total <= junk.size());
        box.write(QStringLiteral("r.txt"), junk);
        qmanager store;
        QVERIFY(store.load(box.file(QStringLiteral("r.txt"))));
    }
    // The earlier handler is put back so later tests log normally.
    qInstallMessageHandler(previous);
}

QTEST_MAIN(tst_qmanager)
#include "tst_qmanager.moc"
