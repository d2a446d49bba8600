/*
 * Tests kvfile, which reads key = value lines into a lookup. get and getInt fall back to their
 * default only when a key is absent. A key keeps its first non-empty value, and later lines or
 * later files only fill keys that are still empty. When the second load argument is true, each
 * accepted line is also appended to ordered, two parallel lists of keys and values. Each test
 * writes its files into a testenv::Sandbox.
 */
#include "kvfile.h"
#include "platform.h"
#include "testenv.h"

#include <QtTest>

using Pairs = QList<QPair<QByteArray, QByteArray>>;

class tst_kvfile : public QObject {
    Q_OBJECT
private slots:
    void lookups_data();
    void lookups();
    void orderKeepsEveryAcceptedValue();
    void laterFilesNeverReplaceValues();
    void longLinesAreReadInPieces();
    void unicodeAndByteOrderMark();
    void missingFileChangesNothing();
    void hostileBytesEndCleanly();
};

// Zips the two parallel lists of ordered into pairs, so a whole sequence can be compared at once.
static Pairs orderedPairs(const kvfile &kv)
{
    Pairs out;
    for (int i = 0; i < kv.ordered.at(0).size(); ++i)
        out.append({kv.ordered.at(0).at(i), kv.ordered.at(1).at(i)});
    return out;
}

void tst_kvfile::lookups_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // get() with the default "x"
    QTest::addColumn<int>("number");       // getInt() with the default 9

    QTest::newRow("first value wins") << QByteArray("A = 1\nA = 2\n") << QByteArray("A") << QByteArray("1") << 1;
    // A line with an empty value does not block a later value for the same key.
    QTest::newRow("empty value skipped") << QByteArray("A = \nA = 5\n") << QByteArray("A") << QByteArray("5") << 5;
    QTest::newRow("bare key then value") << QByteArray("FLAG\nFLAG = 7\n") << QByteArray("FLAG") << QByteArray("7")
                                         << 7;
    // A line without the separator adds the key with an empty value: contains is true, get returns
    // empty and getInt gives 0, not the default.
    QTest::newRow("bare key is present and empty") << QByteArray("FLAG\n") << QByteArray("FLAG") << QByteArray() << 0;
    QTest::newRow("absent key") << QByteArray("B = 1\n") << QByteArray("A") << QByteArray("x") << 9;
    // ___END___ on its own ends reading. With a trailing blank it is an ordinary key, and reading
    // goes on.
    QTest::newRow("end marker stops") << QByteArray("___END___\nA = 1\n") << QByteArray("A") << QByteArray("x") << 9;
    QTest::newRow("end marker with blank is a key")
        << QByteArray("___END___ \nA = 1\n") << QByteArray("___END___ ") << QByteArray() << 0;
    QTest::newRow("text after end marker")
        << QByteArray("___END___ \nA = 1\n") << QByteArray("A") << QByteArray("1") << 1;
    // Only a # in the first column makes a comment.
    QTest::newRow("comment") << QByteArray("#A = 1\n") << QByteArray("#A") << QByteArray("x") << 9;
    QTest::newRow("indented hash is a key") << QByteArray("  #A\n") << QByteArray("  #A") << QByteArray() << 0;
    // A two-byte line is dropped, while a three-byte line becomes a bare key.
    QTest::newRow("two bytes skipped") << QByteArray("AB\n") << QByteArray("AB") << QByteArray("x") << 9;
    QTest::newRow("three bytes kept") << QByteArray("ABC\n") << QByteArray("ABC") << QByteArray() << 0;
    // The separator is blank, equals, blank, split at its first match. Extra blanks stay in the
    // key and value, and a line that starts with the separator gives an empty key.
    QTest::newRow("empty key") << QByteArray(" = v\n") << QByteArray() << QByteArray("v") << 0;
    QTest::newRow("split at first separator")
        << QByteArray("a = b = c\n") << QByteArray("a") << QByteArray("b = c") << 0;
    QTest::newRow("extra blanks belong to key and value")
        << QByteArray("a  =  b\n") << QByteArray("a ") << QByteArray(" b") << 0;
    QTest::newRow("crlf") << QByteArray("A = 12\r\n") << QByteArray("A") << QByteArray("12") << 12;
    QTest::newRow("negative") << QByteArray("A = -3\n") << QByteArray("A") << QByteArray("-3") << -3;
    // getInt gives 0 for a present value that is not a whole int, including one past the int
    // range.
    QTest::newRow("not a number") << QByteArray("A = 12px\n") << QByteArray("A") << QByteArray("12px") << 0;
    QTest::newRow("too big for int") << QByteArray("A = 4294967296\n") << QByteArray("A") << QByteArray("4294967296")
                                     << 0;
    QTest::newRow("no final newline") << QByteArray("A = 1") << QByteArray("A") << QByteArray("1") << 1;
}

