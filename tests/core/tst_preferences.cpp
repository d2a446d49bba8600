#include "keys.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "testenv.h"

#include <QTextEdit>
#include <QtTest>

namespace {

const QByteArray defaultFile = "#DO NOT EDIT UNLESS YOU KNOW WHAT YOU'RE DOING\r\n"
                               "SOUND_GAME_HOSTED = 1\r\n"
                               "SOUND_GAME_STARTS = 1\r\n"
                               "SOUND_LOGIN = 1\r\n"
                               "SOUND_SHUTDOWN = 1\r\n"
                               "SOUND_HIGHLIGHT_ONLINE = 0\r\n"
                               "SOUND_HIGHLIGHT_AWAY = 0\r\n"
                               "SOUND_HIGHLIGHT_INGAME = 0\r\n"
                               "HIGHLIGHT_ALIASES = 0\r\n"
                               "SIGN_MODE = 0\r\n"
                               "WC3_LOCATION = \r\n"
                               "WC3_LAUNCHOPTIONS = \r\n"
                               "CLIENT_LANGUAGE = 456e676c697368\r\n"
                               "CLIENT_SKIN = 446172696e6720526564\r\n"
                               "BUDDYSTATE_ONLINE = 1\r\n"
                               "BUDDYSTATE_OFFLINE = 1\r\n"
                               "BUDDYSTATE_AWAY = 1\r\n"
                               "BUDDYSTATE_INGAME = 1\r\n"
                               "CHANNELS_JOINALL = 1\r\n"
                               "CHANNELS_JOINCUSTOM = 0\r\n"
                               "TIMESTAMP_CUSTOM_E = 5b68683a6d6d5d20\r\n"
                               "TIMESTAMP_GAMES = 1\r\n"
                               "TIMESTAMP_CHANNELS = 1\r\n"
                               "TIMESTAMP_MESSAGES = 1\r\n"
                               "USER = \r\n"
                               "PASS = \r\n"
                               "CLIENT_MAXIMIZED = 0\r\n"
                               "CLIENT_EXIT = 1\r\n"
                               "CLIENT_MINIMIZE = 1\r\n"
                               "CLIENT_LOG = 0\r\n";

const QByteArray colorsIni = "X0 = #111111\r\n"
                             "X1 = #222222\r\n"
                             "COLOR_CHAT_USER = %0\r\n"
                             "COLOR_HELP = #00ff00\r\n"
                             "COLOR_FRIENDSLIST = #0000ff\r\n";

QList<QByteArray> lines(const QByteArray &file)
{
    QList<QByteArray> out = file.split('\n');
    for (QByteArray &l : out) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QStringList messages;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    messages.append(msg);
}

} // namespace

class tst_preferences : public QObject {
    Q_OBJECT
private slots:
    void loadsFileSkinAndDefaults();
    void defaultSaveIsByteExact();
    void emptyTextComesBackAsDefault();
    void unknownAndMismatchedIds();
    void resolveColor_data();
    void resolveColor();
    void aliasesAndCustomChannels();
    void saveWritesTheCountOfItsItemLines();
    void countNeverOutrunsTheFile();
    void longItemsReadBackWhole_data();
    void longItemsReadBackWhole();
    void lineTooLongToReadIsLeftOut();
    void itemsAreFoundByTheirIndex();
    void documentsSwitch();
    void foreignLinesSurviveAProgramFolderSave();
    void failedSaveIsReportedAndWritesNothing();
    void rawValuesCannotAddLines();
    void skinNameStaysBelowSkins();
};

