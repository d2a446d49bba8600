#include "enginerun.h"
#include "httpserver.h"
#include "network.h"
#include "residentmemory.h"

#include <QtTest>

using updaterfixture::EngineRun;
using updaterfixture::Install;
using updaterfixture::serveRevisions;

namespace {

QByteArray content(int size, char seed = 'a')
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + (i * 7 + i / 251) % 23);
    return b;
}

// Package 1 in the root folder goes from revision 1 to 2 with these files
// (path|size items as the change list gives them).
void serveUpdate(Install &install, HttpServerStandIn &server, const QByteArray &changeList)
{
    install.configure(server);
    install.write(QStringLiteral("deploy.ovxp"), "1 1\r\n");
    install.write(QStringLiteral("ovxp/dirs.ovxp"), "/\n");
    serveRevisions(server, "1", 1, {changeList});
}

} // namespace

class tst_updatedownload : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::resetAll(); }
    void sizeRule_data();
    void sizeRule();
    void compressedBlocks_data();
    void compressedBlocks();
    void interruptedDownloadsResume_data();
    void interruptedDownloadsResume();
    void longPauseThenResume();
    void refusedContinuationStartsOver_data();
    void refusedContinuationStartsOver();
    void bombFailsWithoutGrowingMemory_data();
    void bombFailsWithoutGrowingMemory();
    void fileKindsAndHandOver();
    void gzipBodiesCountTheFilesBytes_data();
    void gzipBodiesCountTheFilesBytes();
    void failedReplaceKeepsTheInstalledPlace_data();
    void failedReplaceKeepsTheInstalledPlace();
};

void tst_updatedownload::sizeRule_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QList<int>>("deliveries"); // body size of each request
    QTest::addColumn<QString>("halt");          // status text of the halt, empty when accepted

    QTest::newRow("right at once") << QByteArray("f.bin") << 1000 << QList<int>{1000} << QString();
    QTest::newRow("wrong then right") << QByteArray("f.bin") << 1000 << QList<int>{990, 1000} << QString();
    QTest::newRow("same wrong size three times")
        << QByteArray("f.bin") << 1000 << QList<int>{990, 990, 990} << "Patcher Error: Wrong size - 1/2/f.bin";
    QTest::newRow("wrong sizes counted apart")
        << QByteArray("f.bin") << 1000 << QList<int>{990, 995, 990, 990} << "Patcher Error: Wrong size - 1/2/f.bin";
    QTest::newRow("empty body") << QByteArray("f.bin") << 1000 << QList<int>{0}
                                << "Patcher Error: Empty file - 1/2/f.bin";
    QTest::newRow("listed empty") << QByteArray("f.bin") << 0 << QList<int>{0} << QString();
    QTest::newRow("vital file of the wrong size") << QByteArray("ovxp/patcher/patcher.dll") << 9 << QList<int>{5, 5, 5}
                                                  << "Patcher Error: Wrong size - 1/2/ovxp/patcher/patcher.dll";
    QTest::newRow("vital file empty") << QByteArray("ovxp/patcher/patcher.dll") << 9 << QList<int>{0}
                                      << "Patcher Error: Empty file - 1/2/ovxp/patcher/patcher.dll";
}

void tst_updatedownload::sizeRule()
{
    QFETCH(QByteArray, path);
    QFETCH(int, listed);
    QFETCH(QList<int>, deliveries);
    QFETCH(QString, halt);
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, path + '|' + QByteArray::number(listed));
    const bool vital = path.startsWith("ovxp/patcher/");
    if (vital)
        install.write(QString::fromLatin1(path), "installed");
    const QByteArray url = "/p/1/2/" + path;
    EngineRun run(install);
    // The n-th download the engine starts gets the n-th delivery, also when
    // a request of it is sent again (by the downloader or by Qt).
    QList<quint32> downloads;
    server.setHandler([&](const HttpServerStandIn::Request &r, HttpServerStandIn::Route *answer) {
        if (r.path != url)
            return false;
        if (!downloads.contains(run.engine.currentRequest))
            downloads << run.engine.currentRequest;
        answer->body = content(deliveries.value(downloads.size() - 1, deliveries.last()));
        return true;
    });
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(downloads.size(), deliveries.size());
    const QString target = vital ? install.root() + QLatin1Char('/') + QString::fromLatin1(path)
                                 : install.staging() + QStringLiteral("1/") + QString::fromLatin1(path);
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".ovxpart")));
    if (halt.isEmpty()) {
        QCOMPARE(install.halts, 0);
        QCOMPARE(install.exits, QList<int>{27});
        QCOMPARE(install.read(target), content(listed));
        QCOMPARE(QFileInfo(target).size(), qint64(listed));
        return;
    }
    QCOMPARE(install.halts, 1);
    QVERIFY(install.exits.isEmpty());
    QCOMPARE(run.status.last(), halt);
    // Nothing of the wrong size is left where it would be installed from.
    if (vital)
        QCOMPARE(install.read(target), QByteArray("installed"));
    else
        QVERIFY(!QFileInfo::exists(target));
}

