/*
 * Exercises the platform layer's replaceable hooks and helpers: sound playback through a settable
 * effect maker or handler, a test clock, an emulated registry, exit and detached-start hooks,
 * deletion held back while modal prompts are open, and replacing a file in one step. Tests install
 * hooks as lambdas that capture their own locals by reference. cleanup calls platform::resetAll
 * after each test so none of these hooks outlives the locals it points to. The sound tests share
 * two small fakes: a FakeSound record the test can read and change, and a FakeEffect that plays
 * into it.
 */
#include "platform.h"
#include "prompts.h"
#include "testenv.h"

#include <QtTest>
#include <map>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class tst_platform : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::resetAll(); }

    void testClockMovesOnlyWhenAdvanced();
    void registryRoundTripKeepsFullPath();
    void exitAndStartAreObservable();
    void programFileName();
    void deletionWaitsForOpenPrompts();
    void replaceFile_data();
    void replaceFile();
    void soundEffectsAreMadeOnceAndNeverQueued();
    void noAudioDeviceIsTriedOnce();
};

namespace {

// What a test sees of one sound effect: its plays, and whether it still
// plays (the test ends it).
struct FakeSound {
    int plays = 0;
    bool playing = false;
};

// Counts plays into a FakeSound and reports it as playing until the test clears the flag, which is
// how a test makes a sound end.
class FakeEffect : public platform::SoundEffect {
public:
    explicit FakeEffect(FakeSound *sound) : sound(sound) {}
    void play() override
    {
        ++sound->plays;
        sound->playing = true;
    }
    bool isPlaying() const override { return sound->playing; }

private:
    // Points into the test's std::map entry, whose address stays fixed while other files are added
    // to the map.
    FakeSound *sound;
};

} // namespace

void tst_platform::soundEffectsAreMadeOnceAndNeverQueued()
{
    testenv::Sandbox box;
    std::map<QString, FakeSound> sounds;
    QStringList made;
    platform::setSoundEffectMaker([&](const QString &file) -> std::unique_ptr<platform::SoundEffect> {
        made << file;
        return std::make_unique<FakeEffect>(&sounds[file]);
    });
    // Effects are kept per absolute path. Five plays of the relative beep and one of its absolute
    // path make a single effect, and it plays once, because it is still playing after the first
    // play.
    const QString beep = QDir::current().absoluteFilePath(QStringLiteral("sound/beep.wav"));
    const QString alarm = QDir::current().absoluteFilePath(QStringLiteral("sound/alarm.wav"));

    // Plays of a sound that still plays are dropped.
    for (int i = 0; i < 5; ++i)
        platform::playSound(QStringLiteral("sound/beep.wav"));
    platform::playSound(beep);
    platform::playSound(QStringLiteral("sound/alarm.wav"));
    QCOMPARE(made, (QStringList{beep, alarm}));
    QCOMPARE(sounds[beep].plays, 1);
    QCOMPARE(sounds[alarm].plays, 1);
    // Once it has ended the same effect plays it again, once: nothing was
    // kept waiting.
    sounds[beep].playing = false;
    // Of these two plays, the first starts the ended effect again and the second is dropped while
    // it plays, so plays becomes 2 and no third effect is made.
    platform::playSound(QStringLiteral("sound/beep.wav"));
    platform::playSound(QStringLiteral("sound/beep.wav"));
    QCOMPARE(sounds[beep].plays, 2);
    QCOMPARE(made.size(), 2);

    // The system beep is no sound file; a test's handler takes every play.
    platform::beep();
    QCOMPARE(made.size(), 2);
    QStringList handled;
    // Once a handler is set it receives each play as given: the relative path, and an empty string
    // for the beep. The effect is not touched, so alarm's plays stays 1.
    platform::setSoundHandler([&](const QString &file) { handled << file; });
    sounds[alarm].playing = false;
    platform::playSound(QStringLiteral("sound/alarm.wav"));
    platform::beep();
    QCOMPARE(handled, (QStringList{QStringLiteral("sound/alarm.wav"), QString()}));
    QCOMPARE(sounds[alarm].plays, 1);
}

