// The updater engine: reads the configuration and deploy files, asks the
// revision server about every installed package, stages the changes with
// an instruction file for the patch applier, downloads the files one at a
// time and hands over to the patch applier or starts the installed programs.
#pragma once

#include "revmerge.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class network;
class revcheck;
class QFile;

struct deployentry {
    QString folder;   // deploy folder as the folder list names it ("/", "/ovxp/")
    QString revision; // installed revision as written
    QString package;  // package id as written
};

struct downloadtask {
    QString remotePath; // package/revision/path; may end in "$"
    QString folder;     // deploy folder of the package
    QString package;
};

class patcher : public QObject {
    Q_OBJECT
public:
    // Largest unpacked size of a downloaded file. Files stream to disk, so
    // this bounds disk use, not memory: 4 GiB, the largest file FAT32 holds
    // and well above any game file the updater carries (their listed sizes
    // are below 2 GiB).
    static constexpr qint64 UnpackCeiling = qint64(4) << 30;

    explicit patcher(QObject *parent = nullptr);
    ~patcher() override;

    bool loadConfig(QString &error);
    void start();
    void continueQueue();
    bool downloadNext();
    void get(const QString &host, const QString &path, const QString &local);
    void launchApps();
    void pause();
    void resume();

    // package/revision/path -> path, without a final "$".
    static QString relativePath(const QString &remotePath);
    // The patch applier's own files: in a folder "patcher", packages 1 to 3.
    static bool isVitalFile(const QString &package, const QString &path);
    // The address path of a remote path: "/p/" + each segment percent-encoded.
    static QString addressPath(const QString &remotePath);

    QString appDir;
    QList<deployentry> deployEntries;
    QStringList newDeployFiles;
    int resultsReceived = 0;
    int entryCount = 0;
    quint32 currentRequest = 0;
    qint64 totalBytes = 0;
    network *net;
    QFile *instructionFile = nullptr;
    bool staged = false;
    bool executable = false;
    QString cdnHost;
    QString revHost;
    QList<downloadtask> queue;
    QList<int> expectedSizes;
    QList<int> wrongSizes;
    QMap<revcheck *, deployentry *> checkers;
    QMap<quint32, QString> targets;
    bool paused = false;
    qint64 bytesDone = 0;

    // The running updater's own file, handed to the patch applier.
    QString programPath;
    // Errors of failed package checks, shown together when the scan ends.
    QStringList checkErrors;

signals:
    void dataReadProgress(qint64 done, qint64 total);
    void filesRemaining(uint size);
    void filesTotal(uint size);
    void totalProgress(qint64 done);
    void totalSize(qint64 total);
    void fError(QString value);
    void fInfo(QString value);
    void fEnd();

public slots:
    void updateDataReadProgress(qint64 done, qint64 total);
    void information(uint id, QByteArray data, int size, bool ok = true);
    void VCInformation(uint rev, QMap<QString, file> arrAdd, QList<QString> arrRem);
    void log(QString message);
    void _Info(QString value);
    void _Error(QString value);
    void _End();

private:
    QString rootDir() const;
    QString stagingDir() const;
    // Where a task's file is written: its installed place for vital files,
    // else below the staging folder. Empty when the path is refused.
    QString targetOf(const downloadtask &task) const;
    // A task's file below the root folder (deploy folder + relative path);
    // whether it is vital is decided on this path alone.
    static QString installedPath(const downloadtask &task);
    static bool isVitalTask(const downloadtask &task);
    void writeRecord(const QByteArray &operation, const QString &path);
    void checkFailed(const QString &text);
    void halt(const QString &status);
};
