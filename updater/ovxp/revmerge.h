// Change lists of the revision server and their merge into one result.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// One file to fetch.
struct file {
    QString remotePath; // package/revision/path on the content server
    QByteArray path;    // as listed, relative to the deploy folder; may end in "$"
    int size = 0;       // listed size; 0 when it is no decimal number
};
Q_DECLARE_METATYPE(file)

// The most revisions one check fetches change lists for: a package further
// behind is taken this far in one run and the next run goes on from there.
constexpr quint32 MaxRevisionsPerRun = 1000;

// One change list parsed. ok is false when the adds part has an odd item
// count (the revision then contributes nothing) or a path is refused by the
// path guard (the whole check fails).
struct ParsedList {
    QList<file> adds;
    QList<QString> removes;
    bool malformed = false;
    bool refused = false;
};
ParsedList parseChangeList(const QString &package, quint32 revision, const QByteArray &body);

struct MergeResult {
    quint32 revision = 0; // the revision reached (lowered by a cut marker)
    QMap<QString, file> adds;
    QList<QString> removes;
    bool refused = false; // some list named a path the guard refuses
    QString refusedPath;  // the first such path
};
// lists[i] is the change list of revision installed + 1 + i.
MergeResult mergeRevisions(const QString &package, quint32 installed, const QList<QByteArray> &lists);
