// Time from process start to the connect window on screen, against a bare
// QApplication that shows one QWidget (startup_baseline). Both run as fresh
// processes that end right after their first show; the runs alternate so
// that both see the same machine state.
//   bench_startup [runs]    (default 15 of each)
#include "programcopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

qint64 runOnce(const QString &program, const QStringList &args, const QString &folder, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: exit code %d\n", qPrintable(program), p.exitCode());
        return -1;
    }
    return t.nsecsElapsed();
}

double median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : double(v[v.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 15;

    QTemporaryDir dir;
    const QString client = dir.path() + QStringLiteral("/ovx");
    if (!QFile::copy(QStringLiteral(OVX_PROGRAM_FILE), client) ||
        !programcopy::copyData(QStringLiteral(OVX_PROGRAM_DIR), dir.path())) {
        std::fprintf(stderr, "cannot lay out a program folder from %s\n", OVX_PROGRAM_DIR);
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("OVX_AFTER_SHOW"), QStringLiteral("exit"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));

    QList<qint64> base, full;
    // One warm-up of each, not counted: the first run pays for the page cache.
    const QString baseline = QStringLiteral(OVX_BASELINE_FILE);
    runOnce(baseline, {}, dir.path(), env);
    runOnce(client, {QStringLiteral("-patched")}, dir.path(), env);
    for (int i = 0; i < runs; ++i) {
        const qint64 b = runOnce(baseline, {}, dir.path(), env);
        const qint64 c = runOnce(client, {QStringLiteral("-patched")}, dir.path(), env);
        if (b < 0 || c < 0)
            return 1;
        base << b;
        full << c;
    }
    const double b = median(base) / 1e6, c = median(full) / 1e6;
    std::printf("start-up to first window, median of %d runs (%s)\n", runs,
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))));
    std::printf("  bare QApplication + QWidget : %8.1f ms\n", b);
    std::printf("  ovx -patched, connect window: %8.1f ms\n", c);
    std::printf("  ratio ovx / bare            : %8.2f\n", b > 0 ? c / b : 0.0);
    return 0;
}