// When the maker returns no effect, playSound stops asking it: three plays of two different files
// call it only once.
void tst_platform::noAudioDeviceIsTriedOnce()
{
    testenv::Sandbox box;
    int asked = 0;
    platform::setSoundEffectMaker([&](const QString &) -> std::unique_ptr<platform::SoundEffect> {
        ++asked;
        return nullptr;
    });
    platform::playSound(QStringLiteral("sound/beep.wav"));
    platform::playSound(QStringLiteral("sound/alarm.wav"));
    platform::playSound(QStringLiteral("sound/beep.wav"));
    QCOMPARE(asked, 1);
    // A new maker starts afresh.
    FakeSound sound;
    platform::setSoundEffectMaker([&](const QString &) -> std::unique_ptr<platform::SoundEffect> {
        ++asked;
        return std::make_unique<FakeEffect>(&sound);
    });
    platform::playSound(QStringLiteral("sound/beep.wav"));
    QCOMPARE(asked, 2);
    QCOMPARE(sound.plays, 1);
    // Clears the maker so nothing keeps the lambda that refers to this test's local sound.
    platform::setSoundEffectMaker({});
}

void tst_platform::testClockMovesOnlyWhenAdvanced()
{
    testenv::Sandbox box;
    // With the test clock on, monotonicMs moves only by advanceTestClock, so the difference is
    // exactly the 30001 ms advanced.
    platform::setTestClock(true);
    qint64 t0 = platform::monotonicMs();
    platform::advanceTestClock(30001);
    QCOMPARE(platform::monotonicMs() - t0, qint64(30001));
    platform::setTestClock(false);
    QVERIFY(platform::monotonicMs() >= 0);
}

void tst_platform::registryRoundTripKeepsFullPath()
{
    testenv::Sandbox box;
    const QString a = QStringLiteral("HKEY_CURRENT_USER\\Software\\Blizzard Entertainment\\Warcraft III");
    const QString b = QStringLiteral("HKEY_CURRENT_USER\\Software\\Blizzard Entertainment");
    // a and b share a value name but differ in path; writing b must not overwrite a, so values are
    // kept per full key path.
    platform::setRegistryValue(a, QStringLiteral("User"), QStringLiteral("x/y"));
    platform::setRegistryValue(b, QStringLiteral("User"), QStringLiteral("other"));
    QCOMPARE(platform::registryValue(a, QStringLiteral("User")).toString(), QStringLiteral("x/y"));
    QCOMPARE(platform::registryValue(a, QStringLiteral("Missing"), 7).toInt(), 7);
    platform::removeRegistryValue(a, QStringLiteral("User"));
    QVERIFY(!platform::registryValue(a, QStringLiteral("User")).isValid());
    // Nothing is written into the working folder.
    QVERIFY(!QFile::exists(QStringLiteral("HKEY_CURRENT_USER")));
}

void tst_platform::exitAndStartAreObservable()
{
    testenv::Sandbox box;
    int code = -1;
    platform::setExitHandler([&](int c) { code = c; });
    platform::exitProcess(28);
    QCOMPARE(code, 28);

    QString prog, dir;
    platform::setStartDetached([&](const QString &p, const QStringList &args, const QString &wd) {
        prog = p;
        dir = wd;
        return args.isEmpty();
    });
    QVERIFY(platform::startDetached(QStringLiteral("a"), {}, QStringLiteral("b")));
    QCOMPARE(prog, QStringLiteral("a"));
    QCOMPARE(dir, QStringLiteral("b"));
}

void tst_platform::programFileName()
{
#ifdef Q_OS_WIN
    QCOMPARE(platform::programFileName(QStringLiteral("ovxp")), QStringLiteral("ovxp.exe"));
#else
    QCOMPARE(platform::programFileName(QStringLiteral("ovxp")), QStringLiteral("ovxp"));
#endif
}

