// The settings page side of preferences: the form "preferences", filled
// from the store and read back on Save, the language and skin choices and
// the file dialog for the game executable.
#include "preferences.h"

#include "keys.h"
#include "langtable.h"
#include "pagecontext.h"
#include "platform.h"
#include "widget_base.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// Language folder names and the texts shown for them, as the hex of their
// UTF-8 bytes.
const struct {
    // Matched against the names of the language folders found on disk.
    const char *folder;
    // fillLanguages turns this into the shown label with fromHex and fromUtf8; a folder with no
    // entry here shows its own name instead.
    const char *shown;
} languageNames[] = {
    {"Arabic", "4172616269632028d8b9d8b1d8a8d98a29"},
    {"Chinese", "4368696e6573652028e4b8ade69687e7ae80e4bd9329"},
    {"Danish", "44616e697368202844616e736b29"},
    {"Faroese", "4661726f657365202846c3b8726f79736b7429"},
    {"French", "4672656e636820284672616ec3a761697329"},
    {"German", "4765726d616e20284465757473636829"},
    {"Greek", "477265656b2028ceb5cebbcebbceb7cebdceb9cebaceac29"},
    {"Malay", "4d616c61792028426168617361204d656c61797529"},
    {"Romanian", "526f6d616e69616e2028526f6dc3a26ec48329"},
    {"Russian", "5275737369616e2028d0a0d183d181d181d0bad0b8d0b929"},
    {"Serbian", "5365726269616e2028537270736b6929"},
    {"Spanish", "5370616e697368202845737061c3b16f6c29"},
    {"Swedish", "5377656469736820285376656e736b6129"},
    {"Ukrainian", "556b7261696e69616e2028d0a3d0bad180d0b0d197d0bdd181d18cd0bad0b8d0b929"},
};

// The sub-folders of a folder of the program folder, as the file system
// lists them.
QStringList subFolders(const char *name)
{
    // The path is the program folder, a slash and the given name, as in "languages" or "skins".
    QDir dir(platform::programFolder() + QLatin1Char('/') + QLatin1String(name));
    // Unsorted and without "." and "..", so any order the caller needs comes from insertSorted. A
    // missing folder gives an empty list and so an empty combo.
    return dir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Inserts (key, value) into a list sorted by key, after every equal key, so
// equal keys keep the order they came in.
void insertSorted(QList<QPair<QString, QString>> &list, const QString &key, const QString &value)
{
    // Keys compare as UTF-8 bytes through lessNoCase, the same order the language list uses.
    const QByteArray k = key.toUtf8();
    int i = list.size();
    // Walks back from the end while the new key sorts strictly before the entry; stopping at an
    // equal key keeps the insertion stable. Example: adding "B" to ["a","b"] stops after "b",
    // since neither is less, giving ["a","b","B"].
    while (i > 0 && lessNoCase(k, list.at(i - 1).first.toUtf8()))
        --i;
    list.insert(i, qMakePair(key, value));
}

void setChecked(QCheckBox *box, bool on)
{
    box->setChecked(on);
}

int checkedValue(const QCheckBox *box)
{
    // Stored as 1 or 0 in the int settings.
    return box->isChecked() ? 1 : 0;
}

int nonEmptyLines(const QTextEdit *edit)
{
    // Counts the pieces between LFs with empty ones dropped: "a\n\nb\n" gives 2, while a line
    // holding only spaces still counts.
    return edit->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
}

} // namespace

