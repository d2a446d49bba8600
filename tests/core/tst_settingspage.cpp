// The settings page over a sandboxed program folder with the built skins
// and language texts: what the widgets show, what Save writes, the
// language and skin lists and the language switch.
#include "../signin/pagefixture.h"

#include "keys.h"
#include "preferences.h"
#include "prompts.h"
#include "widget_base.h"
#include "widget_class.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

QByteArray hex(const char *utf8)
{
    return QByteArray(utf8).toHex();
}

// Every stored setting away from its default, in the order Save writes
// them, plus a line that is not the store's own.
QByteArray fullFile()
{
    return "#DO NOT EDIT UNLESS YOU KNOW WHAT YOU'RE DOING\r\n"
           "SOUND_GAME_HOSTED = 0\r\n"
           "SOUND_GAME_STARTS = 1\r\n"
           "SOUND_LOGIN = 0\r\n"
           "SOUND_SHUTDOWN = 1\r\n"
           "SOUND_HIGHLIGHT_ONLINE = 2\r\n"
           "SOUND_HIGHLIGHT_AWAY = 1\r\n"
           "SOUND_HIGHLIGHT_INGAME = 0\r\n"
           "HIGHLIGHT_ALIASES = 2\r\n"
           "HIGHLIGHT_ALIASES_0 = " +
           hex("Bob") +
           "\r\n"
           "HIGHLIGHT_ALIASES_1 = " +
           hex("zoë") +
           "\r\n"
           "SIGN_MODE = 3\r\n"
           "WC3_LOCATION = " +
           hex("/games/Wärcraft III/Frozen Throne.exe") +
           "\r\n"
           "WC3_LAUNCHOPTIONS = " +
           hex("-window") +
           "\r\n"
           "CLIENT_LANGUAGE = " +
           hex("English") +
           "\r\n"
           "CLIENT_SKIN = " +
           hex("Daring Red") +
           "\r\n"
           "BUDDYSTATE_ONLINE = 0\r\n"
           "BUDDYSTATE_OFFLINE = 1\r\n"
           "BUDDYSTATE_AWAY = 0\r\n"
           "BUDDYSTATE_INGAME = 1\r\n"
           "CHANNELS_JOINALL = 0\r\n"
           "CHANNELS_JOINCUSTOM = 1\r\n"
           "CHANNELS_JOINCUSTOM_0 = " +
           hex("Ladder") +
           "\r\n"
           "TIMESTAMP_CUSTOM_E = " +
           hex("[hh:mm] ü€ ") +
           "\r\n"
           "TIMESTAMP_GAMES = 0\r\n"
           "TIMESTAMP_CHANNELS = 1\r\n"
           "TIMESTAMP_MESSAGES = 0\r\n"
           "USER = \r\n"
           "PASS = \r\n"
           "CLIENT_MAXIMIZED = 1\r\n"
           "CLIENT_EXIT = 0\r\n"
           "CLIENT_MINIMIZE = 1\r\n"
           "CLIENT_LOG = 1\r\n"
           "WINDOW_TYPE = 0\r\n";
}

// A second page, to see that a language change reaches every page.
class countingPage : public widget_class {
public:
    int retranslated = 0;
    void init(pagecontext *) override {}
    void retranslate() override { ++retranslated; }
};

} // namespace

class tst_settingspage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsTheStoreAndSavesItByteExact();
    void eachWidgetWritesItsSetting_data();
    void eachWidgetWritesItsSetting();
    void valuesThatAreNoEntry_data();
    void valuesThatAreNoEntry();
    void languagesAreListedByShownText_data();
    void languagesAreListedByShownText();
    void skinsAreListedWithoutBase();
    void aliasesCountTheirNonEmptyLines();
    void gameExecutableDialog();
    void languageSwitchRetranslatesEveryPage();

private:
    PageFixture *fixture = nullptr;
    testenv::ScriptedPrompts *prompts = nullptr;
    preferences *page = nullptr;

    void build(const QByteArray &file);
    QByteArray file() const { return fixture->box.read(QStringLiteral("program/Preferences")); }
    template <typename T> T *child(const char *name) const { return page->window->findChild<T *>(QLatin1String(name)); }
    void addFolders(const char *parent, const QStringList &names);
};

void tst_settingspage::init()
{
    fixture = new PageFixture;
    prompts = new testenv::ScriptedPrompts;
}

void tst_settingspage::cleanup()
{
    page = nullptr;
    delete fixture;
    fixture = nullptr;
    delete prompts;
    prompts = nullptr;
}

