/*
 * Tests of the update scan against a local HTTP server that serves per-package revision data
 * through serveRevisions. ScanRun prepares an Install, loads its config into a patcher and starts
 * it. It then hooks every revcheck to record which package answers first. When the engine reports
 * "showProgressBar()", ScanRun copies the staged execute file, the new deploy files, the download
 * queue and the expected sizes into a Snapshot. Tests poll that snapshot with QTRY and compare it
 * with expected records, such as "ADD|1/a.txt*" for a staged file and "REM|x/old.txt*" for a
 * removal.
 */
#include "httpserver.h"
#include "patcher.h"
#include "revcheck.h"
#include "updaterfixture.h"

#include <QtTest>

using updaterfixture::Install;
using updaterfixture::serveRevisions;

namespace {

// What the engine holds the moment the scan is complete.
struct Snapshot {
    bool taken = false;
    // Raw bytes of the staging folder's execute file: '*'-terminated ADD and REM records.
    QByteArray execute;
    // Keys are paths relative to the staging folder, such as "deploy/deploy.ovxp"; the values are
    // file contents.
    QMap<QString, QByteArray> deployFiles; // below the staging folder
    QStringList queue;                     // remotePath|folder|package
    // One expected size per queue entry, in queue order.
    QList<int> sizes;
    qint64 totalBytes = 0;
};

class ScanRun {
public:
    // The install is configured against the server before any engine call. The lambdas capture
    // this, and the engine is a member, so emissions cannot outlive the captured object.
    ScanRun(Install &install, HttpServerStandIn &server) : install(install)
    {
        install.configure(server);
        QObject::connect(&engine, &patcher::fInfo, [this](const QString &text) {
            status << text;
            // Only the exact text triggers the snapshot. The state is captured at the moment the
            // scan reports completion.
            if (text == QLatin1String("showProgressBar()"))
                snap();
        });
        QObject::connect(&engine, &patcher::fError, [this](const QString &text) { errors << text; });
    }
    // appDir must be set before loadConfig. A config error returns false without starting the
    // engine.
    bool start()
    {
        engine.appDir = this->install.appDir();
        QString error;
        if (!engine.loadConfig(error))
            return false;
        engine.start();
        // The checkers are read only after start(). The package name is captured by value so each
        // handler appends its own package when its revinfo fires.
        for (auto it = engine.checkers.constBegin(); it != engine.checkers.constEnd(); ++it) {
            const QString package = it.value()->package;
            QObject::connect(it.key(), &revcheck::revinfo, [this, package] { arrival << package; });
        }
        return true;
    }
    void snap()
    {
        s.taken = true;
        s.execute = install.read(install.staging() + QStringLiteral("execute"));
        for (const QString &d : engine.newDeployFiles)
            s.deployFiles.insert(d.mid(install.staging().size()), install.read(d));
        for (const downloadtask &t : engine.queue)
            s.queue << t.remotePath + QLatin1Char('|') + t.folder + QLatin1Char('|') + t.package;
        s.sizes = engine.expectedSizes;
        s.totalBytes = engine.totalBytes;
    }

    Install &install;
    patcher engine;
    QStringList status, errors, arrival;
    Snapshot s;
};

} // namespace

class tst_updatescan : public QObject {
    Q_OBJECT
private slots:
    void recordsOfOnePackage();
    void farBehindRecordsTheRevisionReached();
    void threeDeployEntries();
    void vitalFilesHaveNoRecord_data();
    void vitalFilesHaveNoRecord();
    void hostileChangesStageNothing_data();
    void hostileChangesStageNothing();
};

