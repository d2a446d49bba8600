/*
 * Data-driven Qt tests for how the updater reads its installation settings and for the path
 * helpers it relies on. Each loadConfig row writes its files into a fresh Install fixture, points
 * a patcher at the fixture's app folder and compares the returned error text and the collected
 * folder|package|revision entries. The other slots call free or static functions directly: path
 * joining and normalising, line and folder-list reading, the safe-path check, and the mapping of a
 * remote path to a local path, a vital flag and a URL path. Slots share no state.
 */
#include "patcher.h"
#include "updaterfixture.h"

#include <QtTest>

using updaterfixture::Install;

class tst_updaterconfig : public QObject {
    Q_OBJECT
private slots:
    void loadConfig_data();
    void loadConfig();
    void normalizePath_data();
    void normalizePath();
    void longLinesAreSplit();
    void pathGuard_data();
    void pathGuard();
    void remotePaths_data();
    void remotePaths();
};

// files: "relative path below the root folder" -> content; a missing
// config.ovxp is simply not listed.
void tst_updaterconfig::loadConfig_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("error");
    // Entries are compared after sorting, because subfolder listing order comes from the file
    // system.
    QTest::addColumn<QStringList>("entries"); // folder|package|revision, sorted

    // Each string is "path=content". The config here uses the spaced "key = value" form, which the
    // "key without spaces" row shows is the only form recognised.
    const QString config = QStringLiteral("ovxp/config.ovxp=cdn = c.example\nrev = r.example\n");
    const QString rootDeploy = QStringLiteral("deploy.ovxp=1 57\n");
    const QString updaterDeploy = QStringLiteral("ovxp/deploy.ovxp=2 3\n");
    // These are the entries when dirs.ovxp is missing, empty or only comments: the root and /ovxp/
    // deploy files. After sorting, "/ovxp/|2|3" comes first because 'o' sorts before '|'.
    const QStringList defaults{"/ovxp/|2|3", "/|1|57"};

    QTest::newRow("no configuration") << QStringList{rootDeploy} << "No configuration file present" << QStringList();
    QTest::newRow("neither key") << QStringList{"ovxp/config.ovxp=# nothing\n", rootDeploy} << "No cdn url defined"
                                 << QStringList();
    QTest::newRow("no rev") << QStringList{"ovxp/config.ovxp=cdn = c\n", rootDeploy} << "No rev url defined"
                            << QStringList();
    QTest::newRow("key without spaces") << QStringList{"ovxp/config.ovxp=cdn=c\nrev = r\n", rootDeploy}
                                        << "No cdn url defined" << QStringList();
    QTest::newRow("no deploy files") << QStringList{config} << "No deploy files present" << QStringList();
    QTest::newRow("default folders") << QStringList{config, rootDeploy, updaterDeploy} << QString() << defaults;
    QTest::newRow("empty folder list") << QStringList{config, "ovxp/dirs.ovxp=", rootDeploy, updaterDeploy} << QString()
                                       << defaults;
    QTest::newRow("comments only") << QStringList{config, "ovxp/dirs.ovxp=# a\n#b\n", rootDeploy, updaterDeploy}
                                   << QString() << defaults;
    QTest::newRow("subfolders") << QStringList{config,
                                               "ovxp/dirs.ovxp=/maps/*\n",
                                               "maps/a/deploy.ovxp=4 1\n",
                                               "maps/b/deploy.ovxp=5 2\n",
                                               "maps/.h/deploy.ovxp=6 3\n",
                                               rootDeploy}
                                << QString() << QStringList{"/maps/a/|4|1", "/maps/b/|5|2"};
    // A wildcard line whose base folder is missing adds nothing and is not an error, so the "/"
    // line still yields the root entry.
    QTest::newRow("missing subfolder base")
        << QStringList{config, "ovxp/dirs.ovxp=/gone/*\n/\n", rootDeploy} << QString() << QStringList{"/|1|57"};
    // Traced line by line: "1 57" is kept, as are "2 057" (leading zero kept as text) and "4 5"
    // (trailing CR dropped). A double space, a trailing space, a lone number, a non-digit, a minus
    // sign and a tab-plus-space are all refused.
    QTest::newRow("deploy lines") << QStringList{config, "ovxp/dirs.ovxp=/\n",
                                                 "deploy.ovxp=1 57\n1  57\n1 57 \n1\nx 57\n1 -1\n-1 5\n2 057\n"
                                                 "3\t 5\n4 5\r\n"}
                                  << QString() << QStringList{"/|1|57", "/|2|057", "/|4|5"};
    // A deploy file whose every line is refused counts the same as no deploy file at all.
    QTest::newRow("only malformed lines")
        << QStringList{config, "deploy.ovxp=1  57\n"} << "No deploy files present" << QStringList();
    // Folder lines that would read files outside the installation.
    QTest::newRow("hostile folder lines")
        << QStringList{config, "ovxp/dirs.ovxp=/../\n/a/../../\n/../*\nC:/x/\n/a\\b/\n/a|b/\nrel/\n/\n", rootDeploy}
        << QString() << QStringList{"/|1|57"};
}

