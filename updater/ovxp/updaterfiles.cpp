/*
 * Reads the updater's list files, normalises and joins paths, and tests paths from outside with
 * isSafeRelativePath, which guardedJoin and isSafeDeployFolder both build on. It also removes
 * emptied folders and implements the halt. haltForever either calls the handler installed through
 * setHaltHandler or blocks in an event loop for good.
 */
#include "updaterfiles.h"

#include "pathutils.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

namespace {

HaltFn &haltHandler()
{
    // A function-local static exists on first use and is shared by haltForever and setHaltHandler.
    static HaltFn fn;
    return fn;
}

bool isRefusedChar(QChar c)
{
    const ushort u = c.unicode();
    // Codes below 0x20 include NUL; refusing ':' also rules out drive letters such as "C:".
    return u < 0x20 || u == 0x7f || c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('|') ||
           c == QLatin1Char(':');
}

} // namespace

QStringList readLines(const QString &path)
{
    QStringList lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        QString line = in.readLine(1024);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A line counts as a comment only when "#" is its first character, so "  #x" is kept.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        lines.append(line);
    }
    return lines;
}

QStringList readDeployDirs(const QString &path)
{
    QStringList dirs = readLines(path);
    if (dirs.isEmpty())
        dirs << QStringLiteral("/") << QStringLiteral("/ovxp/");
    return dirs;
}

QString normalizePath(const QString &base, const QString &relative)
{
    QString joined = base + relative;
    joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts = joined.split(QLatin1Char('/'));
    int i = 0;
    // Example: "a/b/../c" splits into a, b, "..", c. At index 2 the ".." and the "b" before it go,
    // leaving "a/c". A ".." at index 0 removes only itself.
    while (i < parts.size()) {
        if (parts.at(i) == QLatin1String("..")) {
            parts.removeAt(i);
            if (i > 0) {
                parts.removeAt(i - 1);
                --i;
            }
        } else if (parts.at(i).endsWith(QLatin1String(".."))) {
            parts.removeAt(i);
            if (i < parts.size() && parts.at(i).isEmpty())
                parts.removeAt(i);
        } else {
            ++i;
        }
    }
    QString out;
    for (const QString &p : parts)
        out += p + QLatin1Char('/');
    // Drops the last "/" the loop added; with no parts the text stays empty.
    out.chop(1);
    qDebug().noquote() << "In: " + joined;
    qDebug().noquote() << "Out: " + out;
    return out;
}

void makePath(const QString &path)
{
    createPath(path);
}

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path) {
        if (isRefusedChar(c))
            return false;
    }
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &s : segments) {
        // Empty segments, as in "a//b", pass this test.
        if (s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    }
    return true;
}

QString guardedJoin(const QString &folder, const QString &relative)
{
    if (!isSafeRelativePath(relative) || folder.isEmpty())
        return QString();
    const QString base = QDir::cleanPath(folder);
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + relative);
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    // For folder "/srv/app" and relative "x/y" the result "/srv/app/x/y" starts with "/srv/app/"
    // and is kept; a result equal to the prefix names no file below folder and is refused.
    if (!joined.startsWith(prefix) || joined.size() == prefix.size())
        return QString();
    return joined;
}

bool isSafeDeployFolder(const QString &line, bool wildcard)
{
    if (line == QLatin1String("/"))
        return true;
    QString inner = line;
    if (wildcard && inner.endsWith(QLatin1String("/*")))
        inner.chop(1);
    if (inner == QLatin1String("/"))
        return true;
    if (inner.size() < 3 || !inner.startsWith(QLatin1Char('/')) || !inner.endsWith(QLatin1Char('/')))
        return false;
    // For "/a/b/" the test runs on "a/b"; the size check above turns away "//".
    return isSafeRelativePath(inner.mid(1, inner.size() - 2));
}

void removeEmptyFolders(const QString &base, const QString &relative)
{
    const QDir dir(base);
    QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    while (!parts.isEmpty()) {
        // rmdir fails on a folder that is missing or not empty, and the walk stops there. For
        // "a/b/c" it tries "a/b/c", then "a/b", then "a".
        if (!dir.rmdir(parts.join(QLatin1Char('/'))))
            return;
        parts.removeLast();
    }
}

void haltForever()
{
    if (haltHandler()) {
        haltHandler()();
        // With a handler set, haltForever returns to its caller once the handler returns.
        return;
    }
    // Nothing quits this loop: the window stays live until it is closed.
    QEventLoop loop;
    // Each time exec returns, the loop is entered again.
    for (;;)
        loop.exec();
}

void setHaltHandler(HaltFn fn)
{
    haltHandler() = std::move(fn);
}