void tst_updatescan::recordsOfOnePackage()
{
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    install.write(QStringLiteral("deploy.ovxp"), "1 57\r\n");
    install.write(QStringLiteral("ovxp/dirs.ovxp"), "/\n");
    // One change list for revision 58: files a.txt (5 bytes) and maps/b.w3x (7 bytes), and removal
    // of old.txt.
    serveRevisions(server, "1", 57, {"a.txt|5|maps/b.w3x|7:old.txt"});
    // A fresh install has no staging folder yet.
    QVERIFY(!QFileInfo::exists(install.staging()));
    ScanRun run(install, server);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.s.taken, 10000);
    // The records are in string order. Their lengths are 12 + 17 + 23 + 14 = 66 bytes, which the
    // next line checks.
    QCOMPARE(run.s.execute, QByteArray("ADD|1/a.txt*ADD|1/maps/b.w3x*ADD|deploy/deploy.ovxp*REM|x/old.txt*"));
    QCOMPARE(run.s.execute.size(), 66);
    QCOMPARE(run.s.deployFiles.value(QStringLiteral("deploy/deploy.ovxp")), QByteArray("1 58\r\n"));
    QVERIFY(run.engine.staged);
}

// 1,501 revisions behind: the run stages the first 1,000 and records the
// revision reached, from which the next run goes on.
void tst_updatescan::farBehindRecordsTheRevisionReached()
{
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    install.write(QStringLiteral("deploy.ovxp"), "1 5\r\n");
    install.write(QStringLiteral("ovxp/dirs.ovxp"), "/\n");
    QList<QByteArray> lists;
    // There are 1501 lists, for revisions 6 to 1506. Only revisions 6, 1005 and 1006 carry a file.
    // Staging 1000 revisions means 6..1005, so r1006 must be absent.
    for (int n = 6; n <= 1506; ++n)
        lists << (n == 6 || n == 1005 || n == 1006 ? "r" + QByteArray::number(n) + ".txt|1" : QByteArray());
    serveRevisions(server, "1", 5, lists);
    ScanRun run(install, server);
    QVERIFY(run.start());
    // Give-up bound for a thousand answers on a busy sanitized machine.
    QTRY_VERIFY_WITH_TIMEOUT(run.s.taken, 120000);
    QVERIFY(run.errors.isEmpty());
    // String order puts "r1005" before "r6".
    QCOMPARE(run.s.execute, QByteArray("ADD|1/r1005.txt*ADD|1/r6.txt*ADD|deploy/deploy.ovxp*"));
    QCOMPARE(run.s.deployFiles.value(QStringLiteral("deploy/deploy.ovxp")), QByteArray("1 1005\r\n"));
}