void tst_updaterconfig::loadConfig()
{
    QFETCH(QStringList, files);
    QFETCH(QString, error);
    QFETCH(QStringList, entries);
    Install install;
    // A deploy file outside the root folder that no folder line may reach.
    QFile outside(install.dir.path() + QStringLiteral("/deploy.ovxp"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write("9 9\n");
    outside.close();
    // The split happens at the first '=', so content may itself hold '='. "ovxp/dirs.ovxp=" writes
    // an empty file.
    for (const QString &f : files) {
        const int eq = f.indexOf(QLatin1Char('='));
        install.write(f.left(eq), f.mid(eq + 1).toUtf8());
    }
    patcher engine;
    engine.appDir = install.appDir();
    QString text;
    // On failure loadConfig returns false and puts the message in text; on success text stays
    // empty. That lets one error column drive both comparisons below.
    const bool ok = engine.loadConfig(text);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(text, error);
    QStringList got;
    for (const deployentry &e : engine.deployEntries)
        got << e.folder + QLatin1Char('|') + e.package + QLatin1Char('|') + e.revision;
    // Hosts and the entry count are checked only on success. Every succeeding row uses the same
    // config string.
    if (ok) {
        QCOMPARE(engine.entryCount, got.size());
        QCOMPARE(engine.cdnHost, QStringLiteral("c.example"));
        QCOMPARE(engine.revHost, QStringLiteral("r.example"));
    }
    // Folder listing order is the file system's; the default folders keep theirs.
    if (QTest::currentDataTag() == QByteArrayLiteral("default folders"))
        QCOMPARE(got, (QStringList{"/|1|57", "/ovxp/|2|3"}));
    got.sort();
    QCOMPARE(got, entries);
}

void tst_updaterconfig::normalizePath_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("result");
    // In each row a ".." drops the base segment before it, backslashes in the base become '/', and
    // a leading '/' or drive prefix survives. A doubled slash remains in the "empty parts kept"
    // row.
    QTest::newRow("root deploy") << "D:/G/ovxp"
                                 << "..//deploy.ovxp"
                                 << "D:/G/deploy.ovxp";
    QTest::newRow("updater deploy") << "D:/G/ovxp"
                                    << "..//ovxp/deploy.ovxp"
                                    << "D:/G/ovxp/deploy.ovxp";
    QTest::newRow("parent") << "D:/G/ovxp/"
                            << "../ovx.exe"
                            << "D:/G/ovx.exe";
    QTest::newRow("backslashes") << "D:\\G\\ovxp"
                                 << "..//maps/"
                                 << "D:/G/maps/";
    QTest::newRow("empty parts kept") << "D:/a"
                                      << "//b"
                                      << "D:/a//b";
    QTest::newRow("two ups") << "D:/r"
                             << "/a/b/../../c"
                             << "D:/r/c";
    QTest::newRow("leading slash kept") << "/tmp/x/ovxp"
                                        << "..//deploy.ovxp"
                                        << "/tmp/x/deploy.ovxp";
}

void tst_updaterconfig::normalizePath()
{
    QFETCH(QString, base);
    QFETCH(QString, relative);
    QFETCH(QString, result);
    QCOMPARE(::normalizePath(base, relative), result);
}

void tst_updaterconfig::longLinesAreSplit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The first line is 1500 characters, which readLines splits at 1024 into 1024 + 476. The blank
    // line and the "#c" comment are dropped, and the leading space of " b" is kept.
    f.write(QByteArray(1500, 'a') + "\r\n\r\n#c\n b\n");
    f.close();
    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).size(), 1024);
    QCOMPARE(lines.at(1).size(), 476);
    QCOMPARE(lines.at(2), QStringLiteral(" b"));
    // With no folder list on disk, readDeployDirs returns the two default folders in this order.
    QCOMPARE(readDeployDirs(dir.filePath(QStringLiteral("none"))), (QStringList{"/", "/ovxp/"}));
}

