// The patch applier: carries out the instruction file "execute" that the
// updater left in the staging folder, cleans up and starts the updater again.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Applier {
public:
    using PrintFn = std::function<void(const QString &line)>;

    // folder: the applier's own folder, the staging folder. Every record is
    // resolved against it, whatever the working folder is.
    Applier(const QString &folder, PrintFn print);

    // Reads and applies the instruction file, then cleans up. False when an
    // error stopped the run (nothing more may happen then).
    bool applyInstructions();
    // Applies one record; false only when an "ADD" failed.
    bool applyEntry(const QString &operation, const QString &path);
    // Starts the updater again: the program named by the first argument,
    // else the updater beside the staging folder, else the client.
    bool restart(const QStringList &arguments);

    QStringList cleanupFiles;
    QStringList cleanupFolders;
    bool failed = false;

private:
    struct Record {
        QString operation;
        QString path;
    };
    QString sourceOf(const QString &path) const;
    QString targetOf(const QString &path) const;
    // Paths as written in the messages: below the root folder.
    static QString shownTarget(const QString &path);

    QString folder;
    QString root;
    PrintFn print;
};

// Waits on the event loop.
void waitMs(int ms);
// The whole program after the QCoreApplication exists; the exit code, or
// -1 when it stopped on an error and must not end by itself.
int applierMain(const QStringList &arguments, const QString &folder, const Applier::PrintFn &print, int waitFirstMs);
