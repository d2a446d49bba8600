// Change lists of the revision server from any bytes: one list a line, the
// first byte the installed revision. Whatever the lists say, a merge that
// is not refused names only paths that stay inside the folder they are
// joined to.
#include "fuzzquiet.h"
#include "revmerge.h"
#include "updaterfiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint32 installed = data[0];
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QList<QByteArray> lists = input.split('\n');
    const MergeResult r = mergeRevisions(QStringLiteral("7"), installed, lists);
    if (r.revision < installed || r.revision > installed + quint32(lists.size()))
        __builtin_trap();
    if (r.refused)
        return 0;
    const QString base = QStringLiteral("/fuzz/root");
    for (auto it = r.adds.cbegin(); it != r.adds.cend(); ++it) {
        QString path = it.key();
        if (path.endsWith(QLatin1Char('$')))
            path.chop(1);
        if (guardedJoin(base, path).isEmpty())
            __builtin_trap();
        if (!it.value().remotePath.startsWith(QStringLiteral("7/")))
            __builtin_trap();
    }
    for (const QString &path : r.removes)
        if (guardedJoin(base, path).isEmpty())
            __builtin_trap();
    return 0;
}
