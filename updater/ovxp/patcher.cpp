/*
 * Drives one update run. loadConfig turns the configuration and the deploy files of the listed
 * folders into entries, and start gives each entry a revcheck. VCInformation collects the
 * checkers' results into a download queue, an instruction file of ADD and REM records, and fresh
 * deploy files in the staging folder. Once every entry has answered, continueQueue fetches the
 * queued files one at a time through get and information, which write each file beside its target
 * and move it into place only when its size matches. With anything staged, the patch applier is
 * started and the process exits; otherwise the staging leftovers are removed and launchApps starts
 * the installed programs.
 */
#include "patcher.h"

#include "kvfile.h"
#include "network.h"
#include "platform.h"
#include "revcheck.h"
#include "updaterfiles.h"
#include "wirenames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <climits>

// The single downloader resumes partial files, caps the unpacked size at UnpackCeiling and watches
// requests for stalls. Any fEnd, whether from continueQueue or launchApps, leads to _End.
patcher::patcher(QObject *parent) : QObject(parent), net(new network)
{
    // Without an application object, as in tests, programPath stays empty until the caller sets
    // it.
    if (QCoreApplication::instance())
        programPath = QCoreApplication::applicationFilePath();
    net->resumeEnabled = true;
    net->inflateLimit = UnpackCeiling;
    // A file keeps being asked for until it arrives or the user closes the
    // window; the window shows which one.
    net->retryLimit = INT_MAX;
    net->startTimeoutCheck();
    connect(net, &network::information, this, &patcher::information);
    connect(net, &network::failed, this,
            [this](uint, const QString &reason) { log(QStringLiteral("Download error: ") + reason); });
    connect(net, &network::dataReadProgress, this, &patcher::updateDataReadProgress);
    connect(this, &patcher::fEnd, this, &patcher::_End);
}

patcher::~patcher()
{
    // The updater ends by exiting; tests end engines, which take their
    // downloader, checkers and instruction file with them.
    qDeleteAll(checkers.keys());
    delete instructionFile;
    delete net;
}

QString patcher::rootDir() const
{
    // The installation root is the folder above appDir.
    return normalizePath(appDir, QStringLiteral("../"));
}

QString patcher::stagingDir() const
{
    return appDir + QStringLiteral("/patcher/");
}

QString patcher::relativePath(const QString &remotePath)
{
    QString r = remotePath;
    // Drops the first two segments, package and revision, so "3/17/bin/a.exe$" gives "bin/a.exe".
    // A path with fewer slashes loses only the segments it has, so "a/b" gives "b".
    for (int n = 0; n < 2; ++n) {
        const int slash = r.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            r = r.mid(slash + 1);
    }
    if (r.endsWith(QLatin1Char('$')))
        r.chop(1);
    return r;
}

bool patcher::isVitalFile(const QString &package, const QString &path)
{
    // Example: package "2" and path "/ovxp/patcher/patcher.exe" split into ovxp, patcher and
    // patcher.exe. The segment before the file is "patcher", so the file is vital. The same path
    // under package "4" is not.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.size() >= 2 && parts.at(parts.size() - 2) == QLatin1String("patcher") &&
           (package == QLatin1String("1") || package == QLatin1String("2") || package == QLatin1String("3"));
}

QString patcher::addressPath(const QString &remotePath)
{
    QString r = remotePath;
    if (r.endsWith(QLatin1Char('$')))
        r.chop(1);
    QString out = QStringLiteral("/p");
    // Each segment is encoded on its own so that slashes stay separators: "3/17/my file.bin$"
    // becomes "/p/3/17/my%20file.bin".
    for (const QString &segment : r.split(QLatin1Char('/')))
        out += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return out;
}

