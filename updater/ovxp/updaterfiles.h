// Files and paths of the updater: list files, path normalising and the one
// guard every path from outside the program passes before it is used.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The lines of a list file: at most 1024 characters each (a longer line
// arrives as several), end-of-line characters dropped, empty lines and lines
// starting with "#" skipped, nothing trimmed. Missing file: no lines.
QStringList readLines(const QString &path);
// readLines, or "/" and "/ovxp/" when that gives nothing.
QStringList readDeployDirs(const QString &path);
// base and relative joined as they are, "\" turned into "/", ".." parts
// removed with the part before them and parts ending in ".." dropped
// (the updater folder followed by "../" names the root folder).
QString normalizePath(const QString &base, const QString &relative);
// Creates the missing folders on the way to a file.
void makePath(const QString &path);

// True for a relative path that cannot leave the folder it is joined to:
// not empty, not absolute, no drive letter, no "." or ".." segment, no
// backslash, "*", "|", ":", control character or NUL.
bool isSafeRelativePath(const QString &path);
// folder + "/" + relative, cleaned, when relative passes isSafeRelativePath
// and the result lies below folder; otherwise an empty text.
QString guardedJoin(const QString &folder, const QString &relative);
// A deploy-folder line: "/", or "/" + a safe path + "/", optionally ending
// in "/*" instead of "/" when wildcard is allowed.
bool isSafeDeployFolder(const QString &line, bool wildcard);

// Removes the folder relative (below base) and then each of its parents up
// to, not including, base, each only while it is empty.
void removeEmptyFolders(const QString &base, const QString &relative);

// The updater's halt: the program stays live on its event loop and never
// goes on. Tests install a handler that records the halt and returns.
void haltForever();
using HaltFn = std::function<void()>;
void setHaltHandler(HaltFn fn); // empty restores the endless wait
