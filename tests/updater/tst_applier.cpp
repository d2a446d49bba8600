/*
 * Tests the Applier and applierMain. The Applier reads an "execute" instruction file from the
 * staging folder root/ovxp/patcher, then copies staged files into the root or deletes files there.
 * records runs applyInstructions once per data row and compares the printed lines, the result and
 * the files left behind. restartOrder swaps the platform's detached start for a recorder and
 * checks which programs are tried, in what order, and the exit code. cleanup resets the platform
 * seams after each run so the recorder does not outlive its test.
 */
#include "applier.h"
#include "platform.h"

#include <QtTest>

namespace {

// A root folder with the updater folder and its staging folder, where the
// applier lives.
struct Tree {
    // The staging folder exists even for rows that stage no files.
    Tree() { QDir(dir.path()).mkpath(QStringLiteral("root/ovxp/patcher")); }
    QString root() const { return dir.path() + QStringLiteral("/root"); }
    QString staging() const { return root() + QStringLiteral("/ovxp/patcher"); }
    void write(const QString &path, const QByteArray &bytes) const
    {
        // Parents are created first so nested staged paths such as 1/bin/x can be written.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    QTemporaryDir dir;
};

} // namespace

class tst_applier : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::resetAll(); }
    void records_data();
    void records();
    void restartOrder_data();
    void restartOrder();
};

