/*
 * Builds a throwaway sandbox for tests. The constructor clears the platform seams, creates
 * program, documents, cache and machine folders inside a temporary directory, and points each
 * seam, the registry file and the credential store there; the destructor clears the seams again.
 * write and read take paths relative to the sandbox.
 */
#include "testenv.h"

#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace testenv {

Sandbox::Sandbox()
{
    QStandardPaths::setTestModeEnabled(true);
    // Cleared before the new folders are installed, so no setting from an earlier test leaks into
    // this one.
    platform::resetAll();
    QDir(dir.path()).mkpath(QStringLiteral("program"));
    QDir(dir.path()).mkpath(QStringLiteral("documents"));
    QDir(dir.path()).mkpath(QStringLiteral("cache"));
    QDir(dir.path()).mkpath(QStringLiteral("machine"));
    platform::setProgramFolder(file(QStringLiteral("program")));
    platform::setDocumentsFolder(file(QStringLiteral("documents")));
    platform::setCacheFolder(file(QStringLiteral("cache")));
    platform::setMachineDataFolder(file(QStringLiteral("machine")));
    // Only named here, not created; the registry file sits at the sandbox top level beside the
    // four folders.
    platform::setRegistryFile(file(QStringLiteral("registry.ini")));
    platform::setCredentials(&credentials);
}

Sandbox::~Sandbox()
{
    platform::resetAll();
}

bool Sandbox::write(const QString &relative, const QByteArray &bytes) const
{
    QString target = file(relative);
    // Creates every missing parent, so "a/b/c.txt" can be written into an empty sandbox.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, not only a failed open.
    return f.write(bytes) == bytes.size();
}

QByteArray Sandbox::read(const QString &relative) const
{
    QFile f(file(relative));
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString sourceDir()
{
    QByteArray env = qgetenv("OVX_SOURCE_DIR");
    // Falls back to the working folder when the variable is unset or empty.
    return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

} // namespace testenv
