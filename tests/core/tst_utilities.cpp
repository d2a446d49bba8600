/*
 * Unit tests for the client's small helpers: name encoding and case folding, splitting at the
 * first blank, name checks, number and time formatting and parsing, byte-limited eliding, the
 * Stopwatch on the platform test clock, and path splitting and folder creation. Most tests are Qt
 * data-driven. Each _data function adds named rows, and the test of the same name runs once per
 * row, reading its columns with QFETCH. cleanup runs after every test function, so
 * platform::resetAll follows each one, including those that switch on the test clock.
 */
#include "elidedtext.h"
#include "numbers.h"
#include "pathutils.h"
#include "platform.h"
#include "stopwatch.h"
#include "testenv.h"
#include "wirenames.h"

#include <QtTest>
#include <climits>

class tst_utilities : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::resetAll(); }

    void wireNames_data();
    void wireNames();
    void lowerWireName();
    void splitAtSpace_data();
    void splitAtSpace();
    void caseBlindEquality_data();
    void caseBlindEquality();
    void caseBlindBeyondLatin1();
    void validNames_data();
    void validNames();
    void minSec_data();
    void minSec();
    void numbersFromText_data();
    void numbersFromText();
    void smallConversions();
    void elidedUtf8_data();
    void elidedUtf8();
    void elidedText_data();
    void elidedText();

    void stopwatchCountsPlatformTime();
    void stopwatchWrapsAround();

    void pathParts_data();
    void pathParts();
    void createPathBuildsMissingFolders();
    void createPathKeepsAbsolutePaths();
};

// The expected wire form is the hex of the lower-cased UTF-8 name, as the Cyrillic and Deseret
// rows build it with toHex, so case folding reaches past ASCII. Only bytes before the first NUL
// count. A name that is empty, or empty up to its first NUL, becomes the marker "-l".
void tst_utilities::wireNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty") << QByteArray() << QByteArray("-l");
    QTest::newRow("lower") << QByteArray("abc") << QByteArray("616263");
    QTest::newRow("upper") << QByteArray("ABC") << QByteArray("616263");
    QTest::newRow("A grave") << QString(QChar(0xc0)).toUtf8() << QByteArray("c3a0");
    QTest::newRow("cyrillic") << QStringLiteral("\u0416").toUtf8() << QStringLiteral("\u0436").toUtf8().toHex();
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130").toUtf8() << QByteArray("69");
    QTest::newRow("deseret") << QStringLiteral("\U00010400").toUtf8() << QStringLiteral("\U00010428").toUtf8().toHex();
    QTest::newRow("up to NUL") << QByteArray("Ab\0cd", 5) << QByteArray("6162");
    QTest::newRow("only NUL") << QByteArray("\0x", 2) << QByteArray("-l");
    // The literal text "-l" is hex-encoded like any name, so it never collides with the empty-name
    // marker.
    QTest::newRow("text -l") << QByteArray("-l") << QByteArray("2d6c");
}

void tst_utilities::wireNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, wire);
    QCOMPARE(toWireName(name), wire);
}

// lowerWireName takes a wire name and returns the wire name of its lower case. "414243" gives
// "616263", the same as the lower and upper rows of wireNames. The marker stays "-l", and an empty
// input becomes it.
void tst_utilities::lowerWireName()
{
    QCOMPARE(::lowerWireName("414243"), QByteArray("616263"));
    QCOMPARE(::lowerWireName("-l"), QByteArray("-l"));
    QCOMPARE(::lowerWireName(""), QByteArray("-l"));
}