bool patcher::loadConfig(QString &error)
{
    // Cleared first so that a repeated load does not stack entries. start keeps pointers into this
    // list, so it must not be reloaded once the checks run.
    deployEntries.clear();
    const QString config = appDir + QStringLiteral("/config.ovxp");
    if (!QFile::exists(config)) {
        error = QStringLiteral("No configuration file present");
        return false;
    }
    kvfile kv;
    kv.load(config, false);
    cdnHost = QString::fromUtf8(kv.get("cdn", QByteArray()));
    revHost = QString::fromUtf8(kv.get("rev", QByteArray()));
    if (cdnHost.isEmpty()) {
        error = QStringLiteral("No cdn url defined");
        return false;
    }
    if (revHost.isEmpty()) {
        error = QStringLiteral("No rev url defined");
        return false;
    }

    QStringList folders;
    for (const QString &line : readDeployDirs(appDir + QStringLiteral("/dirs.ovxp"))) {
        if (!isSafeDeployFolder(line, true)) {
            qDebug().noquote() << "refused deploy folder:" << line;
            continue;
        }
        if (!line.endsWith(QLatin1String("/*"))) {
            folders << line;
            continue;
        }
        const QString base = line.left(line.size() - 1);
        const QDir dir(normalizePath(appDir, QStringLiteral("../") + base));
        if (!dir.exists())
            continue;
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            const QString folder = base + name + QLatin1Char('/');
            if (isSafeDeployFolder(folder, false))
                folders << folder;
        }
    }

    for (const QString &folder : folders) {
        const QString path = normalizePath(appDir, QStringLiteral("../") + folder + QStringLiteral("deploy.ovxp"));
        // Each deploy line is "package revision". Both parts must parse as numbers other than -1,
        // or the line is skipped without an error.
        for (const QString &line : readLines(path)) {
            const QStringList parts = line.split(QLatin1Char(' '));
            int package = 0, revision = 0;
            if (parts.size() != 2 || !stringToInt(parts.at(0), package) || !stringToInt(parts.at(1), revision) ||
                package == -1 || revision == -1)
                continue;
            // The package id names folders of the staging area.
            if (!isSafeRelativePath(parts.at(0)) || parts.at(0).contains(QLatin1Char('/')) ||
                parts.at(0).trimmed() != parts.at(0))
                continue;
            // Package and revision are kept as the text written, which later names staging folders
            // and request paths.
            deployEntries.append(deployentry{folder, parts.at(1), parts.at(0)});
        }
    }
    entryCount = deployEntries.size();
    // If no folder has a usable deploy line, loading fails, so start is never reached with nothing
    // to check.
    if (entryCount == 0) {
        error = QStringLiteral("No deploy files present");
        return false;
    }
    return true;
}

void patcher::start()
{
    emit fInfo(QStringLiteral("Trying to contact patchserver"));
    // The instruction file is truncated here, so this run's records replace any left by an earlier
    // run.
    QDir().mkpath(stagingDir());
    instructionFile = new QFile(stagingDir() + QStringLiteral("execute"));
    instructionFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 0; i < deployEntries.size(); ++i) {
        revcheck *c = new revcheck;
        c->revHost = revHost;
        // Each checker maps to its entry by address into deployEntries; VCInformation finds the
        // entry again through sender().
        checkers.insert(c, &deployEntries[i]);
        connect(c, &revcheck::revinfo, this, &patcher::VCInformation);
        // Has the same effect as checkFailed. A failing checker still emits revinfo afterwards, so
        // it still counts toward entryCount.
        connect(c, &revcheck::reverror, this, [this](const QString &text) {
            checkErrors << text;
            emit fInfo(text);
        });
        c->setup(deployEntries.at(i).package, deployEntries.at(i).revision);
    }
}

void patcher::writeRecord(const QByteArray &operation, const QString &path)
{
    // Paths go as UTF-8, which the patch applier reads back.
    if (instructionFile && instructionFile->isOpen())
        instructionFile->write(operation + '|' + path.toUtf8() + '*');
}

void patcher::checkFailed(const QString &text)
{
    checkErrors << text;
    emit fInfo(text);
}

QString patcher::installedPath(const downloadtask &task)
{
    return task.folder + relativePath(task.remotePath);
}

bool patcher::isVitalTask(const downloadtask &task)
{
    return isVitalFile(task.package, installedPath(task));
}

QString patcher::targetOf(const downloadtask &task) const
{
    // Example: package "3", folder "/ovxp/" and remote "3/17/bin/a.exe" give "/ovxp/bin/a.exe".
    // That file is not vital, so its target is appDir + "/patcher/3/ovxp/bin/a.exe". A vital file
    // goes to its own place below the root, without the leading "/".
    const QString local = installedPath(task);
    if (isVitalTask(task))
        return guardedJoin(rootDir(), local.mid(1));
    return guardedJoin(appDir + QStringLiteral("/patcher"), task.package + local);
}