void tst_settingspage::build(const QByteArray &contents)
{
    QVERIFY(fixture->setUp(contents));
    page = fixture->settings.get();
    fixture->build(page);
    QVERIFY(fixture->exitCodes.isEmpty());
}

void tst_settingspage::addFolders(const char *parent, const QStringList &names)
{
    for (const QString &name : names)
        QVERIFY(QDir().mkpath(fixture->box.file(QStringLiteral("program/%1/%2").arg(QLatin1String(parent), name))));
}

void tst_settingspage::showsTheStoreAndSavesItByteExact()
{
    build(fullFile());
    QCOMPARE(page->window->windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(page->tabWidget->tabText(4), QStringLiteral("DotA"));
    QCOMPARE(child<QCheckBox>("cClientExit")->text(),
             QStringLiteral("Closing the main window exits OVX (otherwise it goes to the tray)"));
    QCOMPARE(page->cHighlight_Online->itemText(1), QStringLiteral("Friends only"));
    QCOMPARE(page->cHighlight_Online->currentIndex(), 2);
    QCOMPARE(page->cHighlight_Away->currentIndex(), 1);
    QCOMPARE(page->Modes->currentText(), QStringLiteral("sd"));
    QCOMPARE(page->Skins->currentText(), QStringLiteral("Daring Red"));
    QCOMPARE(page->Languages->currentText(), QStringLiteral("English"));
    QCOMPARE(page->txtWC3->text(), QStringLiteral("/games/Wärcraft III/Frozen Throne.exe"));
    // Non-ASCII text comes back as the characters it was, not as its bytes.
    QCOMPARE(page->txtTimestamp->text(), QStringLiteral("[hh:mm] ü€ "));
    QCOMPARE(page->aliasEdit->toPlainText(), QStringLiteral("Bob\nzoë"));
    QCOMPARE(page->aliasEdit, child<QTextEdit>("txtAliases"));
    QCOMPARE(page->customChannelEdit->toPlainText(), QStringLiteral("Ladder"));

    // Twice: what one Save writes, the next shows and saves unchanged.
    for (int round = 0; round < 2; ++round) {
        page->showSettings();
        QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
        QCOMPARE(file(), fullFile());
    }
}

void tst_settingspage::eachWidgetWritesItsSetting_data()
{
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<QByteArray>("line");
    const QByteArray rows[][2] = {
        {"cSoundGameHosted", "SOUND_GAME_HOSTED = 1"},
        {"cSoundGameStarts", "SOUND_GAME_STARTS = 0"},
        {"cSoundLogin", "SOUND_LOGIN = 1"},
        {"cSoundShutdown", "SOUND_SHUTDOWN = 0"},
        {"cHighlight_Online", "SOUND_HIGHLIGHT_ONLINE = 0"},
        {"cHighlight_Away", "SOUND_HIGHLIGHT_AWAY = 2"},
        {"cHighlight_Ingame", "SOUND_HIGHLIGHT_INGAME = 1"},
        {"Modes", "SIGN_MODE = 4"},
        {"txtWC3", "WC3_LOCATION = " + hex("/games/Wärcraft III/Frozen Throne.exex")},
        {"txtLaunchOptions", "WC3_LAUNCHOPTIONS = " + hex("-windowx")},
        {"cBuddyStateOnline", "BUDDYSTATE_ONLINE = 1"},
        {"cBuddyStateOffline", "BUDDYSTATE_OFFLINE = 0"},
        {"cBuddyStateAway", "BUDDYSTATE_AWAY = 1"},
        {"cBuddyStateIngame", "BUDDYSTATE_INGAME = 0"},
        {"cChannelsJoinAll", "CHANNELS_JOINALL = 1"},
        {"txtTimestamp", "TIMESTAMP_CUSTOM_E = " + hex("[hh:mm] ü€ x")},
        {"cTimestampGames", "TIMESTAMP_GAMES = 1"},
        {"cTimestampChannels", "TIMESTAMP_CHANNELS = 0"},
        {"cTimestampMessages", "TIMESTAMP_MESSAGES = 1"},
        {"cClientMaximized", "CLIENT_MAXIMIZED = 0"},
        {"cClientExit", "CLIENT_EXIT = 1"},
        {"cClientMinimize", "CLIENT_MINIMIZE = 0"},
        {"cClientLog", "CLIENT_LOG = 0"},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0].constData()) << row[0] << row[1];
}

