#include "skinfiles.h"

#include "platform.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString baseSkin = QStringLiteral("skins/base");

bool isSafeComponent(const QByteArray &part)
{
    return part != ".." && !part.contains('\\') && !part.contains(':') && !part.contains('\0');
}

} // namespace

bool isSafeSkinName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && isSafeComponent(name) && !name.contains('/');
}

bool isSafeSkinPath(const QByteArray &rel)
{
    for (const QByteArray &part : rel.split('/')) {
        if (!isSafeComponent(part))
            return false;
    }
    return true;
}

QString locateSkinFile(const QByteArray &skin, const QByteArray &rel, bool *usedBase)
{
    if (usedBase)
        *usedBase = true;
    if (!isSafeSkinPath(rel))
        return QString();
    if (isSafeSkinName(skin)) {
        QString own = QStringLiteral("skins/") + QString::fromUtf8(skin) + QString::fromUtf8(rel);
        QFileInfo info(platform::programFolder() + QLatin1Char('/') + own);
        if (info.isFile() && info.size() > 0) {
            if (usedBase)
                *usedBase = false;
            return own;
        }
    }
    return baseSkin + QString::fromUtf8(rel);
}

QString findSkinFile(const QByteArray &skin, const QByteArray &rel)
{
    return locateSkinFile(skin, rel, nullptr);
}

QString skinFilePath(const QByteArray &skin, const QByteArray &rel, bool useBase)
{
    if (!isSafeSkinPath(rel))
        return QString();
    if (useBase || !isSafeSkinName(skin))
        return baseSkin + QString::fromUtf8(rel);
    return QStringLiteral("skins/") + QString::fromUtf8(skin) + QString::fromUtf8(rel);
}

namespace {

// Empties every url whose path is absolute or climbs out with "..": after
// the rewrite a skin's urls all start in its own folder, and one that
// leaves it can only be meant to reach somewhere else. CSS does not care
// about the case of "url(", so neither does this.
QString dropEscapingUrls(QString css)
{
    const QString open = QStringLiteral("url(");
    for (int at = css.indexOf(open, 0, Qt::CaseInsensitive); at >= 0;
         at = css.indexOf(open, at + 1, Qt::CaseInsensitive)) {
        int start = at + open.size();
        int end = css.indexOf(QLatin1Char(')'), start);
        if (end < 0)
            break;
        QString arg = css.mid(start, end - start).trimmed();
        if (arg.size() >= 2 && (arg.startsWith(QLatin1Char('"')) || arg.startsWith(QLatin1Char('\''))) &&
            arg.endsWith(arg.at(0)))
            arg = arg.mid(1, arg.size() - 2);
        bool safe = !arg.startsWith(QLatin1Char('/')) && isSafeSkinPath(arg.toUtf8());
        if (!safe)
            css.remove(start, end - start);
    }
    return css;
}

} // namespace

QString skinStyleSheet(const QByteArray &skin, const QByteArray &rel, const QList<QPair<QString, QByteArray>> &rules)
{
    bool usedBase = true;
    QString path = locateSkinFile(skin, rel, &usedBase);
    if (path.isEmpty())
        return QString();
    QFile file(platform::programFolder() + QLatin1Char('/') + path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QString css = QString::fromLatin1(bytes);
    for (const auto &rule : rules)
        css.replace(rule.first, QStringLiteral("url(") + skinFilePath(skin, rule.second, usedBase));
    return dropEscapingUrls(css);
}