void tst_updatedownload::compressedBlocks_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("ceiling"); // 0: the updater's own
    // The listed size is the block's; its content may be larger.
    QTest::newRow("stored block") << content(385) << 0 << true << qint64(150000);
    QTest::newRow("block unpacking past its size") << QByteArray(100000, 'a') << 9 << true << qint64(150000);
    QTest::newRow("block unpacking past the ceiling") << QByteArray(200000, '\0') << 9 << false << qint64(150000);
    // Larger than any in-memory download may be.
    QTest::newRow("80 MiB block") << QByteArray(80 << 20, '\x5a') << 1 << true << qint64(0);
}

void tst_updatedownload::compressedBlocks()
{
    QFETCH(QByteArray, plain);
    QFETCH(int, level);
    QFETCH(bool, accepted);
    QFETCH(qint64, ceiling);
    const QByteArray block = qCompress(plain, level);
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, "c.bin|" + QByteArray::number(block.size()));
    server.setBody("/p/1/2/c.bin", block, "application/octet-stream");
    EngineRun run(install);
    if (ceiling)
        run.engine.net->inflateLimit = ceiling;
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
    if (accepted) {
        QCOMPARE(install.exits, QList<int>{27});
        QCOMPARE(install.read(install.staging() + QStringLiteral("1/c.bin")), plain);
    } else {
        QCOMPARE(install.halts, 1);
        QCOMPARE(run.status.last(), QStringLiteral("Patcher Error: Download failed - 1/2/c.bin"));
        QVERIFY(!QFileInfo::exists(install.staging() + QStringLiteral("1/c.bin")));
    }
}

void tst_updatedownload::interruptedDownloadsResume_data()
{
    QTest::addColumn<bool>("stall");
    QTest::addColumn<bool>("block");
    QTest::newRow("stall") << true << false;
    QTest::newRow("cut mid-body") << false << false;
    // The block's stream is unpacked on across the two answers.
    QTest::newRow("compressed block cut mid-stream") << false << true;
}

void tst_updatedownload::interruptedDownloadsResume()
{
    QFETCH(bool, stall);
    QFETCH(bool, block);
    // Several times the reply's read buffer.
    const QByteArray plain = content(3 << 20);
    const QByteArray body = block ? qCompress(plain, 1) : plain;
    const qint64 breakAt = body.size() * 2 / 5;
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, "big.bin|" + QByteArray::number(body.size()));
    EngineRun run(install);
    // The downloader's first request breaks (also a copy Qt sends of it).
    server.setHandler([&](const HttpServerStandIn::Request &r, HttpServerStandIn::Route *answer) {
        answer->body = body;
        if (run.engine.net->requestsIssued() == 1)
            (stall ? answer->stallAfter : answer->cutAfter) = breakAt;
        return r.path == "/p/1/2/big.bin";
    });
    run.engine.net->stallSeconds = 0;
    run.engine.net->setCheckInterval(100);
    run.engine.net->retryDelayMs = 50;
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(install.exits, QList<int>{27});
    // Each byte once: the resume asks for exactly what came before the
    // break, and the file holds the document.
    QCOMPARE(server.rangesAsked("/p/1/2/big.bin"),
             (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(breakAt)}));
    const QByteArray got = install.read(install.staging() + QStringLiteral("1/big.bin"));
    QCOMPARE(got.size(), plain.size());
    QVERIFY(got == plain);
    QCOMPARE(QDir(install.staging() + QStringLiteral("1")).entryList(QDir::Files), QStringList{"big.bin"});
}