// staged: files below the staging folder ("path=content"); installed: files
// below the root folder before the run; expect: files below the root folder
// after it ("path=content", "<none>" for absent).
void tst_applier::records_data()
{
    QTest::addColumn<QByteArray>("execute");
    QTest::addColumn<QStringList>("staged");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expect");

    // Even an empty instruction file is cleaned up: the applier removes it and prints the two
    // cleanup lines.
    QTest::newRow("empty") << QByteArray("") << QStringList() << QStringList() << true
                           << QStringList{"Cleaning up ...", "Removing 'execute'"} << QStringList();
    // Printed paths are relative to the staging folder, where "../../" is the root. The first
    // segment "1/" names the staging subfolder and is dropped from the target, so "1/a.txt"
    // replaces root/a.txt. The emptied "1/" folder is then deleted.
    QTest::newRow("one file") << QByteArray("ADD|1/a.txt*") << QStringList{"1/a.txt=new"} << QStringList{"a.txt=old"}
                              << true
                              << QStringList{"Patching '../../a.txt'", "Cleaning up ...", "Removing 'execute'",
                                             "Removing '1/a.txt'", "Deleting '1/'"}
                              << QStringList{"a.txt=new", "ovxp/patcher/1/a.txt=<none>"};
    // Without a folder part the whole record is the target name, and no folder is deleted during
    // cleanup.
    QTest::newRow("no folder part") << QByteArray("ADD|a.txt*") << QStringList{"a.txt=x"} << QStringList() << true
                                    << QStringList{"Patching '../../a.txt'", "Cleaning up ...", "Removing 'execute'",
                                                   "Removing 'a.txt'"}
                                    << QStringList{"a.txt=x"};
    // REM drops the first segment just as ADD does. Deleting a file that does not exist
    // ("x/absent") does not fail the run.
    QTest::newRow("remove") << QByteArray("REM|x/old.txt*REM|x/absent*") << QStringList() << QStringList{"old.txt=o"}
                            << true
                            << QStringList{"Deleting '../../old.txt'", "Deleting '../../absent'", "Cleaning up ...",
                                           "Removing 'execute'"}
                            << QStringList{"old.txt=<none>"};
    // A record without "|" reuses the previous operation, so "b" is added too. Because "b" has no
    // folder part, only "1/" is deleted.
    QTest::newRow("operation carried over")
        << QByteArray("ADD|1/a*b*") << QStringList{"1/a=1", "b=2"} << QStringList() << true
        << QStringList{"Patching '../../a'", "Patching '../../b'", "Cleaning up ...", "Removing 'execute'",
                       "Removing '1/a'",     "Removing 'b'",       "Deleting '1/'"}
        << QStringList{"a=1", "b=2"};
    // The line break becomes part of the next operation name, so "\nADD" and "NOP" are unknown and
    // skipped without error. Their staged files stay where they were, and only a is installed.
    QTest::newRow("line break makes an unknown operation")
        << QByteArray("ADD|1/a*\nADD|1/b*NOP|1/c*") << QStringList{"1/a=1", "1/b=2", "1/c=3"} << QStringList() << true
        << QStringList{"Patching '../../a'", "Cleaning up ...", "Removing 'execute'", "Removing '1/a'", "Deleting '1/'"}
        << QStringList{"a=1", "b=<none>", "c=<none>", "ovxp/patcher/1/b=2"};
    // Two files in one folder still produce a single "Deleting '1/bin/'" line.
    QTest::newRow("one folder cleaned once")
        << QByteArray("ADD|1/bin/x*ADD|1/bin/y*") << QStringList{"1/bin/x=x", "1/bin/y=y"} << QStringList() << true
        << QStringList{"Patching '../../bin/x'", "Patching '../../bin/y'", "Cleaning up ...",  "Removing 'execute'",
                       "Removing '1/bin/x'",     "Removing '1/bin/y'",     "Deleting '1/bin/'"}
        << QStringList{"bin/x=x", "bin/y=y"};
    // Instruction text and file names are handled as UTF-8, so Cyrillic names pass through
    // unchanged.
    QTest::newRow("names outside latin-1")
        << QString::fromUtf8("ADD|1/карта.w3x*").toUtf8() << QStringList{QString::fromUtf8("1/карта.w3x=m")}
        << QStringList() << true
        << QStringList{QString::fromUtf8("Patching '../../карта.w3x'"), "Cleaning up ...", "Removing 'execute'",
                       QString::fromUtf8("Removing '1/карта.w3x'"), "Deleting '1/'"}
        << QStringList{QString::fromUtf8("карта.w3x=m")};
    // deploy/deploy.ovxp is held back until the other records are done. The staged 1/a is missing,
    // and this is detected before anything is patched. The installed deploy file keeps "1 1" and
    // the execute file stays for a retry.
    QTest::newRow("deploy file goes in last")
        << QByteArray("ADD|deploy/deploy.ovxp*ADD|1/a*") << QStringList{"deploy/deploy.ovxp=1 2\r\n"}
        << QStringList{"deploy.ovxp=1 1\r\n"} << false
        << QStringList{"#ERROR: Unable to complete the patching process.",
                       "Some files were not downloaded properly. Patching stopped at: 1/a",
                       "Please restart the executable 'ovxp' to download the patch files again."}
        << QStringList{"deploy.ovxp=1 1\r\n", "ovxp/patcher/execute=ADD|deploy/deploy.ovxp*ADD|1/a*"};
    // root/d is a folder, so copying 1/d onto it fails. The already installed a stays, the staged
    // 1/a is kept, and the temporary d.ovxpart is removed.
    QTest::newRow("copy fails") << QByteArray("ADD|1/a*ADD|1/d*") << QStringList{"1/a=1", "1/d=2"}
                                << QStringList{"d/inside=busy"} << false
                                << QStringList{"Patching '../../a'", "Patching '../../d'",
                                               "#ERROR: Unable to complete the patching process. Please make sure "
                                               "that you closed the client properly."}
                                << QStringList{"a=1", "ovxp/patcher/1/a=1", "d/inside=busy", "d.ovxpart=<none>"};
    // The installed file stays until its new copy can take its place.
    QTest::newRow("staged copy is a folder")
        << QByteArray("ADD|1/a*ADD|1/b*") << QStringList{"1/a=1", "1/b/x=2"} << QStringList{"b=old"} << false
        << QStringList{"Patching '../../a'", "Patching '../../b'",
                       "#ERROR: Unable to complete the patching process. Please "
                       "make sure that you closed the client properly."}
        << QStringList{"a=1", "b=old", "b.ovxpart=<none>"};
    QTest::newRow("no instructions") << QByteArray("<none>") << QStringList() << QStringList() << false
                                     << QStringList{"#ERROR: Unable to read patcher instructions"} << QStringList();
    // Records that would reach out of the installation stop the run before
    // anything is changed.
    const QStringList refusedOutcome{"a=<none>", "../victim=v"};
    // With its first segment dropped, "../../../escaped" climbs above the root. The check runs
    // before any copy, so even the valid 1/a is not installed, as refusedOutcome asserts.
    QTest::newRow("parent in a file record")
        << QByteArray("ADD|1/a*ADD|1/../../../escaped*") << QStringList{"1/a=1"} << QStringList{"../victim=v"} << false
        << QStringList{"#ERROR: Refused patcher instruction: ADD|1/../../../escaped"} << refusedOutcome;
    QTest::newRow("parent in a remove record")
        << QByteArray("ADD|1/a*REM|x/../victim*") << QStringList{"1/a=1"} << QStringList{"../victim=v"} << false
        << QStringList{"#ERROR: Refused patcher instruction: REM|x/../victim"} << refusedOutcome;
    // A leading slash makes the target absolute, and that alone refuses the run.
    QTest::newRow("absolute path") << QByteArray("ADD|1/a*REM|/etc/passwd*") << QStringList{"1/a=1"}
                                   << QStringList{"../victim=v"} << false
                                   << QStringList{"#ERROR: Refused patcher instruction: REM|/etc/passwd"}
                                   << refusedOutcome;
    // Backslashes are treated as separators here, so "..\\" is refused like "../".
    QTest::newRow("backslashes") << QByteArray("ADD|1/a*REM|x\\..\\..\\victim*") << QStringList{"1/a=1"}
                                 << QStringList{"../victim=v"} << false
                                 << QStringList{"#ERROR: Refused patcher instruction: REM|x\\..\\..\\victim"}
                                 << refusedOutcome;
    // Dropping the folder part from "x/" leaves an empty target, which is refused.
    QTest::newRow("empty target") << QByteArray("REM|x/*") << QStringList() << QStringList{"../victim=v"} << false
                                  << QStringList{"#ERROR: Refused patcher instruction: REM|x/"}
                                  << QStringList{"../victim=v"};
}