void patcher::VCInformation(uint rev, QMap<QString, file> arrAdd, QList<QString> arrRem)
{
    // Results from an unknown sender are ignored and do not count toward resultsReceived.
    deployentry *entry = checkers.value(qobject_cast<revcheck *>(sender()));
    if (!entry)
        return;
    const deployentry E = *entry;
    ++resultsReceived;
    emit fInfo(QStringLiteral("Scanned %1/%2 Patchfiles").arg(resultsReceived).arg(entryCount));
    // F is the deploy folder without its leading "/", which is empty for the root folder "/". It
    // prefixes every path below.
    const QString F = E.folder.mid(1);
    qDebug().noquote() << "VCI" << E.package << E.revision << E.folder;

    // Every place a result writes to must stay inside the installation.
    QString refused;
    // Every add and remove is vetted before anything is written, so one refused path drops the
    // whole result. The loops keep only the first refused path.
    for (auto it = arrAdd.constBegin(); it != arrAdd.constEnd() && refused.isEmpty(); ++it) {
        const downloadtask task{it->remotePath, E.folder, E.package};
        const QString rel = relativePath(it->remotePath);
        if (targetOf(task).isEmpty() || guardedJoin(rootDir(), F + rel).isEmpty())
            refused = QString::fromUtf8(it->path);
    }
    for (const QString &p : arrRem) {
        if (refused.isEmpty() && (!isSafeRelativePath(p) || guardedJoin(rootDir(), F + p).isEmpty()))
            refused = p;
    }
    // A refused result counts as a failed check: its lists are cleared and rev falls back to the
    // installed revision, so the deploy file keeps the package where it was.
    if (!refused.isEmpty()) {
        checkFailed(QStringLiteral("Error: Refused path in ") + E.package + QLatin1Char(':') + QString::number(rev) +
                    QStringLiteral(" - ") + refused);
        arrAdd.clear();
        arrRem.clear();
        bool ok = false;
        rev = E.revision.toUInt(&ok);
    }

    // Only a result with changes marks the run as staged. A run in which every package is current
    // launches the programs instead of the patch applier.
    if (!arrAdd.isEmpty() || !arrRem.isEmpty())
        staged = true;
    for (auto it = arrAdd.constBegin(); it != arrAdd.constEnd(); ++it) {
        totalBytes += it->size;
        const downloadtask task{it->remotePath, E.folder, E.package};
        queue.append(task);
        // expectedSizes runs in parallel with queue. information and updateDataReadProgress read
        // both fronts together, so both lists must be appended to and shortened in step.
        expectedSizes.append(it->size);
        // Vital files are written in place by the download: no record.
        if (!isVitalTask(task))
            writeRecord("ADD", E.package + QLatin1Char('/') + F + relativePath(it->remotePath));
    }
    // There is one new deploy file per deploy folder, kept in the staging area below "deploy/".
    // Packages that share a folder append to the same file.
    const QString D = appDir + QStringLiteral("/patcher/deploy/") + F + QStringLiteral("deploy.ovxp");
    makePath(D);
    // The first result for a folder records the file once and deletes any copy left by an earlier
    // run before lines are appended.
    const bool firstOfFolder = !newDeployFiles.contains(D);
    if (firstOfFolder)
        writeRecord("ADD", QStringLiteral("deploy/") + F + QStringLiteral("deploy.ovxp"));
    // Removes are relative to the deploy folder, as adds are.
    for (const QString &p : arrRem)
        writeRecord("REM", QStringLiteral("x/") + F + p);
    // Flushed after each result, so the file on disk holds the records of every result so far.
    if (instructionFile)
        instructionFile->flush();
    if (firstOfFolder) {
        newDeployFiles.append(D);
        QFile::remove(D);
    }
    QFile deploy(D);
    if (deploy.open(QIODevice::ReadWrite)) {
        deploy.seek(deploy.size());
        // Each package line carries the revision reached, such as "3 42\r\n" for package 3 brought
        // to revision 42.
        deploy.write(E.package.toUtf8() + ' ' + QByteArray::number(rev) + "\r\n");
        deploy.close();
    }

    // Downloads start only after the last checker has answered; earlier results only add to the
    // queue.
    if (resultsReceived != entryCount)
        return;
    // Check errors are shown, but they do not stop the run; the other packages are still
    // downloaded.
    if (!checkErrors.isEmpty())
        emit fError(checkErrors.join(QStringLiteral("\r\n")));
    emit fInfo(QStringLiteral("Scan Complete - Launching Download)"));
    bytesDone = 0;
    emit filesTotal(uint(queue.size()));
    emit filesRemaining(uint(queue.size()));
    emit totalSize(totalBytes);
    emit fInfo(QStringLiteral("showProgressBar()"));
    continueQueue();
}

bool patcher::downloadNext()
{
    if (queue.isEmpty())
        return false;
    // A trailing "$" marks a file that must be made executable. The flag belongs to the current
    // download and is read when that download finishes.
    QString R = queue.first().remotePath;
    executable = R.endsWith(QLatin1Char('$'));
    if (executable)
        R.chop(1);
    emit fInfo(QStringLiteral("Patching: ") + relativePath(R));
    get(cdnHost, addressPath(R), queue.first().folder + relativePath(R));
    return true;
}

