// An installation made with cmake --install holds every program where the
// build's program folder has it, and the installed client starts.
#include "platform.h"

#include <QtTest>

class tst_installation : public QObject {
    Q_OBJECT
private slots:
    void installedClientShowsItsConnectWindow();
};

void tst_installation::installedClientShowsItsConnectWindow()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString prefix = tmp.filePath(QStringLiteral("ovx"));

    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.setStandardOutputFile(QProcess::nullDevice());
    install.start(QStringLiteral(OVX_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(OVX_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    QVERIFY2(install.waitForFinished(-1), qPrintable(install.errorString()));
    QCOMPARE(install.exitStatus(), QProcess::NormalExit);
    QCOMPARE(install.exitCode(), 0);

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OVX_AFTER_SHOW"), QStringLiteral("exit"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), tmp.path());
    // The client ends through exit(); a leak report would change its code.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    ovx.setProcessEnvironment(env);
    ovx.setWorkingDirectory(tmp.path());
    ovx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ovx.setStandardOutputFile(QProcess::nullDevice());
    ovx.start(prefix + QLatin1Char('/') + platform::programFileName(QStringLiteral("ovx")),
              {QStringLiteral("-patched")});
    QVERIFY2(ovx.waitForFinished(-1), qPrintable(ovx.errorString()));
    QCOMPARE(ovx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ovx.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_installation)
#include "tst_installation.moc"
