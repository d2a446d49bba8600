// The updater's downloads from nginx: one 200 MB file through the engine
// against curl fetching the same file from the same nginx (best of five
// each), with the engine's peak resident memory above where it started; one
// 1 GiB file with the same memory figure; and 5,000 small files, comparing
// the time per file of the first and the last 500.
#include "nginxserver.h"
#include "patcher.h"
#include "platform.h"
#include "residentmemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <cstdio>

namespace {

qint64 lastProgressMs = 0;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Writes size bytes of a repeating pattern.
bool writeBig(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131) >> 3);
    for (qint64 done = 0; done < size; done += chunk.size()) {
        if (f.write(chunk.constData(), qMin<qint64>(chunk.size(), size - done)) < 0)
            return false;
    }
    return true;
}

struct EngineFigures {
    qint64 ms = 0;      // first download started until hand-over
    qint64 startKb = 0; // resident when the run started
    qint64 peakKb = 0;  // peak resident during it
};

// Runs the engine on a fresh installation of package 1 at revision 1 until
// it hands over; times[i] is when the i-th download started (ms), the last
// entry when it handed over.
bool runEngine(const NginxServer &nginx, QList<qint64> *times, EngineFigures *figures = nullptr)
{
    QTemporaryDir install(QStringLiteral("/tmp/bench_updatedownload-XXXXXX"));
    const QString appDir = install.path() + QStringLiteral("/ovxp");
    writeFile(appDir + QStringLiteral("/config.ovxp"),
              "cdn = " + nginx.hostPort().toUtf8() + "\nrev = " + nginx.hostPort().toUtf8() + "\n");
    writeFile(install.path() + QStringLiteral("/deploy.ovxp"), "1 1\r\n");
    QEventLoop loop;
    int code = -1;
    platform::setExitHandler([&](int c) {
        code = c;
        loop.quit();
    });
    platform::setStartDetached([](const QString &, const QStringList &, const QString &) { return true; });
    QElapsedTimer clock;
    patcher engine;
    engine.appDir = appDir;
    QObject::connect(&engine, &patcher::dataReadProgress, [&](qint64, qint64) { lastProgressMs = clock.elapsed(); });
    QObject::connect(&engine, &patcher::fInfo, [&](const QString &text) {
        if (text.startsWith(QLatin1String("Patching: ")))
            times->append(clock.elapsed());
    });
    QString error;
    if (!engine.loadConfig(error))
        return false;
    const qint64 startKb = residentmemory::kb("VmRSS");
    residentmemory::resetPeak();
    clock.start();
    engine.start();
    loop.exec();
    times->append(clock.elapsed());
    if (figures) {
        figures->ms = qMax<qint64>(1, times->last() - times->first());
        figures->startKb = startKb;
        figures->peakKb = residentmemory::kb("VmHWM");
    }
    platform::resetAll();
    return code == 27;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!NginxServer::available()) {
        std::printf("nginx is not installed (scripts/setup installs it)\n");
        return 1;
    }
    // Large files go to /tmp, whatever TMPDIR says.
    QTemporaryDir www(QStringLiteral("/tmp/bench_updatedownload-XXXXXX"));
    NginxServer nginx;

    const qint64 boundKb = 64 * 1024;
    auto memoryLine = [&](const EngineFigures &f) {
        std::printf("        resident memory %lld MiB at the start, peak %lld MiB: %+lld MiB (bound +64 MiB: %s)\n",
                    f.startKb / 1024, f.peakKb / 1024, (f.peakKb - f.startKb) / 1024,
                    f.peakKb - f.startKb <= boundKb ? "within" : "EXCEEDED");
    };

    // One large file, through the engine and through curl, alternately.
    const qint64 bigSize = qint64(200) << 20;
    if (!writeBig(www.path() + QStringLiteral("/p/1/2/big.bin"), bigSize))
        return 1;
    writeFile(www.path() + QStringLiteral("/p/1/rev"), "2");
    writeFile(www.path() + QStringLiteral("/p/1/2/rev"), "big.bin|" + QByteArray::number(bigSize));
    if (!nginx.start(www.path())) {
        std::printf("nginx did not start\n");
        return 1;
    }
    EngineFigures best;
    qint64 curlMs = 0, lastByteMs = 0;
    for (int round = 0; round < 5; ++round) {
        QList<qint64> times;
        EngineFigures f;
        if (!runEngine(nginx, &times, &f)) {
            std::printf("engine run failed\n");
            return 1;
        }
        if (best.ms == 0 || f.ms < best.ms) {
            best = f;
            lastByteMs = lastProgressMs - times.first();
        }
        QElapsedTimer t;
        t.start();
        QProcess curl;
        // curl writes the file to disk as well, as the engine does.
        QTemporaryDir curlDir(QStringLiteral("/tmp/bench_updatedownload-XXXXXX"));
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), curlDir.filePath(QStringLiteral("big.bin")),
                    QStringLiteral("http://") + nginx.hostPort() + QStringLiteral("/p/1/2/big.bin")});
        curl.waitForFinished(-1);
        const qint64 ms = qMax<qint64>(1, t.elapsed());
        curlMs = curlMs == 0 ? ms : qMin(curlMs, ms);
    }
    std::printf("200 MB: engine %.1f MB/s, curl %.1f MB/s, throughput ratio engine/curl %.2f (best of 5 each)\n",
                200.0 * 1000 / best.ms, 200.0 * 1000 / curlMs, double(curlMs) / double(best.ms));
    std::printf("        of the engine's time, %.0f%% until the last byte arrived\n",
                100.0 * double(lastByteMs) / double(best.ms));
    memoryLine(best);
    QFile::remove(www.path() + QStringLiteral("/p/1/2/big.bin"));

    // One 1 GiB file (on /tmp's disk, removed afterwards).
    {
        const qint64 hugeSize = qint64(1) << 30;
        if (!writeBig(www.path() + QStringLiteral("/p/1/4/huge.bin"), hugeSize))
            return 1;
        writeFile(www.path() + QStringLiteral("/p/1/rev"), "4");
        writeFile(www.path() + QStringLiteral("/p/1/2/rev"), "");
        writeFile(www.path() + QStringLiteral("/p/1/3/rev"), "");
        writeFile(www.path() + QStringLiteral("/p/1/4/rev"), "huge.bin|" + QByteArray::number(hugeSize));
        QList<qint64> times;
        EngineFigures f;
        const bool ok = runEngine(nginx, &times, &f);
        QFile::remove(www.path() + QStringLiteral("/p/1/4/huge.bin"));
        if (!ok) {
            std::printf("engine run failed\n");
            return 1;
        }
        std::printf("1 GiB: engine %.1f MB/s\n", 1024.0 * 1000 / f.ms);
        memoryLine(f);
    }

    // Many small files, in a revision of their own.
    const int files = 5000;
    QByteArray list;
    const QByteArray body(1024, 'x');
    for (int i = 0; i < files; ++i) {
        const QByteArray name = "f/" + QByteArray::number(100000 + i) + ".dat";
        writeFile(www.path() + QStringLiteral("/p/1/3/") + QString::fromLatin1(name), body);
        list += (i ? "|" : "") + name + "|1024";
    }
    writeFile(www.path() + QStringLiteral("/p/1/rev"), "3");
    writeFile(www.path() + QStringLiteral("/p/1/2/rev"), "");
    writeFile(www.path() + QStringLiteral("/p/1/3/rev"), list);
    QList<qint64> times;
    if (!runEngine(nginx, &times) || times.size() != files + 1) {
        std::printf("engine run failed\n");
        return 1;
    }
    const double first = double(times.at(500) - times.at(0)) / 500;
    const double last = double(times.at(files) - times.at(files - 500)) / 500;
    std::printf("5,000 files: %.3f ms per file for the first 500, %.3f ms for the last 500, ratio last/first %.2f\n",
                first, last, last / first);
    return 0;
}