// Downloads are written beside their target and moved into place only once
// accepted.
static QString partFile(const QString &target)
{
    return target + QStringLiteral(".ovxpart");
}

void patcher::get(const QString &host, const QString &path, const QString &local)
{
    Q_UNUSED(local);
    // The target comes from the front of the queue, the same task that downloadNext chose.
    const QString target = targetOf(queue.first());
    // A refused path is turned away with its change list; nothing is fetched
    // that could not be written.
    if (target.isEmpty()) {
        halt(QStringLiteral("Patcher Error: Unable to write - ") + queue.first().remotePath);
        return;
    }
    makePath(target);
    // The body goes to the part file beside the target, and targets remembers where it belongs for
    // this request id's reply.
    currentRequest = net->download(QStringLiteral("http://") + host + path, partFile(target));
    targets.insert(currentRequest, target);
    log(QStringLiteral("Get() :: http://") + host + path);
}

void patcher::halt(const QString &status)
{
    emit fInfo(status);
    _End();
}

void patcher::information(uint id, QByteArray data, int size, bool ok)
{
    // A reply that arrives while paused is dropped without touching the queue.
    if (paused) {
        qDebug() << "- PAUSED";
        return;
    }
    // Replies for earlier or foreign requests are ignored; only the current request advances the
    // queue.
    if (queue.isEmpty() || id != currentRequest)
        return;
    const QString T = targets.take(id);
    const QString remote = queue.first().remotePath;
    if (!ok) {
        log(QStringLiteral("Download error: ") + remote);
        halt(QStringLiteral("Patcher Error: Download failed - ") + remote);
        return;
    }
    // The body is in the part file; data stays empty.
    const QString part = partFile(T);
    // written needs both a target and a part file on disk. A zero-length part counts as empty,
    // just like a missing one.
    const bool written = !T.isEmpty() && QFile::exists(part);
    const bool empty = !written || QFileInfo(part).size() == 0;
    if (written && executable) {
        QFile f(part);
        // Execute bits for everyone are added to the part file before it is moved.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                         QFileDevice::ExeOther);
    }
    log(QStringLiteral("finish request"));
    const int expected = expectedSizes.first();
    // size is the reported byte count, compared with the listed size. On a mismatch the part file
    // is dropped and the same file is fetched again, because it stays at the front of the queue.
    // The third arrival of the same wrong size halts the run; for example, receiving 90 for a
    // listed 100 three times. Different wrong sizes are counted separately.
    if (size != expected) {
        if (written)
            QFile::remove(part);
        if (empty) {
            log(QStringLiteral("Download error: Empty file - ") + remote);
            halt(QStringLiteral("Patcher Error: Empty file - ") + remote);
            return;
        }
        log(QStringLiteral("Checksum error for: %1 :: %2 <> %3").arg(remote).arg(expected).arg(size));
        wrongSizes.append(size);
        if (wrongSizes.count(size) < 3) {
            log(QStringLiteral("finish approved"));
            continueQueue();
            return;
        }
        halt(QStringLiteral("Patcher Error: Wrong size - ") + remote);
        return;
    }
    // The installed copy stays until the new one takes its place in one step.
    QString why;
    // When the move fails, the part file is removed and the run halts.
    if (!written || !platform::replaceFile(part, T, &why)) {
        if (written) {
            QFile::remove(part);
            log(QStringLiteral("Download error: cannot replace ") + T + QStringLiteral(": ") + why);
        }
        halt(QStringLiteral("Patcher Error: Unable to write - ") + T);
        return;
    }
    // Queue, sizes and retry counts advance only here, once a file is in place; bytesDone then
    // feeds totalProgress.
    queue.removeFirst();
    expectedSizes.removeFirst();
    wrongSizes.clear();
    bytesDone += size;
    log(QStringLiteral("finish approved"));
    continueQueue();
}

void patcher::updateDataReadProgress(qint64 done, qint64 total)
{
    // Done counts the bytes the listed sizes count; where the downloader
    // cannot tell the whole in them, the listed size is the whole.
    if (total < 0 && !expectedSizes.isEmpty())
        total = expectedSizes.first();
    emit dataReadProgress(done, total);
    // Overall progress adds the current file's bytes to those of the files already in place.
    emit totalProgress(done + bytesDone);
}

void patcher::pause()
{
    if (paused)
        return;
    paused = true;
    if (net->state(currentRequest) != network::State::None)
        net->suspend(currentRequest);
}