// Case-insensitive byte order that returns true when a sorts before b. Example: "abc" against
// "ABD" folds to c against d, so true; with an equal prefix the shorter one sorts first, so "ab"
// comes before "abc".
bool lessNoCase(const QByteArray &a, const QByteArray &b)
{
    auto lower = [](char c) -> signed char {
        const unsigned char u = static_cast<unsigned char>(c);
        // ASCII capitals and the bytes 0xC0 to 0xDE except 0xD7 fold up by 0x20; every other byte
        // stays as it is.
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            return static_cast<signed char>(u + 0x20);
        // The result is signed, so bytes from 0x80 up compare as negative and sort before every
        // ASCII byte.
        return static_cast<signed char>(u);
    };
    // Only the common prefix is compared byte by byte; the length check at the end settles the
    // rest.
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const signed char x = lower(a.at(i));
        const signed char y = lower(b.at(i));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

void preferences::init(pagecontext *ctx)
{
    // context has to be set before anything below runs: retranslate at the end reads it for every
    // text.
    context = ctx;
    window->setContext(ctx);
    // Builds the form named "preferences" and fixes its size; every findElement below looks up a
    // child of this form.
    window->init("preferences");
    window->fixSize();

    // Paired by position with boxNames: the loop fills boxes[i] from boxNames[i], so a new box
    // needs an entry at the same place in both arrays.
    QCheckBox **boxes[] = {&cClientMaximized,   &cSoundGameHosted,  &cSoundGameStarts,   &cSoundLogin,
                           &cSoundShutdown,     &cBuddyStateOnline, &cBuddyStateOffline, &cBuddyStateAway,
                           &cBuddyStateIngame,  &cChannelsJoinAll,  &cTimestampGames,    &cTimestampChannels,
                           &cTimestampMessages, &cClientExit,       &cClientMinimize,    &cClientLog};
    const char *boxNames[] = {"cClientMaximized",   "cSoundGameHosted",  "cSoundGameStarts",   "cSoundLogin",
                              "cSoundShutdown",     "cBuddyStateOnline", "cBuddyStateOffline", "cBuddyStateAway",
                              "cBuddyStateIngame",  "cChannelsJoinAll",  "cTimestampGames",    "cTimestampChannels",
                              "cTimestampMessages", "cClientExit",       "cClientMinimize",    "cClientLog"};
    // The loop count comes from boxNames, so boxes must hold at least as many entries.
    for (size_t i = 0; i < sizeof boxNames / sizeof *boxNames; ++i)
        *boxes[i] = window->findElement<QCheckBox>(QLatin1String(boxNames[i]));
    cHighlight_Online = window->findElement<QComboBox>(QStringLiteral("cHighlight_Online"));
    cHighlight_Away = window->findElement<QComboBox>(QStringLiteral("cHighlight_Away"));
    cHighlight_Ingame = window->findElement<QComboBox>(QStringLiteral("cHighlight_Ingame"));
    Languages = window->findElement<QComboBox>(QStringLiteral("Languages"));
    Skins = window->findElement<QComboBox>(QStringLiteral("Skins"));
    Modes = window->findElement<QComboBox>(QStringLiteral("Modes"));
    txtTimestamp = window->findElement<QLineEdit>(QStringLiteral("txtTimestamp"));
    txtWC3 = window->findElement<QLineEdit>(QStringLiteral("txtWC3"));
    txtLaunchOptions = window->findElement<QLineEdit>(QStringLiteral("txtLaunchOptions"));
    tabWidget = window->findElement<QTabWidget>(QStringLiteral("tabWidget"));
    cmdFindWC3 = window->findElement<QPushButton>(QStringLiteral("cmdFindWC3"));
    cmdSave = window->findElement<QPushButton>(QStringLiteral("cmdSave"));
    auto *aliasesEditor = window->findElement<QTextEdit>(QStringLiteral("txtAliases"));
    auto *channelsEditor = window->findElement<QTextEdit>(QStringLiteral("txtCustomRoomJoinlist"));
    // When uiError is set, init returns before any signal is connected or any list filled, so the
    // page keeps its form with no data.
    window->checkUiError();
    if (window->uiError)
        return;

    // String-based connects are matched only at run time: the slot signatures must match these
    // texts exactly or the buttons do nothing.
    connect(Languages, SIGNAL(currentIndexChanged(int)), this, SLOT(Languages_currentIndexChanged(int)));
    connect(cmdFindWC3, SIGNAL(clicked()), this, SLOT(cmdFindWC3_clicked()));
    connect(cmdSave, SIGNAL(clicked()), this, SLOT(cmdSave_clicked()));

    // The two text editors looked up above are not kept in fields by init but passed on here.
    adoptEditors(aliasesEditor, channelsEditor);

    // SIGN_MODE stores the position in this list, so reordering the texts changes what existing
    // settings mean.
    Modes->clear();
    Modes->addItems({QStringLiteral("rd"), QStringLiteral("cm"), QStringLiteral("ap"), QStringLiteral("sd"),
                     QStringLiteral("cd"), QStringLiteral("ar")});
    // The default selection until showSettings applies the stored mode.
    Modes->setCurrentIndex(0);

    // Kept in file-system order for now; fillLanguages re-sorts it and keeps it in step with the
    // combo's rows.
    languageFolders = subFolders("languages");

    // Sorted like the languages, so a long list reads the same way.
    QList<QPair<QString, QString>> skins;
    // Skin folders other than "base" become combo entries in lessNoCase order; the entry text is
    // what CLIENT_SKIN stores.
    for (const QString &name : subFolders("skins")) {
        if (name != QLatin1String("base"))
            insertSorted(skins, name, name);
    }
    Skins->clear();
    for (const auto &skin : skins)
        Skins->addItem(skin.first);

    // Order matters: showSettings runs while the highlight combos may still be empty, and
    // retranslate then fills them through fillCombo with the stored values as fallback.
    showSettings();
    retranslate();
}

void preferences::showSettings()
{
    // Does nothing while Modes is null, for example before init has looked it up.
    if (!Modes)
        return;
    setChecked(cSoundGameHosted, getBool(setting::SOUND_GAME_HOSTED));
    setChecked(cSoundGameStarts, getBool(setting::SOUND_GAME_STARTS));
    setChecked(cSoundLogin, getBool(setting::SOUND_LOGIN));
    setChecked(cSoundShutdown, getBool(setting::SOUND_SHUTDOWN));

    // A value that is no entry shows entry 0, which Save then stores.
    const struct {
        QComboBox *combo;
        int id;
    } highlights[] = {{cHighlight_Online, setting::SOUND_HIGHLIGHT_ONLINE},
                      {cHighlight_Away, setting::SOUND_HIGHLIGHT_AWAY},
                      {cHighlight_Ingame, setting::SOUND_HIGHLIGHT_INGAME}};
    for (const auto &h : highlights) {
        // Skipped while the combo has no items, as before retranslate has filled it; retranslate
        // then selects the stored value itself.
        if (h.combo->count() > 0) {
            const int v = getInt(h.id);
            // Out-of-range values fall back to entry 0: a stored 5 with three entries shows entry
            // 0.
            h.combo->setCurrentIndex(v >= 0 && v < h.combo->count() ? v : 0);
        }
    }

    const int mode = getInt(setting::SIGN_MODE);
    Modes->setCurrentIndex(mode >= 0 && mode < Modes->count() ? mode : 0);

    txtWC3->setText(QString::fromUtf8(getText(setting::WC3_LOCATION)));
    txtLaunchOptions->setText(QString::fromUtf8(getText(setting::WC3_LAUNCHOPTIONS)));
    // findText gives -1 when the stored skin is no longer a folder, which clears the selection;
    // readDialog then stores an empty skin.
    Skins->setCurrentIndex(Skins->findText(QString::fromUtf8(getText(setting::CLIENT_SKIN)), Qt::MatchExactly));

    setChecked(cBuddyStateOnline, getBool(setting::BUDDYSTATE_ONLINE));
    setChecked(cBuddyStateOffline, getBool(setting::BUDDYSTATE_OFFLINE));
    setChecked(cBuddyStateAway, getBool(setting::BUDDYSTATE_AWAY));
    setChecked(cBuddyStateIngame, getBool(setting::BUDDYSTATE_INGAME));
    setChecked(cChannelsJoinAll, getBool(setting::CHANNELS_JOINALL));

    // Save stores the field's UTF-8, so that is how it is read back.
    QByteArray stamp = getString(setting::TIMESTAMP_CUSTOM_E);
    // The stored bytes may carry a NUL; only what comes before it is shown, so "ab\0cd" shows
    // "ab".
    const int nul = stamp.indexOf('\0');
    if (nul >= 0)
        stamp.truncate(nul);
    txtTimestamp->setText(QString::fromUtf8(stamp));

    setChecked(cTimestampGames, getBool(setting::TIMESTAMP_GAMES));
    setChecked(cTimestampChannels, getBool(setting::TIMESTAMP_CHANNELS));
    setChecked(cTimestampMessages, getBool(setting::TIMESTAMP_MESSAGES));
    setChecked(cClientMaximized, getBool(setting::CLIENT_MAXIMIZED));
    setChecked(cClientExit, getBool(setting::CLIENT_EXIT));
    setChecked(cClientMinimize, getBool(setting::CLIENT_MINIMIZE));
    setChecked(cClientLog, getBool(setting::CLIENT_LOG));

    // Rebuilt here too, so the selected language row follows the stored setting.
    fillLanguages();
}

void preferences::readDialog()
{
    // Same guard as showSettings: without the form nothing is written.
    if (!Modes)
        return;
    ints.set(setting::SOUND_GAME_HOSTED, checkedValue(cSoundGameHosted));
    ints.set(setting::SOUND_GAME_STARTS, checkedValue(cSoundGameStarts));
    ints.set(setting::SOUND_LOGIN, checkedValue(cSoundLogin));
    ints.set(setting::SOUND_SHUTDOWN, checkedValue(cSoundShutdown));

    // The indexes go in as they are, 0 to 2 for the three texts retranslate puts in each combo.
    ints.set(setting::SOUND_HIGHLIGHT_ONLINE, cHighlight_Online->currentIndex());
    ints.set(setting::SOUND_HIGHLIGHT_AWAY, cHighlight_Away->currentIndex());
    ints.set(setting::SOUND_HIGHLIGHT_INGAME, cHighlight_Ingame->currentIndex());

    // Only the number of non-empty lines of the aliases editor goes into this int setting, not
    // their text.
    ints.set(setting::HIGHLIGHT_ALIASES, nonEmptyLines(aliasEdit));
    ints.set(setting::SIGN_MODE, Modes->currentIndex());

    setString(setting::WC3_LOCATION, txtWC3->text().toUtf8());
    setString(setting::WC3_LAUNCHOPTIONS, txtLaunchOptions->text().toUtf8());
    // With no skin selected an empty value is stored rather than the text of some entry.
    setString(setting::CLIENT_SKIN, Skins->currentIndex() < 0 ? QByteArray() : Skins->currentText().toUtf8());

    ints.set(setting::BUDDYSTATE_ONLINE, checkedValue(cBuddyStateOnline));
    ints.set(setting::BUDDYSTATE_OFFLINE, checkedValue(cBuddyStateOffline));
    ints.set(setting::BUDDYSTATE_AWAY, checkedValue(cBuddyStateAway));
    ints.set(setting::BUDDYSTATE_INGAME, checkedValue(cBuddyStateIngame));
    ints.set(setting::CHANNELS_JOINALL, checkedValue(cChannelsJoinAll));

    // As with the aliases, only the count of non-empty lines of the custom channel editor is
    // stored here.
    ints.set(setting::CHANNELS_JOINCUSTOM, nonEmptyLines(customChannelEdit));
    setString(setting::TIMESTAMP_CUSTOM_E, txtTimestamp->text().toUtf8());

    ints.set(setting::TIMESTAMP_GAMES, checkedValue(cTimestampGames));
    ints.set(setting::TIMESTAMP_CHANNELS, checkedValue(cTimestampChannels));
    ints.set(setting::TIMESTAMP_MESSAGES, checkedValue(cTimestampMessages));
    ints.set(setting::CLIENT_MAXIMIZED, checkedValue(cClientMaximized));
    ints.set(setting::CLIENT_EXIT, checkedValue(cClientExit));
    ints.set(setting::CLIENT_MINIMIZE, checkedValue(cClientMinimize));
    ints.set(setting::CLIENT_LOG, checkedValue(cClientLog));
}

void preferences::retranslate()
{
    // The title is set even when the form failed to load; every other text needs tabWidget.
    window->setTitle(context->translateText("TITLE_SETTINGS"));
    if (!tabWidget)
        return;

    const char *tabKeys[] = {"SETTINGS_TAB_CHAT", "SETTINGS_TAB_FRIENDS", "SETTINGS_TAB_SOUNDS", "SETTINGS_TAB_OTHER",
                             "SETTINGS_TAB_DOTA"};
    // Five tabs at fixed positions: tabKeys and this loop count must change together with the
    // form's tab order.
    for (int i = 0; i < 5; ++i)
        tabWidget->setTabText(i, context->translateText(tabKeys[i]));

    // Picks which window setter applies the translation key to the named child.
    enum Kind { Button, Group, Check, Label };
    const struct {
        Kind kind;
        const char *child;
        const char *key;
    } texts[] = {
        {Button, "cmdSave", "cmdSave"},
        {Group, "gChannels", "gRooms"},
        {Check, "cChannelsJoinAll", "cRoomsJoinAll"},
        {Group, "gCustomChannels", "gRoomsCustomList"},
        {Group, "gTimestamps", "gTimestamps"},
        {Label, "lblTimestamp", "lTimestampCustom"},
        {Label, "lblExpressions", "lTimestampExpressions"},
        {Label, "lblExpressionsDesc", "lTimestampExpressions2"},
        {Label, "lblSettings", "lTimestampSettings"},
        {Check, "cTimestampGames", "cTimestampGames"},
        {Check, "cTimestampChannels", "cTimestampUpdates"},
        {Check, "cTimestampMessages", "cTimestampMessages"},
        {Group, "gFriendslist", "gFriends"},
        {Check, "cBuddyStateOnline", "gFriendsMessageOnline"},
        {Check, "cBuddyStateOffline", "gFriendsMessageOffline"},
        {Check, "cBuddyStateAway", "gFriendsMessageAway"},
        {Check, "cBuddyStateIngame", "gFriendsMessageIngame"},
        {Group, "gSounds", "gSounds"},
        {Check, "cSoundGameHosted", "cSoundsGameHosted"},
        {Check, "cSoundGameStarts", "cSoundsGameStarted"},
        {Check, "cSoundLogin", "cSoundsLogin"},
        {Check, "cSoundShutdown", "cSoundsShutdown"},
        {Group, "gHighlight", "gHighlight"},
        {Label, "lblHighlight", "lHighlight"},
        {Label, "lblHighlight_Online", "lHighlightOnline"},
        {Label, "lblHighlight_Away", "lHighlightAway"},
        {Label, "lblHighlight_Ingame", "lHighlightIngame"},
        {Group, "gAliases", "gHighlightAliases"},
        {Label, "lblMainWindowButtons", "lOtherMain"},
        {Check, "cClientExit", "cOtherMainExit"},
        {Check, "cClientMinimize", "cOtherMainMinimize"},
        {Label, "lblVisuals", "lOtherVisuals"},
        {Check, "cClientMaximized", "cOtherVisualsFullscreen"},
        {Label, "gCustomization", "gOtherCustom"},
        {Label, "lblLanguage", "lOtherCustomLanguage"},
        {Label, "lblSkin", "lOtherCustomSkin"},
        {Label, "lblClientLog", "lOtherLogs"},
        {Check, "cClientLog", "cOtherLogs"},
        {Label, "lblMode", "lDotaMode"},
        {Label, "lblWC3", "lDotaPath"},
        {Button, "cmdFindWC3", "bDotaPathFind"},
        {Label, "lblLaunchOptions", "lDotaLaunchOptions"},
    };
    // Each row pairs a child name of the form with its translation key; the kind chooses the
    // setter.
    for (const auto &t : texts) {
        const QString child = QLatin1String(t.child);
        switch (t.kind) {
        case Button:
            window->setButtonText(child, t.key);
            break;
        case Group:
            window->setGroupBoxTitle(child, t.key);
            break;
        case Check:
            window->setCheckBoxText(child, t.key);
            break;
        case Label:
            window->setLabelText(child, t.key);
            break;
        }
    }

    // The order fixes the stored values: index 0 shows HIGHLIGHT_EVERYONE, 1
    // HIGHLIGHT_FRIENDS_ONLY and 2 HIGHLIGHT_NOONE, the indexes readDialog saves.
    const QStringList highlight{context->translateText("HIGHLIGHT_EVERYONE"),
                                context->translateText("HIGHLIGHT_FRIENDS_ONLY"),
                                context->translateText("HIGHLIGHT_NOONE")};
    // The stored value acts only as a fallback when the combo had no selection, so a choice made
    // but not yet saved survives a language change.
    fillCombo(cHighlight_Online, getInt(setting::SOUND_HIGHLIGHT_ONLINE), highlight);
    fillCombo(cHighlight_Away, getInt(setting::SOUND_HIGHLIGHT_AWAY), highlight);
    fillCombo(cHighlight_Ingame, getInt(setting::SOUND_HIGHLIGHT_INGAME), highlight);

    fillLanguages();
}

void preferences::fillCombo(QComboBox *combo, int fallback, const QStringList &texts)
{
    // Taken before clear, which resets the index to -1, so the current selection carries over the
    // rebuild.
    const int kept = combo->currentIndex();
    combo->clear();
    combo->addItems(texts);
    // Example: the first fill has kept -1 and fallback 2, giving 2; a stored 7 is out of range
    // with three texts and becomes 0.
    int index = kept == -1 ? fallback : kept;
    if (index < 0 || index >= combo->count())
        index = 0;
    combo->setCurrentIndex(index);
}

void preferences::fillLanguages()
{
    // Skipped before init has found the combo.
    if (!Languages)
        return;
    // Maps folder name to shown text, decoded from the table on every call.
    QMap<QString, QString> shownText;
    for (const auto &name : languageNames)
        shownText.insert(QLatin1String(name.folder), QString::fromUtf8(QByteArray::fromHex(name.shown)));

    QList<QPair<QString, QString>> sorted;
    // Folders without a table entry sort by their own name.
    for (const QString &folder : qAsConst(languageFolders))
        insertSorted(sorted, shownText.value(folder, folder), folder);

    // Rebuilt in sorted order so that combo row i and languageFolders[i] always name the same
    // folder, which Languages_currentIndexChanged relies on.
    languageFolders.clear();
    // Blocks currentIndexChanged while the combo is cleared and refilled; otherwise the slot would
    // store a passing index as the language and retranslate again from inside retranslate. The
    // blocker lives to the end, so setCurrentIndex below emits nothing either.
    const QSignalBlocker blocker(Languages);
    Languages->clear();
    for (const auto &entry : sorted) {
        languageFolders.append(entry.second);
        Languages->addItem(entry.first);
    }
    // When the stored language is not among the folders, no row is chosen here and nothing is
    // stored.
    const int current = languageFolders.indexOf(QString::fromUtf8(getText(setting::CLIENT_LANGUAGE)));
    if (current >= 0)
        Languages->setCurrentIndex(current);
}

QByteArray preferences::browseGameExe()
{
    // The filter lists .exe files; where programFileName shows that program names do not end in
    // ".exe", an all-files filter is added as a second choice.
    QString filter = tr("Warcraft III: The Frozen Throne (*.exe)");
    // Where programs carry no ".exe" the game may still be found by hand.
    if (!platform::programFileName(QStringLiteral("x")).endsWith(QLatin1String(".exe")))
        filter += QStringLiteral(";;") + tr("All files (*)");
    // The chosen path comes back as UTF-8, the form in which the field shows it and readDialog
    // stores it.
    return platform::prompts().getOpenFileName(window, QString(), QString(), filter).toUtf8();
}

void preferences::cmdFindWC3_clicked()
{
    // A cancelled dialog keeps the path that was there.
    const QByteArray path = browseGameExe();
    if (!path.isEmpty())
        txtWC3->setText(QString::fromUtf8(path));
}

void preferences::cmdSave_clicked()
{
    // readDialog runs first so that save sees the form's values; readAliases runs last, after they
    // are stored.
    readDialog();
    save();
    readAliases();
}

void preferences::Languages_currentIndexChanged(int index)
{
    qDebug().noquote() << QStringLiteral("LIC: %1").arg(index);
    // Ignores -1 and any row with no folder behind it.
    if (index < 0 || index >= languageFolders.size())
        return;
    // The language setting is written at once, without waiting for Save.
    setString(setting::CLIENT_LANGUAGE, languageFolders.at(index).toUtf8());
    // The language is reloaded before any page retranslates, so the new texts are the ones used.
    if (context && context->language)
        context->language->load();
    // Without a page list only this page is retranslated; otherwise every non-null page in the
    // list is.
    if (!pageList) {
        retranslate();
        return;
    }
    for (widget_class *page : *pageList) {
        if (page)
            page->retranslate();
    }
}
