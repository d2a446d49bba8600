// The payload tokenizer every handler reads with.
#include "payload.h"

#include <QTest>

// Checks the token number parsers and payloadreader, which splits a payload on blanks and reads
// tokens one at a time as raw bytes, numbers or hex text fields.
class tst_payload : public QObject {
    Q_OBJECT

private slots:
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("intOk");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<bool>("uintOk");
        QTest::addColumn<uint>("uintValue");
        QTest::newRow("plain") << QByteArray("1651") << true << 1651 << true << 1651u;
        QTest::newRow("plus") << QByteArray("+7") << true << 7 << true << 7u;
        // Each parser has its own range: tokenToUInt rejects negatives, and 2147483648 is too big
        // for int but fits in uint.
        QTest::newRow("negative") << QByteArray("-5") << true << -5 << false << 0u;
        QTest::newRow("int limits") << QByteArray("-2147483648") << true << INT_MIN << false << 0u;
        QTest::newRow("past int") << QByteArray("2147483648") << false << 0 << true << 2147483648u;
        QTest::newRow("uint limit") << QByteArray("4294967295") << false << 0 << true << 4294967295u;
        QTest::newRow("past uint") << QByteArray("4294967296") << false << 0 << false << 0u;
        QTest::newRow("many digits") << QByteArray("99999999999999999999999") << false << 0 << false << 0u;
        // The whole token must be decimal digits with an optional sign, so trailing letters, a hex
        // prefix or a lone sign all fail.
        QTest::newRow("trailing letters") << QByteArray("12abc") << false << 0 << false << 0u;
        QTest::newRow("hex prefix") << QByteArray("0x1A") << false << 0 << false << 0u;
        QTest::newRow("sign alone") << QByteArray("-") << false << 0 << false << 0u;
        QTest::newRow("empty") << QByteArray() << false << 0 << false << 0u;
    }

    void numbers()
    {
        QFETCH(QByteArray, token);
        QFETCH(bool, intOk);
        QFETCH(int, intValue);
        QFETCH(bool, uintOk);
        QFETCH(uint, uintValue);
        // ok starts at the opposite of the expected value, which proves both parsers set it either
        // way.
        bool ok = !intOk;
        QCOMPARE(tokenToInt(token, &ok), intValue);
        QCOMPARE(ok, intOk);
        ok = !uintOk;
        QCOMPARE(tokenToUInt(token, &ok), uintValue);
        QCOMPARE(ok, uintOk);
    }

    void tokensSplitOnBlanksAndRunOutQuietly()
    {
        // The explicit length of 19 covers the whole literal. Tabs, CR and LF separate tokens just
        // as blanks do.
        payloadreader r(QByteArray("  c1\t12 \r\n7a7a  x  ", 19));
        QCOMPARE(r.raw(), QByteArray("c1"));
        QCOMPARE(r.uint32(), 12u);
        QCOMPARE(r.text(), QByteArray("zz"));
        QVERIFY(!r.atEnd());
        QCOMPARE(r.int32(), 0); // "x" is no number, but it is used up
        // The blanks after x are not a token, so the reader is at its end.
        QVERIFY(r.atEnd());
        // Reading past the end gives empty bytes and zero instead of failing.
        QCOMPARE(r.raw(), QByteArray());
        QCOMPARE(r.text(), QByteArray());
        QCOMPARE(r.int32(), 0);
    }

    void textFields()
    {
        payloadreader r("-l 2d6c 7A7a g1");
        // -l is the empty field, so text() returns nothing for it, while 2d6c decodes to the
        // characters -l. Hex of either case decodes.
        QCOMPARE(r.text(), QByteArray());
        QCOMPARE(r.text(), QByteArray("-l"));
        QCOMPARE(r.text(), QByteArray("zz"));
        // A token containing a non-hex character decodes the way QByteArray::fromHex decodes it.
        QCOMPARE(r.text(), QByteArray::fromHex("g1"));
    }
};

QTEST_APPLESS_MAIN(tst_payload)
#include "tst_payload.moc"
