// An installation made with cmake --install holds every program where the
// build's program folder has it, the installed client starts, and
// scripts/run takes each normal end of the client as success.
#include "platform.h"

#include <QtTest>

class tst_installation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedClientShowsItsConnectWindow();
    void runScriptTakesNormalEndsAsSuccess_data();
    void runScriptTakesNormalEndsAsSuccess();

private:
    QTemporaryDir tmp;
    QString prefix;
};

namespace {

QProcessEnvironment clientEnvironment(const QTemporaryDir &tmp, const QString &afterShow)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OVX_AFTER_SHOW"), afterShow);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), tmp.path());
    // The client ends through exit(); a leak report would change its code.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

} // namespace

// Installed as a build folder's program folder, so scripts/run can run it.
void tst_installation::initTestCase()
{
    QVERIFY(tmp.isValid());
    prefix = tmp.filePath(QStringLiteral("build/program"));

    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.setStandardOutputFile(QProcess::nullDevice());
    install.start(QStringLiteral(OVX_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(OVX_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    QVERIFY2(install.waitForFinished(-1), qPrintable(install.errorString()));
    QCOMPARE(install.exitStatus(), QProcess::NormalExit);
    QCOMPARE(install.exitCode(), 0);
}

void tst_installation::installedClientShowsItsConnectWindow()
{
    // The client, the game module, the updater and the patch applier, each
    // at its place below the program folder.
    const QDir built(QStringLiteral(OVX_PROGRAM_DIR));
    const QStringList programs = QStringLiteral(OVX_PROGRAM_FILES).split(QLatin1Char('|'));
    QCOMPARE(programs.size(), 4);
    QStringList places;
    for (const QString &program : programs) {
        const QString place = built.relativeFilePath(program);
        QVERIFY2(!place.startsWith(QLatin1String("..")), qPrintable(program));
        places << place;
        const QFileInfo installed(prefix + QLatin1Char('/') + place);
        QVERIFY2(installed.isFile(), qPrintable(place));
        QVERIFY2(installed.isExecutable() || place.startsWith(QLatin1String("gs/")), qPrintable(place));
    }
    QVERIFY(places.contains(platform::programFileName(QStringLiteral("ovx"))));
    QVERIFY(places.contains(QStringLiteral("ovxp/") + platform::programFileName(QStringLiteral("ovxp"))));
    QVERIFY(places.contains(QStringLiteral("ovxp/patcher/") + platform::programFileName(QStringLiteral("patcher"))));
    for (const char *folder : {"skins/base", "languages", "sound"})
        QVERIFY2(QFileInfo(prefix + QLatin1Char('/') + QLatin1String(folder)).isDir(), folder);

    // The installed client runs from its own folder until its connect window is up.
    QProcess ovx;
    ovx.setProcessEnvironment(clientEnvironment(tmp, QStringLiteral("exit")));
    ovx.setWorkingDirectory(tmp.path());
    ovx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ovx.setStandardOutputFile(QProcess::nullDevice());
    ovx.start(prefix + QLatin1Char('/') + platform::programFileName(QStringLiteral("ovx")),
              {QStringLiteral("-patched")});
    QVERIFY2(ovx.waitForFinished(-1), qPrintable(ovx.errorString()));
    QCOMPARE(ovx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ovx.exitCode(), 0);
}

// scripts/run against the installation and the built dev server, on ports
// the system picks: the window the client ends from decides its code.
void tst_installation::runScriptTakesNormalEndsAsSuccess_data()
{
    QTest::addColumn<QString>("afterShow");
    QTest::addColumn<int>("clientCode");
    QTest::newRow("connect window closed") << QStringLiteral("close") << 104;
    QTest::newRow("registration window closed") << QStringLiteral("register") << 105;
    QTest::newRow("start-up probe") << QStringLiteral("exit") << 0;
}

void tst_installation::runScriptTakesNormalEndsAsSuccess()
{
    QFETCH(QString, afterShow);
    QFETCH(int, clientCode);
    const QString build = tmp.filePath(QStringLiteral("build"));
    const QString server = build + QStringLiteral("/ovx-devserver");
    if (!QFileInfo::exists(server))
        QVERIFY(QFile::link(QStringLiteral(OVX_DEVSERVER), server));

    QProcessEnvironment env = clientEnvironment(tmp, afterShow);
    env.insert(QStringLiteral("OVX_BUILD_DIR"), build);
    env.insert(QStringLiteral("OVX_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(OVX_SOURCE_DIR "/scripts/run"),
              {QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--chat-port"), QStringLiteral("0")});
    QVERIFY2(run.waitForFinished(-1), qPrintable(run.errorString()));
    const QByteArray output = run.readAll();
    QVERIFY2(output.contains("run: ovx closed (exit code " + QByteArray::number(clientCode) + ")"), output.constData());
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_installation)
#include "tst_installation.moc"
