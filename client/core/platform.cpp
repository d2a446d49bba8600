/*
 * Gathers the process's contact points with the system: clock, program and user folders, child
 * processes and exit, dialogs, sounds, links, tray, a registry-like key store, private files,
 * credentials and local addresses. Most getters look at a field of one shared State first and fall
 * back to Qt or the operating system while it is unset, so tests set values through the set
 * functions and resetAll restores the fallbacks at once. Prompts pass through a counting wrapper
 * whose count lives outside State, which lets deleteWhenPromptsClosed hold deletions until the
 * last box closes. Sound effects are cached per absolute path in a separate heap object that a
 * post routine empties.
 */
#include "platform.h"

#include "elidedtext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <map>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <QAudioDeviceInfo>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifdef OVX_HAVE_KEYCHAIN
#include <qt5keychain/keychain.h>
#endif

namespace platform {

namespace {

// An empty, null, false or zero field means that the getters use the system's answer instead.
struct State {
    bool testClock = false;
    qint64 testNow = 0;
    QDateTime fixedNow;
    QString programFolder;
    StartDetachedFn startDetached;
    ExitFn exitHandler;
    Prompts *prompts = nullptr;
    SoundFn sound;
    UrlFn url;
    TrayMessageFn trayMessage;
    TrayAvailableFn trayAvailable;
    QString registryFile;
    QString documents;
    QString cache;
    QString machineData;
    CredentialStore *credentials = nullptr;
    QList<QHostAddress> addresses;
    quint16 lanPort = 0;
};

State &state()
{
    // Built on first use and shared by every function of this file.
    static State s;
    return s;
}

QElapsedTimer &processTimer()
{
    static QElapsedTimer t;
    // Started on the first call, so real elapsed times count from the first use of the clock, not
    // from process start.
    if (!t.isValid())
        t.start();
    return t;
}

class WidgetPrompts : public Prompts {
    // A box without a parent can open behind the window the user works in,
    // which then ignores every click: bring each box to the front.
    static int run(QMessageBox &box)
    {
        // Queued, so it runs once exec() has shown the box modally.
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
        return box.exec();
    }

public:
    // Box texts are shown as plain text: many carry what a server or another
    // user wrote, which must never be read as markup, nor laid out at any
    // length.
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox box(QMessageBox::Information, elidedText(title), elidedText(text, maxShownBlock), QMessageBox::Ok,
                        parent);
        box.setTextFormat(Qt::PlainText);
        run(box);
    }
    bool question(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, elidedText(title), elidedText(text, maxShownBlock),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        // Yes is the default button, and any result but Yes counts as false.
        box.setDefaultButton(QMessageBox::Yes);
        return run(box) == QMessageBox::Yes;
    }
    QAction *execMenu(QMenu *menu, const QPoint &globalPos) override { return menu->exec(globalPos); }
    QString getText(QWidget *parent, const QString &title, const QString &label, const QString &text, bool password,
                    bool *ok) override
    {
        return QInputDialog::getText(parent, title, label, password ? QLineEdit::Password : QLineEdit::Normal, text,
                                     ok);
    }
    QString getOpenFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    }
};

#ifdef OVX_HAVE_KEYCHAIN
// The system's credential store through QtKeychain; its jobs are
// asynchronous, so each call waits for its job in a local event loop.
class KeychainStore : public CredentialStore {
public:
    static constexpr const char *service = "ovx";

    bool read(const QString &key, QByteArray *value) override
    {
        QKeychain::ReadPasswordJob job{QString::fromLatin1(service)};
        // The job lives on the stack, so it must not delete itself when it finishes.
        job.setAutoDelete(false);
        job.setKey(key);
        run(job);
        if (job.error() != QKeychain::NoError)
            return false;
        *value = job.binaryData();
        return true;
    }
    bool write(const QString &key, const QByteArray &value) override
    {
        QKeychain::WritePasswordJob job{QString::fromLatin1(service)};
        job.setAutoDelete(false);
        job.setKey(key);
        job.setBinaryData(value);
        run(job);
        return job.error() == QKeychain::NoError;
    }
    bool remove(const QString &key) override
    {
        QKeychain::DeletePasswordJob job{QString::fromLatin1(service)};
        job.setAutoDelete(false);
        job.setKey(key);
        run(job);
        // A missing entry counts as removed, so removing a key twice succeeds.
        return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    }

private:
    static void run(QKeychain::Job &job)
    {
        // Blocks the caller until the job's finished signal quits the loop; other events are still
        // handled meanwhile.
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
    }
};
#endif