void tst_settingspage::eachWidgetWritesItsSetting()
{
    QFETCH(QByteArray, widget);
    QFETCH(QByteArray, line);
    build(fullFile());
    QObject *w = page->window->findChild<QObject *>(QString::fromLatin1(widget));
    QVERIFY(w);
    if (auto *box = qobject_cast<QCheckBox *>(w))
        box->click();
    else if (auto *combo = qobject_cast<QComboBox *>(w))
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    else if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(edit->text() + QLatin1Char('x'));

    // Nothing reaches the file before Save.
    QCOMPARE(file(), fullFile());
    QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
    const QByteArray key = line.left(line.indexOf(" = "));
    QByteArray expected;
    for (const QByteArray &l : fullFile().split('\n')) {
        if (l.startsWith(key + " = "))
            expected += line + "\r\n";
        else if (!l.isEmpty())
            expected += l + '\n';
    }
    QCOMPARE(file(), expected);
}

void tst_settingspage::valuesThatAreNoEntry_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("combo");
    QTest::newRow("highlight above") << QByteArray("SOUND_HIGHLIGHT_AWAY = 1") << QByteArray("SOUND_HIGHLIGHT_AWAY = 7")
                                     << QByteArray("cHighlight_Away");
    QTest::newRow("highlight below") << QByteArray("SOUND_HIGHLIGHT_ONLINE = 2")
                                     << QByteArray("SOUND_HIGHLIGHT_ONLINE = -1") << QByteArray("cHighlight_Online");
    QTest::newRow("mode") << QByteArray("SIGN_MODE = 3") << QByteArray("SIGN_MODE = 6") << QByteArray("Modes");
}

void tst_settingspage::valuesThatAreNoEntry()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, combo);
    QByteArray contents = fullFile();
    contents.replace(from, to);
    build(contents);
    // Entry 0 is shown, and Save stores what is shown.
    QCOMPARE(child<QComboBox>(combo.constData())->currentIndex(), 0);
    QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
    QByteArray expected = fullFile();
    expected.replace(from, to.left(to.indexOf(" = ")) + " = 0");
    QCOMPARE(file(), expected);
}

void tst_settingspage::languagesAreListedByShownText_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("selected");
    QTest::newRow("table names") << QStringList{"German", "Danish"} << QByteArray("German")
                                 << QStringList{"Danish (Dansk)", "English", "German (Deutsch)"} << 2;
    // Folder names are matched with their letter case.
    QTest::newRow("small letter") << QStringList{"german", "Arabic"} << QByteArray("English")
                                  << QStringList{QString::fromUtf8("Arabic (عربي)"), "English", "german"} << 1;
    QTest::newRow("case-blind order") << QStringList{"alpha", "Beta", "zulu"} << QByteArray("zulu")
                                      << QStringList{"alpha", "Beta", "English", "zulu"} << 3;
    // A stored language without a folder: the first entry is shown.
    QTest::newRow("stored one missing") << QStringList{"Arabic"} << QByteArray("Klingon")
                                        << QStringList{QString::fromUtf8("Arabic (عربي)"), "English"} << 0;
}

void tst_settingspage::languagesAreListedByShownText()
{
    QFETCH(QStringList, folders);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, shown);
    QFETCH(int, selected);
    QByteArray contents = fullFile();
    contents.replace("CLIENT_LANGUAGE = " + hex("English"), "CLIENT_LANGUAGE = " + stored.toHex());
    QVERIFY(fixture->setUp(contents));
    addFolders("languages", folders);
    page = fixture->settings.get();
    fixture->build(page);

    QStringList items;
    for (int i = 0; i < page->Languages->count(); ++i)
        items << page->Languages->itemText(i);
    QCOMPARE(items, shown);
    QCOMPARE(page->Languages->currentIndex(), selected);
    QCOMPARE(page->getText(setting::CLIENT_LANGUAGE), stored);
    // Entry i stands for folder i.
    QCOMPARE(page->languageFolders.size(), shown.size());
    QCOMPARE(page->languageFolders.indexOf(QStringLiteral("English")), shown.indexOf(QStringLiteral("English")));
    page->Languages->setCurrentIndex(shown.indexOf(QStringLiteral("English")));
    QCOMPARE(page->getText(setting::CLIENT_LANGUAGE), QByteArray("English"));
}

void tst_settingspage::skinsAreListedWithoutBase()
{
    QVERIFY(fixture->setUp(fullFile()));
    addFolders("skins", {"zeta", "Base", "alpha"});
    page = fixture->settings.get();
    fixture->build(page);
    QStringList items;
    for (int i = 0; i < page->Skins->count(); ++i)
        items << page->Skins->itemText(i);
    QCOMPARE(items, (QStringList{"alpha", "Base", "Daring Red", "zeta"}));
    QCOMPARE(page->Skins->currentText(), QStringLiteral("Daring Red"));

    // A stored skin without a folder selects nothing; Save then stores no
    // name, which the next start reads as the default skin.
    page->setString(setting::CLIENT_SKIN, "Gone");
    page->showSettings();
    QCOMPARE(page->Skins->currentIndex(), -1);
    QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
    QVERIFY(file().contains("\r\nCLIENT_SKIN = \r\n"));
}