void tst_platform::deletionWaitsForOpenPrompts()
{
    // Handed over inside a box that runs inside another: kept while either
    // is open, even when the deferred deletions are sent meanwhile.
    QPointer<QObject> inner = new QObject;
    QPointer<QObject> outer = new QObject;
    bool keptInInner = false;
    bool keptInOuter = false;
    {
        testenv::ModalPrompts modal;
        // The outer prompt's handler opens the inner one synchronously, so the inner handler runs
        // while both prompts are open. In each handler an object is handed over and deferred
        // deletions are flushed at once, to show that they are held back.
        modal.setHandler([&](testenv::ModalPrompts &p, const testenv::PromptRecord &box) {
            if (box.title == QLatin1String("outer")) {
                platform::prompts().information(nullptr, QStringLiteral("inner"), QString());
                platform::deleteWhenPromptsClosed(outer);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                keptInOuter = inner && outer;
            } else {
                platform::deleteWhenPromptsClosed(inner);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                keptInInner = bool(inner);
            }
            p.accept();
        });
        QVERIFY(platform::prompts().question(nullptr, QStringLiteral("outer"), QString()));
        QCOMPARE(modal.count(), 2);
    }
    QVERIFY(keptInInner);
    QVERIFY(keptInOuter);
    // After both prompts close, the held deletions happen; QTRY_VERIFY runs the event loop until
    // they do.
    QTRY_VERIFY(!inner && !outer);

    // With no box open it goes with the next events.
    QPointer<QObject> now = new QObject;
    platform::deleteWhenPromptsClosed(now);
    QTRY_VERIFY(!now);
}

void tst_platform::replaceFile_data()
{
    QTest::addColumn<QString>("target"); // what stands at the target before: "file", "none", "full folder", ...
    QTest::addColumn<bool>("ok");
    QTest::newRow("file replaced") << "file" << true;
    QTest::newRow("no file yet") << "none" << true;
    QTest::newRow("folder with a file in it") << "full folder" << false;
    QTest::newRow("empty folder") << "empty folder" << false;
    QTest::newRow("source gone") << "file, no source" << false;
#ifdef Q_OS_UNIX
    QTest::newRow("read-only file replaced") << "read-only file" << true;
    // Permissions do not hold the superuser back.
    if (::geteuid() != 0)
        QTest::newRow("read-only folder") << "file in a read-only folder" << false;
#endif
}

void tst_platform::replaceFile()
{
    QFETCH(QString, target);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(folder));
    const QString installed = folder + QStringLiteral("/game.dll");
    const QString part = installed + QStringLiteral(".ovxpart");
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    // The target string drives setup by substring: every row naming a file gets "old" at the
    // installed path, the no-source and read-only-folder rows included.
    if (target.contains(QLatin1String("file")))
        QVERIFY(write(installed, "old"));
    // Folder rows put a directory where game.dll should be. The read-only row is left out because
    // its folder is the parent, not the target.
    if (target.contains(QLatin1String("folder")) && !target.contains(QLatin1String("read-only folder")))
        QVERIFY(QDir().mkpath(installed));
    if (target == QLatin1String("full folder"))
        QVERIFY(write(installed + QStringLiteral("/inside"), "kept"));
    if (target == QLatin1String("read-only file"))
        QVERIFY(QFile::setPermissions(installed, QFileDevice::ReadOwner));
    if (!target.contains(QLatin1String("no source")))
        QVERIFY(write(part, "new"));
    const bool readOnlyFolder = target.contains(QLatin1String("read-only folder"));
    // Write permission is taken from the parent only after all files are written, so the setup
    // itself can still create them.
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    QString error;
    const bool replaced = platform::replaceFile(part, installed, &error);
    // Write permission is given back before any check, because a failing QCOMPARE returns early
    // and the temporary folder must still be removable.
    if (readOnlyFolder)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(replaced, ok);
    if (ok) {
        QVERIFY(error.isEmpty());
        QCOMPARE(read(installed), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(part));
        // Besides the new content, the folder must hold only game.dll, so no part file or other
        // leftover stays behind.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"game.dll"});
        return;
    }
    // Nothing changed, and the caller is told why.
    QVERIFY(!error.isEmpty());
    if (target.contains(QLatin1String("file")))
        QCOMPARE(read(installed), QByteArray("old"));
    if (target == QLatin1String("full folder"))
        QCOMPARE(read(installed + QStringLiteral("/inside")), QByteArray("kept"));
    if (target.contains(QLatin1String("folder")) && !readOnlyFolder)
        QVERIFY(QFileInfo(installed).isDir());
    // On failure the part file is left as it was, or stays absent when there was none.
    QCOMPARE(read(part), target.contains(QLatin1String("no source")) ? QByteArray("<none>") : QByteArray("new"));
}

QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
