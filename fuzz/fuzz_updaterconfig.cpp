// The updater's configuration files from any bytes: the input, cut at zero
// bytes, is config.ovxp, dirs.ovxp and the deploy.ovxp of the root and of
// the updater folder. Every deploy entry read names a safe folder and a
// safe package.
#include "fuzzquiet.h"
#include "patcher.h"
#include "updaterfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *dir = nullptr;
patcher *engine = nullptr;

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    static int argc = 1;
    static char *argv[] = {const_cast<char *>("fuzz_updaterconfig"), nullptr};
    new QCoreApplication(argc, argv);
    dir = new QTemporaryDir;
    std::atexit([] { delete dir; });
    QDir(dir->path()).mkpath(QStringLiteral("root/ovxp"));
    QDir(dir->path()).mkpath(QStringLiteral("root/maps/one"));
    QDir(dir->path()).mkpath(QStringLiteral("root/maps/two"));
    engine = new patcher;
    engine->appDir = dir->path() + QStringLiteral("/root/ovxp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QList<QByteArray> parts = input.split('\0');
    const QString app = engine->appDir;
    put(app + QStringLiteral("/config.ovxp"), parts.value(0));
    put(app + QStringLiteral("/dirs.ovxp"), parts.value(1));
    put(app + QStringLiteral("/../deploy.ovxp"), parts.value(2));
    put(app + QStringLiteral("/deploy.ovxp"), parts.value(3));
    put(app + QStringLiteral("/../maps/one/deploy.ovxp"), parts.value(4));

    QString error;
    if (!engine->loadConfig(error))
        return 0;
    for (const deployentry &e : engine->deployEntries) {
        if (!isSafeDeployFolder(e.folder, false) || !isSafeRelativePath(e.package) || e.package.contains('/'))
            __builtin_trap();
    }
    return 0;
}