QString defaultRegistryFile()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The INI file that stands in for the registry outside Windows: "ovx/registry.ini" below the
    // user's configuration folder.
    return dir + QStringLiteral("/ovx/registry.ini");
}

QString registryKey(const QString &keyPath, const QString &name)
{
    // QSettings treats "/" and "\\" as group separators; keep the whole
    // path as one flat key so it reads back exactly.
    QString key = keyPath + QLatin1Char('\\') + name;
    // Example: keyPath "Software/A" and name "v" give "Software\A\v", percent-encoded to
    // "Software%5CA%5Cv", stored as "registry/Software%5CA%5Cv", one key in the group "registry".
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("registry/") + QString::fromLatin1(key.toUtf8().toPercentEncoding());
}

} // namespace

// ---- clock ---------------------------------------------------------------

qint64 monotonicMs()
{
    State &s = state();
    // Under the test clock time moves only through advanceTestClock.
    if (s.testClock)
        return s.testNow;
    return processTimer().elapsed();
}

void setTestClock(bool enabled)
{
    State &s = state();
    // Switching on starts the test clock at the real elapsed time, so readings do not jump;
    // switching on again while on keeps the current test time.
    if (enabled && !s.testClock)
        s.testNow = processTimer().elapsed();
    s.testClock = enabled;
}

void advanceTestClock(qint64 ms)
{
    // Also changes testNow while the test clock is off, but the next switch on overwrites it.
    state().testNow += ms;
}

QDateTime currentDateTime()
{
    const State &s = state();
    // A default-constructed (invalid) QDateTime means real time, so
    // setCurrentDateTime(QDateTime()) undoes a fixed time.
    return s.fixedNow.isValid() ? s.fixedNow : QDateTime::currentDateTime();
}

void setCurrentDateTime(const QDateTime &when)
{
    state().fixedNow = when;
}

// ---- folders and programs -------------------------------------------------

QString programFolder()
{
    const QString &f = state().programFolder;
    if (!f.isEmpty())
        return f;
    return QCoreApplication::applicationDirPath();
}

void setProgramFolder(const QString &folder)
{
    state().programFolder = folder;
}

QString programFileName(const QString &base)
{
#ifdef Q_OS_WIN
    // Only Windows adds the suffix; elsewhere the base name is the file name.
    return base + QStringLiteral(".exe");
#else
    return base;
#endif
}

bool startDetached(const QString &program, const QStringList &args, const QString &workingDir)
{
    // A set handler replaces QProcess entirely and its result is returned as is.
    if (state().startDetached)
        return state().startDetached(program, args, workingDir);
    return QProcess::startDetached(program, args, workingDir);
}

void setStartDetached(StartDetachedFn fn)
{
    state().startDetached = std::move(fn);
}

void exitProcess(int code)
{
    // With a handler set, exitProcess returns to its caller, so code after the call goes on
    // running.
    if (state().exitHandler) {
        state().exitHandler(code);
        return;
    }
    // std::exit runs static destructors and atexit functions but unwinds no stack frames.
    std::exit(code);
}

void setExitHandler(ExitFn fn)
{
    state().exitHandler = std::move(fn);
}

// ---- prompts ---------------------------------------------------------------