void tst_updatedownload::longPauseThenResume()
{
    // The clock only moves when the test moves it.
    platform::setTestClock(true);
    const QByteArray body = content(3 << 20);
    const qint64 before = 5 << 19;
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, "big.bin|" + QByteArray::number(body.size()));
    HttpServerStandIn::Route r;
    r.body = body;
    r.stallAfter = before;
    r.faultyRequests = 1;
    server.setRoute("/p/1/2/big.bin", r);
    EngineRun run(install);
    QSignalSpy progress(&run.engine, &patcher::dataReadProgress);
    QVERIFY(run.start());
    QTRY_COMPARE_WITH_TIMEOUT(run.engine.net->received(run.engine.currentRequest), before, 20000);

    run.engine.pause();
    run.engine.pause(); // twice changes nothing
    QCOMPARE(run.engine.net->state(run.engine.currentRequest), network::State::Suspended);
    // The bytes so far are on disk beside the target, not in memory.
    const QString target = install.staging() + QStringLiteral("1/big.bin");
    QCOMPARE(QFileInfo(target + QStringLiteral(".ovxpart")).size(), before);
    QVERIFY(!QFileInfo::exists(target));
    platform::advanceTestClock(7000);
    run.engine.net->timeoutCheck();
    QCOMPARE(run.engine.net->requestsIssued(), 1u);
    QCOMPARE(run.engine.net->state(run.engine.currentRequest), network::State::Suspended);

    run.engine.resume();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(install.exits, QList<int>{27});
    QVERIFY(install.read(target) == body);
    QCOMPARE(run.engine.net->requestsIssued(), 2u);
    QCOMPARE(server.rangesAsked("/p/1/2/big.bin"),
             (QByteArrayList{QByteArray(), HttpServerStandIn::rangeFrom(before)}));
    // Progress counts the bytes from before the pause.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(body.size()));
}

void tst_updatedownload::refusedContinuationStartsOver_data()
{
    QTest::addColumn<int>("refusal"); // 206 with a part that starts elsewhere, or 500
    QTest::addColumn<bool>("honouredLater");
    QTest::newRow("wrong Content-Range") << 206 << false;
    QTest::newRow("500") << 500 << false;
    // The whole document is cut again, at another place, and the server
    // continues it this time.
    QTest::newRow("refused once, then honoured") << 206 << true;
}

void tst_updatedownload::refusedContinuationStartsOver()
{
    QFETCH(int, refusal);
    QFETCH(bool, honouredLater);
    // The first answer is cut; the server refuses to continue it, while it
    // sends the whole document when asked for that.
    const QByteArray body = content(3 << 20);
    const qint64 firstCut = 1500000;
    const qint64 laterCut = 2000000;
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, "big.bin|" + QByteArray::number(body.size()));
    EngineRun run(install);
    // The downloader's first request is cut (also a copy Qt sends of it);
    // the continuation from there is always refused.
    server.setHandler([&](const HttpServerStandIn::Request &r, HttpServerStandIn::Route *answer) {
        if (r.path != "/p/1/2/big.bin")
            return false;
        answer->body = body;
        const QByteArray range = r.header("Range");
        if (range.isNull()) {
            if (run.engine.net->requestsIssued() == 1)
                answer->cutAfter = firstCut;
            else if (honouredLater)
                answer->cutAfter = laterCut;
            return true;
        }
        if (range != HttpServerStandIn::rangeFrom(firstCut))
            return true; // the stand-in answers the "Range"
        answer->status = refusal;
        if (refusal == 206) {
            // The whole document, labelled as a part from byte 0.
            answer->addHeader("Content-Range",
                              "bytes 0-" + QByteArray::number(body.size() - 1) + '/' + QByteArray::number(body.size()));
        } else {
            answer->body = "failed";
        }
        return true;
    });
    run.engine.net->retryDelayMs = 50;
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(install.halts, 0);
    QCOMPARE(install.exits, QList<int>{27});
    const QByteArray got = install.read(install.staging() + QStringLiteral("1/big.bin"));
    QCOMPARE(got.size(), body.size());
    QVERIFY(got == body);
    // After the refused continuation the whole document is asked for.
    QByteArrayList ranges{QByteArray(), HttpServerStandIn::rangeFrom(firstCut)};
    if (honouredLater)
        ranges << HttpServerStandIn::rangeFrom(laterCut);
    QCOMPARE(server.rangesAsked("/p/1/2/big.bin"), ranges);
}

void tst_updatedownload::bombFailsWithoutGrowingMemory_data()
{
    QTest::addColumn<bool>("block");
    QTest::newRow("compressed block") << true;
    QTest::newRow("gzip body") << false;
}