void tst_settingspage::aliasesCountTheirNonEmptyLines()
{
    build(fullFile());
    page->aliasEdit->setPlainText(QStringLiteral("One\n\nTwo\n\nThree"));
    page->customChannelEdit->setPlainText(QStringLiteral("\nLadder\n"));
    QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
    QCOMPARE(page->getInt(setting::HIGHLIGHT_ALIASES), 3);
    QCOMPARE(page->getInt(setting::CHANNELS_JOINCUSTOM), 1);
    const QByteArray saved = file();
    QVERIFY(saved.contains("HIGHLIGHT_ALIASES = 3\r\nHIGHLIGHT_ALIASES_0 = " + hex("One") +
                           "\r\nHIGHLIGHT_ALIASES_1 = " + hex("Two") + "\r\nHIGHLIGHT_ALIASES_2 = " + hex("Three") +
                           "\r\nSIGN_MODE"));
    // The highlight rules read the new names at once.
    QCOMPARE(page->aliases, (QList<QByteArray>{"one", "two", "three"}));
}

void tst_settingspage::gameExecutableDialog()
{
    build(fullFile());
    const QString before = page->txtWC3->text();

    // Cancelled: the path that was there stays.
    QVERIFY(QMetaObject::invokeMethod(page, "cmdFindWC3_clicked"));
    QCOMPARE(prompts->count(testenv::PromptRecord::OpenFile), 1);
    const testenv::PromptRecord &box = prompts->last();
    QCOMPARE(box.parent.data(), static_cast<QWidget *>(page->window));
    QVERIFY(box.detail.startsWith(QStringLiteral("Warcraft III: The Frozen Throne (*.exe)")));
    // Where programs carry no ".exe", the game can still be picked.
    QCOMPARE(box.detail.contains(QLatin1String("(*)")),
             !platform::programFileName(QStringLiteral("x")).endsWith(QLatin1String(".exe")));
    QCOMPARE(page->txtWC3->text(), before);

    prompts->queueFile(QStringLiteral("/opt/Wärcraft/war3.exe"));
    QVERIFY(QMetaObject::invokeMethod(page, "cmdFindWC3_clicked"));
    QCOMPARE(page->txtWC3->text(), QStringLiteral("/opt/Wärcraft/war3.exe"));
    // Stored only by Save.
    QCOMPARE(page->getText(setting::WC3_LOCATION), before.toUtf8());
}

void tst_settingspage::languageSwitchRetranslatesEveryPage()
{
    QVERIFY(fixture->setUp(fullFile()));
    QVERIFY(fixture->box.write(QStringLiteral("program/languages/German/1.txt"),
                               "TITLE_SETTINGS = " + hex("Einstellungen") + "\nHIGHLIGHT_EVERYONE = " + hex("Alle") +
                                   "\nSETTINGS_TAB_DOTA = " + hex("Dota") + "\n"));
    page = fixture->settings.get();
    fixture->build(page);
    countingPage other;
    const QList<widget_class *> pages{page, &other};
    page->pageList = &pages;

    // An unsaved choice survives the retranslation.
    page->cHighlight_Away->setCurrentIndex(2);
    const int german = page->languageFolders.indexOf(QStringLiteral("German"));
    QCOMPARE(page->Languages->itemText(german), QStringLiteral("German (Deutsch)"));
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("LIC: %1").arg(german)));
    page->Languages->setCurrentIndex(german);

    QCOMPARE(other.retranslated, 1);
    QCOMPARE(page->window->windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(page->tabWidget->tabText(4), QStringLiteral("Dota"));
    QCOMPARE(page->cHighlight_Away->itemText(0), QStringLiteral("Alle"));
    QCOMPARE(page->cHighlight_Away->currentIndex(), 2);
    QCOMPARE(page->Languages->currentIndex(), german);
    QCOMPARE(page->getText(setting::CLIENT_LANGUAGE), QByteArray("German"));
    // In memory only until Save.
    QCOMPARE(file(), fullFile());
    QVERIFY(QMetaObject::invokeMethod(page, "cmdSave_clicked"));
    QVERIFY(file().contains("\r\nCLIENT_LANGUAGE = " + hex("German") + "\r\n"));
}

QTEST_MAIN(tst_settingspage)
#include "tst_settingspage.moc"