namespace {

// Kept apart from the seams: restoring them must not lose a count that a
// running box still holds.
struct OpenState {
    int open = 0;
    QList<QPointer<QObject>> waiting;
};

OpenState &openState()
{
    static OpenState s;
    return s;
}

// Counts each prompt while it runs, whichever Prompts object answers it.
class CountedPrompts : public Prompts {
    struct Running {
        // Counts up before the box runs and down after it, also when the answering call throws.
        Running() { ++openState().open; }
        ~Running()
        {
            OpenState &s = openState();
            // Only the last open prompt to close releases the waiting list; nested prompts keep
            // it.
            if (--s.open > 0)
                return;
            // Posted from the code that opened the box: deleted once that
            // event has been handled to its end.
            const QList<QPointer<QObject>> waiting = std::move(s.waiting);
            // Leaves a defined empty list behind for objects queued from here on.
            s.waiting.clear();
            for (const QPointer<QObject> &object : waiting)
                if (object)
                    object->deleteLater();
        }
    };
    static Prompts &answering()
    {
        static WidgetPrompts production;
        // Chosen per call, so setPrompts takes effect with the next prompt; the Qt widget prompts
        // answer while none is set.
        Prompts *p = state().prompts;
        return p ? *p : production;
    }

public:
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        Running running;
        answering().information(parent, title, text);
    }
    bool question(QWidget *parent, const QString &title, const QString &text) override
    {
        Running running;
        return answering().question(parent, title, text);
    }
    QAction *execMenu(QMenu *menu, const QPoint &globalPos) override
    {
        Running running;
        return answering().execMenu(menu, globalPos);
    }
    QString getText(QWidget *parent, const QString &title, const QString &label, const QString &text, bool password,
                    bool *ok) override
    {
        Running running;
        return answering().getText(parent, title, label, text, password, ok);
    }
    QString getOpenFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter) override
    {
        Running running;
        return answering().getOpenFileName(parent, title, dir, filter);
    }
};

} // namespace

Prompts &prompts()
{
    // Callers always get the counting wrapper; setPrompts only changes who answers behind it.
    static CountedPrompts counted;
    return counted;
}

void deleteWhenPromptsClosed(QObject *object)
{
    if (!object)
        return;
    // With no prompt open the object is deleted through the event loop at once; otherwise it waits
    // for the last prompt to close.
    if (openState().open == 0)
        object->deleteLater();
    else
        openState().waiting.append(object);
}

void setPrompts(Prompts *p)
{
    state().prompts = p;
}

// ---- sound, browser --------------------------------------------------------

namespace {

class QtSoundEffect : public SoundEffect {
public:
    explicit QtSoundEffect(const QString &file) { effect.setSource(QUrl::fromLocalFile(file)); }
    void play() override
    {
        // Stays true once set, so every later Loading status also counts as playing.
        asked = true;
        effect.play();
    }
    // A play asked for while the file still loads starts once it has loaded.
    bool isPlaying() const override
    {
        // Keeps playSound from calling play again on an effect whose file is still loading.
        return effect.isPlaying() || (asked && effect.status() == QSoundEffect::Loading);
    }

private:
    QSoundEffect effect;
    bool asked = false;
};

std::unique_ptr<SoundEffect> makeQtSoundEffect(const QString &file)
{
#ifdef Q_OS_WIN
    // Effects play through Qt's audio devices here.
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty())
        return nullptr;
#endif
    // Elsewhere Qt's effects talk to the sound server themselves; without
    // one an effect never ends, so it plays once and later plays are dropped.
    return std::make_unique<QtSoundEffect>(file);
}

struct Sounds {
    SoundEffectFn maker;
    std::map<QString, std::unique_ptr<SoundEffect>> effects;
    bool noDevice = false;
    bool cleanupAdded = false;
};

// Not among the statics destroyed at exit, where an effect could outlive the
// sound system it plays on: the effects go with the application object.
Sounds &sounds()
{
    // Never deleted; only its effects are destroyed, by the post routine added in playSound.
    static auto *s = new Sounds;
    return *s;
}

void forgetSoundEffects()
{
    sounds().effects.clear();
}

} // namespace

void playSound(const QString &file)
{
    // The handler takes every sound, beeps (empty file name) included.
    if (state().sound) {
        state().sound(file);
        return;
    }
    if (file.isEmpty()) {
        QApplication::beep();
        return;
    }
    Sounds &s = sounds();
    // Once one effect could not be made, every later sound but a beep is dropped until
    // setSoundEffectMaker clears the flag.
    if (s.noDevice)
        return;
    // Keyed by absolute path, so "a.wav" and "./a.wav" share one effect.
    const QString path = QFileInfo(file).absoluteFilePath();
    auto it = s.effects.find(path);
    if (it == s.effects.end()) {
        std::unique_ptr<SoundEffect> effect = s.maker ? s.maker(path) : makeQtSoundEffect(path);
        if (!effect) {
            s.noDevice = true;
            return;
        }
        if (!s.cleanupAdded) {
            // Qt runs post routines when the application object is destroyed; registered only
            // once.
            qAddPostRoutine(forgetSoundEffects);
            s.cleanupAdded = true;
        }
        it = s.effects.emplace(path, std::move(effect)).first;
    }
    // Never queued: a sound asked for again while it plays is heard once.
    if (!it->second->isPlaying())
        it->second->play();
}