void tst_preferences::loadsFileSkinAndDefaults()
{
    testenv::Sandbox box;
    box.write("program/Preferences", "SOUND_LOGIN = 0\r\n"
                                     "SIGN_MODE = 3\r\n"
                                     "CLIENT_SKIN = 4d79536b696e\r\n" // MySkin
                                     "USER = -l\r\n"
                                     "WINDOW_TYPE = 1\r\n");
    box.write("program/skins/MySkin/colors.ini", colorsIni);
    box.write("program/skins/base/colors.ini", "COLOR_HELP = #base\r\n");

    preferences prefs;
    QCOMPARE(prefs.fileLocation(), box.file("program/Preferences"));
    QVERIFY(!prefs.inDocuments);
    pagecontext ctx(nullptr, nullptr, &prefs);
    QVERIFY(!ctx.preference(setting::SOUND_LOGIN));
    QVERIFY(ctx.preference(setting::SOUND_GAME_HOSTED));
    QCOMPARE(prefs.getInt(setting::SIGN_MODE), 3);
    QCOMPARE(prefs.getText(setting::SIGN_MODE), QByteArray("3"));
    QCOMPARE(prefs.getInt(setting::CLIENT_LOG), 0);
    QCOMPARE(prefs.getInt(setting::CLIENT_MINIMIZE), 1);
    QCOMPARE(prefs.getInt(setting::SOUND_HIGHLIGHT_ONLINE), 0);
    QCOMPARE(prefs.getString(setting::CLIENT_LANGUAGE), QByteArray("English"));
    QCOMPARE(prefs.getString(setting::CLIENT_SKIN), QByteArray("MySkin"));
    QCOMPARE(prefs.getString(setting::TIMESTAMP_CUSTOM_E), QByteArray("[hh:mm] "));
    QCOMPARE(prefs.getString(setting::WC3_LOCATION), QByteArray());
    // USER is kept as stored; decoding it is the reader's business.
    QCOMPARE(prefs.getText(setting::USER), QByteArray("-l"));
    QCOMPARE(prefs.savedPassword(), QByteArray());
    // Colours come from the chosen skin, raw.
    QCOMPARE(prefs.getString(setting::COLOR_HELP), QByteArray("#00ff00"));
    QCOMPARE(prefs.getString(setting::COLOR_CHAT_USER), QByteArray("%0"));
    QCOMPARE(prefs.getString(setting::COLOR_CHAT_JOINED), QByteArray());
    QCOMPARE(prefs.palette, (QList<QByteArray>{"#111111", "#222222"}));
}

void tst_preferences::defaultSaveIsByteExact()
{
    testenv::Sandbox box;
    preferences prefs;
    QVERIFY(prefs.save());
    QCOMPARE(box.read("program/Preferences"), defaultFile);

    // Saving what was loaded gives the same bytes again.
    preferences again;
    QVERIFY(again.save());
    QCOMPARE(box.read("program/Preferences"), defaultFile);
}

void tst_preferences::emptyTextComesBackAsDefault()
{
    testenv::Sandbox box;
    {
        preferences prefs;
        prefs.setString(setting::TIMESTAMP_CUSTOM_E, QByteArray());
        prefs.setString(setting::CLIENT_LANGUAGE, QByteArray());
        prefs.setString(setting::WC3_LOCATION, "C:/Games/war3.exe");
        QVERIFY(prefs.save());
        const QList<QByteArray> saved = lines(box.read("program/Preferences"));
        QVERIFY(saved.contains("TIMESTAMP_CUSTOM_E = "));
        QVERIFY(saved.contains("WC3_LOCATION = 433a2f47616d65732f776172332e657865"));
    }
    preferences reloaded;
    QCOMPARE(reloaded.getString(setting::TIMESTAMP_CUSTOM_E), QByteArray("[hh:mm] "));
    QCOMPARE(reloaded.getString(setting::CLIENT_LANGUAGE), QByteArray("English"));
    QCOMPARE(reloaded.getString(setting::WC3_LOCATION), QByteArray("C:/Games/war3.exe"));
}