// Only the first blank splits. The head is the text before it and the tail is everything after it,
// unchanged, so "1101 a  b " keeps its double and trailing blanks in the tail. Without a blank the
// tail is empty, and a leading blank gives an empty head.
void tst_utilities::splitAtSpace_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");
    QTest::newRow("no blank") << "1003"
                              << "1003"
                              << "";
    QTest::newRow("trailing blank") << "1003 "
                                    << "1003"
                                    << "";
    QTest::newRow("leading blank") << " x y"
                                   << ""
                                   << "x y";
    QTest::newRow("only first splits") << "1101 a  b "
                                       << "1101"
                                       << "a  b ";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void tst_utilities::splitAtSpace()
{
    QFETCH(QString, input);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    // Both outputs start as "junk", so each comparison proves the call overwrote them, even when
    // the result is empty.
    QByteArray h("junk"), t("junk");
    ::splitAtSpace(input.toUtf8(), h, t);
    QCOMPARE(h, head.toUtf8());
    QCOMPARE(t, tail.toUtf8());
    QString ht, tt;
    splitAtSpaceText(input, ht, tt);
    QCOMPARE(ht, head);
    QCOMPARE(tt, tail);
    // The outputs may be the input itself.
    QByteArray same = input.toUtf8();
    ::splitAtSpace(same, same, t);
    // With the input also passed as head, the tail must still come from the original text, not
    // from the head already written over it.
    QCOMPARE(same, head.toUtf8());
    QCOMPARE(t, tail.toUtf8());
}

void tst_utilities::caseBlindEquality_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("ascii") << QByteArray("Alice") << QByteArray("aLICE") << true;
    QTest::newRow("prefix") << QByteArray("Ali") << QByteArray("alice") << false;
    QTest::newRow("latin1 capitals") << QByteArray("\xc0\xde") << QByteArray("\xe0\xfe") << true;
    QTest::newRow("times sign stays") << QByteArray("\xd7") << QByteArray("\xf7") << false;
    QTest::newRow("different") << QByteArray("bob") << QByteArray("bod") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray("") << true;
}

// Each row is checked three ways: byte folding; text folding on the same bytes read as Latin-1,
// which must agree with it; and bytesEqual, which must match plain == with no folding.
void tst_utilities::caseBlindEquality()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    QCOMPARE(equalsNoCase(a, b), equal);
    QCOMPARE(equalsNoCaseText(QString::fromLatin1(a), QString::fromLatin1(b)), equal);
    QCOMPARE(bytesEqual(a, b), a == b);
}

// Text folding covers any Unicode case pair, here Cyrillic and an accented Latin letter in one
// string, but it never makes strings of different lengths equal.
void tst_utilities::caseBlindBeyondLatin1()
{
    QVERIFY(equalsNoCaseText(QStringLiteral("\u0416\u00c9"), QStringLiteral("\u0436\u00e9")));
    QVERIFY(!equalsNoCaseText(QStringLiteral("\u0416"), QStringLiteral("\u0436x")));
    // Bytes only fold Latin-1: the UTF-8 of two Cyrillic letters stays apart.
    QVERIFY(!equalsNoCase(QStringLiteral("\u0416").toUtf8(), QStringLiteral("\u0436").toUtf8()));
}

// Rejected are path separators, both quotes, percent, the colour control byte, blank, tab, and
// invisible or space-like Unicode characters given in UTF-8. Letters of any script pass, and so
// does the empty name. The last row shows that a character just past the rejected range passes
// again.
void tst_utilities::validNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("Grunt_42") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("other scripts") << QStringLiteral("\u041e\u0440\u043a\u6f22").toUtf8() << true;
    QTest::newRow("slash") << QByteArray("a/b") << false;
    QTest::newRow("backslash") << QByteArray("a\\b") << false;
    QTest::newRow("double quote") << QByteArray("a\"b") << false;
    QTest::newRow("quote") << QByteArray("a'b") << false;
    QTest::newRow("percent") << QByteArray("100%") << false;
    QTest::newRow("colour control") << QByteArray("a\x03"
                                                  "b")
                                    << false;
    QTest::newRow("blank") << QByteArray("a b") << false;
    QTest::newRow("tab") << QByteArray("a\tb") << false;
    QTest::newRow("zero-width space") << QStringLiteral("a\u200bb").toUtf8() << false;
    QTest::newRow("no-break space") << QStringLiteral("a\u00a0b").toUtf8() << false;
    QTest::newRow("soft hyphen") << QStringLiteral("a\u00adb").toUtf8() << false;
    QTest::newRow("ideographic space") << QStringLiteral("a\u3000b").toUtf8() << false;
    QTest::newRow("byte order mark") << QStringLiteral("\ufeffab").toUtf8() << false;
    QTest::newRow("after the range") << QStringLiteral("a\u2010b").toUtf8() << true;
}

