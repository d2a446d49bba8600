// Copies the data folders of the built program folder into a test's own
// program folder, so a test runs the client against the real skins,
// language texts and sounds without touching the build tree.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace programcopy {

inline bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QLatin1Char('/') + QDir(from).relativeFilePath(src);
        if (!QDir().mkpath(QFileInfo(dst).absolutePath()) || !QFile::copy(src, dst))
            return false;
    }
    return true;
}

// skins/, languages/ and sound/ of the built program folder.
inline bool copyData(const QString &builtProgramDir, const QString &to)
{
    for (const char *sub : {"skins", "languages", "sound"}) {
        const QString name = QString::fromLatin1(sub);
        if (!QFileInfo(builtProgramDir + QLatin1Char('/') + name).isDir())
            return false;
        if (!copyTree(builtProgramDir + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

} // namespace programcopy