void tst_updatescan::threeDeployEntries()
{
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    install.write(QStringLiteral("deploy.ovxp"), "1 57\r\n3 9\r\n");
    install.write(QStringLiteral("ovxp/deploy.ovxp"), "2 3\r\n");
    // Package 1's patcher.exe$ is queued but gets no ADD record. Package 2 has two revisions, 4
    // and 5, and package 3 is already current at 9.
    serveRevisions(server, "1", 57, {"maps/b.w3x|7|a.txt|5|ovxp/patcher/patcher.exe$|9:old.txt"});
    serveRevisions(server, "2", 3, {"lang/en.txt|4:x.dll", "run$|2"});
    serveRevisions(server, "3", 9, {});
    // The delays make package answers tend to arrive in a set order. The expectations below are
    // built from the recorded arrival order, so any order passes.
    server.setDelay("/p/2/rev", 100);
    server.setDelay("/p/3/rev", 200);
    ScanRun run(install, server);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.s.taken, 10000);
    QCOMPARE(run.arrival.size(), 3);

    // Records and queue entries of each package, joined in arrival order.
    const QMap<QString, QByteArray> files{
        {"1", "ADD|1/a.txt*ADD|1/maps/b.w3x*"}, {"2", "ADD|2/ovxp/lang/en.txt*ADD|2/ovxp/run*"}, {"3", ""}};
    const QMap<QString, QByteArray> removes{{"1", "REM|x/old.txt*"}, {"2", "REM|x/ovxp/x.dll*"}, {"3", ""}};
    const QMap<QString, QStringList> queues{
        {"1", {"1/58/a.txt|/|1", "1/58/maps/b.w3x|/|1", "1/58/ovxp/patcher/patcher.exe$|/|1"}},
        {"2", {"2/4/lang/en.txt|/ovxp/|2", "2/5/run$|/ovxp/|2"}},
        {"3", {}}};
    const QMap<QString, QList<int>> sizes{{"1", {5, 7, 9}}, {"2", {4, 2}}, {"3", {}}};
    const QMap<QString, QByteArray> lines{{"1", "1 58\r\n"}, {"2", "2 5\r\n"}, {"3", "3 9\r\n"}};
    QByteArray execute, rootDeploy;
    QStringList queue;
    QList<int> expectedSizes;
    bool rootSeen = false;
    // Per package: its ADD records, then the deploy record of its folder, then its removals. The
    // root deploy record is added only once, with whichever of packages 1 and 3 arrives first. The
    // root deploy file gains that package's line in arrival order, and package 3 keeps "3 9".
    for (const QString &p : run.arrival) {
        execute += files.value(p);
        if (p == QLatin1String("2"))
            execute += "ADD|deploy/ovxp/deploy.ovxp*";
        else if (!rootSeen)
            execute += "ADD|deploy/deploy.ovxp*";
        if (p != QLatin1String("2")) {
            rootSeen = true;
            rootDeploy += lines.value(p);
        }
        execute += removes.value(p);
        queue += queues.value(p);
        expectedSizes += sizes.value(p);
    }
    QCOMPARE(run.s.execute, execute);
    QCOMPARE(run.s.deployFiles.keys(), (QStringList{"deploy/deploy.ovxp", "deploy/ovxp/deploy.ovxp"}));
    QCOMPARE(run.s.deployFiles.value("deploy/deploy.ovxp"), rootDeploy);
    QCOMPARE(run.s.deployFiles.value("deploy/ovxp/deploy.ovxp"), QByteArray("2 5\r\n"));
    QCOMPARE(run.s.queue, queue);
    QCOMPARE(run.s.sizes, expectedSizes);
    // 27 = 5 + 7 + 9 for package 1 plus 4 + 2 for package 2. The vital file's size is counted as
    // well.
    QCOMPARE(run.s.totalBytes, qint64(27));
    QCOMPARE(run.status.mid(0, 6),
             (QStringList{"Trying to contact patchserver", "Scanned 1/3 Patchfiles", "Scanned 2/3 Patchfiles",
                          "Scanned 3/3 Patchfiles", "Scan Complete - Launching Download)", "showProgressBar()"}));
    QVERIFY(run.errors.isEmpty());
}

// Whether a file is vital depends on where it is written (deploy folder and
// path), not on the listed path alone.
void tst_updatescan::vitalFilesHaveNoRecord_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("records");

    QTest::newRow("in the applier's deploy folder")
        << "/ovxp/patcher/" << QByteArray("3") << QByteArray("patcher.dll|4:old.dll")
        << QByteArray("ADD|deploy/ovxp/patcher/deploy.ovxp*REM|x/ovxp/patcher/old.dll*");
    // The listed path "patcher/p.dll" lands in ovxp/patcher/ from the /ovxp/ folder, so it is
    // vital as well.
    QTest::newRow("in a subfolder patcher")
        << "/ovxp/" << QByteArray("2") << QByteArray("patcher/p.dll|4") << QByteArray("ADD|deploy/ovxp/deploy.ovxp*");
    QTest::newRow("package that has no vital files")
        << "/ovxp/patcher/" << QByteArray("4") << QByteArray("patcher.dll|4")
        << QByteArray("ADD|4/ovxp/patcher/patcher.dll*ADD|deploy/ovxp/patcher/deploy.ovxp*");
}

void tst_updatescan::vitalFilesHaveNoRecord()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, package);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, records);
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    install.write(QStringLiteral("ovxp/dirs.ovxp"), folder.toUtf8() + '\n');
    // mid(1) strips the folder's leading '/' to give the install-relative path of its deploy file.
    install.write(folder.mid(1) + QStringLiteral("deploy.ovxp"), package + " 1\r\n");
    serveRevisions(server, package, 1, {list});
    ScanRun run(install, server);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.s.taken, 10000);
    QCOMPARE(run.s.execute, records);
    // Vital files still enter the download queue; only their record is left out.
    QCOMPARE(run.s.queue.size(), 1);
    QVERIFY(run.errors.isEmpty());
}