void tst_updatedownload::bombFailsWithoutGrowingMemory()
{
    QFETCH(bool, block);
    const qint64 ceiling = qint64(64) << 20;
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    // Unpacks to four times the ceiling; built without holding it.
    server.setOversizedCompressed("/bomb", 4 * ceiling,
                                  block ? HttpServerStandIn::Encoding::Deflate : HttpServerStandIn::Encoding::Gzip);
    HttpServerStandIn::Route r = *server.route("/bomb");
    if (block) {
        r.body.prepend(QByteArray(4, '\xff'));
        r.encoding = HttpServerStandIn::Encoding::Identity;
    }
    server.setRoute("/p/1/2/bomb.bin", r);
    serveUpdate(install, server, "bomb.bin|" + QByteArray::number(block ? r.body.size() : 4 * ceiling));
    EngineRun run(install);
    run.engine.net->inflateLimit = ceiling;
    residentmemory::resetPeak();
    const qint64 start = residentmemory::kb("VmHWM");
    QVERIFY(start > 0);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
    const qint64 grown = residentmemory::kb("VmHWM") - start;
    QCOMPARE(install.halts, 1);
    QCOMPARE(run.status.last(), QStringLiteral("Patcher Error: Download failed - 1/2/bomb.bin"));
    // Unpacked to disk up to the ceiling; memory stays far below it.
    QVERIFY2(grown < (ceiling >> 10) / 4, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
    QVERIFY(!QDir(install.staging() + QStringLiteral("1")).exists() ||
            QDir(install.staging() + QStringLiteral("1")).entryList(QDir::Files).isEmpty());
}

void tst_updatedownload::fileKindsAndHandOver()
{
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, "run$|3|my map.w3x|4|ovxp/patcher/patcher.dll|5|x#y.txt|1");
    server.setBody("/p/1/2/run", "abc");
    server.setBody("/p/1/2/my%20map.w3x", "mapx");
    server.setBody("/p/1/2/ovxp/patcher/patcher.dll", "vital");
    server.setBody("/p/1/2/x%23y.txt", "h");
    install.write(QStringLiteral("ovxp/patcher/patcher.dll"), "old");
    EngineRun run(install);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(install.exits, QList<int>{27});
    QStringList asked;
    for (const auto &r : server.requests())
        asked << QString::fromLatin1(r.path);
    QCOMPARE(asked.mid(2),
             (QStringList{"/p/1/2/my%20map.w3x", "/p/1/2/ovxp/patcher/patcher.dll", "/p/1/2/run", "/p/1/2/x%23y.txt"}));
    const QString staged = install.staging() + QStringLiteral("1/");
    QCOMPARE(install.read(staged + QStringLiteral("my map.w3x")), QByteArray("mapx"));
    QCOMPARE(install.read(staged + QStringLiteral("run")), QByteArray("abc"));
    QVERIFY(QFileInfo(staged + QStringLiteral("run")).permissions() & QFileDevice::ExeOther);
    QVERIFY(!(QFileInfo(staged + QStringLiteral("my map.w3x")).permissions() & QFileDevice::ExeOwner));
    QCOMPARE(install.read(staged + QStringLiteral("x#y.txt")), QByteArray("h"));
    // The applier's own files go straight to their place and get no record.
    QCOMPARE(install.read(QStringLiteral("ovxp/patcher/patcher.dll")), QByteArray("vital"));
    QVERIFY(!QFileInfo::exists(staged + QStringLiteral("ovxp")));
    QCOMPARE(install.read(install.staging() + QStringLiteral("execute")),
             QByteArray("ADD|1/my map.w3x*ADD|1/run*ADD|1/x#y.txt*ADD|deploy/deploy.ovxp*"));
    // Hand-over: the applier in the staging folder, given the updater's path.
    QCOMPARE(install.started.size(), 1);
    QCOMPARE(install.started.at(0).program, install.staging() + platform::programFileName(QStringLiteral("patcher")));
    QCOMPARE(install.started.at(0).args, QStringList{run.engine.programPath});
    QCOMPARE(install.started.at(0).folder, install.staging());
    QCOMPARE(run.status.filter(QStringLiteral("Patching: ")).size(), 4);
}

void tst_updatedownload::gzipBodiesCountTheFilesBytes_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<bool>("cut");
    using Framing = HttpServerStandIn::Framing;
    QTest::newRow("with a length") << int(Framing::Length) << false;
    QTest::newRow("with a length, cut") << int(Framing::Length) << true;
    QTest::newRow("no length, cut") << int(Framing::Close) << true;
    QTest::newRow("chunked, cut") << int(Framing::Chunked) << true;
}

