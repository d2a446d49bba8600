// The platform layer: everything that exists only on Windows, or that a
// headless test must not let happen for real. Each seam has its production
// behaviour; tests install stand-ins through the set* functions.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QFile;
class QObject;
class QWidget;
class QMenu;
class QAction;
class QSystemTrayIcon;

namespace platform {

// ---- clock -------------------------------------------------------------
// Monotonic milliseconds since the clock was first read in this process.
qint64 monotonicMs();
// Test clock: once enabled, monotonicMs() only moves through advanceTestClock.
void setTestClock(bool enabled);
void advanceTestClock(qint64 ms);
// Wall-clock date and time (ages, "today"). A test can fix it; an invalid
// value restores the system clock.
QDateTime currentDateTime();
void setCurrentDateTime(const QDateTime &when);

// ---- folders and programs ----------------------------------------------
// The folder of the running program (overridable for tests).
QString programFolder();
void setProgramFolder(const QString &folder); // empty restores the default
// base + ".exe" on Windows, base elsewhere.
QString programFileName(const QString &base);

using StartDetachedFn = std::function<bool(const QString &program, const QStringList &args, const QString &workingDir)>;
bool startDetached(const QString &program, const QStringList &args, const QString &workingDir);
void setStartDetached(StartDetachedFn fn); // empty restores the default

// Ends the process with the code. With a test hook installed the hook is
// called instead and the function returns: callers must return right after.
using ExitFn = std::function<void(int code)>;
void exitProcess(int code);
void setExitHandler(ExitFn fn);

// ---- modal interactions --------------------------------------------------
// Every box, menu and dialog goes through the installed Prompts object.
class Prompts {
public:
    virtual ~Prompts() = default;
    // An information box with one OK button.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // A context menu at a global position; the chosen action or nullptr.
    virtual QAction *execMenu(QMenu *menu, const QPoint &globalPos) = 0;
    // A line of text; ok tells whether the user accepted.
    virtual QString getText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                            bool password, bool *ok) = 0;
    // A file to open; empty when cancelled.
    virtual QString getOpenFileName(QWidget *parent, const QString &title, const QString &dir,
                                    const QString &filter) = 0;
};
Prompts &prompts();
void setPrompts(Prompts *p); // nullptr restores the production prompts
// Deletes the object with deleteLater once no box, menu or dialog is open.
// Chat frames are handled while one is open, and a deleteLater from there
// runs before the box returns; the widget whose event opened it would be
// freed under that event.
void deleteWhenPromptsClosed(QObject *object);

// ---- sound, browser ------------------------------------------------------
using SoundFn = std::function<void(const QString &file)>;
// A wav file; "" plays the system beep. Each file gets one sound effect, made
// at its first play and kept; a play of a sound that still plays is dropped.
// Once no audio device was found, nothing is tried again.
void playSound(const QString &file);
void beep();
void setSoundHandler(SoundFn fn); // receives the file, "" for the beep

// The effect that plays one sound file.
class SoundEffect {
public:
    virtual ~SoundEffect() = default;
    // Starts the sound from its beginning.
    virtual void play() = 0;
    // From play() until the sound has ended.
    virtual bool isPlaying() const = 0;
};
// Makes the effect of a file (its absolute path); nullptr when there is no
// audio device to play it on.
using SoundEffectFn = std::function<std::unique_ptr<SoundEffect>(const QString &file)>;
// Empty restores Qt's sound effects. The effects made so far and a
// remembered failure are forgotten either way.
void setSoundEffectMaker(SoundEffectFn fn);

using UrlFn = std::function<bool(const QString &url)>;
bool openUrl(const QString &url);
void setUrlHandler(UrlFn fn);

// ---- tray ------------------------------------------------------------------
// A balloon message of the tray icon (icon: QSystemTrayIcon::MessageIcon).
using TrayMessageFn = std::function<void(const QString &title, const QString &text, int icon, int ms)>;
void showTrayMessage(QSystemTrayIcon *tray, const QString &title, const QString &text, int icon, int ms);
void setTrayMessageHandler(TrayMessageFn fn);
// Whether the desktop has a system tray to put the icon in.
using TrayAvailableFn = std::function<bool()>;
bool trayAvailable();
void setTrayAvailableHandler(TrayAvailableFn fn); // empty restores the default

// ---- registry ------------------------------------------------------------
// keyPath is a full registry path such as
// "HKEY_CURRENT_USER\\Software\\Blizzard Entertainment\\Warcraft III".
// On Windows it is the native registry; elsewhere an INI file in the user's
// configuration folder, keyed by the full path.
QVariant registryValue(const QString &keyPath, const QString &name, const QVariant &def = QVariant());
void setRegistryValue(const QString &keyPath, const QString &name, const QVariant &value);
void removeRegistryValue(const QString &keyPath, const QString &name);
// The INI file used off Windows (tests point it into a temporary folder).
void setRegistryFile(const QString &file); // empty restores the default

// ---- folders of the user -------------------------------------------------
QString documentsFolder();
void setDocumentsFolder(const QString &folder);
// The user's cache folder, for downloaded pictures.
QString cacheFolder();
void setCacheFolder(const QString &folder);
// The folder of the machine identity file: the system drive on Windows,
// the user's data folder elsewhere.
QString machineDataFolder();
void setMachineDataFolder(const QString &folder);

// ---- private files -------------------------------------------------------
// Opens the file (its name set) for writing, emptied, readable and writable
// by its owner only, also when it existed before; never through a link.
bool openPrivateFile(QFile *file);
// Creates the folder and those above it; the folder itself is left listable
// by its owner only.
bool makePrivateFolder(const QString &path);
// Puts the file source in the place of target in one step: at every moment
// the target name holds either its old file or the new one. Both must be
// in the same folder (or at least on the same volume). On failure source
// and target are left as they were and error says why.
bool replaceFile(const QString &source, const QString &target, QString *error = nullptr);

// ---- credential store ----------------------------------------------------
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual bool read(const QString &key, QByteArray *value) = 0;
    virtual bool write(const QString &key, const QByteArray &value) = 0;
    virtual bool remove(const QString &key) = 0;
};
CredentialStore &credentials();
void setCredentials(CredentialStore *store); // nullptr restores the system store

// In-memory store for tests and for machines without a credential service.
class MemoryCredentialStore : public CredentialStore {
public:
    bool read(const QString &key, QByteArray *value) override;
    bool write(const QString &key, const QByteArray &value) override;
    bool remove(const QString &key) override;

private:
    QList<QPair<QString, QByteArray>> items;
};

// ---- network -------------------------------------------------------------
// IPv4 addresses of the local interfaces that are up, loopback excluded.
QList<QHostAddress> localAddresses();
void setLocalAddresses(const QList<QHostAddress> &addresses); // empty restores the default
// The local game's LAN port: 6112 in production.
quint16 lanPort();
void setLanPort(quint16 port); // 0 restores the default

// Restores every seam to production behaviour (tests call it in cleanup).
void resetAll();

} // namespace platform