void setSoundEffectMaker(SoundEffectFn fn)
{
    Sounds &s = sounds();
    // Drops effects made by the previous maker and gives a missing device another try.
    s.effects.clear();
    s.noDevice = false;
    s.maker = std::move(fn);
}

void beep()
{
    playSound(QString());
}

void setSoundHandler(SoundFn fn)
{
    state().sound = std::move(fn);
}

bool openUrl(const QString &url)
{
    if (state().url)
        return state().url(url);
    return QDesktopServices::openUrl(QUrl(url));
}

void setUrlHandler(UrlFn fn)
{
    state().url = std::move(fn);
}

void showTrayMessage(QSystemTrayIcon *tray, const QString &title, const QString &text, int icon, int ms)
{
    if (state().trayMessage) {
        state().trayMessage(title, text, icon, ms);
        return;
    }
    // Without a handler or a tray icon the message is dropped; icon is cast to
    // QSystemTrayIcon::MessageIcon as it is.
    if (tray)
        tray->showMessage(title, text, static_cast<QSystemTrayIcon::MessageIcon>(icon), ms);
}

void setTrayMessageHandler(TrayMessageFn fn)
{
    state().trayMessage = std::move(fn);
}

bool trayAvailable()
{
    if (state().trayAvailable)
        return state().trayAvailable();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void setTrayAvailableHandler(TrayAvailableFn fn)
{
    state().trayAvailable = std::move(fn);
}

// ---- registry --------------------------------------------------------------

#ifdef Q_OS_WIN
QVariant registryValue(const QString &keyPath, const QString &name, const QVariant &def)
{
    // With NativeFormat keyPath is a registry path, and QSettings reads a key's unnamed default
    // value under the name "Default".
    QSettings reg(keyPath, QSettings::NativeFormat);
    return reg.value(name.isEmpty() ? QStringLiteral("Default") : name, def);
}

void setRegistryValue(const QString &keyPath, const QString &name, const QVariant &value)
{
    QSettings reg(keyPath, QSettings::NativeFormat);
    reg.setValue(name.isEmpty() ? QStringLiteral("Default") : name, value);
}

void removeRegistryValue(const QString &keyPath, const QString &name)
{
    QSettings reg(keyPath, QSettings::NativeFormat);
    reg.remove(name.isEmpty() ? QStringLiteral("Default") : name);
}
#else
static QString registryFile()
{
    const QString &f = state().registryFile;
    // An empty setting falls back to the per-user INI file.
    return f.isEmpty() ? defaultRegistryFile() : f;
}

QVariant registryValue(const QString &keyPath, const QString &name, const QVariant &def)
{
    QSettings reg(registryFile(), QSettings::IniFormat);
    return reg.value(registryKey(keyPath, name), def);
}

void setRegistryValue(const QString &keyPath, const QString &name, const QVariant &value)
{
    QString file = registryFile();
    // The folder must exist before QSettings can write the file; sync writes it now, so the next
    // QSettings object reads the new value.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings reg(file, QSettings::IniFormat);
    reg.setValue(registryKey(keyPath, name), value);
    reg.sync();
}

void removeRegistryValue(const QString &keyPath, const QString &name)
{
    QSettings reg(registryFile(), QSettings::IniFormat);
    reg.remove(registryKey(keyPath, name));
    reg.sync();
}
#endif

void setRegistryFile(const QString &file)
{
    // An empty name restores the default file.
    state().registryFile = file;
}

// ---- folders of the user ---------------------------------------------------

QString documentsFolder()
{
    const QString &f = state().documents;
    if (!f.isEmpty())
        return f;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void setDocumentsFolder(const QString &folder)
{
    state().documents = folder;
}

QString cacheFolder()
{
    const QString &f = state().cache;
    // An empty setting gives Qt's cache folder for this application.
    return f.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : f;
}

void setCacheFolder(const QString &folder)
{
    state().cache = folder;
}

QString machineDataFolder()
{
    const QString &f = state().machineData;
    if (!f.isEmpty())
        return f;
#ifdef Q_OS_WIN
    QString drive = QString::fromLocal8Bit(qgetenv("SystemDrive"));
    // The system drive from the environment, "C:" when unset, for example "C:/".
    return (drive.isEmpty() ? QStringLiteral("C:") : drive) + QLatin1Char('/');
#else
    // Outside Windows, an "ovx" folder in the user's generic data folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ovx");
#endif
}

void setMachineDataFolder(const QString &folder)
{
    state().machineData = folder;
}

// ---- private files ---------------------------------------------------------

bool openPrivateFile(QFile *file)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(file->fileName());
    // Write-only, created or emptied, mode 0600 for a new file; O_NOFOLLOW makes the open fail
    // when the name is a symbolic link.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // O_CREAT leaves the mode of a file that existed already.
    if (::fchmod(fd, 0600) != 0 || !file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Here the permissions are set after the file has been opened.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
#endif
}

bool makePrivateFolder(const QString &path)
{
    // mkpath also succeeds for an existing folder; on Unix only the last folder gets mode 0700,
    // folders made on the way keep the default mode.
    if (!QDir().mkpath(path))
        return false;
#ifdef Q_OS_UNIX
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
#else
    return true;
#endif
}

bool replaceFile(const QString &source, const QString &target, QString *error)
{
#ifdef Q_OS_WIN
    const QString from = QDir::toNativeSeparators(source);
    const QString to = QDir::toNativeSeparators(target);
    // REPLACE_EXISTING overwrites the target; WRITE_THROUGH returns only once the move has reached
    // the disk.
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()), reinterpret_cast<const wchar_t *>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = qt_error_string(int(GetLastError()));
    return false;
#else
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // The bytes reach the disk before the name does, so that a crash cannot
    // leave the new name on a file without its content.
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    // A source that cannot be opened skips the sync; rename is still tried and reports the
    // failure.
    if (fd >= 0) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
        ::fdatasync(fd); // the content and its size; the name follows below
#else
        ::fsync(fd);
#endif
        ::close(fd);
    }
    // rename replaces an existing target in one step when both names are on the same file system.
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
#endif
}

