/*
 * Tests langtable, which reads the numbered files 1.txt, 2.txt and so on from the language folder
 * chosen in preferences; the values are hex text that translate returns decoded. With default
 * preferences the English folder is read. A missing key gives #UNDEFINED and one debug warning per
 * lookup. DebugCapture installs a message handler for one scope so these warnings can be counted.
 * usedKeys and unusedKeys record which loaded keys were looked up.
 */
#include "keys.h"
#include "langtable.h"
#include "preferences.h"
#include "testenv.h"

#include <QtTest>

namespace {

QStringList debugLines;
// Only debug messages are kept while a capture is active.
void captureDebug(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtDebugMsg)
        debugLines.append(msg);
}

// Collects the debug output of one scope.
struct DebugCapture {
    DebugCapture()
    {
        debugLines.clear();
        // The previous handler is saved so the destructor can put it back.
        old = qInstallMessageHandler(captureDebug);
    }
    ~DebugCapture() { qInstallMessageHandler(old); }
    QtMessageHandler old;
};

QByteArray line(const QByteArray &key, const QByteArray &text)
{
    // Values are written as hex, with CRLF line ends.
    return key + " = " + text.toHex() + "\r\n";
}

// English: 1.txt and 2.txt, then a gap before 4.txt.
void writeEnglish(const testenv::Sandbox &box)
{
    box.write("program/languages/English/1.txt",
              "# English\r\n" + line("TITLE_LOGIN", "Login") + line("GREETING", "%0 has invited %1, %0!") +
                  line("EMPTY", QByteArray()) + line("UMLAUT", "gr\xC3\xBC\xC3\x9F %0") + "DASH = -l\r\n");
    box.write("program/languages/English/2.txt",
              line("TITLE_LOGIN", "Second") + line("ONLY_SECOND", "two") + line("EMPTY", QByteArray()));
    box.write("program/languages/English/4.txt", line("AFTER_GAP", "never"));
}

} // namespace

class tst_langtable : public QObject {
    Q_OBJECT
private slots:
    void filesInOrderUntilTheFirstGap();
    void missingKeyWarnsOncePerLookup();
    void usedAndUnusedKeys();
    void missingOrUnsafeLanguageLeavesNoTexts_data();
    void missingOrUnsafeLanguageLeavesNoTexts();
};

void tst_langtable::filesInOrderUntilTheFirstGap()
{
    testenv::Sandbox box;
    writeEnglish(box);
    preferences prefs;
    langtable table(&prefs);
    // The first value of TITLE_LOGIN wins over the one in 2.txt.
    QCOMPARE(table.translate("TITLE_LOGIN"), QByteArray("Login"));
    QCOMPARE(table.translate("ONLY_SECOND"), QByteArray("two"));
    // 3.txt is missing, so reading stops there and 4.txt is never loaded.
    QCOMPARE(table.translate("AFTER_GAP"), QByteArray("#UNDEFINED"));
}

void tst_langtable::missingKeyWarnsOncePerLookup()
{
    testenv::Sandbox box;
    writeEnglish(box);
    preferences prefs;
    langtable table(&prefs);
    {
        DebugCapture capture;
        QCOMPARE(table.translate("NO_SUCH_KEY"), QByteArray("#UNDEFINED"));
        QCOMPARE(debugLines,
                 QStringList{QStringLiteral("\u00B0WARNING\u00B0 - NON-EXISTANT LANG KEY ::  \"NO_SUCH_KEY\"")});
        QCOMPARE(table.translate("NO_SUCH_KEY"), QByteArray("#UNDEFINED"));
        // A repeated lookup warns again rather than once per key.
        QCOMPARE(debugLines.size(), 2);
        // A key whose value is empty in every file is missing as well.
        QCOMPARE(table.translate("EMPTY"), QByteArray("#UNDEFINED"));
        QCOMPARE(debugLines.size(), 3);
        QCOMPARE(table.translate("TITLE_LOGIN"), QByteArray("Login"));
        // "-l" holds no hex digits: an empty text, but a text all the same.
        QCOMPARE(table.translate("DASH"), QByteArray());
        QCOMPARE(debugLines.size(), 3);
    }
    // Only keys that were found go into usedKeys, each once, in the order of their first lookup.
    QCOMPARE(table.usedKeys, (QList<QByteArray>{"TITLE_LOGIN", "DASH"}));
}

void tst_langtable::usedAndUnusedKeys()
{
    testenv::Sandbox box;
    writeEnglish(box);
    box.write("program/languages/German/1.txt", line("TITLE_LOGIN", "Anmelden") + line("GERMAN_ONLY", "nur"));
    preferences prefs;
    langtable table(&prefs);
    for (int i = 0; i < 10; ++i)
        table.translate("UMLAUT");
    table.translate("TITLE_LOGIN");
    QCOMPARE(table.usedKeys, (QList<QByteArray>{"UMLAUT", "TITLE_LOGIN"}));
    // File order; the empty value is listed once per line that set it.
    QCOMPARE(table.unusedKeys(), (QList<QByteArray>{"GREETING", "EMPTY", "DASH", "ONLY_SECOND", "EMPTY"}));

    // Switching language keeps what was used before.
    prefs.setString(setting::CLIENT_LANGUAGE, "German");
    // load reads again using the current CLIENT_LANGUAGE, and the German folder has only 1.txt.
    table.load();
    QCOMPARE(table.translate("TITLE_LOGIN"), QByteArray("Anmelden"));
    // Unused keys now come from German alone, while usedKeys survives the reload.
    QCOMPARE(table.unusedKeys(), QList<QByteArray>{"GERMAN_ONLY"});
    QCOMPARE(table.usedKeys, (QList<QByteArray>{"UMLAUT", "TITLE_LOGIN"}));
}

void tst_langtable::missingOrUnsafeLanguageLeavesNoTexts_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::newRow("no folder") << QByteArray("Klingon");
    QTest::newRow("parent") << QByteArray("../English");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("absolute") << QByteArray("/tmp");
    QTest::newRow("backslash") << QByteArray("x\\..\\English");
    QTest::newRow("drive") << QByteArray("C:English");
    QTest::newRow("empty") << QByteArray();
}

void tst_langtable::missingOrUnsafeLanguageLeavesNoTexts()
{
    QFETCH(QByteArray, language);
    testenv::Sandbox box;
    writeEnglish(box);
    // Reachable only by leaving the languages folder.
    box.write("program/1.txt", line("TITLE_LOGIN", "outside"));
    // An empty name or .. would point at these folders, so finding TITLE_LOGIN would show that the
    // name left the language folder.
    box.write("program/languages/1.txt", line("TITLE_LOGIN", "outside"));
    preferences prefs;
    prefs.setString(setting::CLIENT_LANGUAGE, language);
    langtable table(&prefs);
    QCOMPARE(table.translate("TITLE_LOGIN"), QByteArray("#UNDEFINED"));
    // An empty unusedKeys shows that no file was loaded at all.
    QVERIFY(table.unusedKeys().isEmpty());
}

QTEST_MAIN(tst_langtable)
#include "tst_langtable.moc"
