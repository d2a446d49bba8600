// File-path helpers shared with the patch applier. The separator is "/".
#pragma once

#include <QString>
#include <QStringList>

// The folder names leading to the file: the path split at "/", empty parts
// skipped, the last part dropped. "D:/a//b/file.txt" gives D:, a, b.
QStringList pathDirParts(const QString &path);
// The last part of the same split ("file.txt"); empty for an empty path.
QString pathLastPart(const QString &path);
// Creates every missing folder on the way to the file (not the file).
// A leading "/" is kept, so absolute paths stay absolute; other paths
// without a drive part are taken from the working folder. Failures are not
// reported: the caller notices when it opens the file.
void createPath(const QString &filePath);
