/*
 * Splits "/"-separated paths into their folder names and last part, and walks those folder names
 * to create each missing level in turn.
 */
#include "pathutils.h"

#include <QDir>
#include <QFileInfo>

QStringList pathDirParts(const QString &path)
{
    // A path ending in "/" counts its last folder as the file, so "a/b/" gives only a.
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (!parts.isEmpty())
        parts.removeLast();
    return parts;
}

QString pathLastPart(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    return parts.isEmpty() ? QString() : parts.last();
}

void createPath(const QString &filePath)
{
    QString prefix;
    if (filePath.startsWith(QLatin1Char('/')))
        prefix = QStringLiteral("/");
    const QStringList parts = pathDirParts(filePath);
    for (const QString &part : parts) {
        // The first level of a relative path is made in the working folder; for "D:/a/f" it checks
        // "D:/", which exists, then makes "a" inside it.
        const QDir parent(prefix.isEmpty() ? QStringLiteral(".") : prefix);
        prefix += part + QLatin1Char('/');
        if (!QFileInfo::exists(prefix))
            parent.mkdir(part);
    }
}
