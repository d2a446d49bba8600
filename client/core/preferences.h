// The settings store (and, later, the settings page): every user setting by
// numeric id, read from and written to the "Preferences" file, plus the
// skin's chat colours read once at start-up.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;
class QTextEdit;

// Two parallel lists of ids and values. The first entry of an id is the one
// found; setting never adds. About thirty ids, so a linear search is fine.
template <typename T> class idmap {
public:
    QList<qint32> ids;
    QList<T> values;

    T *find(int id)
    {
        int i = ids.indexOf(id);
        return i < 0 ? nullptr : &values[i];
    }
    const T *find(int id) const
    {
        int i = ids.indexOf(id);
        return i < 0 ? nullptr : &values.at(i);
    }
    void set(int id, const T &value)
    {
        if (T *v = find(id))
            *v = value;
    }
    void add(int id, const T &value)
    {
        ids.append(id);
        values.append(value);
    }
};

class preferences : public widget_class {
    Q_OBJECT
public:
    preferences();
    ~preferences() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    int getInt(int id) const;
    bool getBool(int id) const;
    void setInt(int id, int value);
    void setBool(int id, bool value);
    QByteArray getString(int id) const;
    QByteArray getText(int id) const;
    void setString(int id, const QByteArray &value);
    void addInt(int id, int value);
    void addBool(int id, bool value);
    void addString(int id, const QByteArray &value);

    // The saved password (PASS). Every read and write of it goes through
    // these two, so where it is kept can change in one place.
    QByteArray savedPassword() const;
    void setSavedPassword(const QByteArray &value);
    // The credential store's entry for this settings file.
    QString credentialKey() const;

    // The settings file's lines are read whole up to this many characters,
    // end of line included; save never writes a longer one.
    static constexpr int maxLineChars = 64 * 1024;

    void load();
    // Writes the whole file; false when it could not be written (the old
    // file is then left as it was). A setting or list item whose line would
    // be too long to read back whole is left out, with a log line.
    bool save();
    static void writeLine(QIODevice *file, const QByteArray &line);
    void readAliases();
    QList<QByteArray> customChannels() const;
    void resolveColor(QByteArray &value, int id) const;

    // The settings page hands over its form's editors: they take the lists'
    // text and from then on are the lists.
    void adoptEditors(QTextEdit *aliasesEditor, QTextEdit *channelsEditor);

    // The full path of the settings file chosen by the last load.
    QString fileLocation() const;

    pagecontext *context = nullptr;
    // The two list editors: the store's own until the settings page adopts
    // their text into its form's editors.
    QTextEdit *aliasEdit = nullptr;
    QTextEdit *customChannelEdit = nullptr;

    QList<QByteArray> palette;
    QList<QByteArray> aliases;
    bool ownNameAdded = false;
    bool inDocuments = false;
    QString filePath;
    QStringList languageFolders;
    idmap<qint32> ints;
    idmap<QByteArray> texts;

private:
    void locateFile();
    // What save writes for PASS; moves a password kept in the clear by an
    // older version into the credential store first.
    QByteArray passwordForFile();
    QList<QByteArray> foreignLines() const;

    bool ownsEditors = true;
    // The password read from (or last written to) the credential store.
    mutable QByteArray storedPassword;
    mutable bool storedPasswordRead = false;
    mutable bool storedPasswordFound = false;
};

// The file's PASS value that says the password is in the credential store.
constexpr char passwordInStore[] = "-l";