void tst_utilities::validNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidName(name, false), valid);
    // The second argument allows blanks, so with it the blank row passes.
    if (name == "a b")
        QVERIFY(isValidName(name, true));
}

// Minutes are not wrapped into hours, so 6000 s gives "100:00".
void tst_utilities::minSec_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0") << 0 << QByteArray("00:00");
    QTest::newRow("5") << 5 << QByteArray("00:05");
    QTest::newRow("65") << 65 << QByteArray("01:05");
    QTest::newRow("600") << 600 << QByteArray("10:00");
    QTest::newRow("6000") << 6000 << QByteArray("100:00");
}

void tst_utilities::minSec()
{
    QFETCH(int, seconds);
    QFETCH(QByteArray, text);
    QCOMPARE(formatMinSec(seconds), text);
}

// Only decimal text parses. Blanks around it are allowed and leading zeros are ignored, and the
// whole int range is accepted. INT_MIN passes, while one past INT_MAX, trailing letters, a hex
// prefix and empty text fail.
void tst_utilities::numbersFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "1116" << true << 1116;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("blanks around") << "  000012 " << true << 12;
    QTest::newRow("smallest") << "-2147483648" << true << INT_MIN;
    QTest::newRow("too big") << "2147483648" << false << 0;
    QTest::newRow("trailing text") << "12px" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void tst_utilities::numbersFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // out starts at 77, so a call that left it untouched fails the check; failing rows expect it
    // set to 0.
    int out = 77;
    QCOMPARE(stringToInt(text, out), ok);
    QCOMPARE(out, value);
    QCOMPARE(isNumber(text), ok);
}

// intToBytes must handle INT_MIN, whose magnitude is not an int. numberToBytes prints unsigned
// values, so a value with bit 31 set gives 2147483648, not a negative number.
void tst_utilities::smallConversions()
{
    QCOMPARE(intToBytes(1116), QByteArray("1116"));
    QCOMPARE(intToBytes(-5), QByteArray("-5"));
    QCOMPARE(intToBytes(INT_MIN), QByteArray("-2147483648"));
    QCOMPARE(numberToBytes(0x80000000u), QByteArray("2147483648"));
    QCOMPARE(numberToBytes(quint32(-1)), QByteArray("4294967295"));

    // removeAll edits s in place and also returns it; an empty pattern leaves it unchanged.
    QByteArray s("a--b--c");
    QCOMPARE(removeAll(s, "--"), QByteArray("abc"));
    QCOMPARE(s, QByteArray("abc"));
    QCOMPARE(removeAll(s, ""), QByteArray("abc"));

    // Items are joined with a comma and a blank, and empty items keep their place. One item or
    // none adds no separator.
    QCOMPARE(joinList({}), QByteArray());
    QCOMPARE(joinList({"one"}), QByteArray("one"));
    QCOMPARE(joinList({"a", "", "c"}), QByteArray("a, , c"));
}

