// The settings store (and, later, the settings page): every user setting by
// numeric id, read from and written to the "Preferences" file, plus the
// skin's chat colours read once at start-up.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QIODevice;
class QLineEdit;
class QPushButton;
class QTabWidget;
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

    // The settings page: stored settings into the widgets, and back (in
    // memory only; Save writes the file).
    void showSettings();
    void readDialog();
    // Refills the language list, sorted by shown text, without a signal.
    void fillLanguages();
    // Refills a combo box and keeps its selection; the fallback is chosen
    // when there was none, or entry 0 when it is not an entry.
    static void fillCombo(QComboBox *combo, int fallback, const QStringList &texts);
    // The chosen game executable as UTF-8; empty when cancelled.
    QByteArray browseGameExe();

    // The pages a language change retranslates; start-up points it at its
    // list. Without one only this page is retranslated.
    const QList<widget_class *> *pageList = nullptr;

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

    // The page's widgets; null until init.
    QCheckBox *cClientMaximized = nullptr;
    QCheckBox *cSoundGameHosted = nullptr;
    QCheckBox *cSoundGameStarts = nullptr;
    QCheckBox *cSoundLogin = nullptr;
    QCheckBox *cSoundShutdown = nullptr;
    QCheckBox *cBuddyStateOnline = nullptr;
    QCheckBox *cBuddyStateOffline = nullptr;
    QCheckBox *cBuddyStateAway = nullptr;
    QCheckBox *cBuddyStateIngame = nullptr;
    QCheckBox *cChannelsJoinAll = nullptr;
    QCheckBox *cTimestampGames = nullptr;
    QCheckBox *cTimestampChannels = nullptr;
    QCheckBox *cTimestampMessages = nullptr;
    QCheckBox *cClientExit = nullptr;
    QCheckBox *cClientMinimize = nullptr;
    QCheckBox *cClientLog = nullptr;
    QComboBox *cHighlight_Online = nullptr;
    QComboBox *cHighlight_Away = nullptr;
    QComboBox *cHighlight_Ingame = nullptr;
    QComboBox *Languages = nullptr;
    QComboBox *Modes = nullptr;
    QComboBox *Skins = nullptr;
    QLineEdit *txtTimestamp = nullptr;
    QLineEdit *txtWC3 = nullptr;
    QLineEdit *txtLaunchOptions = nullptr;
    QPushButton *cmdFindWC3 = nullptr;
    QPushButton *cmdSave = nullptr;
    QTabWidget *tabWidget = nullptr;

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
    // One folder name per entry of Languages, in the order of the entries.
    QStringList languageFolders;
    idmap<qint32> ints;
    idmap<QByteArray> texts;

private slots:
    void Languages_currentIndexChanged(int index);
    void cmdFindWC3_clicked();
    void cmdSave_clicked();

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

// True when a sorts before b ignoring letter case (Latin-1 capitals
// included); bytes from 0x80 up sort before ASCII.
bool lessNoCase(const QByteArray &a, const QByteArray &b);

// The file's PASS value that says the password is in the credential store.
constexpr char passwordInStore[] = "-l";