void tst_updaterconfig::pathGuard_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "a.txt" << true;
    QTest::newRow("nested") << "maps/b c.w3x" << true;
    // Dots inside a name are accepted. The refused rows below show that whole "." or ".."
    // segments, drive prefixes, absolute paths, backslashes, '*', '|', ':' and control characters
    // all fail.
    QTest::newRow("dots in a name") << "a..b/c." << true;
    QTest::newRow("non-latin name") << QString::fromUtf8("карты/ä.txt") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("drive") << "C:/x" << false;
    QTest::newRow("drive relative") << "C:x" << false;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("inner parent") << "a/../../x" << false;
    QTest::newRow("trailing parent") << "a/.." << false;
    QTest::newRow("dot") << "./x" << false;
    QTest::newRow("backslash") << "a\\..\\x" << false;
    QTest::newRow("star") << "a*b" << false;
    QTest::newRow("bar") << "a|b" << false;
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("newline") << "a\nb" << false;
    QTest::newRow("nul") << QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("delete char") << QStringLiteral("a\x7f") << false;
}

void tst_updaterconfig::pathGuard()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(isSafeRelativePath(path), safe);
    // guardedJoin returns an empty string when it refuses a path. When it accepts one, the result
    // stays below the given root.
    const QString joined = guardedJoin(QStringLiteral("/inst/root"), path);
    QCOMPARE(!joined.isEmpty(), safe);
    if (safe)
        QVERIFY(joined.startsWith(QLatin1String("/inst/root/")));
}

void tst_updaterconfig::remotePaths_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("vital");
    QTest::addColumn<QString>("address");
    // Remote paths are "package/revision/path", optionally ending in '$'. relativePath drops the
    // first two segments and the '$'. In these rows only package 1's ovxp/patcher/patcher.exe is
    // vital. addressPath prefixes "/p/", drops the '$' and percent-encodes space, '#', '?', '%'
    // and the UTF-8 bytes of non-Latin letters, while '/' stays.
    QTest::newRow("applier") << "1/57/ovxp/patcher/patcher.exe$"
                             << "1"
                             << "ovxp/patcher/patcher.exe" << true << "/p/1/57/ovxp/patcher/patcher.exe";
    QTest::newRow("other package") << "4/2/ovxp/patcher/x.dll"
                                   << "4"
                                   << "ovxp/patcher/x.dll" << false << "/p/4/2/ovxp/patcher/x.dll";
    QTest::newRow("not its folder") << "2/9/patcher"
                                    << "2"
                                    << "patcher" << false << "/p/2/9/patcher";
    QTest::newRow("space") << "1/58/maps/my map.w3x"
                           << "1"
                           << "maps/my map.w3x" << false << "/p/1/58/maps/my%20map.w3x";
    QTest::newRow("reserved characters") << "1/58/a#b?c%d.txt"
                                         << "1"
                                         << "a#b?c%d.txt" << false << "/p/1/58/a%23b%3Fc%25d.txt";
    QTest::newRow("non-latin") << QString::fromUtf8("1/58/ä.txt") << "1" << QString::fromUtf8("ä.txt") << false
                               << "/p/1/58/%C3%A4.txt";
    // With no '/' the whole string minus the '$' serves as both relative and address path.
    QTest::newRow("no slash") << "abc$"
                              << "1"
                              << "abc" << false << "/p/abc";
}

void tst_updaterconfig::remotePaths()
{
    QFETCH(QString, remote);
    QFETCH(QString, package);
    QFETCH(QString, relative);
    QFETCH(bool, vital);
    QFETCH(QString, address);
    QCOMPARE(patcher::relativePath(remote), relative);
    QCOMPARE(patcher::isVitalFile(package, remote), vital);
    QCOMPARE(patcher::addressPath(remote), address);
}

QTEST_GUILESS_MAIN(tst_updaterconfig)
#include "tst_updaterconfig.moc"
