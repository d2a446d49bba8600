// Checks the data files the build lays out in the program folder: language
// texts, skins and sounds. The files are read with small readers of their
// own here, so that a fault in the client's readers cannot hide one in the
// data (and the other way round).
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtEndian>
#include <QtTest>
#include <QtWidgets>

namespace {

// Returns the program folder the build passes in as OVX_PROGRAM_DIR. Every other path here is
// built from it, and initTestCase also makes it the current folder.
QString programDir()
{
    return QStringLiteral(OVX_PROGRAM_DIR);
}

QString skinsDir()
{
    // Each subfolder of this folder is one skin. The subfolder named "base" is also where
    // findSkinFile looks when a skin lacks a file.
    return programDir() + QStringLiteral("/skins");
}

// One "KEY = value" line of a key-value file, in file order.
struct Entry {
    // The text before the first " = ", or the whole line when the line has no separator.
    QByteArray key;
    // The text after the first " = ". It is empty when the line has no separator.
    QByteArray value;
    // The 1-based line number in the file, counting skipped lines too, so messages point at the
    // line an editor shows.
    int line;
};

// The layout and colour file grammar: comments, the stop line, and
// "key = value" split at the first " = "; a line without the separator is a
// key without value.
QList<Entry> readKeyValues(const QString &path, QString *error)
{
    // The caller checks *error before using the result. On a failure the entries read so far are
    // still returned, so the list alone does not show that something went wrong.
    QList<Entry> out;
    QFile f(path);
    // The file cannot be opened: the error is set and the empty list is returned. The caller's
    // string is only written on failure, so it must start empty.
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return out;
    }
    int number = 0;
    // A file ending in a newline gives one last empty piece, which the empty-line check below
    // drops.
    for (QByteArray line : f.readAll().split('\n')) {
        ++number;
        // Files saved with CRLF endings keep a '\r' before each '\n'. Dropping it keeps it out of
        // the values and out of the stop-line comparison.
        if (line.endsWith('\r'))
            line.chop(1);
        // This is checked after the '\r' is removed: a line of 1023 bytes passes and one of 1024
        // stops the read with an error.
        if (line.size() >= 1024) {
            *error = QStringLiteral("%1:%2: line too long for the reader").arg(path).arg(number);
            return out;
        }
        // Lines of one or two bytes are ignored. "ab" yields nothing, while "abc" becomes a key
        // without value.
        if (line.isEmpty() || line.startsWith('#') || line.size() <= 2)
            continue;
        // The stop line ends the file for the reader. Anything below it, even malformed lines, is
        // never looked at.
        if (line == "___END___")
            break;
        // Only the first separator splits the line. "a = b = c" gives key "a" and value "b = c".
        const int sep = line.indexOf(" = ");
        if (sep < 0)
            out << Entry{line, QByteArray(), number};
        else
            out << Entry{line.left(sep), line.mid(sep + 3), number};
    }
    return out;
}

// Keeps, for each key, the first non-empty value in file order. map.value() is empty for an absent
// key, so the first use inserts. For X0 given "" and then "red", the map holds X0=red, because
// empty values are never inserted.
QMap<QByteArray, QByteArray> firstValues(const QList<Entry> &entries)
{
    QMap<QByteArray, QByteArray> map;
    for (const Entry &e : entries)
        if (!e.value.isEmpty() && map.value(e.key).isEmpty())
            map.insert(e.key, e.value);
    return map;
}

