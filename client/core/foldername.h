// Folder names taken from settings (language, skin) name one folder below
// a fixed parent: nothing read from a file may lead out of it.
#pragma once

#include <QString>

// True when name is one plain path component: not empty, not "." or "..",
// no separator, drive colon or NUL, and not made of dots and blanks only
// (Windows strips those from the end of a component).
bool isPlainFolderName(const QString &name);
