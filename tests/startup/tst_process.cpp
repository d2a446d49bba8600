// The built client as a process, run from a temporary copy of its program
// folder.
#include "programcopy.h"

#include <QtTest>

namespace {

// Copies the built program into a temporary folder as ovx. With withData, the program folder's
// data comes along through programcopy::copyData. file() resolves paths inside the copy.
struct ProgramCopy {
    QTemporaryDir dir;
    QString program;

    bool make(bool withData)
    {
        program = dir.path() + QStringLiteral("/ovx");
        if (!QFile::copy(QStringLiteral(OVX_PROGRAM_FILE), program))
            return false;
        // False only if copying the program fails or, when asked for, copying the data fails.
        return !withData || programcopy::copyData(QStringLiteral(OVX_PROGRAM_DIR), dir.path());
    }
    QString file(const QString &relative) const { return dir.path() + QLatin1Char('/') + relative; }
};

// Creates the parent folders, then fails on an open error or a short write; empty perms leave the
// permissions as they are.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !perms || f.setPermissions(perms);
}

} // namespace

class tst_process : public QObject {
    Q_OBJECT
private slots:
    void handsOverToTheUpdater_data();
    void handsOverToTheUpdater();
    void patchedRunEndsThroughTheShutdownDialog();
};

void tst_process::handsOverToTheUpdater_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no argument") << QStringList{};
    QTest::newRow("url") << QStringList{"ovx://join/x", "-patched"};
}

void tst_process::handsOverToTheUpdater()
{
    QFETCH(QStringList, arguments);
    ProgramCopy copy;
    QVERIFY(copy.make(false));
    // The stand-in updater records its argument count and working folder.
    QVERIFY(writeFile(copy.file(QStringLiteral("ovxp/ovxp")),
                      "#!/bin/sh\necho \"$#\" > started.tmp\npwd >> started.tmp\nmv started.tmp started\n",
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QProcess ovx;
    // Run from elsewhere: the updater's folder must not depend on it.
    ovx.setWorkingDirectory(QDir::tempPath());
    ovx.start(copy.program, arguments);
    QVERIFY2(ovx.waitForFinished(-1), qPrintable(ovx.errorString()));
    QCOMPARE(ovx.exitStatus(), QProcess::NormalExit);
    // 28 is the handover's exit code, the same as in the in-process handover tests.
    QCOMPARE(ovx.exitCode(), 28);

    // The script renames started.tmp to started only after writing both lines, so once the file
    // exists it holds the whole record. QTRY_VERIFY polls because the updater runs detached and
    // may finish after the client.
    const QString record = copy.file(QStringLiteral("ovxp/started"));
    QTRY_VERIFY(QFile::exists(record));
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    // The updater got zero arguments, also in the row where the client was given two.
    QCOMPARE(lines[0], QByteArray("0"));
    // Canonical paths resolve symlinks, so the updater's working folder matches ovxp in the copy
    // wherever the temporary folder really lives.
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(lines[1])).canonicalFilePath(),
             QFileInfo(copy.file(QStringLiteral("ovxp"))).canonicalFilePath());
}

void tst_process::patchedRunEndsThroughTheShutdownDialog()
{
    ProgramCopy copy;
    QVERIFY(copy.make(true));
    // The log is switched on and the shutdown sound off; avatar.temp must be gone after the run.
    QVERIFY(writeFile(copy.file(QStringLiteral("Preferences")), "CLIENT_LOG = 1\r\nSOUND_SHUTDOWN = 0\r\n"));
    QVERIFY(writeFile(copy.file(QStringLiteral("avatar.temp")), "x"));

    QProcess ovx;
    ovx.setWorkingDirectory(copy.dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With close, the client closes its connect window once it is shown, which ends with code 104.
    env.insert(QStringLiteral("OVX_AFTER_SHOW"), QStringLiteral("close"));
    // The offscreen platform lets the windows show without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keeps the settings store's registry switch inside the copy.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), copy.file(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), copy.dir.path());
    ovx.setProcessEnvironment(env);
    ovx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ovx.start(copy.program, {QStringLiteral("-patched")});
    QVERIFY2(ovx.waitForFinished(-1), qPrintable(ovx.errorString()));
    QCOMPARE(ovx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ovx.exitCode(), 104);

    const QStringList forms{"main",         "connect",      "library",     "login",        "register", "profile",
                            "edit_account", "edit_profile", "preferences", "acp_channel",  "servers",  "friends",
                            "channels",     "clans",        "clanedit",    "clanregister", "clanview"};
    for (const QString &form : forms)
        QVERIFY2(QFile::exists(copy.file(QStringLiteral("data/local/ui/") + form + QStringLiteral(".cfg"))),
                 qPrintable(form));

    // Exactly one log is left and it is not the CRASH-named one, so a normal end keeps only the
    // .txt log.
    const QStringList logs = QDir(copy.file(QStringLiteral("logs"))).entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs[0].endsWith(QStringLiteral(".txt")) && !logs[0].contains(QStringLiteral("CRASH")),
             qPrintable(logs[0]));
    // Readable by its owner only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // No group or other permission bit may be set on the log file.
    QCOMPARE(QFile::permissions(copy.file(QStringLiteral("logs/")) + logs[0]) & others, QFileDevice::Permissions());
    QVERIFY(!QFile::exists(copy.file(QStringLiteral("avatar.temp"))));
}

QTEST_GUILESS_MAIN(tst_process)
#include "tst_process.moc"
