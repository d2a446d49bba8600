#include "pagecontext.h"

#include "baseconnection.h"
#include "langtable.h"
#include "preferences.h"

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
    if (!language)
        return QByteArrayLiteral("#UNDEFINED");
    return language->translate(key);
}

QString pagecontext::translateText(const QByteArray &key) const
{
    return QString::fromUtf8(translate(key));
}

QByteArray pagecontext::translateArgs(const QByteArray &key, const QList<QByteArray> &args) const
{
    // One pass per argument in order: later passes see earlier insertions.
    QByteArray text = translate(key);
    for (int i = 0; i < args.size(); ++i)
        text.replace(placeholder(i), args.at(i));
    return text;
}

QString pagecontext::translateArgsText(const QByteArray &key, const QList<QByteArray> &args) const
{
    return QString::fromUtf8(translateArgs(key, args));
}

QByteArray pagecontext::translateArg(const QByteArray &key, const QByteArray &arg) const
{
    return translate(key).replace("%0", arg);
}

QString pagecontext::translateArgText(const QByteArray &key, const QByteArray &arg) const
{
    return QString::fromUtf8(translateArg(key, arg));
}

void pagecontext::send(const QByteArray &frame) const
{
    // The link drops the frame itself while it is not connected.
    if (link)
        link->send(frame);
}

QByteArray placeholder(int n)
{
    return '%' + QByteArray::number(n);
}
