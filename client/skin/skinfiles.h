// Choosing skin files: the chosen skin's file when it is there, else the
// base skin's. Names that come from settings or skin files are checked so
// that nothing leaves the program folder's "skins" folder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// "skins/" + skin + rel when that file exists below the program folder and
// is not empty, else "skins/base" + rel. rel starts with "/". An unusable
// skin name falls back to the base skin; an unusable rel (a ".." part, a
// drive, a backslash, NUL) gives the empty text.
QString findSkinFile(const QByteArray &skin, const QByteArray &rel);
// The same choice; usedBase tells whether the base skin was chosen.
QString locateSkinFile(const QByteArray &skin, const QByteArray &rel, bool *usedBase);
// "skins/base" + rel when useBase, else "skins/" + skin + rel; no file test.
QString skinFilePath(const QByteArray &skin, const QByteArray &rel, bool useBase);

// A skin folder name: one path component, no separators, drive or NUL.
bool isSafeSkinName(const QByteArray &name);
// A relative path inside a skin: no "..", drive, backslash or NUL.
bool isSafeSkinPath(const QByteArray &rel);

// Reads a style sheet of the skin (located as findSkinFile does) and turns
// its urls into paths from the program folder: each rule replaces every
// occurrence of its marker (such as "url(" or "url~(") by "url(" and the
// skin path of its folder (such as "/images/"), in order, in the skin folder
// that held the file. Urls that would leave the program folder are emptied. A
// missing file gives the empty text.
QString skinStyleSheet(const QByteArray &skin, const QByteArray &rel, const QList<QPair<QString, QByteArray>> &rules);