QStringList skinNames()
{
    // Folders only, sorted by name, so data rows come out in a stable order. "base" is one of them
    // and is tested like any other skin.
    return QDir(skinsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The skin's file when it exists and is not empty, else the base skin's.
QString findSkinFile(const QString &skin, const QString &rel)
{
    // rel must begin with '/', for example "/colors.ini". An empty file counts as missing, so the
    // base skin's file is used instead.
    const QFileInfo own(skinsDir() + QLatin1Char('/') + skin + rel);
    if (own.exists() && own.size() > 0)
        return own.filePath();
    // The base skin's path is returned without checking that the file exists. Callers find a
    // missing file when opening it or loading the image fails.
    return skinsDir() + QStringLiteral("/base") + rel;
}

// Every text of one language: key to decoded text, in the order the client
// reads them (1.txt, 2.txt, ... up to the first gap).
struct Language {
    // Keys are the raw bytes before the separator. Values are the hex-decoded bytes read as UTF-8.
    QMap<QByteArray, QString> texts;
    // Each message is "file:line: reason" or "folder: reason". An empty list means the language
    // passed every check.
    QStringList errors;
};

Language readLanguage(const QString &name)
{
    Language lang;
    const QString folder = programDir() + QStringLiteral("/languages/") + name;
    // A letter, then letters, digits or underscores.
    static const QRegularExpression keyRule(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    // One or more pairs of lower-case hex digits. An empty value or an odd number of digits fails.
    static const QRegularExpression hexRule(QStringLiteral("^([0-9a-f]{2})+$"));
    // After the loop, n is the first number without a file. For example, 1.txt and 2.txt present
    // leave n at 3.
    int n = 1;
    for (;; ++n) {
        QFile f(QStringLiteral("%1/%2.txt").arg(folder).arg(n));
        // Reading stops at the first gap. With 1.txt, 2.txt and 4.txt, the file 4.txt is never
        // read here and is reported by the folder scan below.
        if (!f.exists())
            break;
        // An unopenable file is recorded, but the loop moves on to the next number because the
        // file exists.
        if (!f.open(QIODevice::ReadOnly)) {
            lang.errors << f.fileName() + QStringLiteral(": cannot open");
            continue;
        }
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            // i is 0-based, so i + 1 is the line number an editor shows.
            const QString where = QStringLiteral("%1:%2").arg(f.fileName()).arg(i + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            // The store takes a first line that decodes as an encoded list
            // for a version header and drops it.
            if (i == 0 && !line.startsWith('#') && line.contains('*'))
                lang.errors << where + QStringLiteral(": first line would be read as a header");
            // Comments and blank lines are skipped only after the header check above, so a first
            // line counts even when it is not a text line.
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const int sep = line.indexOf(" = ");
            if (sep < 0) {
                lang.errors << where + QStringLiteral(": not a KEY = value line");
                continue;
            }
            const QByteArray key = line.left(sep);
            const QByteArray value = line.mid(sep + 3);
            // A bad key or value is recorded but still stored, so later duplicate checks and key
            // lookups see it.
            if (!keyRule.match(QString::fromLatin1(key)).hasMatch())
                lang.errors << where + QStringLiteral(": bad key");
            // The literal value "-l" is exempt from the hex check. Every other value must be
            // lower-case hex digit pairs.
            if (value != "-l" && !hexRule.match(QString::fromLatin1(value)).hasMatch())
                lang.errors << where + QStringLiteral(": value is not lower-case hex");
            const QByteArray bytes = QByteArray::fromHex(value);
            // A fresh state for each value keeps one value's invalid sequences from being counted
            // against the next.
            QTextCodec::ConverterState state;
            const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
            if (state.invalidChars > 0)
                lang.errors << where + QStringLiteral(": text is not UTF-8");
            // The first value wins; a second one is silently ignored.
            if (lang.texts.contains(key))
                lang.errors << where + QStringLiteral(": %1 defined twice").arg(QString::fromLatin1(key));
            else
                lang.texts.insert(key, text);
        }
    }
    // n still at 1 means the very first file, 1.txt, did not exist.
    if (n == 1)
        lang.errors << folder + QStringLiteral(": no 1.txt");
    // Every .txt in the folder must be one the numbered loop reached. This is how files past a
    // gap, or with stray names, are caught.
    for (const QString &file : QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        bool ok = false;
        const int number = file.chopped(4).toInt(&ok);
        // With n at 3: "3.txt" fails because 3 >= 3, "01.txt" parses as 1 but differs from
        // "1.txt", and "notes.txt" fails to parse. All three are reported.
        if (!ok || number >= n || file != QStringLiteral("%1.txt").arg(number))
            lang.errors << folder + QLatin1Char('/') + file + QStringLiteral(": never read by the client");
    }
    return lang;
}

QStringList languageNames()
{
    // Each subfolder of languages is one language, named by its folder.
    return QDir(programDir() + QStringLiteral("/languages")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// A style sheet as the client reads it: url( and its variants rewritten to
// paths relative to the program folder.
struct StyleSheet {
    // The full path on disk, used only in failure messages.
    QString file;
    // The text after the url() rewrite, or a CSS comment for sheets the client does not load.
    QString text;
};

// default.css knows only url(); a form's dynamic.css adds url~() for the
// skin's images folder; a form's windowmanager.css adds url~w() for the
// title bar's images.
enum SheetKind { SkinSheet, FormSheet, TitleBarSheet };

// Rewrites url() paths so they are relative to the program folder. "url(" is rewritten first:
// doing the url~ forms first would create new "url(" prefixes that the plain rewrite would then
// extend a second time. Example: skinDir "skins/Daring Red" with own "/images/" turns
// "url(bg.png)" into "url(skins/Daring Red/images/bg.png)".
QString rewrite(QString css, const QString &skinDir, const QString &own, SheetKind kind)
{
    css.replace(QStringLiteral("url("), QStringLiteral("url(") + skinDir + own);
    if (kind != SkinSheet)
        css.replace(QStringLiteral("url~("), QStringLiteral("url(") + skinDir + QStringLiteral("/images/"));
    if (kind == TitleBarSheet)
        css.replace(QStringLiteral("url~w("),
                    QStringLiteral("url(") + skinDir + QStringLiteral("/windowmanager/images/"));
    return css;
}

QList<StyleSheet> styleSheets()
{
    QList<StyleSheet> out;
    // Every skin's folder is searched recursively, and each .css found becomes one entry, whatever
    // kind it is.
    for (const QString &skin : skinNames()) {
        const QString skinDir = QStringLiteral("skins/") + skin;
        QDirIterator it(skinsDir() + QLatin1Char('/') + skin, {QStringLiteral("*.css")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Strips the skins folder, the '/' before the skin name, and the skin name, leaving a
            // path that starts with '/'. For example ".../skins/Daring Red/main/dynamic.css"
            // becomes "/main/dynamic.css".
            const QString rel = path.mid(skinsDir().size() + skin.size() + 1); // "/main/dynamic.css"
            QFile f(path);
            // A sheet that cannot be opened is left out with no failure recorded.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString css = QString::fromLatin1(f.readAll());
            // Everything before the last '/': "/main/dynamic.css" gives "/main", and
            // "/default.css" gives an empty string.
            const QString folder = rel.section(QLatin1Char('/'), 0, -2); // "/main", "" for the skin's root
            // Only default.css at the skin's root counts as the skin sheet. A default.css in a
            // subfolder falls through to the placeholder branch.
            if (rel == QLatin1String("/default.css"))
                out << StyleSheet{path, rewrite(css, skinDir, QStringLiteral("/images/"), SkinSheet)};
            else if (rel.endsWith(QLatin1String("/dynamic.css")))
                out << StyleSheet{path, rewrite(css, skinDir, folder + QStringLiteral("/images/"), FormSheet)};
            else if (rel.endsWith(QLatin1String("/windowmanager.css")))
                out << StyleSheet{path, rewrite(css, skinDir, folder + QStringLiteral("/images/"), TitleBarSheet)};
            else
                out << StyleSheet{path, QStringLiteral("/* not read by the client */")};
        }
    }
    return out;
}

QStringList toolbarButtons()
{
    // The names serve both as the suffix of LABEL_ language keys and as the middle of the toolbar
    // picture names "button<name>_<state>.png".
    return {QStringLiteral("Servers"),     QStringLiteral("Friends"),     QStringLiteral("Channels"),
            QStringLiteral("Library"),     QStringLiteral("Clans"),       QStringLiteral("Help"),
            QStringLiteral("EditAccount"), QStringLiteral("EditProfile"), QStringLiteral("Settings"),
            QStringLiteral("LaunchWC3")};
}

// Filled by recordParseWarnings while a sheet is applied, and cleared before each sheet by
// styleSheetsParse.
QString firstFault;
void recordParseWarnings(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    // Only style sheet parse warnings count, and only the first one is kept. Every other message
    // is dropped while this handler is installed.
    if (msg.contains(QLatin1String("Could not parse")) && firstFault.isEmpty())
        firstFault = msg;
}

} // namespace

class tst_resources : public QObject {
    Q_OBJECT
private slots:
    // Runs before every other slot. The checks and the change of folder below are what the url()
    // paths and the fallback lookups rely on.
    void initTestCase();

    void languageFilesParse();
    void languageHasEveryKey_data();
    void languageHasEveryKey();
    void chatMarkupIsBalanced();

    void skinColoursResolve_data();
    void skinColoursResolve();
    void styleSheetPicturesExist();
    void styleSheetsParse();
    void buttonPictures_data();
    void buttonPictures();
    void titleBarButtonsNeverToggle();
    void layoutExpressionsEvaluate();

    void sounds_data();
    void sounds();
};

void tst_resources::initTestCase()
{
    // Without the program folder every later lookup would fail, so this stops the run early and
    // names the path.
    QVERIFY2(QDir(programDir()).exists(), qPrintable(programDir()));
    // Pictures named in style sheets are found relative to the program
    // folder, as the client runs there.
    QVERIFY(QDir::setCurrent(programDir()));
    // findSkinFile falls back to base for any missing file, so base must exist.
    QVERIFY(QDir(skinsDir() + QStringLiteral("/base")).exists());
    // The default skin name of the settings must have a folder.
    QVERIFY(QDir(skinsDir() + QStringLiteral("/Daring Red")).exists());
    // English is required so the key checks cover at least one language.
    QVERIFY(languageNames().contains(QStringLiteral("English")));
}

void tst_resources::languageFilesParse()
{
    for (const QString &name : languageNames()) {
        const Language lang = readLanguage(name);
        QVERIFY2(lang.errors.isEmpty(), qPrintable(lang.errors.join(QLatin1Char('\n'))));
        // A language whose files parse but hold no text would pass the error check, so emptiness
        // is checked separately.
        QVERIFY(!lang.texts.isEmpty());
        // Colours of the friends list headers are language texts; they end
        // up unquoted in a font tag.
        for (auto it = lang.texts.cbegin(); it != lang.texts.cend(); ++it)
            if (it.key().endsWith("_COLOR"))
                QVERIFY2(QColor::isValidColor(it.value()) && !it.value().contains(QLatin1Char(' ')),
                         it.key().constData());
    }
}

// The keys the client asks for, with the number of "%n" arguments it passes.
void tst_resources::languageHasEveryKey_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("args");
    const struct {
        const char *key;
        int args;
    } keys[] = {
        // window titles
        {"TITLE_CONNECT", 0},
        {"TITLE_LOGIN", 0},
        {"TITLE_REGISTER", 0},
        {"TITLE_SETTINGS", 0},
        {"TITLE_FRIENDS", 0},
        {"TITLE_CHANNELS", 0},
        {"TITLE_CHANNEL_ADMIN", 0},
        {"TITLE_LIBRARY", 0},
        {"TITLE_SERVERS", 0},
        {"TITLE_PROFILE", 0},
        {"TITLE_EDIT_PROFILE", 0},
        {"TITLE_EDIT_ACCOUNT", 0},
        {"TITLE_CLANS", 0},
        {"TITLE_CLAN_REGISTER", 0},
        {"TITLE_MY_CLAN", 0},
        {"TITLE_CLAN_INFO", 0},
        // connect, sign-in, shutdown
        {"UI_LOGIN_CONNECT", 0},
        {"UI_LOGIN_USER", 0},
        {"UI_LOGIN_PASS", 0},
        {"UI_LOGIN_SAVEPASS", 0},
        {"UI_LOGIN_LOGIN", 0},
        {"UI_LOGIN_REGISTER", 0},
        {"LOGIN_ENTER_USER", 0},
        {"LOGIN_ENTER_PASS", 0},
        {"LOGIN_NOT_SENT", 0},
        {"LOGIN_LINK_LOST", 0},
        {"LOGIN_NO_ANSWER", 0},
        {"CONNECT_FETCH_FAILED", 1},
        {"CONNECT_NO_ADDRESS", 0},
        {"UI_SHUTDOWN_THANKYOU", 0},
        // main window toolbar and tray menu ("LABEL_" + button name)
        {"LABEL_Servers", 0},
        {"LABEL_Friends", 0},
        {"LABEL_Channels", 0},
        {"LABEL_Library", 0},
        {"LABEL_Clans", 0},
        {"LABEL_Help", 0},
        {"LABEL_EditAccount", 0},
        {"LABEL_EditProfile", 0},
        {"LABEL_Settings", 0},
        {"LABEL_LaunchWC3", 0},
        {"MAIN_MENU_EXIT", 0},
        // settings window
        {"SETTINGS_TAB_CHAT", 0},
        {"SETTINGS_TAB_FRIENDS", 0},
        {"SETTINGS_TAB_SOUNDS", 0},
        {"SETTINGS_TAB_OTHER", 0},
        {"SETTINGS_TAB_DOTA", 0},
        {"cmdSave", 0},
        {"gRooms", 0},
        {"cRoomsJoinAll", 0},
        {"gRoomsCustomList", 0},
        {"gTimestamps", 0},
        {"lTimestampCustom", 0},
        {"lTimestampExpressions", 0},
        {"lTimestampExpressions2", 0},
        {"lTimestampSettings", 0},
        {"cTimestampGames", 0},
        {"cTimestampUpdates", 0},
        {"cTimestampMessages", 0},
        {"gFriends", 0},
        {"gFriendsMessageOnline", 0},
        {"gFriendsMessageOffline", 0},
        {"gFriendsMessageAway", 0},
        {"gFriendsMessageIngame", 0},
        {"gSounds", 0},
        {"cSoundsGameHosted", 0},
        {"cSoundsGameStarted", 0},
        {"cSoundsLogin", 0},
        {"cSoundsShutdown", 0},
        {"gHighlight", 0},
        {"lHighlight", 0},
        {"lHighlightOnline", 0},
        {"lHighlightAway", 0},
        {"lHighlightIngame", 0},
        {"gHighlightAliases", 0},
        {"HIGHLIGHT_EVERYONE", 0},
        {"HIGHLIGHT_FRIENDS_ONLY", 0},
        {"HIGHLIGHT_NOONE", 0},
        {"lOtherMain", 0},
        {"cOtherMainExit", 0},
        {"cOtherMainMinimize", 0},
        {"lOtherVisuals", 0},
        {"cOtherVisualsFullscreen", 0},
        {"gOtherCustom", 0},
        {"lOtherCustomLanguage", 0},
        {"lOtherCustomSkin", 0},
        {"lOtherLogs", 0},
        {"cOtherLogs", 0},
        {"lDotaMode", 0},
        {"lDotaPath", 0},
        {"bDotaPathFind", 0},
        {"lDotaLaunchOptions", 0},
        // chat lines, commands and notices
        {"STATUS_ONLINE", 0},
        {"STATUS_AWAY", 0},
        {"ERROR_CCY", 1},
        {"MESSAGE_LASTSEEN", 2},
        {"GAME_HOSTED", 2},
        {"GAME_STARTED", 2},
        {"GAME_ENDED", 2},
        // chat menus and trees
        {"CHAT_MENU_WHISPER", 0},
        {"CHAT_MENU_WHOIS", 0},
        {"CHAT_MENU_HIGHLIGHT", 0},
        {"CHAT_MENU_PROFILE", 0},
        {"CHAT_MENU_CLAN_VIEW", 0},
        {"CHAT_MENU_FRIENDSLIST", 0},
        {"CHAT_MENU_FRIENDSLIST_ADD", 0},
        {"CHAT_MENU_FRIENDSLIST_REMOVE", 0},
        {"CHAT_MENU_ADMIN", 0},
        {"CHAT_MENU_ADMIN_KICK", 0},
        {"CHAT_CHANNELS_PRIVATE", 0},
        {"CHAT_CHANNELS_OFFICIAL", 0},
        {"CHAT_CHANNELS_CUSTOM", 0},
        {"CHAT_CHANNELS_LEAVE", 0},
        {"CHAT_PRIVATE_CLOSE", 0},
        // friends
        {"FRIENDS_ONLINE", 0},
        {"FRIENDS_INGAME", 0},
        {"FRIENDS_AWAY", 0},
        {"FRIENDS_OFFLINE", 0},
        {"BUDDYLIST_ADD", 1},
        {"BUDDYLIST_REMOVE", 1},
        {"BUDDYLIST_ONLINE", 1},
        {"BUDDYLIST_OFFLINE", 1},
        {"BUDDYLIST_AWAY", 1},
        {"BUDDYLIST_INGAME", 2},
        {"BUDDYLIST_INGAME_PRIVATE", 1},
        {"WHOIS_ONLINE", 1},
        {"WHOIS_OFFLINE", 1},
        {"WHOIS_AWAY", 1},
        {"WHOIS_INGAME", 2},
        {"WHOIS_INGAME_PRIVATE", 1},
        {"DISPLAY_FLIST_ONLINE", 0},
        {"DISPLAY_FLIST_INGAME", 0},
        {"DISPLAY_FLIST_AWAY", 0},
        {"DISPLAY_FLIST_OFFLINE", 0},
        {"DISPLAY_FLIST_ONLINE_COLOR", 0},
        {"DISPLAY_FLIST_INGAME_COLOR", 0},
        {"DISPLAY_FLIST_AWAY_COLOR", 0},
        {"DISPLAY_FLIST_OFFLINE_COLOR", 0},
        // channel administration
        {"ACP_CHANNEL_ANNOUNCEMENTS", 0},
        {"ACP_CHANNEL_ANNOUNCEMENT_EDIT", 0},
        {"ACP_CHANNEL_ANNOUNCEMENT_PREVIEW", 0},
        {"ACP_CHANNEL_ANNOUNCEMENT_SAVE", 0},
        {"ACP_CHANNEL_ADMINS", 0},
        {"ACP_CHANNEL_USERS_NAME", 0},
        {"ACP_CHANNEL_USERS_TITLE", 0},
        // games panel and LAN games table
        {"DOTA_RUNNING_GAMES", 0},
        {"DOTA_STARTED_GAMES", 0},
        {"DOTA_OPEN_GAMES", 0},
        {"DOTA_SIGNED_PLAYERS", 0},
        {"DOTA_SIGN", 0},
        {"DOTA_UNSIGN", 0},
        {"SERVERS_CHANNEL", 0},
        {"SERVERS_GAME", 0},
        {"SERVERS_NAME", 0},
        {"SERVERS_MAP", 0},
        {"SERVERS_PLAYERS", 0},
        // profile and profile editor
        {"PROFILE_GROUP_PERSONAL", 0},
        {"PROFILE_GROUP_ACCESS", 0},
        {"PROFILE_ACCOUNT", 0},
        {"PROFILE_DESCRIPTION", 0},
        {"PROFILE_AGE", 1},
        {"PROFILE_SEX", 1},
        {"PROFILE_NATIONALITY", 1},
        {"PROFILE_RESIDENCY", 1},
        {"PROFILE_GAMES", 1},
        {"PROFILE_REGISTERED", 1},
        {"PROFILE_LASTLOGIN", 1},
        {"PROFILE_SEX_MALE", 0},
        {"PROFILE_SEX_FEMALE", 0},
        {"EDIT_PROFILE_TITLE", 0},
        {"EDIT_PROFILE_FIRST_NAME", 0},
        {"EDIT_PROFILE_LAST_NAME", 0},
        {"EDIT_PROFILE_DOB", 0},
        {"EDIT_PROFILE_SEX", 0},
        {"EDIT_PROFILE_SEX_ANONYMOUS", 0},
        {"EDIT_PROFILE_SEX_MALE", 0},
        {"EDIT_PROFILE_SEX_FEMALE", 0},
        {"EDIT_PROFILE_NATIONALITY", 0},
        {"EDIT_PROFILE_RESIDENCY", 0},
        {"EDIT_PROFILE_AVATAR", 0},
        {"EDIT_PRFOILE_DESCRIPTION", 0},
        {"EDIT_PROFILE_CHANGE", 0},
        // registration
        {"REG_NAME", 0},
        {"REG_USER", 0},
        {"REG_PASS", 0},
        {"REG_PASS_CONFIRM", 0},
        {"REG_EMAIL", 0},
        {"REG_EMAIL_CONFIRM", 0},
        {"REG_REGISTER", 0},
        {"REG_CANCEL", 0},
        {"REG_ERR_NAME", 0},
        {"REG_ERR_USER", 0},
        {"REG_ERR_PASS", 0},
        {"REG_ERR_EMAIL", 0},
        {"REG_VALID_EMAIL", 0},
        {"REG_MISMATCH_PASS", 0},
        {"REG_MISMATCH_EMAIL", 0},
        {"REG_INVALID_NAME", 0},
        {"REG_INVALID_USER", 0},
        {"REG_INVALID_EMAIL", 0},
        {"REG_ERR_NAME_SIZE", 0},
        {"REG_ERR_USER_SIZE", 0},
        {"REG_INVALID_NAME_WC3", 0},
        // account settings
        {"EDIT_ACCOUNT_TITLE_NAME", 0},
        {"EDIT_ACCOUNT_TITLE_PASSWORD", 0},
        {"EDIT_ACCOUNT_TITLE_EMAIL", 0},
        {"EDIT_ACCOUNT_NAME", 0},
        {"EDIT_ACCOUNT_PASSWORD", 0},
        {"EDIT_ACCOUNT_PASSWORD_NEW", 0},
        {"EDIT_ACCOUNT_PASSWORD_CONFIRM", 0},
        {"EDIT_ACCOUNT_EMAIL", 0},
        {"EDIT_ACCOUNT_CHANGE", 0},
        // clans
        {"CLAN_CREATE", 0},
        {"CLAN_LEAVE", 0},
        {"CLAN_TITLE_DESCRIPTION", 0},
        {"CLAN_TITLE_Players", 0},
        {"CLAN_CREATED", 0},
        {"CLAN_CREATOR", 0},
        {"CLAN_ELO", 0},
        {"CLAN_REG_DISPLAY", 0},
        {"CLAN_REG_NAME", 0},
        {"CLAN_REG_NAME_EX", 0},
        {"CLAN_REG_TAG", 0},
        {"CLAN_REG_TAG_EX", 0},
        {"CLAN_REG_PREFIX", 0},
        {"CLAN_REG_PREFIX_EX", 0},
        {"CLAN_REG_SUFFIX", 0},
        {"CLAN_REG_SUFFIX_EX", 0},
        {"CLAN_REG_FULL_EX", 0},
        {"CLAN_REG_CREATE", 0},
        {"CLAN_EDIT_NAME", 0},
        {"CLAN_EDIT_CHANGE", 0},
        {"CLAN_EDIT_SHOW", 0},
        {"CLAN_EDIT_TITLE_INVITE", 0},
        {"CLAN_EDIT_INVITE", 0},
        {"CLAN_EDIT_KICK", 0},
    };
    // One row per language and key, tagged "<language>/<key>". languageHasEveryKey recovers the
    // language from the tag's first part.
    for (const QString &lang : languageNames())
        for (const auto &k : keys)
            QTest::addRow("%s/%s", qPrintable(lang), k.key) << QByteArray(k.key) << k.args;
}

void tst_resources::languageHasEveryKey()
{
    QFETCH(QByteArray, key);
    QFETCH(int, args);
    // Static, so each language's files are read once for all of its rows rather than once per key.
    static QMap<QString, Language> cache;
    const QString lang = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char('/'), 0, 0);
    if (!cache.contains(lang))
        cache.insert(lang, readLanguage(lang));
    // value() gives an empty string for a missing key, so missing and blank texts fail the same
    // check.
    const QString text = cache[lang].texts.value(key);
    QVERIFY2(!text.trimmed().isEmpty(), "missing or empty");
    // Every placeholder must get an argument, or it shows as "%n"; a text
    // that is given an argument must show at least the first.
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    // Each "%n" must have n below the argument count. With args 2, "%0 joined %1" passes, but a
    // "%2" fails.
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const int n = it.next().captured(1).toInt();
        QVERIFY2(n < args, qPrintable(QStringLiteral("%%1 has no argument").arg(n)));
    }
    // The text is given arguments, yet "%0" may not appear in it. A text using only "%1" therefore
    // fails here.
    if (args > 0)
        QVERIFY2(text.contains(QLatin1String("%0")), "the first argument is not shown");
}

// The renderer turns colour codes into tags only when "%C" and "%T" come in
// equal numbers; unbalanced bold or italics run on into the rest of the line.
void tst_resources::chatMarkupIsBalanced()
{
    for (const QString &name : languageNames()) {
        const Language lang = readLanguage(name);
        for (auto it = lang.texts.cbegin(); it != lang.texts.cend(); ++it) {
            const QString &t = it.value();
            // Only the counts are compared, not the order. "%T ... %C" passes. "%/B" does not
            // contain "%B", so opening and closing marks are counted separately.
            QVERIFY2(t.count(QLatin1String("%C")) == t.count(QLatin1String("%T")), it.key().constData());
            QVERIFY2(t.count(QLatin1String("%B"), Qt::CaseInsensitive) ==
                         t.count(QLatin1String("%/B"), Qt::CaseInsensitive),
                     it.key().constData());
            QVERIFY2(t.count(QLatin1String("%I"), Qt::CaseInsensitive) ==
                         t.count(QLatin1String("%/I"), Qt::CaseInsensitive),
                     it.key().constData());
        }
    }
}

void tst_resources::skinColoursResolve_data()
{
    QTest::addColumn<QString>("skin");
    for (const QString &skin : skinNames())
        QTest::newRow(qPrintable(skin)) << skin;
}

// Every chat colour resolves to a colour: "%n" names a palette entry, and
// the value goes unquoted into a font tag.
void tst_resources::skinColoursResolve()
{
    QFETCH(QString, skin);
    QString error;
    // colors.ini comes from the skin, else from base. A key repeated with an empty first value
    // still resolves to its first non-empty value.
    const auto colors = firstValues(readKeyValues(findSkinFile(skin, QStringLiteral("/colors.ini")), &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Only X0 and X1 can be referenced as "%0" and "%1".
    const QByteArray palette[] = {colors.value("X0"), colors.value("X1")};
    const char *const keys[] = {"X0",
                                "X1",
                                "COLOR_CHAT_JOINED",
                                "COLOR_CHAT_LEFT",
                                "COLOR_CHAT_USER",
                                "COLOR_CHAT_MESSAGE",
                                "COLOR_CHAT_CLAN_TAG",
                                "COLOR_HELP",
                                "COLOR_FRIENDSLIST"};
    for (const char *key : keys) {
        QByteArray value = colors.value(key);
        if (value.startsWith('%')) {
            const int n = value.mid(1).toInt();
            // The value must be exactly "%" and a single in-range number. "%01" parses to 1 but
            // differs from "%1", and "%2" is out of range; both fail.
            QVERIFY2(value == "%" + QByteArray::number(n) && n >= 0 && n < 2, key);
            value = palette[n];
        }
        // A missing key gives an empty value, which is not a valid colour, so every listed key
        // must exist. The value must also not be "black", and must contain no blank because it
        // goes unquoted into a tag.
        QVERIFY2(QColor::isValidColor(QString::fromLatin1(value)) && !value.contains(' ') && value != "black", key);
    }
}

// A style sheet's url() leads into the folder of the skin that holds the
// style sheet, without falling back to the base skin.
void tst_resources::styleSheetPicturesExist()
{
    // Captures everything up to the first ')'. Blanks inside are trimmed below, before loading.
    static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    // Non-greedy and crossing newlines, so each comment, including multi-line ones, is removed on
    // its own. Commented-out urls are not checked.
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    int checked = 0;
    for (const StyleSheet &sheet : styleSheets()) {
        const QString css = QString(sheet.text).remove(comment);
        // A url~ form left behind means a sheet kind whose rewrite does not cover it. Examples are
        // url~( in default.css, or url~w( in a dynamic.css.
        QVERIFY2(!css.contains(QLatin1String("url~")), qPrintable(sheet.file + ": url~ left over"));
        auto it = url.globalMatch(css);
        while (it.hasNext()) {
            const QString target = it.next().captured(1).trimmed();
            // The path is relative, resolved against the program folder made current in
            // initTestCase.
            QVERIFY2(!QImage(target).isNull(), qPrintable(sheet.file + QStringLiteral(": ") + target));
            ++checked;
        }
    }
    // Guards against a pass where no sheet was found or no url() was seen.
    QVERIFY(checked > 0);
}

void tst_resources::styleSheetsParse()
{
    const QList<StyleSheet> sheets = styleSheets();
    QVERIFY(!sheets.isEmpty());
    for (const StyleSheet &sheet : sheets) {
        // A top widget named "main" with a "containerwidget" child, so selectors naming these
        // objects take effect during polishing.
        QWidget host;
        host.setObjectName(QStringLiteral("main"));
        auto *container = new QWidget(&host);
        container->setObjectName(QStringLiteral("containerwidget"));
        // All children belong to the container, so they are deleted with host at the end of each
        // pass.
        QList<QWidget *> children{new QPushButton(container), new QLabel(container),    new QLineEdit(container),
                                  new QComboBox(container),   new QCheckBox(container), new QGroupBox(container),
                                  new QTabWidget(container),  new QTreeView(container), new QTableView(container),
                                  new QListWidget(container), new QTextEdit(container), new QProgressBar(container)};
        firstFault.clear();
        // The previous handler is kept so it can be put back once this sheet is done.
        const QtMessageHandler previous = qInstallMessageHandler(recordParseWarnings);
        host.setStyleSheet(sheet.text);
        // Polishing the host and every child makes Qt parse the sheet and match it against these
        // widget types, which is when parse warnings appear.
        host.ensurePolished();
        for (QWidget *w : children)
            w->ensurePolished();
        // Restored before QVERIFY2: a failing check returns from the slot, and the recording
        // handler would otherwise stay installed for later tests.
        qInstallMessageHandler(previous);
        QVERIFY2(firstFault.isEmpty(), qPrintable(sheet.file + QStringLiteral(": ") + firstFault));
    }
}

void tst_resources::buttonPictures_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("pattern");
    const QStringList toolbar{QStringLiteral("inactive"), QStringLiteral("hover"), QStringLiteral("pressed"),
                              QStringLiteral("disabled"), QStringLiteral("deactivate")};
    // The title bar buttons use the first four states only, with no "deactivate" picture.
    const QStringList frame = toolbar.mid(0, 4);
    for (const QString &skin : skinNames()) {
        for (const QString &b : toolbarButtons())
            QTest::addRow("%s/%s", qPrintable(skin), qPrintable(b))
                << skin << toolbar << QStringLiteral("/main/images/button%1_%2.png").arg(b);
        for (const char *b : {"buttonExit", "buttonMaximize", "buttonNormal", "buttonMinimize"})
            QTest::addRow("%s/%s", qPrintable(skin), b)
                << skin << frame << QStringLiteral("/windowmanager/images/%1_%2.png").arg(QLatin1String(b));
        // A single empty state and a pattern ending in %1 make arg() produce the plain file name
        // "logo.png".
        QTest::addRow("%s/logo", qPrintable(skin))
            << skin << QStringList{QString()} << QStringLiteral("/main/images/logo.png%1");
        QTest::addRow("%s/tab icons", qPrintable(skin))
            << skin << QStringList{QStringLiteral("active"), QStringLiteral("inactive")}
            << QStringLiteral("/images/system/%1.png");
        QTest::addRow("%s/avatar", qPrintable(skin))
            << skin << QStringList{QString()} << QStringLiteral("/images/system/nopic.png%1");
    }
}

// Pictures the code looks up one by one (the own skin's, else the base
// skin's). A button takes the size of each state's picture, so all states
// of one button must have the same size or it jumps under the pointer.
void tst_resources::buttonPictures()
{
    QFETCH(QString, skin);
    QFETCH(QStringList, states);
    QFETCH(QString, pattern);
    // Starts invalid, so the first state's picture sets the size every later state must match.
    QSize size;
    for (const QString &state : states) {
        // Each state is looked up on its own, so one button may mix the skin's pictures with base
        // ones, as long as all the sizes agree.
        const QString file = findSkinFile(skin, pattern.arg(state));
        const QImage img(file);
        QVERIFY2(!img.isNull() && img.width() > 0 && img.height() > 0, qPrintable(file));
        if (size.isValid())
            QCOMPARE(img.size(), size);
        size = img.size();
    }
}

// A button with a "deactivate" picture switches its look on every click;
// the title bar's buttons must not, and their layout takes their sizes from
// <button>_inactive.png in the windowmanager folder.
void tst_resources::titleBarButtonsNeverToggle()
{
    for (const QString &skin : skinNames()) {
        for (const char *b : {"buttonExit", "buttonMaximize", "buttonNormal", "buttonMinimize"}) {
            // Only the skin's own folder is checked, without the base fallback. base is among
            // skinNames, so it is checked too.
            const QString deactivate =
                QStringLiteral("%1/%2/windowmanager/images/%3_deactivate.png").arg(skinsDir(), skin, QLatin1String(b));
            QVERIFY2(!QFile::exists(deactivate), qPrintable(deactivate));
        }
        // buttonNormal is left out of the size check.
        for (const char *b : {"buttonExit", "buttonMaximize", "buttonMinimize"}) {
            const QString sizeFile =
                findSkinFile(skin, QStringLiteral("/windowmanager/%1_inactive.png").arg(QLatin1String(b)));
            // The size file lies in the windowmanager folder, and the picture shown lies in its
            // images subfolder. Both are looked up with the base fallback.
            const QString picture =
                findSkinFile(skin, QStringLiteral("/windowmanager/images/%1_inactive.png").arg(QLatin1String(b)));
            QCOMPARE(QImage(sizeFile).size(), QImage(picture).size());
        }
    }
}

// Layout keys are expressions: "$" references, variables and "~" specials
// replaced by text, then evaluated as script. A reference ends at a blank or
// a parenthesis, and replacing one reference also rewrites every longer one
// that starts with it, so such pairs are refused here.
void tst_resources::layoutExpressionsEvaluate()
{
    static const QStringList specials{QStringLiteral("~parentwidth"),
                                      QStringLiteral("~parentheight"),
                                      QStringLiteral("~formwidth"),
                                      QStringLiteral("~formheight"),
                                      QStringLiteral("~width"),
                                      QStringLiteral("~height"),
                                      QStringLiteral("~X"),
                                      QStringLiteral("~Y"),
                                      QStringLiteral("~maximized"),
                                      QStringLiteral("~is(os_mac)"),
                                      QStringLiteral("~is(os_win)"),
                                      QStringLiteral("~is(maximized)"),
                                      QStringLiteral("~is(resizable)")};
    static const QStringList properties{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("width"),
                                        QStringLiteral("height")};
    // One engine serves every expression. Each expression is a self-contained numeric expression,
    // so nothing is carried over between them.
    QJSEngine engine;
    int checked = 0;
    // Every .ini under every skin, at any depth. colors.ini is skipped because its values are
    // colours, not expressions.
    QDirIterator it(skinsDir(), {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == QLatin1String("colors.ini"))
            continue;
        QString error;
        const QList<Entry> entries = readKeyValues(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QMap<QString, QString> vars;
        // Raw keys of this file only. Each file starts with a fresh set and fresh variables.
        QSet<QByteArray> seen;
        for (const Entry &e : entries) {
            const QString where = QStringLiteral("%1:%2").arg(path).arg(e.line);
            // The first value of a key wins; a repeated key is a mistake.
            QVERIFY2(!seen.contains(e.key), qPrintable(where + QStringLiteral(": key repeated")));
            seen.insert(e.key);
            const QString key = QString::fromUtf8(e.key);
            // "var name" defines a variable stored unexpanded, and it is expanded when referenced.
            // Variables are collected in file order, so a variable used before its line is treated
            // as a widget reference below.
            if (key.startsWith(QLatin1String("var "))) {
                vars.insert(key.mid(4), QString::fromUtf8(e.value));
                continue;
            }
            // The form's own size keys must be plain integers after trimming, and they are not
            // evaluated.
            if (key == QLatin1String("width") || key == QLatin1String("height")) {
                bool ok = false;
                e.value.trimmed().toInt(&ok);
                QVERIFY2(ok, qPrintable(where + QStringLiteral(": plain number expected")));
                continue;
            }
            // Everything after the first '.'. "cmdSave.X" gives "X", while "a.b.X" gives "b.X",
            // which is not a known property.
            const QString property = key.section(QLatin1Char('.'), 1);
            if (property == QLatin1String("type") || property == QLatin1String("delete"))
                continue;
            QVERIFY2(key.contains(QLatin1Char('.')) && properties.contains(property),
                     qPrintable(where + QStringLiteral(": unknown layout key")));

            QString text = QString::fromUtf8(e.value);
            QStringList refs;
            // Each round handles the first remaining '$', and replace() rewrites every occurrence
            // of that reference at once. A variable whose value mentions itself never runs out of
            // '$', so the round limit turns that into a failure.
            for (int rounds = 0; text.contains(QLatin1Char('$')); ++rounds) {
                QVERIFY2(rounds < 100, qPrintable(where + QStringLiteral(": variables refer to themselves")));
                const int start = text.indexOf(QLatin1Char('$')) + 1;
                int end = start;
                // A reference ends only at a blank or a parenthesis. "$a.X+1" reads as the name
                // "a.X+1", which fails the property check, so operators need blanks around them.
                while (end < text.size() && text[end] != QLatin1Char(' ') && text[end] != QLatin1Char('(') &&
                       text[end] != QLatin1Char(')'))
                    ++end;
                const QString name = text.mid(start, end - start);
                if (vars.contains(name)) {
                    // The parentheses keep the variable's own precedence. With var w = 10 + 5, "$w
                    // * 2" becomes "( 10 + 5 ) * 2", which is 30, not 20.
                    text.replace(QLatin1Char('$') + name, QStringLiteral(" ( ") + vars[name] + QStringLiteral(" ) "));
                    continue;
                }
                // A non-variable reference must have the form widget.property, with a non-empty
                // widget and one of X, Y, width or height.
                QVERIFY2(properties.contains(name.section(QLatin1Char('.'), 1)) &&
                             !name.section(QLatin1Char('.'), 0, 0).isEmpty(),
                         qPrintable(where + QStringLiteral(": bad reference $") + name));
                // Because replace() works on text, a name that is a prefix of another would also
                // rewrite the start of the longer one. Either order of the two names is refused.
                for (const QString &other : refs)
                    QVERIFY2(!other.startsWith(name) && !name.startsWith(other),
                             qPrintable(where + QStringLiteral(": $%1 and $%2 collide").arg(name, other)));
                refs << name;
                text.replace(QLatin1Char('$') + name, QStringLiteral("17"));
            }
            // Every listed special is replaced by a number. Any '~' still left afterwards belongs
            // to a special the list does not know.
            for (const QString &s : specials)
                text.replace(s, QStringLiteral("23"));
            QVERIFY2(!text.contains(QLatin1Char('~')), qPrintable(where + QStringLiteral(": unknown special")));
            const QJSValue v = engine.evaluate(text);
            // The result must be a finite number. For example "17 / ( 23 - 23 )" evaluates to
            // Infinity and fails, while a syntax error comes back as an error value.
            QVERIFY2(!v.isError() && v.isNumber() && qIsFinite(v.toNumber()),
                     qPrintable(where + QStringLiteral(": ") + text + QStringLiteral(" => ") + v.toString()));
            ++checked;
        }
    }
    QVERIFY(checked > 0);
}

void tst_resources::sounds_data()
{
    QTest::addColumn<QString>("file");
    // Paths are relative to the program folder, which the test slot prepends.
    for (const char *name : {"beep", "welcome", "shutdown", "hosted", "alarm", "chat-highlight"})
        QTest::newRow(name) << QStringLiteral("sound/%1.wav").arg(QLatin1String(name));
}

// Short PCM wave files whose chunk sizes agree with the file.
void tst_resources::sounds()
{
    QFETCH(QString, file);
    QFile f(programDir() + QLatin1Char('/') + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray d = f.readAll();
    // More than 44 bytes means every header field read below lies inside the data, and there is at
    // least one sample byte.
    QVERIFY(d.size() > 44);
    // Both readers take a byte offset into the file and decode little-endian, the byte order of
    // RIFF headers.
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(d.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(d.constData() + at); };
    QCOMPARE(d.left(4), QByteArray("RIFF"));
    QCOMPARE(d.mid(8, 8), QByteArray("WAVEfmt "));
    // The RIFF size counts everything after its own 8-byte header, so it must equal the file size
    // minus 8.
    QCOMPARE(u32(4), quint32(d.size() - 8));
    QCOMPARE(u16(20), quint16(1)); // PCM
    // These fixed offsets assume the 16-byte fmt chunk directly followed by the data chunk. A file
    // with any other chunk layout fails the "data" check below.
    const quint32 channels = u16(22), rate = u32(24), bits = u16(34);
    QVERIFY(channels >= 1 && rate >= 8000 && (bits == 8 || bits == 16));
    QCOMPARE(d.mid(36, 4), QByteArray("data"));
    const quint32 bytes = u32(40);
    // The data chunk must run exactly to the end of the file, so trailing chunks or bytes fail.
    QCOMPARE(bytes, quint32(d.size() - 44));
    // Bytes per second is rate × channels × bits / 8. For example, 22050 Hz mono 16-bit gives
    // 44100 per second, so 22050 data bytes last 0.5 s.
    const double seconds = double(bytes) / (rate * channels * bits / 8);
    QVERIFY2(seconds > 0.05 && seconds < 3, qPrintable(QString::number(seconds)));
}

// QTEST_MAIN, unlike the application-less variant, creates an application object, which the
// widgets in styleSheetsParse need.
QTEST_MAIN(tst_resources)
#include "tst_resources.moc"