// Package 1 sends the change; package 2 is up to date in the same folder.
void tst_updatescan::hostileChangesStageNothing_data()
{
    QTest::addColumn<QByteArray>("latest");
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<QString>("error");

    // With latest revision 7, the change lists for revisions 6 and 7 are served. Each refusal
    // names package 1 and revision 7.
    const QByteArray two("7");
    QTest::newRow("parent") << two << QStringList{"a|1", "../../evil|4"} << "Error: Refused path in 1:7";
    QTest::newRow("hidden among valid items")
        << two << QStringList{"a|1|b/../../../evil|4|c|1", "d|1"} << "Error: Refused path in 1:7";
    QTest::newRow("absolute") << two << QStringList{"/tmp/evil|4", ""} << "Error: Refused path in 1:7";
    QTest::newRow("backslashes") << two << QStringList{"a\\..\\..\\evil|4", ""} << "Error: Refused path in 1:7";
    QTest::newRow("dot segment") << two << QStringList{"./evil|4", ""} << "Error: Refused path in 1:7";
    QTest::newRow("record delimiters") << two << QStringList{"a*b|4", ""} << "Error: Refused path in 1:7";
    QTest::newRow("control character") << two << QStringList{"a\tb|4", ""} << "Error: Refused path in 1:7";
    // A ':' introduces removals, so a removal path is checked the same way.
    QTest::newRow("remove outside") << two << QStringList{"a|1", ":../evil"} << "Error: Refused path in 1:7";
    // Stripping the '$' marker still leaves "..", which is refused.
    QTest::newRow("executable marker hides parent") << two << QStringList{"..$|4", ""} << "Error: Refused path in 1:7";
    // A failed fetch is reported with the installed revision, 5, not the latest.
    QTest::newRow("failed change list") << two << QStringList{"a|1", "404"} << "Error: Failed to fetch 1:5";
    QTest::newRow("negative revision") << QByteArray("-2") << QStringList() << "Error: Invalid revision for 1";
    QTest::newRow("huge revision") << QByteArray("4294967295") << QStringList() << "Error: Invalid revision for 1";
}

void tst_updatescan::hostileChangesStageNothing()
{
    QFETCH(QByteArray, latest);
    QFETCH(QStringList, lists);
    QFETCH(QString, error);
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    install.write(QStringLiteral("deploy.ovxp"), "1 5\r\n2 3\r\n");
    install.write(QStringLiteral("ovxp/dirs.ovxp"), "/\n");
    server.setBody("/p/1/rev", latest);
    for (int i = 0; i < lists.size(); ++i) {
        // The change list of revision 6 + i is served at /p/1/<revision>/rev.
        const QByteArray path = "/p/1/" + QByteArray::number(6 + i) + "/rev";
        if (lists.at(i) == QLatin1String("404"))
            server.setError(path, 404);
        else
            server.setBody(path, lists.at(i).toUtf8());
    }
    serveRevisions(server, "2", 3, {});
    ScanRun run(install, server);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.s.taken, 10000);
    // Every row expects exactly one error, and the same text also appears in the status list.
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.at(0).startsWith(error), qPrintable(run.errors.at(0)));
    QVERIFY(run.status.contains(run.errors.at(0)));
    // Nothing staged, the installed revisions kept; the run ends normally.
    QCOMPARE(run.s.execute, QByteArray("ADD|deploy/deploy.ovxp*"));
    QVERIFY(run.s.queue.isEmpty());
    // Package answer order decides line order, so the lines are sorted before comparing.
    QStringList deployLines = QString::fromLatin1(run.s.deployFiles.value("deploy/deploy.ovxp"))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    deployLines.sort();
    QCOMPARE(deployLines, (QStringList{"1 5", "2 3"}));
    // The run is expected to have exited once with code 0, with no execute file left and nothing
    // written outside the root.
    QCOMPARE(install.exits, QList<int>{0});
    QVERIFY(!QFileInfo::exists(install.staging() + QStringLiteral("execute")));
    QCOMPARE(install.filesOutsideRoot(), QStringList());
    QVERIFY(!QFileInfo::exists(install.root() + QStringLiteral("/evil")));
}

QTEST_GUILESS_MAIN(tst_updatescan)
#include "tst_updatescan.moc"