void tst_preferences::unknownAndMismatchedIds()
{
    testenv::Sandbox box;
    preferences prefs;
    QCOMPARE(prefs.getText(21), QByteArray("#ERROR"));
    QVERIFY(prefs.getBool(27));
    QCOMPARE(prefs.getInt(27), -1);
    QCOMPARE(prefs.getString(999), QByteArray());
    QCOMPARE(prefs.getInt(setting::CLIENT_LANGUAGE), -1);
    QCOMPARE(prefs.getString(setting::SIGN_MODE), QByteArray());

    // Setters never add an id and never cross kinds.
    prefs.setBool(setting::PASS, true);
    QCOMPARE(prefs.savedPassword(), QByteArray());
    prefs.setString(setting::BUDDYSTATE_OFFLINE, "0");
    QCOMPARE(prefs.getInt(setting::BUDDYSTATE_OFFLINE), 1);
    prefs.setInt(21, 5);
    prefs.setString(21, "x");
    QCOMPARE(prefs.getText(21), QByteArray("#ERROR"));

    prefs.setBool(setting::CLIENT_LOG, true);
    QCOMPARE(prefs.getInt(setting::CLIENT_LOG), 1);
    prefs.setSavedPassword("70617373");
    QCOMPARE(prefs.getText(setting::PASS), QByteArray("70617373"));
}

void tst_preferences::resolveColor_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("palette 1") << QByteArray("%1") << 0 << QByteArray("#222222");
    QTest::newRow("palette 0") << QByteArray("%0") << 0 << QByteArray("#111111");
    QTest::newRow("past the palette") << QByteArray("%2") << 0 << QByteArray("%2");
    QTest::newRow("negative") << QByteArray("%-1") << 0 << QByteArray("%-1");
    QTest::newRow("bare percent") << QByteArray("%") << 0 << QByteArray("%");
    QTest::newRow("not a number") << QByteArray("%x") << 0 << QByteArray("%x");
    QTest::newRow("plain colour") << QByteArray("#abcdef") << 0 << QByteArray("#abcdef");
    QTest::newRow("case-sensitive black") << QByteArray("Black") << 106 << QByteArray("Black");
    QTest::newRow("black to skin colour") << QByteArray("black") << 106 << QByteArray("#00ff00");
    QTest::newRow("black to palette") << QByteArray("black") << 103 << QByteArray("#111111");
    QTest::newRow("black without skin colour") << QByteArray("black") << 101 << QByteArray();
}

void tst_preferences::resolveColor()
{
    QFETCH(QByteArray, value);
    QFETCH(int, id);
    QFETCH(QByteArray, expected);
    testenv::Sandbox box;
    box.write("program/skins/Daring Red/colors.ini", colorsIni);
    preferences prefs;
    prefs.resolveColor(value, id);
    QCOMPARE(value, expected);
}

void tst_preferences::aliasesAndCustomChannels()
{
    testenv::Sandbox box;
    box.write("program/Preferences", "HIGHLIGHT_ALIASES = 2\r\n"
                                     "HIGHLIGHT_ALIASES_0 = 3c623e4869\r\n" // <b>Hi
                                     "HIGHLIGHT_ALIASES_1 = -l\r\n"
                                     "HIGHLIGHT_ALIASES_2 = 4e6f74\r\n"
                                     "CHANNELS_JOINCUSTOM = 1\r\n"
                                     "CHANNELS_JOINCUSTOM_0 = 446f5441\r\n");
    preferences prefs;
    // Item 1 decodes to nothing and is skipped; item 2 is past the count.
    QCOMPARE(prefs.aliasEdit->toPlainText(), QStringLiteral("<b>Hi"));
    QCOMPARE(prefs.aliases, QList<QByteArray>{"<b>hi"});
    QCOMPARE(prefs.customChannels(), QList<QByteArray>{"DoTA"});

    prefs.ownNameAdded = true;
    prefs.aliasEdit->setPlainText(QStringLiteral("Foo\n\nbAR \n\u00C9t\u00C9"));
    prefs.readAliases();
    QVERIFY(!prefs.ownNameAdded);
    QCOMPARE(prefs.aliases, (QList<QByteArray>{"foo", "bar ", QStringLiteral("\u00E9t\u00E9").toUtf8()}));

    prefs.customChannelEdit->setPlainText(QStringLiteral("dota\n\nClan X"));
    QCOMPARE(prefs.customChannels(), (QList<QByteArray>{"dota", "Clan X"}));

    // The form's editors take over the lists.
    QTextEdit formAliases, formChannels;
    prefs.adoptEditors(&formAliases, &formChannels);
    QCOMPARE(formChannels.toPlainText(), QStringLiteral("dota\n\nClan X"));
    formAliases.setPlainText(QStringLiteral("Foo"));
    prefs.readAliases();
    QCOMPARE(prefs.aliases, QList<QByteArray>{"foo"});
}