void tst_applier::records()
{
    QFETCH(QByteArray, execute);
    QFETCH(QStringList, staged);
    QFETCH(QStringList, installed);
    QFETCH(bool, ok);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expect);
    Tree tree;
    if (execute != "<none>")
        tree.write(tree.staging() + QStringLiteral("/execute"), execute);
    // Splits at the first '=' only, so contents may contain further '=' signs;
    // "deploy/deploy.ovxp=1 2\r\n" keeps its line break in the content.
    const auto split = [](const QString &item) {
        const int eq = item.indexOf(QLatin1Char('='));
        return qMakePair(item.left(eq), item.mid(eq + 1).toUtf8());
    };
    for (const QString &s : staged)
        tree.write(tree.staging() + QLatin1Char('/') + split(s).first, split(s).second);
    // Installed paths may start with "../", which places files beside the root inside the
    // temporary folder.
    for (const QString &s : installed)
        tree.write(tree.root() + QLatin1Char('/') + split(s).first, split(s).second);

    // The working folder is not the applier's folder: records resolve anyway.
    const QString before = QDir::currentPath();
    // Run from a different working folder to show that records resolve against the staging folder.
    // The working folder is restored before any QCOMPARE, because a failing compare returns early.
    QDir::setCurrent(tree.dir.path());
    QStringList printed;
    Applier applier(tree.staging(), [&](const QString &line) { printed << line; });
    const bool result = applier.applyInstructions();
    QDir::setCurrent(before);

    QCOMPARE(result, ok);
    // The first line names the folder the applier runs from, which changes on every run, so only
    // its prefix is checked.
    QCOMPARE(printed.mid(1), lines);
    QVERIFY(printed.value(0).startsWith(QStringLiteral("Running from: \"")));
    for (const QString &e : expect)
        QCOMPARE(QString::fromUtf8(tree.read(tree.root() + QLatin1Char('/') + split(e).first)),
                 QString::fromUtf8(split(e).second));
    // The execute file is removed only on success; failing rows leave it for the next attempt.
    if (ok)
        QVERIFY(!QFileInfo::exists(tree.staging() + QStringLiteral("/execute")));
}

void tst_applier::restartOrder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("succeedAt"); // index of the first start that works, -1 for none
    QTest::addColumn<QStringList>("tried");
    QTest::addColumn<int>("code");
    // Expected paths are relative to the root, because the hook in restartOrder strips the root
    // prefix from each program.
    const QString ovxp = "ovxp/" + platform::programFileName("ovxp");
    const QString ovx = platform::programFileName("ovx");
    // An argument names the first program to try; any successful start exits with 27.
    QTest::newRow("argument") << QStringList{"/elsewhere/u"} << 0 << QStringList{"/elsewhere/u"} << 27;
    QTest::newRow("argument fails") << QStringList{"/elsewhere/u"} << 1 << QStringList{"/elsewhere/u", ovxp} << 27;
    QTest::newRow("no argument") << QStringList() << 0 << QStringList{ovxp} << 27;
    QTest::newRow("client last") << QStringList() << 1 << QStringList{ovxp, ovx} << 27;
    // When nothing starts, the argument, the updater and the client are tried in that order and
    // the code is -1.
    QTest::newRow("nothing starts") << QStringList{"/elsewhere/u"} << -1 << QStringList{"/elsewhere/u", ovxp, ovx}
                                    << -1;
}

void tst_applier::restartOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, succeedAt);
    QFETCH(QStringList, tried);
    QFETCH(int, code);
    Tree tree;
    // An empty instruction file lets the apply step succeed, so the run reaches the restart.
    tree.write(tree.staging() + QStringLiteral("/execute"), "");
    QStringList programs, folders;
    // Records each attempt and reports success only for a start without arguments whose attempt
    // index equals succeedAt; with -1, every start fails.
    platform::setStartDetached([&](const QString &p, const QStringList &args, const QString &folder) {
        programs << (p.startsWith(tree.root()) ? p.mid(tree.root().size() + 1) : p);
        folders << folder;
        return args.isEmpty() && programs.size() - 1 == succeedAt;
    });
    QStringList printed;
    QCOMPARE(applierMain(
                 arguments, tree.staging(), [&](const QString &l) { printed << l; }, 0),
             code);
    QCOMPARE(programs, tried);
    // Every program is started from root/ovxp.
    for (const QString &f : folders)
        QCOMPARE(f, tree.root() + QStringLiteral("/ovxp"));
    // When the restart fails, the run ends with a blank line and the two manual-restart lines.
    if (code < 0)
        QCOMPARE(printed.mid(printed.size() - 3),
                 (QStringList{"",
                              "Patching process complete. However the patcher was not able to restart the client "
                              "automatically.",
                              "Please restart your OVX manually and close this window. Thank you."}));
}

QTEST_GUILESS_MAIN(tst_applier)
#include "tst_applier.moc"
