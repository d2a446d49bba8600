/*
 * Converts names into wire fields, which are the lowercase hex of their UTF-8 with "-l" for an
 * empty name, and lowerWireName lowers an existing field the same way. Alongside are a name check
 * that rejects some ASCII characters and invisible blanks, a Latin-1 case-insensitive byte
 * compare, a simple one-to-one Unicode lowercase, and small helpers for splitting at a space,
 * minute:second text, number parsing, pattern removal and joining.
 */
#include "wirenames.h"

#include <cstring>

namespace {

QString utf8UpToNul(const QByteArray &bytes)
{
    // Stops at the first NUL, so "ab\0cd" yields "ab".
    const int n = int(qstrnlen(bytes.constData(), uint(bytes.size())));
    return QString::fromUtf8(bytes.constData(), n);
}

// Simple case mapping, one code point to one. QString::toLower applies the
// special mapping of the capital dotted I (two characters) and QChar leaves
// that letter alone; its simple mapping is a plain i.
QString simpleLower(const QString &text)
{
    QString out = text;
    QChar *p = out.data();
    const int n = out.size();
    for (int i = 0; i < n; ++i) {
        // A surrogate pair is lowered as one code point and written back only when the result
        // still needs a pair; i then skips the low half.
        if (p[i].isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate()) {
            const uint lower = QChar::toLower(QChar::surrogateToUcs4(p[i], p[i + 1]));
            if (QChar::requiresSurrogates(lower)) {
                p[i] = QChar(QChar::highSurrogate(lower));
                p[i + 1] = QChar(QChar::lowSurrogate(lower));
            }
            ++i;
        } else if (p[i].unicode() == 0x0130) {
            p[i] = QLatin1Char('i');
        } else {
            p[i] = p[i].toLower();
        }
    }
    return out;
}

QByteArray wireField(const QString &text)
{
    // Empty text gives "-l"; otherwise the lowercase hex of the UTF-8, so "ab" becomes "6162".
    if (text.isEmpty())
        return QByteArrayLiteral("-l");
    return text.toUtf8().toHex();
}

// Built once at start-up: ASCII A to Z and Latin-1 0xC0 to 0xDE except 0xD7 map up by 0x20, every
// other byte to itself.
struct Latin1Lower {
    uchar map[256];
    Latin1Lower()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = uchar(i);
        for (int c = 'A'; c <= 'Z'; ++c)
            map[c] = uchar(c + 0x20);
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7)
                map[c] = uchar(c + 0x20);
    }
};

const Latin1Lower latin1Lower;

// True for control whitespace, no-break and zero-width characters and other blanks that do not
// show, including every code unit from U+2000 to U+200F.
bool isHiddenBlank(ushort c)
{
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000D:
    case 0x0085:
    case 0x00A0:
    case 0x00AD:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200F;
    }
}

} // namespace

QByteArray toWireName(const QByteArray &name)
{
    // Example: "AB" becomes "6162"; any bytes after a NUL are dropped first.
    return wireField(simpleLower(utf8UpToNul(name)));
}

QByteArray lowerWireName(const QByteArray &field)
{
    // Both an empty field and "-l" stay "-l"; others are decoded, lowered and re-encoded, so
    // "4142" gives "6162".
    if (field.isEmpty() || field == "-l")
        return QByteArrayLiteral("-l");
    return wireField(simpleLower(utf8UpToNul(QByteArray::fromHex(field))));
}

void splitAtSpace(const QByteArray &input, QByteArray &head, QByteArray &tail)
{
    // Only the first space splits: "a b c" gives head "a" and tail "b c"; with no space everything
    // goes to head.
    const int p = input.indexOf(' ');
    if (p < 0) {
        head = input;
        tail.clear();
        return;
    }
    // Copy first: head or tail may alias the input.
    const QByteArray in = input;
    head = in.left(p);
    tail = in.mid(p + 1);
}

void splitAtSpaceText(const QString &input, QString &head, QString &tail)
{
    const int p = input.indexOf(QLatin1Char(' '));
    if (p < 0) {
        head = input;
        tail.clear();
        return;
    }
    const QString in = input;
    head = in.left(p);
    tail = in.mid(p + 1);
}

bool equalsNoCase(const QByteArray &a, const QByteArray &b)
{
    // Different lengths never match; each byte is folded through the Latin-1 table, so the compare
    // works per byte, not per UTF-8 character.
    if (a.size() != b.size())
        return false;
    const uchar *pa = reinterpret_cast<const uchar *>(a.constData());
    const uchar *pb = reinterpret_cast<const uchar *>(b.constData());
    for (int i = 0; i < a.size(); ++i)
        if (latin1Lower.map[pa[i]] != latin1Lower.map[pb[i]])
            return false;
    return true;
}

bool equalsNoCaseText(const QString &a, const QString &b)
{
    // Sizes are compared before lowering; the simple mapping keeps one unit per BMP character, so
    // U+0130 matches "i".
    return a.size() == b.size() && simpleLower(a) == simpleLower(b);
}

bool isValidName(const QByteArray &name, bool allowSpace)
{
    // Rejects '%', the 0x03 byte, '/', both quote marks and backslash anywhere, and a space unless
    // allowSpace is set; an empty name passes.
    for (char c : name) {
        switch (c) {
        case '%':
        case '\x03':
        case '/':
        case '"':
        case '\'':
        case '\\':
            return false;
        case ' ':
            if (!allowSpace)
                return false;
            break;
        default:
            break;
        }
    }
    // fromUtf8 drops a leading byte-order mark, so look for its bytes first.
    if (name.contains("\xef\xbb\xbf"))
        return false;
    const QString text = QString::fromUtf8(name);
    for (QChar c : text)
        if (isHiddenBlank(c.unicode()))
            return false;
    return true;
}

QByteArray formatMinSec(int seconds)
{
    // Example: 125 gives "02:05"; minutes are not capped, so 6000 gives "100:00".
    QByteArray minutes = QByteArray::number(seconds / 60);
    QByteArray rest = QByteArray::number(seconds % 60);
    if (minutes.size() < 2)
        minutes.prepend('0');
    if (rest.size() < 2)
        rest.prepend('0');
    return minutes + ':' + rest;
}

bool bytesEqual(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool isNumber(const QString &text)
{
    bool ok = false;
    // Base 10 only; text out of int range gives false.
    text.toInt(&ok, 10);
    return ok;
}

bool stringToInt(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok, 10);
    // value is 0 whenever the result is false.
    if (!ok)
        value = 0;
    return ok;
}

QByteArray &removeAll(QByteArray &text, const QByteArray &pattern)
{
    // An empty pattern occurs everywhere and removes nothing.
    if (!pattern.isEmpty())
        text.replace(pattern, QByteArray());
    return text;
}

QByteArray joinList(const QList<QByteArray> &items)
{
    QByteArray out;
    for (int i = 0; i < items.size(); ++i) {
        // Items are joined by ", ": {"a","b"} gives "a, b", and an empty list gives empty.
        if (i)
            out += ", ";
        out += items.at(i);
    }
    return out;
}
