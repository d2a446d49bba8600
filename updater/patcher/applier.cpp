/*
 * Applies a staged patch. It reads the "execute" file in the staging folder and checks every ADD
 * and REM record against that folder and the installation root two levels up. It then applies the
 * records, paths outside "deploy/" first, removes the staged files and their emptied folders, and
 * starts a program again. Failure is carried both by return values and by the failed flag, and
 * print receives every status line. applierMain waits first, returns 27 after a restart and -1 on
 * any failure or when no candidate starts.
 */
#include "applier.h"

#include "pathutils.h"
#include "platform.h"
#include "updaterfiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

QString withoutFirstSegment(const QString &path)
{
    const int slash = path.indexOf(QLatin1Char('/'));
    // "deploy/a/b" gives "a/b"; a path without "/" stays whole.
    return slash < 0 ? path : path.mid(slash + 1);
}

// The staged file takes the place of the installed one in one step, once its
// copy is whole beside it: a copy that fails leaves the installed file as it
// was. Replacing a file the client still holds fails where the system keeps
// files in use.
bool installCopy(const QString &source, const QString &target)
{
    const QString part = target + QStringLiteral(".ovxpart");
    // A leftover part file goes first, since QFile::copy does not overwrite an existing file.
    QFile::remove(part);
    if (QFile::copy(source, part) && platform::replaceFile(part, target))
        return true;
    // The half copy is removed; the installed file is untouched.
    QFile::remove(part);
    return false;
}

} // namespace

// root is the folder's grandparent: "/x/ovxp/patch" gives "/x".
Applier::Applier(const QString &folder, PrintFn print)
    : folder(QDir::cleanPath(folder)), root(QDir::cleanPath(folder + QStringLiteral("/../.."))), print(std::move(print))
{}

QString Applier::sourceOf(const QString &path) const
{
    // The file as staged; empty when guardedJoin turns the path away.
    return guardedJoin(folder, path);
}

QString Applier::targetOf(const QString &path) const
{
    // The first segment is dropped, so "deploy/a.dll" lands at root + "/a.dll".
    return guardedJoin(root, withoutFirstSegment(path));
}

QString Applier::shownTarget(const QString &path)
{
    return QStringLiteral("../../") + withoutFirstSegment(path);
}

bool Applier::applyEntry(const QString &operation, const QString &path)
{
    if (operation == QLatin1String("ADD")) {
        const QString source = sourceOf(path);
        const QString target = targetOf(path);
        // Sets failed and returns true, so the caller's failed check ends the run with only these
        // three lines.
        if (!QFileInfo::exists(source)) {
            print(QStringLiteral("#ERROR: Unable to complete the patching process."));
            print(QStringLiteral("Some files were not downloaded properly. Patching "
                                 "stopped at: ") +
                  path);
            print(QStringLiteral("Please restart the executable 'ovxp' to download "
                                 "the patch files again."));
            failed = true;
            return true; // the run stops without the copy-failed line
        }
        print(QStringLiteral("Patching '") + shownTarget(path) + QLatin1Char('\''));
        createPath(target);
        return installCopy(source, target);
    }
    if (operation == QLatin1String("REM")) {
        print(QStringLiteral("Deleting '") + shownTarget(path) + QLatin1Char('\''));
        // The result of the removal is ignored; a missing file is no failure.
        QFile::remove(targetOf(path));
        return true;
    }
    // Any other operation does nothing and counts as success.
    return true;
}