void tst_preferences::saveWritesTheCountOfItsItemLines()
{
    testenv::Sandbox box;
    box.write("program/Preferences", "HIGHLIGHT_ALIASES = 1\r\n"
                                     "HIGHLIGHT_ALIASES_0 = 616263\r\n");
    {
        preferences prefs;
        // Changed in the editor without the page's Save: the count in memory
        // is stale, the file still gets the right one.
        prefs.aliasEdit->setPlainText(QStringLiteral("Foo\n\nbAR "));
        prefs.customChannelEdit->setPlainText(QStringLiteral("a\nb\nc"));
        QVERIFY(prefs.save());
        const QList<QByteArray> saved = lines(box.read("program/Preferences"));
        const int at = saved.indexOf("HIGHLIGHT_ALIASES = 2");
        QVERIFY(at > 0);
        QCOMPARE(saved.value(at + 1), QByteArray("HIGHLIGHT_ALIASES_0 = 466f6f"));
        QCOMPARE(saved.value(at + 2), QByteArray("HIGHLIGHT_ALIASES_1 = 62415220"));
        QCOMPARE(saved.value(at + 3), QByteArray("SIGN_MODE = 0"));
        const int ch = saved.indexOf("CHANNELS_JOINCUSTOM = 3");
        QVERIFY(ch > 0);
        QCOMPARE(saved.value(ch + 3), QByteArray("CHANNELS_JOINCUSTOM_2 = 63"));
        QCOMPARE(saved.value(ch + 4), QByteArray("TIMESTAMP_CUSTOM_E = 5b68683a6d6d5d20"));
    }
    preferences reloaded;
    QCOMPARE(reloaded.aliasEdit->toPlainText(), QStringLiteral("Foo\nbAR "));
    QCOMPARE(reloaded.customChannels(), (QList<QByteArray>{"a", "b", "c"}));
    QCOMPARE(reloaded.getInt(setting::HIGHLIGHT_ALIASES), 2);
}

void tst_preferences::longItemsReadBackWhole_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("616 one-byte characters") << QString(616, QLatin1Char('a'));
    QTest::newRow("616 two-byte characters") << QString(616, QChar(0xe9));
    QTest::newRow("616 three-byte characters") << QString(616, QChar(0x6f22));
}

// What the file holds comes back whole, and the next save keeps it.
void tst_preferences::longItemsReadBackWhole()
{
    QFETCH(QString, item);
    testenv::Sandbox box;
    {
        preferences prefs;
        prefs.aliasEdit->setPlainText(QStringLiteral("short\n") + item);
        prefs.customChannelEdit->setPlainText(item + QStringLiteral("\nshort"));
        prefs.setString(setting::WC3_LOCATION, item.toUtf8());
        QVERIFY(prefs.save());
    }
    const QByteArray saved = box.read("program/Preferences");
    preferences reloaded;
    QCOMPARE(reloaded.aliasEdit->toPlainText(), QStringLiteral("short\n") + item);
    QCOMPARE(reloaded.customChannels(), (QList<QByteArray>{item.toUtf8(), "short"}));
    QCOMPARE(reloaded.getString(setting::WC3_LOCATION), item.toUtf8());
    QVERIFY(reloaded.save());
    QCOMPARE(box.read("program/Preferences"), saved);
}