void tst_kvfile::lookups()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(int, number);
    testenv::Sandbox box;
    QVERIFY(box.write(QStringLiteral("program/f.ini"), content));
    kvfile kv;
    QVERIFY(kv.loadLocal(QStringLiteral("f.ini"), false));
    QCOMPARE(kv.get(key, "x"), value);
    QCOMPARE(kv.getInt(key, 9), number);
    // contains agrees with get: a key is present exactly when the default was not returned.
    QCOMPARE(kv.contains(key), value != "x");
    // With false as the second argument, nothing is recorded in ordered.
    QVERIFY(kv.ordered.at(0).isEmpty());
}

void tst_kvfile::orderKeepsEveryAcceptedValue()
{
    testenv::Sandbox box;
    box.write(QStringLiteral("f.ini"), "FLAG\nB = 2\nFLAG\nFLAG = 7\nFLAG = 8\nB = 3\n");
    kvfile kv;
    QVERIFY(kv.load(box.file(QStringLiteral("f.ini")), true));
    // Bare FLAG is recorded twice because the key was still empty each time. FLAG = 7 fills it,
    // and the later FLAG = 8 and B = 3 are rejected and not recorded.
    const Pairs expected{{"FLAG", ""}, {"B", "2"}, {"FLAG", ""}, {"FLAG", "7"}};
    QCOMPARE(orderedPairs(kv), expected);

    kv.clear();
    QVERIFY(!kv.contains("B"));
    // clear empties both lists but keeps the two of them, so ordered.at(0) and ordered.at(1) stay
    // valid.
    QCOMPARE(kv.ordered.size(), 2);
    QVERIFY(kv.ordered.at(0).isEmpty() && kv.ordered.at(1).isEmpty());
}

void tst_kvfile::laterFilesNeverReplaceValues()
{
    testenv::Sandbox box;
    box.write(QStringLiteral("a.ini"), "A = 1\nB\n");
    box.write(QStringLiteral("b.ini"), "A = 2\nB = 3\nC = 4\n");
    kvfile kv;
    QVERIFY(kv.load(box.file(QStringLiteral("a.ini")), false));
    QVERIFY(kv.load(box.file(QStringLiteral("b.ini")), false));
    QCOMPARE(kv.get("A", "x"), QByteArray("1"));
    // B was only a bare key in a.ini, so b.ini may still fill it, while A keeps 1.
    QCOMPARE(kv.get("B", "x"), QByteArray("3"));
    QCOMPARE(kv.get("C", "x"), QByteArray("4"));
}

