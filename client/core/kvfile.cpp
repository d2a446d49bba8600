/*
 * Reads a text file of "key = value" lines into a hash and can also record keys and values in file
 * order. load decodes each line as UTF-8 and passes it to parseLine, stopping at a line reading
 * ___END___. get, getInt and contains then query the hash.
 */
#include "kvfile.h"

#include "platform.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>

namespace {
const QByteArray separator(" = ");
} // namespace

// ordered[0] holds keys and ordered[1] holds their values, at matching indexes.
kvfile::kvfile() : ordered({QList<QByteArray>(), QList<QByteArray>()}) {}

kvfile::~kvfile() = default;

bool kvfile::load(const QString &path, bool keepOrder, int maxLineChars)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An owner may have replaced the lists; keep the two-list shape.
    while (ordered.size() < 2)
        ordered.append(QList<QByteArray>());

    // UTF-8 whatever the locale says; a byte-order mark still picks its own
    // Unicode form and is dropped.
    if (maxLineChars <= 0)
        maxLineChars = defaultLineChars;
    QTextStream in(&file);
    in.setCodec(QTextCodec::codecForName("UTF-8"));
    in.setAutoDetectUnicode(true);
    while (!in.atEnd()) {
        const QByteArray line = in.readLine(maxLineChars).toUtf8();
        if (line == "___END___")
            break;
        parseLine(line, keepOrder);
    }
    return true;
}

bool kvfile::loadLocal(const QString &name, bool keepOrder)
{
    return load(platform::programFolder() + QLatin1Char('/') + name, keepOrder);
}

void kvfile::parseLine(const QByteArray &line, bool keepOrder)
{
    // Comments and lines of one or two bytes are skipped.
    if (line.isEmpty() || line.at(0) == '#' || line.size() <= 2)
        return;
    QByteArray key, value;
    const int sep = line.indexOf(separator);
    if (sep >= 0) {
        value = line.mid(sep + separator.size());
        // A "key = " line with nothing after the separator is dropped, and the key is not
        // recorded.
        if (value.isEmpty())
            return;
        key = line.left(sep);
    } else {
        key = line;
    }
    auto it = entries.find(key);
    if (it == entries.end())
        it = entries.insert(key, QByteArray());
    // The first non-empty value wins. A bare key only records an empty value, which a later line
    // may still fill.
    if (!it.value().isEmpty())
        return;
    it.value() = value;
    if (keepOrder) {
        ordered[0].append(key);
        ordered[1].append(value);
    }
}

QByteArray kvfile::get(const QByteArray &key, const QByteArray &def) const
{
    auto it = entries.constFind(key);
    return it == entries.constEnd() ? def : it.value();
}

int kvfile::getInt(const QByteArray &key, int def) const
{
    auto it = entries.constFind(key);
    if (it == entries.constEnd())
        return def;
    bool ok = false;
    const int v = it.value().toInt(&ok, 10);
    // A key that is present but not a number gives 0, not def.
    return ok ? v : 0;
}

bool kvfile::contains(const QByteArray &key) const
{
    return entries.contains(key);
}

void kvfile::clear()
{
    entries.clear();
    // Restores the two-list shape that load and parseLine index into.
    ordered = {QList<QByteArray>(), QList<QByteArray>()};
}
