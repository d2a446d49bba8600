/*
 * Bundles the link, language and settings pointers, gives pages shortcuts to them that tolerate a
 * null pointer, and fills placeholders in looked-up texts for the translate...Args methods.
 */
#include "pagecontext.h"

#include "baseconnection.h"
#include "langtable.h"
#include "preferences.h"

#include <QDebug>

pagecontext::pagecontext(baseconnection *link, langtable *language, preferences *settings)
    : link(link), language(language), settings(settings)
{}

bool pagecontext::preference(int id) const
{
    // A setting that was never loaded reads as switched on.
    return settings ? settings->getBool(id) : true;
}

QByteArray pagecontext::translate(const QByteArray &key) const
{
    // Without a language table the fallback text comes back with no debug warning and no key
    // recorded as used.
    if (!language)
        return QByteArrayLiteral("#UNDEFINED");
    return language->translate(key);
}

QString pagecontext::translateText(const QByteArray &key) const
{
    return QString::fromUtf8(translate(key));
}

QByteArray pagecontext::translateArgs(const QByteArray &key, const QList<QByteArray> &args, bool *fits) const
{
    return fillPlaceholders(translate(key), args, fits);
}

QString pagecontext::translateArgsText(const QByteArray &key, const QList<QByteArray> &args, bool *fits) const
{
    return QString::fromUtf8(translateArgs(key, args, fits));
}

QByteArray pagecontext::translateArg(const QByteArray &key, const QByteArray &arg) const
{
    // Passes no fits pointer, so an overflow shows only as an empty result and a debug line.
    return fillPlaceholders(translate(key), {arg});
}

QString pagecontext::translateArgText(const QByteArray &key, const QByteArray &arg) const
{
    return QString::fromUtf8(translateArg(key, arg));
}

bool pagecontext::send(const QByteArray &frame) const
{
    // The link drops the frame itself while it is not connected.
    return link && link->send(frame);
}

QByteArray placeholder(int n)
{
    return '%' + QByteArray::number(n);
}

QByteArray fillPlaceholders(const QByteArray &text, const QList<QByteArray> &args, bool *fits)
{
    if (fits)
        *fits = true;
    // Arguments past maxArgs are ignored: with 70 arguments "%64" reads as argument 6 followed by
    // the text "4".
    const int argc = qMin(args.size(), pagecontext::maxArgs);
    const int n = text.size();
    QByteArray out;
    out.reserve(qMin(n, pagecontext::maxFilledBytes));
    int copied = 0; // text before this is in out
    for (int i = 0; i < n; ++i) {
        if (text.at(i) != '%' || i + 1 >= n || text.at(i + 1) < '0' || text.at(i + 1) > '9')
            continue;
        // The longest run of digits that names an argument; "%0" has no
        // longer form, as placeholder() writes no leading zeros.
        int index = -1;
        int end = i + 1;
        int value = 0;
        // Grows the index one digit at a time while it still names an argument. With two
        // arguments, "%12" gives index 1, then 12 is not below 2 and the loop stops: argument 1 is
        // inserted and "2" stays as text. With no arguments the first digit already stops it, so
        // the text is left unchanged.
        for (int j = i + 1; j < n && text.at(j) >= '0' && text.at(j) <= '9'; ++j) {
            value = value * 10 + (text.at(j) - '0');
            if (value >= argc)
                break;
            index = value;
            end = j + 1;
            if (value == 0)
                break;
        }
        if (index < 0)
            continue;
        // Checked before anything is appended, so out never passes the limit, and an empty text
        // with fits false is all a caller sees.
        if (out.size() + (i - copied) + args.at(index).size() > pagecontext::maxFilledBytes) {
            qDebug() << "Filled text would pass" << pagecontext::maxFilledBytes << "bytes; dropped";
            if (fits)
                *fits = false;
            return QByteArray();
        }
        out.append(text.constData() + copied, i - copied);
        out.append(args.at(index));
        copied = end;
        // Resumes after the digits used; an unused digit, as the "2" above, is copied later as
        // plain text.
        i = end - 1;
    }
    // The tail after the last placeholder is checked the same way.
    if (out.size() + (n - copied) > pagecontext::maxFilledBytes) {
        qDebug() << "Filled text would pass" << pagecontext::maxFilledBytes << "bytes; dropped";
        if (fits)
            *fits = false;
        return QByteArray();
    }
    out.append(text.constData() + copied, n - copied);
    return out;
}
