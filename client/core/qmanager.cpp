/*
 * Reads and writes line-based key-value files whose lines are either plain or encoded. qencode and
 * qfinished turn a list of byte strings into a length-prefixed text and back. load reads an
 * optional header line, then hands each line to parseLine, which fills entries and orderedKeys.
 * Lookups treat an empty value as missing. Window state uses the same format: writeWindowState
 * writes a header and one encoded "G" entry through QSaveFile, and readWindowState loads the file
 * into a fresh store to read it back.
 */
#include "qmanager.h"

#include "platform.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// Longest piece read as one line; the rest of a longer line is read as
// lines of its own.
const qint64 maxLineBytes = 65535;

QByteArray hexNumber(qint64 n)
{
    // Lowercase hex with no prefix, so 26 gives "1a".
    return QByteArray::number(n, 16);
}

// Reads one line of at most maxLineBytes bytes without its LF or CR LF.
// Bytes are taken as they are: Latin-1 in, Latin-1 out.
bool readLine(QFile &file, QByteArray &line)
{
    if (file.atEnd())
        return false;
    // QIODevice::readLine reads at most maxSize - 1 bytes, hence the + 1 for a limit of 65535.
    line = file.readLine(maxLineBytes + 1);
    // A CR is removed only together with a following LF; a line cut at the limit keeps all its
    // bytes.
    if (line.endsWith('\n')) {
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return true;
}

} // namespace

qmanager::qmanager() = default;

QByteArray qmanager::qencode(const QList<QByteArray> &items)
{
    // Example: {"a","bc"} encodes as "2*1:a2:bc"; because lengths are given, items may contain ':'
    // or '*'.
    QByteArray out = hexNumber(items.size());
    out += '*';
    for (const QByteArray &item : items) {
        out += hexNumber(item.size());
        out += ':';
        out += item;
    }
    return out;
}

QList<QByteArray> qmanager::qfinished(const QByteArray &encoded)
{
    QList<QByteArray> items;
    const int star = encoded.indexOf('*');
    if (star < 0)
        return items;
    bool ok = false;
    // The count before the first '*' is read as hex; a count that is not hex rejects the whole
    // text.
    const qint64 expected = encoded.left(star).toLongLong(&ok, 16);
    if (!ok)
        return items;

    const int base = star + 1;
    const qint64 end = encoded.size();
    qint64 pos = base;
    while (pos < end) {
        const int colon = encoded.indexOf(':', int(pos));
        if (colon < 0)
            break;
        bool lengthOk = false;
        qint64 length = encoded.mid(int(pos), int(colon - pos)).toLongLong(&lengthOk, 16);
        // An unreadable length gives an empty item and reading goes on after the colon.
        if (!lengthOk)
            length = 0;
        // No stored file holds a negative length: stop, and let the count
        // check below refuse the list.
        if (length < 0)
            break;
        const qint64 first = colon + 1;
        // A length past the end takes only the bytes left, so "1*5:ab" yields ["ab"].
        const qint64 take = qMin(length, end - first);
        items.append(encoded.mid(int(first), int(take)));
        pos = first + take;
        // Every pass moves at least past the colon, so the loop ends.
    }
    // Example: "3*1:a" decodes one item against a count of 3 and returns empty; "0*" also returns
    // empty, with nothing logged.
    if (items.size() != expected) {
        qDebug("[CRITICAL] qmanager::qfinished() - ldata incorrect size");
        items.clear();
    }
    return items;
}

bool qmanager::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    QByteArray line;
    // A first line that decodes to a non-empty list is taken as the version header and not as an
    // entry; any other first line is parsed as an entry.
    if (readLine(file, line)) {
        const QList<QByteArray> header = qfinished(line);
        if (!header.isEmpty())
            qDebug().noquote().nospace() << "Version: \"" << QString::fromLatin1(header.first()) << '"';
        else
            parseLine(line);
    }
    while (readLine(file, line))
        parseLine(line);
    return true;
}

void qmanager::parseLine(const QByteArray &line)
{
    // Empty lines and lines starting with '#' are skipped, as are lines without '='.
    if (line.isEmpty() || line.at(0) == '#')
        return;
    const int eq = line.indexOf('=');
    if (eq < 0)
        return;

    QByteArray key, value;
    // Plain form: one character is cut on each side of the first '=', so "NAME = Hi" gives key
    // "NAME" and value "Hi".
    if (line.contains(" = ")) {
        key = line.left(eq);
        key.chop(1);
        value = line.mid(eq + 1);
        value.remove(0, 1);
    } else {
        // Encoded form: the part before '=' must decode to exactly two items; the first, the time
        // stamp, is not used, and the key is decoded from the hex of the second.
        const QList<QByteArray> parts = qfinished(line.left(eq));
        if (parts.size() != 2)
            return;
        key = QByteArray::fromHex(parts.at(1));
        value = line.mid(eq + 1);
    }

    auto it = entries.find(key);
    if (it != entries.end()) {
        // An earlier non-empty value is kept and the key is not listed again.
        if (!it.value().isEmpty())
            return;
        it.value() = value;
    } else {
        entries.insert(key, value);
    }
    orderedKeys.append(key);
}

bool qmanager::contains(const QByteArray &key) const
{
    // A key holding an empty value counts as absent.
    return !entries.value(key).isEmpty();
}

QByteArray qmanager::value(const QByteArray &key, const QByteArray &fallback) const
{
    const QByteArray v = entries.value(key);
    return v.isEmpty() ? fallback : v;
}

void qmanager::clear()
{
    entries.clear();
    orderedKeys.clear();
}

QByteArray qmanager::entryLine(const QByteArray &key, const QByteArray &value, qint64 secondsSinceEpoch)
{
    // Example: key "G", value "ab" and time 5 give "2*1:52:47=ab\r\n"; the time is decimal inside
    // the list while the list's lengths are hex.
    QByteArray line = qencode({QByteArray::number(secondsSinceEpoch), key.toHex()});
    line += '=';
    line += value;
    line += "\r\n";
    return line;
}

bool qmanager::writeEntry(QIODevice *file, const QByteArray &key, const QByteArray &value)
{
    const QByteArray line = entryLine(key, value, QDateTime::currentSecsSinceEpoch());
    // False for a null device or a short write.
    return file && file->write(line) == line.size();
}

QString qmanager::windowStatePath(const QString &windowName)
{
    return platform::programFolder() + QStringLiteral("/data/local/ui/") + windowName + QStringLiteral(".cfg");
}

bool qmanager::writeWindowState(const QString &windowName, const QByteArray &geometry)
{
    // The ui folder is created first; false when that fails.
    if (!QDir().mkpath(platform::programFolder() + QStringLiteral("/data/local/ui")))
        return false;
    // Written beside the old file and renamed over it, so a failed write
    // leaves the previous state in place.
    QSaveFile file(windowStatePath(windowName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The header is "1*1:1\r\n", a one-item list holding the version "1".
    const QByteArray header = qencode({QByteArrayLiteral("1")}) + "\r\n";
    // Geometry goes in as hex so its bytes cannot break the line; on any failed write the
    // temporary file is discarded.
    if (file.write(header) != header.size() || !writeEntry(&file, QByteArrayLiteral("G"), geometry.toHex())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray qmanager::readWindowState(const QString &windowName)
{
    qmanager store;
    store.load(windowStatePath(windowName));
    // A missing file leaves the store empty, so the fallback is empty and fromHex returns empty.
    return QByteArray::fromHex(store.value(QByteArrayLiteral("G"), QByteArray()));
}
