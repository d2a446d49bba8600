// The updater's downloads from nginx: one 200 MB file through the engine
// against curl fetching the same file from the same nginx, and 5,000 small
// files, comparing the time per file of the first and the last 500.
#include "nginxserver.h"
#include "patcher.h"
#include "platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <cstdio>
#include <sys/resource.h>

namespace {

qint64 lastProgressMs = 0;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

long peakKb()
{
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs the engine on a fresh installation of package 1 at revision 1 until
// it hands over; times[i] is when the i-th download started (ms), the last
// entry when it handed over.
bool runEngine(const NginxServer &nginx, QList<qint64> *times)
{
    QTemporaryDir install;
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
    clock.start();
    engine.start();
    loop.exec();
    times->append(clock.elapsed());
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
    QTemporaryDir www;
    NginxServer nginx;

    // One large file.
    const qint64 bigSize = qint64(200) << 20;
    {
        QDir().mkpath(www.path() + QStringLiteral("/p/1/2"));
        QFile f(www.path() + QStringLiteral("/p/1/2/big.bin"));
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char((i * 131) >> 3);
        for (qint64 done = 0; done < bigSize; done += chunk.size())
            f.write(chunk);
    }
    writeFile(www.path() + QStringLiteral("/p/1/rev"), "2");
    writeFile(www.path() + QStringLiteral("/p/1/2/rev"), "big.bin|" + QByteArray::number(bigSize));
    if (!nginx.start(www.path())) {
        std::printf("nginx did not start\n");
        return 1;
    }
    const long before = peakKb();
    QList<qint64> times;
    if (!runEngine(nginx, &times)) {
        std::printf("engine run failed\n");
        return 1;
    }
    const qint64 engineMs = qMax<qint64>(1, times.last() - times.first());
    const long enginePeak = peakKb();
    QElapsedTimer t;
    t.start();
    QProcess curl;
    // curl writes the file to disk as well, as the engine does.
    QTemporaryDir curlDir;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), curlDir.filePath(QStringLiteral("big.bin")),
                QStringLiteral("http://") + nginx.hostPort() + QStringLiteral("/p/1/2/big.bin")});
    curl.waitForFinished(-1);
    const qint64 curlMs = qMax<qint64>(1, t.elapsed());
    std::printf("200 MB: engine %.1f MB/s, curl %.1f MB/s, throughput ratio engine/curl %.2f\n",
                200.0 * 1000 / engineMs, 200.0 * 1000 / curlMs, double(curlMs) / double(engineMs));
    std::printf("        of the engine's time, %.0f%% until the last byte arrived\n",
                100.0 * double(lastProgressMs - times.first()) / double(engineMs));
    std::printf("        peak resident memory %ld MB before, %ld MB after the engine's download\n", before / 1024,
                enginePeak / 1024);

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
    times.clear();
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
