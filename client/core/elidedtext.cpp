#include "elidedtext.h"

#include <cstring>

namespace {

const QChar ellipsis(0x2026);

} // namespace

QString elidedText(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    int cut = qMax(0, max - 1);
    // Never half a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + ellipsis;
}

QString elidedUtf8(const QByteArray &utf8, int max)
{
    const int size = int(qstrnlen(utf8.constData(), uint(utf8.size())));
    if (size <= max)
        return QString::fromUtf8(utf8.constData(), size);
    // Room for the ellipsis, and back to the start of a character.
    int cut = qMax(0, max - 3);
    while (cut > 0 && (uchar(utf8.at(cut)) & 0xc0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.constData(), cut) + ellipsis;
}

QString elidedName(const QString &name)
{
    // A character is at least one byte: one character past the limit decides.
    return elidedUtf8(name.left(maxShownName + 1).toUtf8(), maxShownName);
}