// The rows show that names of up to 64 UTF-8 bytes pass untouched. A longer name keeps whole
// characters within 61 bytes and adds U+2026, whose three UTF-8 bytes bring the total to 64 at
// most. For example, 65 'a' bytes give 61 'a' plus the ellipsis.
void tst_utilities::elidedUtf8_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("shown");
    const QString dots(QChar(0x2026));
    const QByteArray a60(60, 'a');
    QTest::newRow("short") << QByteArray("Lobby") << QStringLiteral("Lobby");
    QTest::newRow("64 bytes") << QByteArray(64, 'a') << QString(64, QLatin1Char('a'));
    QTest::newRow("65 bytes") << QByteArray(65, 'a') << QString(61, QLatin1Char('a')) + dots;
    QTest::newRow("48,000 bytes") << QByteArray(48000, 'x') << QString(61, QLatin1Char('x')) + dots;
    // This row is 60 'a' followed by a two-byte letter. Byte 61 would split the letter, so the cut
    // falls back to 60.
    QTest::newRow("cut inside a character")
        << a60 + QStringLiteral("\u00e4bbbb").toUtf8() << QString(60, QLatin1Char('a')) + dots;
    // This row is 59 'a' followed by a four-byte character that would end at byte 63, past 61, so
    // the character is dropped whole.
    QTest::newRow("cut inside a four-byte character")
        << QByteArray(59, 'a') + QStringLiteral("\U00010400zz").toUtf8() << QString(59, QLatin1Char('a')) + dots;
    // Bytes after a NUL are ignored, so only "ab" is shown, with no ellipsis, although the input
    // is over 100 bytes.
    QTest::newRow("up to NUL") << QByteArray("ab\0", 3) + QByteArray(100, 'c') << QStringLiteral("ab");
    QTest::newRow("empty") << QByteArray() << QString();
}

void tst_utilities::elidedUtf8()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, shown);
    QCOMPARE(::elidedUtf8(utf8, maxShownName), shown);
    QVERIFY(shown.toUtf8().size() <= maxShownName);
    // A name given as characters is cut by the same bytes.
    QCOMPARE(elidedName(QString::fromUtf8(utf8)), shown);
}

// Text is limited to 256 UTF-16 units, so 257 'a' keep 255 plus the one-unit ellipsis. In the last
// row, keeping 255 units would split the surrogate pair, so the whole pair goes and 254 'a'
// remain.
void tst_utilities::elidedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString dots(QChar(0x2026));
    QTest::newRow("short") << QStringLiteral("a name") << QStringLiteral("a name");
    QTest::newRow("at the limit") << QString(256, QLatin1Char('a')) << QString(256, QLatin1Char('a'));
    QTest::newRow("one over") << QString(257, QLatin1Char('a')) << QString(255, QLatin1Char('a')) + dots;
    QTest::newRow("no half surrogate pair")
        << QString(254, QLatin1Char('a')) + QStringLiteral("\U00010400b") << QString(254, QLatin1Char('a')) + dots;
}

void tst_utilities::elidedText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(::elidedText(text), shown);
}

// With the test clock on, time moves only through advanceTestClock. elapsed counts whole seconds,
// rounding down: 1999 ms reads as 1, and 2000 ms reads as 2.
void tst_utilities::stopwatchCountsPlatformTime()
{
    platform::setTestClock(true);
    Stopwatch s;
    QCOMPARE(s.elapsedMs(), 0u);
    platform::advanceTestClock(1999);
    QCOMPARE(s.elapsed(), 1u);
    platform::advanceTestClock(1);
    QCOMPARE(s.elapsed(), 2u);
    QCOMPARE(s.elapsedMs(), 2000u);

    // A Stopwatch built with 90 reads as if 90 s had already passed. One second later it reads 91,
    // addSeconds(9) makes it 100, and restart brings it back to zero.
    Stopwatch started(90);
    QCOMPARE(started.elapsed(), 90u);
    platform::advanceTestClock(1000);
    QCOMPARE(started.elapsed(), 91u);
    started.addSeconds(9);
    QCOMPARE(started.elapsed(), 100u);
    started.restart();
    QCOMPARE(started.elapsedMs(), 0u);

    // A start in the future reads as a huge time, so "more than 600 s"
    // holds for it.
    Stopwatch future(-5);
    QVERIFY(future.elapsed() > 600u);
    // The start lies 5000 ms ahead, and elapsedMs is an unsigned 32-bit difference, so it wraps to
    // 2^32 - 5000.
    QCOMPARE(future.elapsedMs(), 0u - 5000u);
}

