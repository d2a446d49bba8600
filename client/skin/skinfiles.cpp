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
// The next "url(" in any case from a position, or -1; a plain scan, as
// QString's case-blind search folds every character it passes.
int nextUrl(const QString &css, int from)
{
    const auto is = [](QChar c, char lower) {
        return c.unicode() == ushort(lower) || c.unicode() == ushort(lower - 32);
    };
    for (int i = from; i + 3 < css.size(); ++i) {
        if (is(css.at(i), 'u') && is(css.at(i + 1), 'r') && is(css.at(i + 2), 'l') && css.at(i + 3) == QLatin1Char('('))
            return i;
    }
    return -1;
}

QString dropEscapingUrls(QString css)
{
    const QString open = QStringLiteral("url(");
    for (int at = nextUrl(css, 0); at >= 0; at = nextUrl(css, at + 1)) {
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
