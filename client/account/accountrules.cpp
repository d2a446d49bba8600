/*
 * Stateless helpers that turn byte fields and numeric tokens into text, numbers and dates, check
 * strings for colour codes or an address, and show prompts through platform::prompts().
 * setFittedText alone keeps something between calls: a property on the label that remembers its
 * first point size.
 */
#include "accountrules.h"

#include "elidedtext.h"
#include "payload.h"
#include "platform.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace account {

QString plainText(const QByteArray &utf8)
{
    // Text stops at the first NUL, so "ab\0cd" reads as "ab"; with no NUL the whole array is used.
    const int nul = utf8.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? utf8 : utf8.left(nul));
}

bool hasColourCode(const QByteArray &utf8)
{
    // Compared in lower case, so "|C", "|N" and "|R" count as well.
    const QByteArray lower = utf8.toLower();
    return lower.contains("|c") || lower.contains("|n") || lower.contains("|r");
}

bool isValidAddress(const QByteArray &utf8)
{
    // Any '@' passes, even "@" on its own.
    return utf8.contains('@');
}

void info(const QString &text)
{
    platform::prompts().information(nullptr, QStringLiteral("OVX"), text);
}

bool confirm(const QString &text)
{
    return platform::prompts().question(nullptr, QStringLiteral("Orvane Client"), text);
}

qint64 tokenToTime(const QByteArray &token)
{
    bool ok = false;
    const qint64 value = token.toLongLong(&ok);
    // A token that does not parse gives 0.
    return ok ? value : 0;
}

quint32 tokenToDate(const QByteArray &token)
{
    bool ok = false;
    const quint32 value = tokenToUInt(token, &ok);
    if (ok)
        return value;
    // A negative token such as "-1" fails the unsigned parse and is kept as its bit pattern,
    // 4294967295.
    const qint32 signedValue = tokenToInt(token, &ok);
    return ok ? quint32(signedValue) : 0;
}

int ageOn(const QDate &birth, const QDate &today)
{
    int age = today.year() - birth.year();
    // One year less while the birthday is still ahead in the current year, e.g. born on day 10 of
    // month 5, on day 9 of month 5 twenty years later gives 19.
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    return age;
}

QString borderImageSheet(const QString &path)
{
    // A quote, backslash or control character could end the url("...") early, so such a path gives
    // an empty sheet.
    for (const QChar c : path)
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    return QStringLiteral("border-image: url(\"%1\");").arg(path);
}

void setFittedText(QLabel *label, const QString &whole)
{
    const QString text = elidedText(whole);
    // The size the form gave it is kept, so a short name gets it back.
    const char property[] = "ovxFormPointSize";
    QFont font = label->font();
    // Only the first call stores the size, so later calls start again from the size the label had
    // then.
    if (!label->property(property).isValid())
        label->setProperty(property, font.pointSizeF());
    qreal size = label->property(property).toReal();
    const int room = label->width() - 8;
    font.setPointSizeF(size);
    // Shrinks one point at a time until the elided text fits in the width less 8, stopping once
    // the size is 10 or below.
    while (size > 10 && QFontMetrics(font).horizontalAdvance(text) > room) {
        size -= 1;
        font.setPointSizeF(size);
    }
    label->setFont(font);
    label->setText(text);
}

} // namespace account

void bringToFront(QWidget *w)
{
    if (!w)
        return;
    w->hide();
    w->show();
    w->raise();
    w->activateWindow();
}

QByteArray formatDate(quint32 seconds)
{
    // The seconds are read as Unix time, shown in local time as day/month/year, and returned as
    // Latin-1 bytes.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
}