// A line the reader would cut in pieces is not written at all.
void tst_preferences::lineTooLongToReadIsLeftOut()
{
    testenv::Sandbox box;
    const QString huge(preferences::maxLineChars / 2, QLatin1Char('h'));
    {
        preferences prefs;
        prefs.aliasEdit->setPlainText(QStringLiteral("a\n") + huge + QStringLiteral("\nb"));
        prefs.setString(setting::WC3_LOCATION, huge.toUtf8());
        QVERIFY(prefs.save());
    }
    for (const QByteArray &line : lines(box.read("program/Preferences")))
        QVERIFY(line.size() + 2 <= preferences::maxLineChars);
    preferences reloaded;
    QCOMPARE(reloaded.aliasEdit->toPlainText(), QStringLiteral("a\nb"));
    QCOMPARE(reloaded.getInt(setting::HIGHLIGHT_ALIASES), 2);
    QCOMPARE(reloaded.getString(setting::WC3_LOCATION), QByteArray());
}

void tst_preferences::countNeverOutrunsTheFile()
{
    testenv::Sandbox box;
    box.write("program/Preferences", "HIGHLIGHT_ALIASES = 2147483647\r\n"
                                     "HIGHLIGHT_ALIASES_0 = 61\r\n"
                                     "CHANNELS_JOINCUSTOM = -5\r\n"
                                     "CHANNELS_JOINCUSTOM_0 = 62\r\n");
    preferences prefs;
    QCOMPARE(prefs.aliases, QList<QByteArray>{"a"});
    QVERIFY(prefs.customChannels().isEmpty());
}

void tst_preferences::itemsAreFoundByTheirIndex()
{
    testenv::Sandbox box;
    // A hand-edited file with gaps: every item below the count is read,
    // however few keys the file holds, in the order of the index.
    box.write("program/Preferences", "HIGHLIGHT_ALIASES = 11\r\n"
                                     "HIGHLIGHT_ALIASES_10 = 6b\r\n"
                                     "HIGHLIGHT_ALIASES_2 = 63\r\n"
                                     "HIGHLIGHT_ALIASES_04 = 78\r\n" // not the key of item 4
                                     "HIGHLIGHT_ALIASES_11 = 79\r\n" // past the count
                                     "CHANNELS_JOINCUSTOM = 3\r\n"
                                     "CHANNELS_JOINCUSTOM_2 = 446f5441\r\n");
    preferences prefs;
    QCOMPARE(prefs.aliases, (QList<QByteArray>{"c", "k"}));
    QCOMPARE(prefs.customChannels(), QList<QByteArray>{"DoTA"});
}

void tst_preferences::documentsSwitch()
{
    testenv::Sandbox box;
    box.write("program/Preferences", "SOUND_LOGIN = 0\r\nWINDOW_TYPE = 1\r\n");
    box.write("documents/Preferences", "SOUND_SHUTDOWN = 0\r\n");
    platform::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane\\OVX"), QStringLiteral("Battlenet"),
                               QStringLiteral("1"));
    preferences prefs;
    QVERIFY(prefs.inDocuments);
    QCOMPARE(prefs.fileLocation(), box.file("documents/Preferences"));
    QVERIFY(prefs.getBool(setting::SOUND_LOGIN));
    QVERIFY(!prefs.getBool(setting::SOUND_SHUTDOWN));
    QVERIFY(prefs.save());
    QVERIFY(lines(box.read("documents/Preferences")).contains("SOUND_SHUTDOWN = 0"));
    QCOMPARE(box.read("program/Preferences"), QByteArray("SOUND_LOGIN = 0\r\nWINDOW_TYPE = 1\r\n"));

    // Any other value keeps the program folder.
    platform::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane\\OVX"), QStringLiteral("Battlenet"),
                               QStringLiteral("0"));
    preferences local;
    QVERIFY(!local.inDocuments);
    QVERIFY(!local.getBool(setting::SOUND_LOGIN));
}

