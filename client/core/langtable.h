// The texts of the chosen language by key, read from the numbered files of
// "languages/<name>/". Remembers which keys were asked for, for "/unused".
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <memory>

class preferences;
class qmanager;

class langtable {
public:
    explicit langtable(preferences *settings);
    ~langtable();
    langtable(const langtable &) = delete;
    langtable &operator=(const langtable &) = delete;

    void load();
    // The text of the key as UTF-8, or "#UNDEFINED" (with a debug warning)
    // when the language has none.
    QByteArray translate(const QByteArray &key);
    // Keys of the loaded language that no lookup has found yet, in file order.
    QList<QByteArray> unusedKeys() const;

    std::unique_ptr<qmanager> store;
    // Keys in the order of their first successful lookup; usedSet finds them.
    QList<QByteArray> usedKeys;
    preferences *prefs;

private:
    QSet<QByteArray> usedSet;
};