void tst_utilities::stopwatchWrapsAround()
{
    platform::setTestClock(true);
    // Move the clock just below the 32-bit wrap, then across it.
    const qint64 toWrap = (qint64(1) << 32) - 500 - (platform::monotonicMs() % (qint64(1) << 32));
    platform::advanceTestClock(toWrap);
    Stopwatch s;
    platform::advanceTestClock(1500);
    // After 1500 more ms the low bits have passed zero, yet the unsigned difference still comes
    // out as 1500.
    QCOMPARE(s.elapsedMs(), 1500u);
    QCOMPARE(s.elapsed(), 1u);
    // INT_MAX / 1000 is the largest whole-second count whose milliseconds still fit in an int, and
    // it reads back exactly.
    Stopwatch longAgo(INT_MAX / 1000);
    QCOMPARE(longAgo.elapsed(), quint32(INT_MAX / 1000));
}

// pathDirParts splits at slashes, drops the empty parts left by doubled or leading slashes, and
// keeps a drive name like any other folder. pathLastPart is the part after the last slash, which
// is empty for "/" and for "".
void tst_utilities::pathParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QString>("last");
    QTest::newRow("drive") << "D:/a//b/file.txt" << QStringList{"D:", "a", "b"} << "file.txt";
    QTest::newRow("windows folder") << "D:/Windows/file" << QStringList{"D:", "Windows"} << "file";
    QTest::newRow("bare file") << "file.txt" << QStringList() << "file.txt";
    QTest::newRow("empty") << "" << QStringList() << "";
    QTest::newRow("root only") << "/" << QStringList() << "";
    QTest::newRow("absolute") << "/tmp/x/y" << QStringList{"tmp", "x"} << "y";
}

void tst_utilities::pathParts()
{
    QFETCH(QString, path);
    QFETCH(QStringList, dirs);
    QFETCH(QString, last);
    QCOMPARE(pathDirParts(path), dirs);
    QCOMPARE(pathLastPart(path), last);
}

// createPath reads its argument as a file path. It makes the missing folders before the last part,
// relative to the working folder, and does not create the file itself.
void tst_utilities::createPathBuildsMissingFolders()
{
    testenv::Sandbox box;
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(box.path()));
    createPath(QStringLiteral("data/local/ui/x.cfg"));
    const bool made = QFileInfo(box.file(QStringLiteral("data/local/ui"))).isDir();
    const bool noFile = !QFileInfo::exists(box.file(QStringLiteral("data/local/ui/x.cfg")));
    // ".." names a folder that exists and is passed over.
    createPath(QStringLiteral("data/../other/deep/f"));
    const bool dots = QFileInfo(box.file(QStringLiteral("other/deep"))).isDir();
    createPath(QStringLiteral("data/local/ui/y.cfg")); // all there: nothing to do
    // The working folder is restored before any QVERIFY, because a failing check returns at once
    // and would leave later tests running inside the sandbox.
    QDir::setCurrent(old);
    QVERIFY(made);
    QVERIFY(noFile);
    QVERIFY(dots);
}

// An absolute target must be built where it points. The last check looks for the path's first
// folder under the working folder. When the working folder is the root, both places are the same,
// so finding the folder there proves nothing and is allowed.
void tst_utilities::createPathKeepsAbsolutePaths()
{
    testenv::Sandbox box;
    const QString target = box.path() + QStringLiteral("/m/n/id.dat");
    QVERIFY(target.startsWith(QLatin1Char('/')));
    createPath(target);
    QVERIFY(QFileInfo(box.path() + QStringLiteral("/m/n")).isDir());
    // Nothing was built below the working folder instead.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(pathDirParts(target).first())) ||
            QDir::current().absolutePath() == QStringLiteral("/"));
}

QTEST_GUILESS_MAIN(tst_utilities)
#include "tst_utilities.moc"
