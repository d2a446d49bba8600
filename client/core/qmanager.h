// The small key-value store behind language and window-state files, and its
// list encoding: the item count in hex, "*", then per item its byte length
// in hex, ":" and the bytes ("2*a:13000000002:47").
//
// File lines are either plain ("KEY = value") or encoded (an encoded list of
// a time stamp and the hex of the key, "=", the value). An optional first
// line holds an encoded list whose first item is the format version.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QIODevice;

class qmanager {
public:
    qmanager();

    // Adds the file's entries; false when it cannot be opened. The store is
    // not emptied first and an earlier non-empty value always wins.
    bool load(const QString &path);
    // True for a key with a non-empty value.
    bool contains(const QByteArray &key) const;
    // The non-empty value of the key, else the fallback.
    QByteArray value(const QByteArray &key, const QByteArray &fallback) const;
    void clear();

    static QByteArray qencode(const QList<QByteArray> &items);
    // The items of an encoded list; empty on any error.
    static QList<QByteArray> qfinished(const QByteArray &encoded);

    // One encoded entry line: the list of the decimal time stamp and the hex
    // of the key, "=", the value as given, CR LF.
    static QByteArray entryLine(const QByteArray &key, const QByteArray &value, qint64 secondsSinceEpoch);
    // Writes entryLine() with the current time to an open device.
    static bool writeEntry(QIODevice *file, const QByteArray &key, const QByteArray &value);

    // Window-state files: program folder + "/data/local/ui/" + name + ".cfg".
    static QString windowStatePath(const QString &windowName);
    // Replaces the window's file with the header line and the entry "G" =
    // hex of the geometry. The old file stays when the new one cannot be
    // written.
    static bool writeWindowState(const QString &windowName, const QByteArray &geometry);
    // The saved geometry, empty when the file or its "G" entry is missing.
    static QByteArray readWindowState(const QString &windowName);

    QHash<QByteArray, QByteArray> entries;
    // Keys in the order a load set their values (a replaced empty value
    // lists its key twice).
    QList<QByteArray> orderedKeys;

private:
    void parseLine(const QByteArray &line);
};