void tst_kvfile::longLinesAreReadInPieces()
{
    testenv::Sandbox box;
    // 1500 characters, the first 1024 of them two bytes each in UTF-8: the
    // pieces are counted in characters, not bytes.
    const QByteArray head = QString(1024, QChar(0xe9)).toUtf8();
    // The line is 1024 two-byte characters, then 472 b, then " = v": 1500 characters in all.
    box.write(QStringLiteral("f.ini"), head + QByteArray(476 - 4, 'b') + " = v\nA = 1\n");
    kvfile kv;
    QVERIFY(kv.load(box.file(QStringLiteral("f.ini")), true));
    // With the default limit, the first 1024 characters form a bare key, and the other 476 form
    // the line of b's with the value v.
    QCOMPARE(kv.values().size(), 3);
    QVERIFY(kv.contains(head));
    QCOMPARE(kv.get(QByteArray(472, 'b'), "x"), QByteArray("v"));
    QCOMPARE(kv.get("A", "x"), QByteArray("1"));

    // A load that allows longer lines reads the same line whole.
    kvfile whole;
    // A limit of 1502 reads the 1500-character line in one piece.
    QVERIFY(whole.load(box.file(QStringLiteral("f.ini")), true, 1502));
    QCOMPARE(whole.values().size(), 2);
    QCOMPARE(whole.get(head + QByteArray(472, 'b'), "x"), QByteArray("v"));
}

void tst_kvfile::unicodeAndByteOrderMark()
{
    testenv::Sandbox box;
    const QString text = QStringLiteral("Farbe = gr\u00fcn \u2603");
    box.write(QStringLiteral("utf8.ini"), "\xef\xbb\xbf" + text.toUtf8() + "\n");
    QByteArray utf16("\xff\xfe", 2);
    // The UTF-16 file is the FF FE mark followed by the string's code units as they lie in memory,
    // with no final newline.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    box.write(QStringLiteral("utf16.ini"), utf16);

    for (const char *name : {"utf8.ini", "utf16.ini"}) {
        kvfile kv;
        QVERIFY(kv.load(box.file(QLatin1String(name)), false));
        // Both encodings give the same value, returned as UTF-8.
        QCOMPARE(kv.get("Farbe", "x"), QStringLiteral("gr\u00fcn \u2603").toUtf8());
    }
}

void tst_kvfile::missingFileChangesNothing()
{
    testenv::Sandbox box;
    box.write(QStringLiteral("f.ini"), "A = 1\n");
    kvfile kv;
    QVERIFY(kv.load(box.file(QStringLiteral("f.ini")), true));
    // A failed load returns false and keeps what was loaded before.
    QVERIFY(!kv.load(box.file(QStringLiteral("none.ini")), true));
    QVERIFY(!kv.loadLocal(QStringLiteral("none.ini"), true));
    QCOMPARE(kv.values().size(), 1);
    QCOMPARE(kv.ordered.at(0).size(), 1);
}

void tst_kvfile::hostileBytesEndCleanly()
{
    testenv::Sandbox box;
    // A megabyte without a line end, NULs, broken UTF-8 and lone CRs.
    QByteArray junk(1 << 20, 'k');
    // sizeof(tail) - 1 keeps the embedded NULs and drops only the terminator.
    static const char tail[] = "\0\0 = \xff\xfe\xc3\r\r\n = \n\n___END___";
    junk += QByteArray(tail, sizeof(tail) - 1);
    box.write(QStringLiteral("f.ini"), junk);
    kvfile kv;
    QVERIFY(kv.load(box.file(QStringLiteral("f.ini")), true));
    // Whatever the bytes, the two lists of ordered stay the same length.
    QCOMPARE(kv.ordered.at(0).size(), kv.ordered.at(1).size());
    // The megabyte with no line end is read in pieces, and the first piece becomes a bare key of
    // 1024 characters.
    QVERIFY(kv.contains(QByteArray(1024, 'k')));

    // Every prefix of a file that starts with a byte-order mark and holds
    // multi-byte characters: marks and characters cut in half.
    const QByteArray file = "\xef\xbb\xbf" + QStringLiteral("A = \u00fc\u6f22\r\nB\r\n___END___\r\n").toUtf8();
    for (int n = 0; n <= file.size(); ++n) {
        box.write(QStringLiteral("p.ini"), file.left(n));
        kvfile cut;
        QVERIFY(cut.load(box.file(QStringLiteral("p.ini")), true));
        // Every prefix, including those that cut the mark or a character in half, must load and
        // give at most the two keys A and B.
        QVERIFY(cut.values().size() <= 2);
    }
}

QTEST_GUILESS_MAIN(tst_kvfile)
#include "tst_kvfile.moc"
