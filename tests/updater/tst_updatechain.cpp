// The whole update chain with the real programs: ovxp stages an update of
// packages in three deploy folders that nginx serves, hands over to patcher,
// which installs it and starts ovxp again, which starts the client.
#include "nginxserver.h"
#include "platform.h"

#include <QtTest>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, bool exec = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    if (exec)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

bool copyProgram(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace

class tst_updatechain : public QObject {
    Q_OBJECT
private slots:
    void updateInstallsAndStartsTheClient();
};

void tst_updatechain::updateInstallsAndStartsTheClient()
{
    if (!NginxServer::available())
        QSKIP("nginx is not installed (scripts/setup installs it)");
    QTemporaryDir tmp;
    const QString prog = tmp.path() + QStringLiteral("/program");
    const QString www = tmp.path() + QStringLiteral("/www");
    const QString updater = prog + QStringLiteral("/ovxp");
    const QString staging = updater + QStringLiteral("/patcher");
    const QString ovxpName = platform::programFileName(QStringLiteral("ovxp"));
    const QString patcherName = platform::programFileName(QStringLiteral("patcher"));

    // The revision and content trees: package 1 goes from 1 to 2.
    QByteArray big(300000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 31 + i / 7) & 0xff);
    const QByteArray tool = "#!/bin/sh\necho tool\n";
    QVERIFY(writeFile(www + QStringLiteral("/p/1/rev"), "2"));
    QVERIFY(writeFile(www + QStringLiteral("/p/1/2/rev"), "data/new file.bin|" + QByteArray::number(big.size()) +
                                                              "|tool.sh$|" + QByteArray::number(tool.size()) +
                                                              ":old.txt"));
    QVERIFY(writeFile(www + QStringLiteral("/p/1/2/data/new file.bin"), big));
    QVERIFY(writeFile(www + QStringLiteral("/p/1/2/tool.sh"), tool));
    // Package 2 lives in the updater's folder and removes a file there; a
    // file of the same name in the root folder is not its own. Package 3 is
    // the applier's folder itself: its files are written in place during the
    // download, never staged.
    const QList<QPair<QString, QByteArray>> served{
        {"/p/2/rev", "2"}, {"/p/2/2/rev", "lang/en.txt|5:x.dll"}, {"/p/2/2/lang/en.txt", "hello"},
        {"/p/3/rev", "2"}, {"/p/3/2/rev", "patcher.dat|6"},       {"/p/3/2/patcher.dat", "vital!"}};
    for (const auto &file : served)
        QVERIFY(writeFile(www + file.first, file.second));
    NginxServer nginx;
    QVERIFY(nginx.start(www));

    // The installation: the real programs and a stand-in client that records
    // how it was started.
    QVERIFY(copyProgram(QStringLiteral(OVXP_FILE), updater + QLatin1Char('/') + ovxpName));
    QVERIFY(copyProgram(QStringLiteral(PATCHER_FILE), staging + QLatin1Char('/') + patcherName));
    const QString client = prog + QLatin1Char('/') + platform::programFileName(QStringLiteral("ovx"));
    QVERIFY(writeFile(client,
                      "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$@\" > \"$d/client-args.tmp\"\npwd >> "
                      "\"$d/client-args.tmp\"\nmv \"$d/client-args.tmp\" \"$d/client-args.txt\"\n",
                      true));
    QVERIFY(writeFile(updater + QStringLiteral("/config.ovxp"),
                      "cdn = " + nginx.hostPort().toUtf8() + "\nrev = " + nginx.hostPort().toUtf8() + "\n"));
    const QList<QPair<QString, QByteArray>> installed{{prog + "/deploy.ovxp", "1 1\r\n"},
                                                      {updater + "/dirs.ovxp", "/\n/ovxp/\n/ovxp/patcher/\n"},
                                                      {updater + "/deploy.ovxp", "2 1\r\n"},
                                                      {staging + "/deploy.ovxp", "3 1\r\n"},
                                                      {prog + "/x.dll", "root"},
                                                      {updater + "/x.dll", "old"}};
    for (const auto &file : installed)
        QVERIFY(writeFile(file.first, file.second));
    QVERIFY(writeFile(prog + QStringLiteral("/launch.ovxp"), platform::programFileName("ovx").toUtf8() + "\n"));
    QVERIFY(writeFile(prog + QStringLiteral("/old.txt"), "old"));
    QVERIFY(writeFile(prog + QStringLiteral("/keep.txt"), "keep"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The programs end through exit(); leak reports would change their codes.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    const auto runUpdater = [&]() {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(updater);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(updater + QLatin1Char('/') + ovxpName, QStringList());
        if (!p.waitForFinished(120000))
            p.kill();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };

    QCOMPARE(runUpdater(), 27);
    // patcher waits two seconds, installs and starts ovxp again, which
    // starts the client.
    const QString args = prog + QStringLiteral("/client-args.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(args), 120000);
    QCOMPARE(readFile(args), "-patched\n" + prog.toUtf8() + "\n");
    QCOMPARE(readFile(prog + QStringLiteral("/data/new file.bin")), big);
    QCOMPARE(readFile(prog + QStringLiteral("/tool.sh")), tool);
    QVERIFY(QFileInfo(prog + QStringLiteral("/tool.sh")).permissions() & QFileDevice::ExeOwner);
    QVERIFY(!QFileInfo::exists(prog + QStringLiteral("/old.txt")));
    QCOMPARE(readFile(prog + QStringLiteral("/keep.txt")), QByteArray("keep"));
    QCOMPARE(readFile(prog + QStringLiteral("/deploy.ovxp")), QByteArray("1 2\r\n"));
    QVERIFY(!QFileInfo::exists(updater + QStringLiteral("/x.dll")));
    QCOMPARE(readFile(prog + QStringLiteral("/x.dll")), QByteArray("root"));
    QCOMPARE(readFile(updater + QStringLiteral("/lang/en.txt")), QByteArray("hello"));
    QCOMPARE(readFile(updater + QStringLiteral("/deploy.ovxp")), QByteArray("2 2\r\n"));
    QCOMPARE(readFile(staging + QStringLiteral("/patcher.dat")), QByteArray("vital!"));
    QCOMPARE(readFile(staging + QStringLiteral("/deploy.ovxp")), QByteArray("3 2\r\n"));
    // Only the applier's own files are left in the staging folder.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                              (QStringList{"deploy.ovxp", patcherName, "patcher.dat"}), 20000);

    // A further run finds nothing new, starts the client and ends with 0.
    QFile::remove(args);
    QCOMPARE(runUpdater(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(args), 20000);
    QCOMPARE(readFile(args), "-patched\n" + prog.toUtf8() + "\n");
}

QTEST_GUILESS_MAIN(tst_updatechain)
#include "tst_updatechain.moc"
