#include "preferences.h"

#include "keys.h"
#include "kvfile.h"
#include "logline.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "skinfiles.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextEdit>

namespace {

const char fileName[] = "Preferences";
const char header[] = "#DO NOT EDIT UNLESS YOU KNOW WHAT YOU'RE DOING";
const char registryKey[] = "HKEY_CURRENT_USER\\Software\\Orvane\\OVX";

// Lines of the file in the order they are written. Item lists follow their
// count line.
const int fileOrder[] = {
    setting::SOUND_GAME_HOSTED,
    setting::SOUND_GAME_STARTS,
    setting::SOUND_LOGIN,
    setting::SOUND_SHUTDOWN,
    setting::SOUND_HIGHLIGHT_ONLINE,
    setting::SOUND_HIGHLIGHT_AWAY,
    setting::SOUND_HIGHLIGHT_INGAME,
    setting::HIGHLIGHT_ALIASES,
    setting::SIGN_MODE,
    setting::WC3_LOCATION,
    setting::WC3_LAUNCHOPTIONS,
    setting::CLIENT_LANGUAGE,
    setting::CLIENT_SKIN,
    setting::BUDDYSTATE_ONLINE,
    setting::BUDDYSTATE_OFFLINE,
    setting::BUDDYSTATE_AWAY,
    setting::BUDDYSTATE_INGAME,
    setting::CHANNELS_JOINALL,
    setting::CHANNELS_JOINCUSTOM,
    setting::TIMESTAMP_CUSTOM_E,
    setting::TIMESTAMP_GAMES,
    setting::TIMESTAMP_CHANNELS,
    setting::TIMESTAMP_MESSAGES,
    setting::USER,
    setting::PASS,
    setting::CLIENT_MAXIMIZED,
    setting::CLIENT_EXIT,
    setting::CLIENT_MINIMIZE,
    setting::CLIENT_LOG,
};

bool isHexText(int id)
{
    return id == setting::WC3_LOCATION || id == setting::WC3_LAUNCHOPTIONS || id == setting::CLIENT_LANGUAGE ||
           id == setting::CLIENT_SKIN || id == setting::TIMESTAMP_CUSTOM_E;
}

QByteArray itemKey(const char *countKey, int i)
{
    return QByteArray(countKey) + '_' + QByteArray::number(i);
}

// The non-empty LF-separated lines of an editor.
QStringList editorLines(const QTextEdit *edit)
{
    if (!edit)
        return QStringList();
    return edit->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Reads the items "<countKey>_<i>" for i below count into the editor, one
// line each, in the order of i. The count comes from the file, so only the
// keys the file holds are looked at: a huge count costs nothing, and an item
// behind a gap is still found.
void readItems(const kvfile &file, const char *countKey, int count, QTextEdit *edit)
{
    const QByteArray prefix = QByteArray(countKey) + '_';
    QMap<int, QString> items;
    const QMap<QByteArray, QByteArray> &entries = file.values();
    for (auto it = entries.lowerBound(prefix); it != entries.end() && it.key().startsWith(prefix); ++it) {
        const QByteArray index = it.key().mid(prefix.size());
        bool ok = false;
        const int i = index.toInt(&ok, 10);
        // Only the key the writer makes for item i: "_4", not "_04" or "_+4".
        if (!ok || i < 0 || i >= count || QByteArray::number(i) != index)
            continue;
        const QByteArray value = QByteArray::fromHex(it.value());
        if (!value.isEmpty())
            items.insert(i, QString::fromUtf8(value));
    }
    // Plain text: an alias that looks like markup stays what it is.
    edit->setPlainText(QStringList(items.values()).join(QLatin1Char('\n')));
}

// A value that the store keeps unconverted must not break its line.
QByteArray oneLine(QByteArray value)
{
    value.replace('\r', QByteArray()).replace('\n', QByteArray());
    return value;
}

bool isItemKey(const QByteArray &key, const char *countKey)
{
    const QByteArray prefix = QByteArray(countKey) + '_';
    if (!key.startsWith(prefix) || key.size() == prefix.size())
        return false;
    for (int i = prefix.size(); i < key.size(); ++i) {
        if (key.at(i) < '0' || key.at(i) > '9')
            return false;
    }
    return true;
}

// Shown in the debug output and kept in the client log.
void reportSaveFailure(const QString &path, const QString &reason)
{
    logLine("Preferences could not be saved to " + path.toUtf8() + ": " + reason.toUtf8());
}

} // namespace

preferences::preferences()
{
    aliasEdit = new QTextEdit;
    customChannelEdit = new QTextEdit;
    load();
}

preferences::~preferences()
{
    if (ownsEditors) {
        delete aliasEdit;
        delete customChannelEdit;
    }
}

void preferences::adoptEditors(QTextEdit *aliasesEditor, QTextEdit *channelsEditor)
{
    aliasesEditor->setPlainText(aliasEdit->toPlainText());
    channelsEditor->setPlainText(customChannelEdit->toPlainText());
    if (ownsEditors) {
        delete aliasEdit;
        delete customChannelEdit;
    }
    aliasEdit = aliasesEditor;
    customChannelEdit = channelsEditor;
    ownsEditors = false;
}

int preferences::getInt(int id) const
{
    const qint32 *v = ints.find(id);
    return v ? *v : -1;
}

bool preferences::getBool(int id) const
{
    const qint32 *v = ints.find(id);
    return v ? *v != 0 : true;
}

void preferences::setInt(int id, int value)
{
    ints.set(id, value);
}

void preferences::setBool(int id, bool value)
{
    ints.set(id, value ? 1 : 0);
}

QByteArray preferences::getString(int id) const
{
    if (id == setting::PASS)
        return savedPassword();
    const QByteArray *v = texts.find(id);
    return v ? *v : QByteArray();
}

QByteArray preferences::getText(int id) const
{
    if (id == setting::PASS)
        return savedPassword();
    if (const QByteArray *v = texts.find(id))
        return *v;
    if (const qint32 *v = ints.find(id))
        return QByteArray::number(*v);
    return QByteArrayLiteral("#ERROR");
}

void preferences::setString(int id, const QByteArray &value)
{
    if (id == setting::PASS)
        setSavedPassword(value);
    else
        texts.set(id, value);
}

void preferences::addInt(int id, int value)
{
    ints.add(id, value);
}

void preferences::addBool(int id, bool value)
{
    ints.add(id, value ? 1 : 0);
}

void preferences::addString(int id, const QByteArray &value)
{
    texts.add(id, value);
}

// The file's PASS holds "" (nothing kept), "-l" (kept in the credential
// store) or, from older versions, the password's hex itself, which moves into
// the store at the next save. Outside it reads as a text field either way.
QByteArray preferences::savedPassword() const
{
    const QByteArray *v = texts.find(setting::PASS);
    if (!v || v->isEmpty())
        return QByteArray();
    if (*v != passwordInStore)
        return *v;
    if (!storedPasswordRead) {
        storedPasswordRead = true;
        storedPasswordFound = platform::credentials().read(credentialKey(), &storedPassword);
        if (!storedPasswordFound)
            storedPassword.clear();
    }
    return storedPasswordFound ? encodeField(storedPassword) : QByteArray();
}

void preferences::setSavedPassword(const QByteArray &value)
{
    if (!texts.find(setting::PASS))
        return;
    storedPasswordRead = true;
    storedPasswordFound = false;
    storedPassword.clear();
    if (value.isEmpty()) {
        platform::credentials().remove(credentialKey());
        texts.set(setting::PASS, QByteArray());
        return;
    }
    const QByteArray password = decodeField(value);
    if (!platform::credentials().write(credentialKey(), password)) {
        // Never in the clear: without a credential store nothing is kept.
        qWarning() << "The password could not be kept: the system's credential store is not available.";
        texts.set(setting::PASS, QByteArray());
        return;
    }
    storedPassword = password;
    storedPasswordFound = true;
    texts.set(setting::PASS, passwordInStore);
}

QByteArray preferences::passwordForFile()
{
    const QByteArray *v = texts.find(setting::PASS);
    if (!v || v->isEmpty() || *v == passwordInStore)
        return v ? *v : QByteArray();
    // A password an older version wrote in the clear: into the store with
    // it. Should the store be unavailable the file stays as it was.
    const QByteArray legacy = *v;
    const QByteArray password = decodeField(legacy);
    if (!platform::credentials().write(credentialKey(), password))
        return legacy;
    storedPassword = password;
    storedPasswordRead = true;
    storedPasswordFound = true;
    texts.set(setting::PASS, passwordInStore);
    return passwordInStore;
}

QString preferences::credentialKey() const
{
    // One entry per settings file, so two installations keep their own.
    return QStringLiteral("PASS ") + QFileInfo(fileLocation()).absoluteFilePath();
}

void preferences::locateFile()
{
    filePath = QString::fromLatin1(fileName);
    inDocuments = false;
    const QString moved =
        platform::registryValue(QString::fromLatin1(registryKey), QStringLiteral("Battlenet")).toString();
    if (moved != QLatin1String("1"))
        return;
    const QString documents = platform::documentsFolder();
    if (documents.isEmpty()) {
        // Without a documents folder the file stays where the program is,
        // rather than landing in the root of the drive.
        qWarning() << "No documents folder: the settings stay in the program folder";
        return;
    }
    filePath = documents + QLatin1Char('/') + QLatin1String(fileName);
    inDocuments = true;
}

QString preferences::fileLocation() const
{
    if (inDocuments)
        return filePath;
    return platform::programFolder() + QLatin1Char('/') + QLatin1String(fileName);
}

void preferences::load()
{
    qDebug() << "l" << 1;
    locateFile();
    qDebug() << "l" << 2;
    kvfile file;
    file.load(fileLocation(), false, maxLineChars);
    qDebug() << "l" << 3;

    auto addIntFromFile = [&](int id, int def) { addInt(id, file.getInt(keys::keyOf(id), def)); };
    auto addHexFromFile = [&](int id, const QByteArray &def) {
        addString(id, QByteArray::fromHex(file.get(keys::keyOf(id), def.toHex())));
    };

    addIntFromFile(setting::SOUND_GAME_HOSTED, 1);
    addIntFromFile(setting::SOUND_GAME_STARTS, 1);
    addIntFromFile(setting::SOUND_LOGIN, 1);
    addIntFromFile(setting::SOUND_SHUTDOWN, 1);
    addIntFromFile(setting::SOUND_HIGHLIGHT_ONLINE, 0);
    addIntFromFile(setting::SOUND_HIGHLIGHT_AWAY, 0);
    addIntFromFile(setting::SOUND_HIGHLIGHT_INGAME, 0);
    addIntFromFile(setting::HIGHLIGHT_ALIASES, 0);

    qDebug() << "l" << 3.1;
    readItems(file, keys::HIGHLIGHT_ALIASES, getInt(setting::HIGHLIGHT_ALIASES), aliasEdit);
    readAliases();

    qDebug() << "l" << 4;
    addIntFromFile(setting::SIGN_MODE, 0);

    addHexFromFile(setting::WC3_LOCATION, QByteArray());
    addHexFromFile(setting::WC3_LAUNCHOPTIONS, QByteArray());
    addHexFromFile(setting::CLIENT_LANGUAGE, QByteArrayLiteral("English"));
    addHexFromFile(setting::CLIENT_SKIN, QByteArrayLiteral("Daring Red"));

    addIntFromFile(setting::BUDDYSTATE_ONLINE, 1);
    addIntFromFile(setting::BUDDYSTATE_OFFLINE, 1);
    addIntFromFile(setting::BUDDYSTATE_AWAY, 1);
    addIntFromFile(setting::BUDDYSTATE_INGAME, 1);
    addIntFromFile(setting::CHANNELS_JOINALL, 1);
    addIntFromFile(setting::CHANNELS_JOINCUSTOM, 0);

    qDebug() << "l" << 4.1;
    readItems(file, keys::CHANNELS_JOINCUSTOM, getInt(setting::CHANNELS_JOINCUSTOM), customChannelEdit);

    qDebug() << "l" << 5;
    addHexFromFile(setting::TIMESTAMP_CUSTOM_E, QByteArrayLiteral("[hh:mm] "));
    addIntFromFile(setting::TIMESTAMP_GAMES, 1);
    addIntFromFile(setting::TIMESTAMP_CHANNELS, 1);
    addIntFromFile(setting::TIMESTAMP_MESSAGES, 1);

    addString(setting::USER, file.get(keys::USER, QByteArray()));
    // As the file has it; the store is read when the password is asked for.
    addString(setting::PASS, file.get(keys::PASS, QByteArray()).trimmed());
    storedPasswordRead = false;

    addIntFromFile(setting::CLIENT_MAXIMIZED, 0);
    addIntFromFile(setting::CLIENT_EXIT, 1);
    addIntFromFile(setting::CLIENT_MINIMIZE, 1);
    addIntFromFile(setting::CLIENT_LOG, 0);

    qDebug() << "l" << 6;
    kvfile colors;
    colors.loadLocal(findSkinFile(getString(setting::CLIENT_SKIN), "/colors.ini"), false);
    const int colorOrder[] = {setting::COLOR_CHAT_JOINED, setting::COLOR_CHAT_LEFT,     setting::COLOR_CHAT_MESSAGE,
                              setting::COLOR_CHAT_USER,   setting::COLOR_CHAT_CLAN_TAG, setting::COLOR_FRIENDSLIST,
                              setting::COLOR_HELP};
    for (int id : colorOrder)
        addString(id, colors.get(keys::keyOf(id), QByteArray()));

    qDebug() << "l" << 7;
    palette.append(colors.get(keys::X0, QByteArray()));
    palette.append(colors.get(keys::X1, QByteArray()));
}

void preferences::writeLine(QIODevice *file, const QByteArray &line)
{
    file->write(line);
    file->write("\r\n", 2);
}

// Lines of the program folder's file that are not the store's own (such as
// WINDOW_TYPE, which start-up reads), kept so a save does not drop them.
QList<QByteArray> preferences::foreignLines() const
{
    QList<QByteArray> kept;
    if (inDocuments)
        return kept;
    QFile old(fileLocation());
    if (!old.open(QIODevice::ReadOnly))
        return kept;
    QByteArray bytes = old.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line == header)
            continue;
        int sep = line.indexOf(" = ");
        const QByteArray key = sep < 0 ? line : line.left(sep);
        bool own = isItemKey(key, keys::HIGHLIGHT_ALIASES) || isItemKey(key, keys::CHANNELS_JOINCUSTOM);
        for (int id : fileOrder)
            own = own || key == keys::keyOf(id);
        if (!own)
            kept.append(line);
    }
    return kept;
}