void tst_updatedownload::gzipBodiesCountTheFilesBytes()
{
    QFETCH(int, framing);
    QFETCH(bool, cut);
    // The file is listed with its own size and sent gzip-encoded, at a
    // small fraction of it.
    const QByteArray plain = content(3 << 20);
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, "big.bin|" + QByteArray::number(plain.size()));
    HttpServerStandIn::Route r;
    r.body = HttpServerStandIn::compress(plain, HttpServerStandIn::Encoding::Gzip);
    r.encoding = HttpServerStandIn::Encoding::Gzip;
    r.framing = HttpServerStandIn::Framing(framing);
    EngineRun run(install);
    // When cut, the downloader's first request is (also a copy Qt sends of it).
    server.setHandler([&](const HttpServerStandIn::Request &req, HttpServerStandIn::Route *answer) {
        *answer = r;
        if (cut && run.engine.net->requestsIssued() == 1)
            answer->cutAfter = r.body.size() / 2;
        return req.path == "/p/1/2/big.bin";
    });
    run.engine.net->retryDelayMs = 50;
    QSignalSpy fileProgress(&run.engine, &patcher::dataReadProgress);
    QSignalSpy totalProgress(&run.engine, &patcher::totalProgress);
    QSignalSpy totalSize(&run.engine, &patcher::totalSize);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    // A cut is asked for again, never the end of the run.
    QCOMPARE(install.halts, 0);
    QCOMPARE(install.exits, QList<int>{27});
    const QByteArray got = install.read(install.staging() + QStringLiteral("1/big.bin"));
    QCOMPARE(got.size(), plain.size());
    QVERIFY(got == plain);
    // A body compressed as it is sent resumes on its compressed bytes when
    // its length is known, and starts over without one.
    QByteArrayList ranges{QByteArray()};
    if (cut && HttpServerStandIn::Framing(framing) == HttpServerStandIn::Framing::Length)
        ranges << HttpServerStandIn::rangeFrom(r.body.size() / 2);
    QCOMPARE(server.rangesAsked("/p/1/2/big.bin"), ranges);

    // One unit throughout: the file's own bytes, as the list counts them.
    QCOMPARE(totalSize.size(), 1);
    QCOMPARE(totalSize.at(0).at(0).toLongLong(), qint64(plain.size()));
    QVERIFY(!fileProgress.isEmpty());
    for (const QList<QVariant> &report : qAsConst(fileProgress)) {
        QVERIFY(report.at(0).toLongLong() <= plain.size());
        QCOMPARE(report.at(1).toLongLong(), qint64(plain.size()));
    }
    QCOMPARE(fileProgress.last().at(0).toLongLong(), qint64(plain.size()));
    for (const QList<QVariant> &report : qAsConst(totalProgress))
        QVERIFY(report.at(0).toLongLong() <= plain.size());
    QCOMPARE(totalProgress.last().at(0).toLongLong(), qint64(plain.size()));
}

void tst_updatedownload::failedReplaceKeepsTheInstalledPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("vital file") << "ovxp/patcher/patcher.dll";
    QTest::newRow("staged file") << "maps/a.w3x";
}

void tst_updatedownload::failedReplaceKeepsTheInstalledPlace()
{
    QFETCH(QString, path);
    Install install;
    HttpServerStandIn server;
    QVERIFY(server.listen());
    serveUpdate(install, server, path.toUtf8() + "|5|z.txt|1");
    server.setBody("/p/1/2/" + path.toUtf8(), "fresh");
    server.setBody("/p/1/2/z.txt", "z");
    const bool vital = path.startsWith(QLatin1String("ovxp/patcher/"));
    const QString relative = vital ? path : QStringLiteral("ovxp/patcher/1/") + path;
    // The place the file goes to holds a folder with a file in it: the
    // file cannot take its place.
    install.write(relative + QStringLiteral("/inside"), "kept");
    EngineRun run(install);
    QVERIFY(run.start());
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 20000);
    QCOMPARE(install.halts, 1);
    QVERIFY(install.exits.isEmpty());
    QVERIFY2(run.status.last().startsWith(QStringLiteral("Patcher Error: Unable to write - ")) &&
                 run.status.last().endsWith(path),
             qPrintable(run.status.last()));
    QCOMPARE(install.read(relative + QStringLiteral("/inside")), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(install.root() + QLatin1Char('/') + relative + QStringLiteral(".ovxpart")));
    // The run stopped there: the next file was never asked for.
    QVERIFY(server.requestsFor("/p/1/2/z.txt").isEmpty());
}

QTEST_GUILESS_MAIN(tst_updatedownload)
#include "tst_updatedownload.moc"
