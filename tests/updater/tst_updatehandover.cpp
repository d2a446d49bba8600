#include "enginerun.h"
#include "httpserver.h"

#include <QtTest>

using updaterfixture::EngineRun;
using updaterfixture::Install;
using updaterfixture::serveRevisions;

namespace {

// Gives the platform's file name for a program base name, as the launch lists and the expected
// starts spell it.
QString exe(const char *base)
{
    return platform::programFileName(QString::fromLatin1(base));
}

} // namespace

class tst_updatehandover : public QObject {
    Q_OBJECT
private slots:
    void nothingStagedStartsTheLaunchPrograms();
    void startFailuresHalt_data();
    void startFailuresHalt();
};

void tst_updatehandover::nothingStagedStartsTheLaunchPrograms()
{
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    install.configure(server);
    install.write(QStringLiteral("deploy.ovxp"), "1 4\r\n");
    install.write(QStringLiteral("ovxp/deploy.ovxp"), "2 7\r\n");
    // Revision 5 raises the number but changes nothing.
    serveRevisions(server, "1", 4, {""});
    // Package 2 is served at its installed revision 7 with no change lists, so it brings nothing
    // either.
    serveRevisions(server, "2", 7, {});
    // In the root launch list, the first line is started with -patched, the line beginning with #
    // is skipped, and the backslash path is started from its own tools folder, as the checks below
    // expect.
    install.write(QStringLiteral("launch.ovxp"), (exe("ovx") + "\n# not this\ntools\\" + exe("edit") + "\n").toUtf8());
    // Programs in the updater folder's launch list are resolved against appDir, not the root.
    install.write(QStringLiteral("ovxp/launch.ovxp"), "helper\n");
    EngineRun run(install);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    // Exit code 0, unlike the 27 of a run that hands over to the applier.
    QCOMPARE(install.exits, QList<int>{0});
    QCOMPARE(install.halts, 0);
    QCOMPARE(run.status.last(), QStringLiteral("Patching successful, launching apps ..."));
    QCOMPARE(install.started.size(), 3);
    const QString root = install.root();
    QCOMPARE(install.started.at(0).program, root + QLatin1Char('/') + exe("ovx"));
    QCOMPARE(install.started.at(0).args, QStringList{"-patched"});
    QCOMPARE(install.started.at(0).folder, root);
    QCOMPARE(install.started.at(1).program, root + QStringLiteral("/tools/") + exe("edit"));
    QCOMPARE(install.started.at(1).args, QStringList());
    QCOMPARE(install.started.at(1).folder, root + QStringLiteral("/tools"));
    QCOMPARE(install.started.at(2).program, install.appDir() + QStringLiteral("/helper"));
    QCOMPARE(install.started.at(2).folder, install.appDir());
    // The staging output is gone; the installed revisions stay as they were.
    QVERIFY(!QFileInfo::exists(install.staging() + QStringLiteral("execute")));
    QVERIFY(!QFileInfo::exists(install.staging() + QStringLiteral("deploy")));
    QVERIFY(QFileInfo::exists(install.staging()));
    QCOMPARE(install.read(QStringLiteral("deploy.ovxp")), QByteArray("1 4\r\n"));
}

void tst_updatehandover::startFailuresHalt_data()
{
    QTest::addColumn<bool>("staged");
    QTest::addColumn<QByteArray>("launch");
    QTest::addColumn<QStringList>("failing"); // programs (below the root folder) that do not start
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("starts");

    const QString patcherText = QStringLiteral("To finish the update process you will have to start the ") +
                                exe("patcher") +
                                QStringLiteral(" manually.\r\nIf this problem keeps persisting, please contact our "
                                               "tech support.");
    // Only this row stages a change, so the engine tries to start the applier in the staging
    // folder; that failed attempt is the single start.
    QTest::newRow("applier does not start") << true << QByteArray() << QStringList{"ovxp/patcher/" + exe("patcher")}
                                            << "Error starting Patcher" << patcherText << 1;
    QTest::newRow("one program") << false << QByteArray("a\nb\n") << QStringList{"a"}
                                 << "An application failed to start"
                                 << "Error: The following applications failed to start:\r\n%1/a" << 2;
    QTest::newRow("two programs") << false << QByteArray("a\nb\nc\n") << QStringList{"a", "c"}
                                  << "Some appplications failed to start"
                                  << "Error: The following applications failed to start:\r\n%1/a\r\n%1/c" << 3;
    // Launch lines leading out of the installation are never started.
    QTest::newRow("outside the installation")
        << false << QByteArray("../../bin/sh\nb\n") << QStringList() << "An application failed to start"
        << "Error: The following applications failed to start:\r\n%2/bin/sh" << 1;
    // Backslashes count as separators, so this line leads out of the installation as well; being
    // the only line, it means nothing is started at all.
    QTest::newRow("backslashes") << false << QByteArray("..\\..\\x\n") << QStringList()
                                 << "An application failed to start"
                                 << "Error: The following applications failed to start:\r\n%2/x" << 0;
}

void tst_updatehandover::startFailuresHalt()
{
    QFETCH(bool, staged);
    QFETCH(QByteArray, launch);
    QFETCH(QStringList, failing);
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(int, starts);
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    install.configure(server);
    install.write(QStringLiteral("deploy.ovxp"), "1 4\r\n");
    serveRevisions(server, "1", 4, {staged ? ":gone.txt" : ""});
    install.write(QStringLiteral("launch.ovxp"), launch);
    // Records every start attempt, then reports failure for programs whose full path is the root
    // joined with a name from failing; every other start reports success.
    platform::setStartDetached([&](const QString &p, const QStringList &a, const QString &f) {
        install.started.append(updaterfixture::Started{p, a, f});
        for (const QString &name : failing) {
            if (p == install.root() + QLatin1Char('/') + name)
                return false;
        }
        return true;
    });
    EngineRun run(install);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(install.halts, 1);
    QVERIFY(install.exits.isEmpty());
    // Counts attempts, failed ones included; lines leading outside the installation are reported
    // but never attempted.
    QCOMPARE(install.started.size(), starts);
    QCOMPARE(run.status.last(), status);
    // %1 stands for the root and %2 for the cleaned folder two levels above it, matching the
    // expected texts in the rows.
    error.replace(QStringLiteral("%1"), install.root());
    error.replace(QStringLiteral("%2"), QDir::cleanPath(install.root() + QStringLiteral("/../..")));
    QCOMPARE(run.errors, QStringList{error});
    // The execute record still lists the revision file and the removal taken from the served
    // change list.
    if (staged) // the staged update stays for a start by hand
        QCOMPARE(install.read(install.staging() + QStringLiteral("execute")),
                 QByteArray("ADD|deploy/deploy.ovxp*REM|x/gone.txt*"));
}

QTEST_GUILESS_MAIN(tst_updatehandover)
#include "tst_updatehandover.moc"