bool Applier::applyInstructions()
{
    print(QStringLiteral("Running from: \"") + folder + QLatin1Char('"'));
    QFile in(folder + QStringLiteral("/execute"));
    if (!in.open(QIODevice::ReadOnly)) {
        print(QStringLiteral("#ERROR: Unable to read patcher instructions"));
        failed = true;
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();

    // Records: operation '|' path '*'; an operation without its own '|'
    // part repeats the one before.
    QList<Record> records;
    QByteArray collected;
    QString operation;
    // "ADD|a/x*b/y*REM|c*" yields ADD a/x, ADD b/y and REM c. Records before any "|" get an empty
    // operation, NUL bytes are dropped, and text after the last "*" is no record.
    for (const char c : bytes) {
        if (c == '|') {
            operation = QString::fromUtf8(collected);
            collected.clear();
        } else if (c == '*') {
            records.append(Record{operation, QString::fromUtf8(collected)});
            collected.clear();
        } else if (c != '\0') {
            collected.append(c);
        }
    }

    // Every record that would touch a file must stay inside the installation;
    // one that does not stops the run before anything is changed.
    for (const Record &r : records) {
        // Unknown operations are skipped here and do nothing when applied.
        if (r.operation != QLatin1String("ADD") && r.operation != QLatin1String("REM"))
            continue;
        // REM needs only a target; ADD needs a target and a staged source.
        const bool ok = isSafeRelativePath(r.path) && !targetOf(r.path).isEmpty() &&
                        (r.operation != QLatin1String("ADD") || !sourceOf(r.path).isEmpty());
        if (!ok) {
            print(QStringLiteral("#ERROR: Refused patcher instruction: ") + r.operation + QLatin1Char('|') + r.path);
            failed = true;
            return false;
        }
    }

    // New deploy files go in last, so a run stopped half-way leaves the old
    // revisions recorded and the updater fetches again.
    QList<Record> ordered;
    // Both passes keep the original order within their group.
    for (const Record &r : records) {
        if (!r.path.startsWith(QLatin1String("deploy/")))
            ordered.append(r);
    }
    for (const Record &r : records) {
        if (r.path.startsWith(QLatin1String("deploy/")))
            ordered.append(r);
    }

    // The instructions file itself is removed with the staged adds; all cleanup paths are relative
    // to the staging folder.
    cleanupFiles = QStringList{QStringLiteral("execute")};
    cleanupFolders.clear();
    for (const Record &r : ordered) {
        if (r.operation == QLatin1String("ADD")) {
            cleanupFiles.append(r.path);
            const QStringList parts = pathDirParts(r.path);
            if (!parts.isEmpty()) {
                const QString dir = parts.join(QLatin1Char('/')) + QLatin1Char('/');
                // Each distinct folder is recorded once, with a trailing "/", in first-seen order.
                if (!cleanupFolders.contains(dir))
                    cleanupFolders.append(dir);
            }
        }
        const bool ok = applyEntry(r.operation, r.path);
        // failed is tested before ok because a missing source returns true with failed set.
        if (failed)
            return false;
        if (!ok) {
            print(QStringLiteral("#ERROR: Unable to complete the patching process. "
                                 "Please make sure that you "
                                 "closed the client properly."));
            failed = true;
            return false;
        }
    }

    print(QStringLiteral("Cleaning up ..."));
    for (const QString &f : cleanupFiles) {
        print(QStringLiteral("Removing '") + f + QLatin1Char('\''));
        QFile::remove(folder + QLatin1Char('/') + f);
    }
    for (const QString &d : cleanupFolders) {
        print(QStringLiteral("Deleting '") + d + QLatin1Char('\''));
        // Each staged folder is removed only while empty, deepest part first.
        removeEmptyFolders(folder, d);
    }
    return true;
}

bool Applier::restart(const QStringList &arguments)
{
    const QString updaterFolder = QDir::cleanPath(folder + QStringLiteral("/.."));
    QStringList candidates;
    if (!arguments.isEmpty())
        candidates << arguments.first();
    // The candidates are the first argument, then ovxp in the updater folder, then ovx in the
    // root. They are tried in that order, the first that starts ends the search, and each starts
    // in the updater folder.
    candidates << updaterFolder + QLatin1Char('/') + platform::programFileName(QStringLiteral("ovxp"));
    candidates << root + QLatin1Char('/') + platform::programFileName(QStringLiteral("ovx"));
    for (const QString &program : candidates) {
        if (platform::startDetached(program, QStringList(), updaterFolder))
            return true;
    }
    return false;
}

void waitMs(int ms)
{
    QEventLoop loop;
    // The single shot quits the local loop, so events keep being handled during the wait.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int applierMain(const QStringList &arguments, const QString &folder, const Applier::PrintFn &print, int waitFirstMs)
{
    // The wait comes before any instruction is read.
    waitMs(waitFirstMs);
    Applier applier(folder, print);
    if (!applier.applyInstructions())
        return -1;
    if (applier.restart(arguments))
        return 27;
    // An empty line sets the closing notice apart from the log above it.
    print(QString());
    print(QStringLiteral("Patching process complete. However the patcher was not "
                         "able to restart the client "
                         "automatically."));
    print(QStringLiteral("Please restart your OVX manually and close this window. Thank you."));
    return -1;
}
