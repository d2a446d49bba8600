// Merging change lists of many revisions, against building the same final
// map of files directly from the parsed items. Also shows that removes do
// not make the merge quadratic: twice the removes take about twice the time.
#include "revmerge.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

QList<QByteArray> manyRevisions(int revisions, int entries)
{
    QList<QByteArray> lists;
    for (int r = 0; r < revisions; ++r) {
        QByteArray adds;
        for (int e = 0; e < entries; ++e) {
            if (e)
                adds += '|';
            adds += "data/f" + QByteArray::number((r * 37 + e) % 5000) + ".bin|" + QByteArray::number(1000 + e);
        }
        lists << adds;
    }
    return lists;
}

// One revision of n adds and n removes of other paths.
QList<QByteArray> addsAndRemoves(int n)
{
    QByteArray adds, removes;
    for (int i = 0; i < n; ++i) {
        if (i) {
            adds += '|';
            removes += '|';
        }
        adds += "new/f" + QByteArray::number(i) + "|" + QByteArray::number(i);
        removes += "old/f" + QByteArray::number(i);
    }
    return {adds + ':' + removes};
}

// The final map and remove list built straight from the parsed items,
// without the merge's bookkeeping.
qint64 direct(const QList<QByteArray> &lists, int &count)
{
    QElapsedTimer t;
    t.start();
    QMap<QString, file> adds;
    QList<QString> removes;
    for (int i = 0; i < lists.size(); ++i) {
        const ParsedList p = parseChangeList(QStringLiteral("1"), quint32(i + 1), lists.at(i));
        for (const file &f : p.adds)
            adds.insert(QString::fromUtf8(f.path), f);
        removes += p.removes;
    }
    count = adds.size() + removes.size();
    return t.nsecsElapsed();
}

qint64 merged(const QList<QByteArray> &lists, int &count)
{
    QElapsedTimer t;
    t.start();
    const MergeResult r = mergeRevisions(QStringLiteral("1"), 0, lists);
    count = r.adds.size() + r.removes.size();
    return t.nsecsElapsed();
}

void compare(const char *name, const QList<QByteArray> &lists)
{
    int a = 0, b = 0;
    direct(lists, a);
    merged(lists, b); // warm-up
    qint64 base = 0, merge = 0;
    for (int i = 0; i < 3; ++i) {
        base += direct(lists, a);
        merge += merged(lists, b);
    }
    std::printf("%-34s direct %8.2f ms  merge %8.2f ms  ratio %.2f%s\n", name, base / 3e6, merge / 3e6,
                double(merge) / double(base), a == b ? "" : "  (different results!)");
}

} // namespace

int main()
{
    compare("1,000 revisions x 100 entries", manyRevisions(1000, 100));
    compare("20,000 adds + 20,000 removes", addsAndRemoves(20000));
    // Twice the adds and removes: the merge's time should grow like the
    // direct build's (about twice, plus the map's log factor).
    int c = 0;
    const QList<QByteArray> small = addsAndRemoves(20000), large = addsAndRemoves(40000);
    qint64 mergeSmall = 0, mergeLarge = 0, directSmall = 0, directLarge = 0;
    for (int i = 0; i < 5; ++i) {
        mergeSmall += merged(small, c);
        mergeLarge += merged(large, c);
        directSmall += direct(small, c);
        directLarge += direct(large, c);
    }
    std::printf("40,000 against 20,000 adds and removes: merge grows %.2f times, direct build %.2f times\n",
                double(mergeLarge) / double(mergeSmall), double(directLarge) / double(directSmall));
    return 0;
}