// ---- credential store ------------------------------------------------------

bool MemoryCredentialStore::read(const QString &key, QByteArray *value)
{
    // Linear search; write keeps at most one entry per key.
    for (const auto &item : items) {
        if (item.first == key) {
            *value = item.second;
            return true;
        }
    }
    return false;
}

bool MemoryCredentialStore::write(const QString &key, const QByteArray &value)
{
    // Dropping the old entry first keeps the key unique; the newest entry is last.
    remove(key);
    items.append(qMakePair(key, value));
    return true;
}

bool MemoryCredentialStore::remove(const QString &key)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].first == key) {
            items.removeAt(i);
            return true;
        }
    }
    // An absent key also counts as removed, as KeychainStore treats EntryNotFound.
    return true;
}

CredentialStore &credentials()
{
    // A set store takes precedence; State holds only its pointer.
    if (state().credentials)
        return *state().credentials;
#ifdef OVX_HAVE_KEYCHAIN
    static KeychainStore system;
    return system;
#else
    // Without the keychain build, credentials last only as long as the process.
    static MemoryCredentialStore fallback;
    return fallback;
#endif
}

void setCredentials(CredentialStore *store)
{
    state().credentials = store;
}

// ---- network ---------------------------------------------------------------

QList<QHostAddress> localAddresses()
{
    // A non-empty test list replaces the scan; setting an empty list brings the scan back.
    if (!state().addresses.isEmpty())
        return state().addresses;
    QList<QHostAddress> out;
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        // Interfaces that are down or loopback are skipped, and only IPv4 addresses are kept.
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                out.append(entry.ip());
        }
    }
    return out;
}

void setLocalAddresses(const QList<QHostAddress> &addresses)
{
    state().addresses = addresses;
}

quint16 lanPort()
{
    quint16 p = state().lanPort;
    // Zero means unset, which gives the default port 6112.
    return p ? p : quint16(6112);
}

void setLanPort(quint16 port)
{
    state().lanPort = port;
}

void resetAll()
{
    State &s = state();
    // Resets every State field to its fallback; the prompt count lives outside State and is
    // untouched.
    s = State();
    // Also empties the sound cache and clears the no-device flag, neither of which State holds.
    setSoundEffectMaker(SoundEffectFn());
}

} // namespace platform