bool preferences::save()
{
    const QString path = fileLocation();
    const QList<QByteArray> kept = foreignLines();

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reportSaveFailure(path, file.errorString());
        return false;
    }
    writeLine(&file, header);
    // A line the reader would cut in pieces would come back cut, and the
    // next save would make the loss permanent: such a line is left out.
    const auto fits = [](const QByteArray &key, const QByteArray &value) {
        if (key.size() + 3 + value.size() + 2 <= maxLineChars)
            return true;
        logLine("Preferences: " + key + " is too long to read back and is left out");
        return false;
    };
    const auto put = [&](const QByteArray &key, const QByteArray &value) {
        if (fits(key, value))
            writeLine(&file, key + " = " + value);
    };
    for (int id : fileOrder) {
        const QByteArray key = keys::keyOf(id);
        if (id == setting::HIGHLIGHT_ALIASES || id == setting::CHANNELS_JOINCUSTOM) {
            // The count line says how many item lines follow, so the next
            // load reads every one of them.
            const QStringList items = editorLines(id == setting::HIGHLIGHT_ALIASES ? aliasEdit : customChannelEdit);
            QList<QByteArray> values;
            for (const QString &item : items) {
                const QByteArray value = item.toUtf8().toHex();
                if (fits(itemKey(key.constData(), items.size()), value))
                    values.append(value);
            }
            ints.set(id, values.size());
            writeLine(&file, key + " = " + QByteArray::number(values.size()));
            for (int i = 0; i < values.size(); ++i)
                writeLine(&file, itemKey(key.constData(), i) + " = " + values.at(i));
        } else if (isHexText(id)) {
            put(key, getText(id).toHex());
        } else if (id == setting::PASS) {
            put(key, oneLine(passwordForFile()));
        } else {
            put(key, oneLine(getText(id)));
        }
    }
    for (const QByteArray &line : kept)
        writeLine(&file, line);
    if (!file.commit()) {
        reportSaveFailure(path, file.errorString());
        return false;
    }
    return true;
}

void preferences::readAliases()
{
    aliases.clear();
    ownNameAdded = false;
    for (const QString &part : editorLines(aliasEdit))
        aliases.append(part.toLower().toUtf8());
}

QList<QByteArray> preferences::customChannels() const
{
    QList<QByteArray> names;
    for (const QString &part : editorLines(customChannelEdit))
        names.append(part.toUtf8());
    return names;
}

void preferences::resolveColor(QByteArray &value, int id) const
{
    if (value == "black")
        value = getString(id);
    if (!value.startsWith('%'))
        return;
    QByteArray digits = value.mid(1);
    int nul = digits.indexOf('\0');
    if (nul >= 0)
        digits.truncate(nul);
    int n = 0;
    if (stringToInt(QString::fromLatin1(digits), n) && n >= 0 && n < palette.size())
        value = palette.at(n);
}
