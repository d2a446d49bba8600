/*
 * Loads the chosen language's numbered text files into a fresh store and looks texts up by key,
 * recording each key the first time it is found so that unusedKeys can list the rest.
 */
#include "langtable.h"

#include "foldername.h"
#include "keys.h"
#include "platform.h"
#include "preferences.h"
#include "qmanager.h"

#include <QDebug>
#include <QFileInfo>

langtable::langtable(preferences *settings) : prefs(settings)
{
    load();
}

langtable::~langtable() = default;

void langtable::load()
{
    // Each load starts from an empty store, so a reload drops every text of the previous language.
    store.reset(new qmanager);
    const QString name = QString::fromUtf8(prefs ? prefs->getText(setting::CLIENT_LANGUAGE) : QByteArray());
    // The name comes from the settings file: it may only name a folder
    // directly below "languages".
    if (!isPlainFolderName(name)) {
        qWarning() << "Language name is not a plain folder name, no texts loaded:" << name;
        return;
    }
    const QString folder = platform::programFolder() + QStringLiteral("/languages/") + name + QLatin1Char('/');
    // Reads 1.txt, 2.txt and on; the first missing number ends the list, so files after a gap are
    // not read.
    for (int n = 1;; ++n) {
        const QString path = folder + QString::number(n) + QStringLiteral(".txt");
        if (!QFileInfo::exists(path))
            break;
        store->load(path);
    }
}

QByteArray langtable::translate(const QByteArray &key)
{
    if (store->contains(key)) {
        if (!usedSet.contains(key)) {
            usedSet.insert(key);
            usedKeys.append(key);
        }
    } else {
        qDebug() << u8"\u00B0WARNING\u00B0 - NON-EXISTANT LANG KEY :: " << key;
    }
    // Stored values are hex text, decoded here; the default is "#UNDEFINED" in hex, so a missing
    // key decodes to that text.
    return QByteArray::fromHex(store->value(key, QByteArrayLiteral("#UNDEFINED").toHex()));
}

QList<QByteArray> langtable::unusedKeys() const
{
    QList<QByteArray> keys;
    for (const QByteArray &key : store->orderedKeys) {
        if (!usedSet.contains(key))
            keys.append(key);
    }
    return keys;
}