void patcher::resume()
{
    if (!paused)
        return;
    paused = false;
    // Only a suspended request is resumed.
    if (net->state(currentRequest) == network::State::Suspended)
        net->resume(currentRequest);
}

void patcher::continueQueue()
{
    emit filesRemaining(uint(queue.size()));
    // downloadNext starts the next file and returns true while the queue has files, so the rest of
    // this method runs once, after the last file.
    if (downloadNext())
        return;
    if (instructionFile)
        instructionFile->close();
    const QString patcherName = platform::programFileName(QStringLiteral("patcher"));
    if (staged) {
        // The patch applier runs from the staging folder, with that folder as its working folder
        // and this program's path as its only argument. Exit code 27 follows a successful start.
        if (!platform::startDetached(stagingDir() + patcherName, QStringList{programPath}, stagingDir())) {
            emit fInfo(QStringLiteral("Error starting Patcher"));
            emit fError(QStringLiteral("To finish the update process you will have to start the ") + patcherName +
                        QStringLiteral(" manually.\r\nIf this problem keeps persisting, please contact our tech "
                                       "support."));
            // fEnd leads to _End, with the message left on screen.
            emit fEnd();
            return;
        }
        platform::exitProcess(27);
        return;
    }
    // Nothing was staged, so the instruction file and this run's deploy files are removed. Their
    // emptied folders below staging are pruned, but never the staging folder itself or anything
    // outside it.
    QFile::remove(stagingDir() + QStringLiteral("execute"));
    for (const QString &d : newDeployFiles)
        QFile::remove(d);
    const QDir staging(stagingDir());
    for (const QString &d : newDeployFiles) {
        const QString folder = staging.relativeFilePath(QFileInfo(d).path());
        if (!folder.isEmpty() && folder != QLatin1String(".") && !folder.startsWith(QLatin1String("..")))
            removeEmptyFolders(stagingDir(), folder);
    }
    emit fInfo(QStringLiteral("Patching successful, launching apps ..."));
    launchApps();
}

void patcher::launchApps()
{
    qDebug().noquote() << "dir: " + appDir;
    const QString root = rootDir();
    QStringList programs;
    QString failures;
    // The folder list is read again, and each line is vetted before its launch file is used.
    for (const QString &dir : readDeployDirs(appDir + QStringLiteral("/dirs.ovxp"))) {
        if (!isSafeDeployFolder(dir, false))
            continue;
        const QString launchFile =
            normalizePath(appDir + QStringLiteral("/"), QStringLiteral("..") + dir + QStringLiteral("launch.ovxp"));
        for (const QString &line : readLines(launchFile)) {
            qDebug().noquote() << "a: " + line;
            // full is built from appDir's parent. relative is the same line below the root, and
            // guardedJoin on it decides whether the program may run.
            const QString full = normalizePath(appDir + QStringLiteral("/"), QStringLiteral("..") + dir + line);
            // Only programs of this installation are started. Launch lines may
            // separate folders with "\\" as well.
            QString relative = dir.mid(1) + line;
            relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // A launch line that leads outside the root is not started and is reported among the
            // failures.
            if (guardedJoin(root, relative).isEmpty()) {
                failures += QStringLiteral("\r\n") + full;
                continue;
            }
            programs << full;
        }
    }
    const QString client = platform::programFileName(QStringLiteral("ovx"));
    for (const QString &full : programs) {
        // Only the client program gets "-patched", and each program starts in its own folder.
        const QStringList args = full.endsWith(client) ? QStringList{QStringLiteral("-patched")} : QStringList();
        if (!platform::startDetached(full, args, full.left(full.lastIndexOf(QLatin1Char('/')))))
            failures += QStringLiteral("\r\n") + full;
    }
    // Exit code 0 comes only when every program has started. Any failure shows the list and ends
    // through fEnd.
    if (failures.isEmpty()) {
        platform::exitProcess(0);
        return;
    }
    // failures holds one "\r\n" per failed program, so exactly one failure picks the singular
    // message.
    emit fInfo(failures.count(QStringLiteral("\r\n")) == 1 ? QStringLiteral("An application failed to start")
                                                           : QStringLiteral("Some appplications failed to start"));
    emit fError(QStringLiteral("Error: The following applications failed to start:") + failures);
    emit fEnd();
}

void patcher::log(QString message)
{
    qDebug().noquote() << message;
}

void patcher::_Info(QString value)
{
    qDebug().noquote() << value.toUtf8();
    log(value);
}

void patcher::_Error(QString value)
{
    qDebug().noquote() << value.toUtf8();
    log(value);
}

void patcher::_End()
{
    // Both halt and every fEnd end here.
    haltForever();
}
