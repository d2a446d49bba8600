// The patch applier's instruction file from any bytes, applied to a small
// installation in a temporary folder that is laid out again for every
// input. Nothing beside the installation may change.
#include "applier.h"
#include "fuzzquiet.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *dir = nullptr;

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Every file and folder below the fuzz folder except the installation.
QStringList outside()
{
    QStringList out;
    QDirIterator it(dir->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QString root = dir->path() + QStringLiteral("/root");
    while (it.hasNext()) {
        const QString p = it.next();
        if (p != root && !p.startsWith(root + QLatin1Char('/')))
            out << p;
    }
    out.sort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    static int argc = 1;
    static char *argv[] = {const_cast<char *>("fuzz_execute"), nullptr};
    new QCoreApplication(argc, argv);
    dir = new QTemporaryDir;
    std::atexit([] { delete dir; });
    put(dir->path() + QStringLiteral("/outside/keep"), "keep");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList before = outside();
    const QString root = dir->path() + QStringLiteral("/root");
    QDir(root).removeRecursively();
    const QString staging = root + QStringLiteral("/ovxp/patcher");
    put(root + QStringLiteral("/ovx"), "program");
    put(root + QStringLiteral("/skins/a.png"), "old");
    put(staging + QStringLiteral("/a.txt"), "new");
    put(staging + QStringLiteral("/sub/b.txt"), "new");
    put(staging + QStringLiteral("/deploy/deploy.ovxp"), "1 2\n");
    put(staging + QStringLiteral("/execute"), QByteArray(reinterpret_cast<const char *>(data), int(size)));

    Applier applier(staging, [](const QString &) {});
    applier.applyInstructions();

    if (outside() != before)
        __builtin_trap();
    return 0;
}
