/*
 * Parses the revision server's change lists and folds the lists of consecutive revisions into one
 * set of adds and removes. parseChangeList reads a body of the form "adds:removes", where adds
 * alternate path and size separated by "|" and removes are "|"-separated paths. It flags an odd
 * add count as malformed and any path failing isSafeRelativePath as refused. mergeRevisions walks
 * the lists in revision order and stops after the first one marked "<>:". Each later add cancels
 * earlier removes of that path, each later remove drops the earlier add, and the first refused
 * path met is recorded.
 */
#include "revmerge.h"

#include "updaterfiles.h"

#include <QHash>
#include <QVector>

namespace {

// The path as it lands on disk: without the executable marker.
QString diskPath(const QString &listed)
{
    // A trailing "$" is cut before the path check, so "bin/run$" is checked as "bin/run".
    return listed.endsWith(QLatin1Char('$')) ? listed.left(listed.size() - 1) : listed;
}

// The remove list in order of arrival, with removal of every occurrence of
// a path in time proportional to its occurrences.
class RemoveList {
public:
    void append(const QString &path)
    {
        // The index is taken before the append, so it is the new item's position in items.
        positions[path].append(items.size());
        items.append({path, true});
    }
    void removeAll(const QString &path)
    {
        auto it = positions.find(path);
        if (it == positions.end())
            return;
        // Items are only marked dead, never erased, so every index stored in positions stays
        // valid; after the erase below, a later append of the same path starts a fresh index list.
        for (int i : it.value())
            items[i].alive = false;
        positions.erase(it);
    }
    QList<QString> toList() const
    {
        QList<QString> out;
        // A path appended twice with no removeAll in between comes out twice.
        for (const Item &i : items) {
            if (i.alive)
                out.append(i.path);
        }
        return out;
    }

private:
    struct Item {
        QString path;
        bool alive;
    };
    QVector<Item> items;
    QHash<QString, QVector<int>> positions;
};

} // namespace

ParsedList parseChangeList(const QString &package, quint32 revision, const QByteArray &body)
{
    ParsedList out;
    // Only the first two segments are read, so anything after a second ':' is ignored; an empty
    // body gives one empty segment and nothing is parsed.
    const QList<QByteArray> segments = body.split(':');
    const QByteArray addsPart = segments.value(0);
    if (!addsPart.isEmpty()) {
        const QList<QByteArray> items = addsPart.split('|');
        // An odd count means a path without its size: the whole list is dropped, its removes too,
        // since the return comes before the remove part is read.
        if (items.size() % 2) {
            out.malformed = true;
            return out;
        }
        // For package "core", revision 12 and path "a/b.txt" the remote path is "core/12/a/b.txt".
        const QString prefix = package + QLatin1Char('/') + QString::number(revision) + QLatin1Char('/');
        for (int i = 0; i + 1 < items.size(); i += 2) {
            file f;
            f.path = items.at(i);
            const QString text = QString::fromUtf8(f.path);
            f.remotePath = prefix + text;
            bool ok = false;
            f.size = items.at(i + 1).toInt(&ok, 10);
            if (!ok)
                f.size = 0;
            // A refused path is still appended; mergeRevisions decides what the refusal means.
            if (!isSafeRelativePath(diskPath(text)))
                out.refused = true;
            out.adds.append(f);
        }
    }
    if (segments.size() > 1 && !segments.at(1).isEmpty()) {
        for (const QByteArray &item : segments.at(1).split('|')) {
            const QString text = QString::fromUtf8(item);
            if (!isSafeRelativePath(text))
                out.refused = true;
            out.removes.append(text);
        }
    }
    return out;
}

MergeResult mergeRevisions(const QString &package, quint32 installed, const QList<QByteArray> &lists)
{
    MergeResult result;
    QList<QByteArray> bodies = lists;
    int count = bodies.size();
    for (int i = 0; i < bodies.size(); ++i) {
        // The marked list is the last one used. For installed 10 and three lists with the marker
        // on the second, count is 2 and the revision reached is 12.
        if (bodies.at(i).startsWith("<>:")) {
            bodies[i].remove(0, 3);
            count = i + 1;
            break;
        }
    }
    result.revision = installed + quint32(count);
    RemoveList removes;
    for (int i = 0; i < count; ++i) {
        const quint32 revision = installed + 1 + quint32(i);
        const ParsedList parsed = parseChangeList(package, revision, bodies.at(i));
        // Only the first refusing list is searched for the path, adds before removes; merging goes
        // on after a refusal.
        if (parsed.refused && !result.refused) {
            result.refused = true;
            for (const file &f : parsed.adds) {
                if (!isSafeRelativePath(diskPath(QString::fromUtf8(f.path)))) {
                    result.refusedPath = QString::fromUtf8(f.path);
                    break;
                }
            }
            if (result.refusedPath.isEmpty()) {
                for (const QString &r : parsed.removes) {
                    if (!isSafeRelativePath(r)) {
                        result.refusedPath = r;
                        break;
                    }
                }
            }
        }
        for (const file &f : parsed.adds) {
            const QString key = QString::fromUtf8(f.path);
            // insert replaces an earlier add of the same path, so the newest revision's size and
            // remote path win.
            result.adds.insert(key, f);
            removes.removeAll(key);
        }
        for (const QString &r : parsed.removes) {
            // A later remove cancels the pending add and is still queued, so the file is also
            // deleted on disk.
            result.adds.remove(r);
            removes.append(r);
        }
    }
    result.removes = removes.toList();
    return result;
}
