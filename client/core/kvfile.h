// Reader of the plain-text "key = value" files: the settings file, a skin's
// colours and layout files and the updater's configuration. It never writes.
//
// Grammar, one line at a time (at most 1024 characters per read, or the
// limit the load is given, its end of line included; the rest of a longer
// line is read as a line of its own):
//   - empty lines and lines starting with "#" are skipped;
//   - "___END___" alone stops the reading;
//   - lines of one or two bytes are skipped;
//   - the first " = " splits key and value; a line without it is a key with
//     an empty value, a line with nothing after it is skipped;
//   - the first non-empty value of a key wins, also across several files
//     loaded into one object.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class kvfile {
public:
    kvfile();
    ~kvfile();

    // Characters one read takes unless a load asks for more.
    static constexpr int defaultLineChars = 1024;

    // False when the file cannot be opened (nothing changes then).
    bool load(const QString &path, bool keepOrder, int maxLineChars = defaultLineChars);
    // load() of the program folder + "/" + name.
    bool loadLocal(const QString &name, bool keepOrder);

    // The stored value (also when empty) of a present key, else def.
    QByteArray get(const QByteArray &key, const QByteArray &def) const;
    // A present key's value as a signed 32-bit decimal, 0 when it is none;
    // def only for an absent key.
    int getInt(const QByteArray &key, int def) const;
    bool contains(const QByteArray &key) const;
    void clear();

    const QMap<QByteArray, QByteArray> &values() const { return entries; }

    // [0]: keys in the order their values were accepted, [1]: those values.
    // Filled by loads with keepOrder; owners may read and replace it.
    QList<QList<QByteArray>> ordered;

private:
    void parseLine(const QByteArray &line, bool keepOrder);

    QMap<QByteArray, QByteArray> entries;
};