void tst_preferences::foreignLinesSurviveAProgramFolderSave()
{
    testenv::Sandbox box;
    box.write("program/Preferences", "#DO NOT EDIT UNLESS YOU KNOW WHAT YOU'RE DOING\r\n"
                                     "WINDOW_TYPE = 1\r\n"
                                     "SOUND_LOGIN = 0\r\n"
                                     "HIGHLIGHT_ALIASES_7 = 61\r\n"
                                     "# hand-written note\n"
                                     "\r\n"
                                     "HIGHLIGHT_ALIASES_X = 62\r\n");
    preferences prefs;
    QVERIFY(prefs.save());
    const QList<QByteArray> saved = lines(box.read("program/Preferences"));
    QCOMPARE(saved.count("#DO NOT EDIT UNLESS YOU KNOW WHAT YOU'RE DOING"), 1);
    QCOMPARE(saved.count("SOUND_LOGIN = 0"), 1);
    QVERIFY(!saved.contains("HIGHLIGHT_ALIASES_7 = 61"));
    QCOMPARE(saved.mid(saved.indexOf("CLIENT_LOG = 0") + 1),
             (QList<QByteArray>{"WINDOW_TYPE = 1", "# hand-written note", "HIGHLIGHT_ALIASES_X = 62"}));
    QVERIFY(box.read("program/Preferences").endsWith("HIGHLIGHT_ALIASES_X = 62\r\n"));
}

void tst_preferences::failedSaveIsReportedAndWritesNothing()
{
    testenv::Sandbox box;
    platform::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane\\OVX"), QStringLiteral("Battlenet"),
                               QStringLiteral("1"));
    platform::setDocumentsFolder(box.file("missing/folder"));
    preferences prefs;
    prefs.setBool(setting::CLIENT_LOG, true);
    messages.clear();
    QtMessageHandler old = qInstallMessageHandler(captureMessages);
    const bool ok = prefs.save();
    qInstallMessageHandler(old);
    QVERIFY(!ok);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().contains(box.file("missing/folder/Preferences")));
    QVERIFY(!QFile::exists(box.file("missing")));
    QCOMPARE(prefs.getInt(setting::CLIENT_LOG), 1);
}

void tst_preferences::rawValuesCannotAddLines()
{
    testenv::Sandbox box;
    {
        preferences prefs;
        prefs.setString(setting::USER, "6e616d65\r\nCLIENT_LOG = 1");
        prefs.setSavedPassword("x\nSOUND_LOGIN = 0");
        QVERIFY(prefs.save());
    }
    preferences reloaded;
    QCOMPARE(reloaded.getInt(setting::CLIENT_LOG), 0);
    QCOMPARE(reloaded.getInt(setting::SOUND_LOGIN), 1);
    QCOMPARE(reloaded.getString(setting::USER), QByteArray("6e616d65CLIENT_LOG = 1"));
}

void tst_preferences::skinNameStaysBelowSkins()
{
    testenv::Sandbox box;
    // CLIENT_SKIN = "../evil"
    box.write("program/Preferences", "CLIENT_SKIN = 2e2e2f6576696c\r\n");
    box.write("program/evil/colors.ini", "COLOR_HELP = #evil\r\n");
    box.write("program/skins/base/colors.ini", "COLOR_HELP = #base\r\n");
    preferences prefs;
    QCOMPARE(prefs.getString(setting::COLOR_HELP), QByteArray("#base"));
}

QTEST_MAIN(tst_preferences)
#include "tst_preferences.moc"
