/*
 * Splits a payload into tokens separated by blanks and turns each token into a text field or a
 * 32-bit number. The reader keeps a position into its copy of the payload, and each read skips
 * leading blanks first. Runs of blanks therefore act as one separator, and a read past the end
 * gives an empty token, which decodes to empty text or 0.
 */
#include "payload.h"

#include "packet.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

void payloadreader::skipBlanks()
{
    while (pos < data.size() && isBlank(data[pos]))
        ++pos;
}

bool payloadreader::atEnd()
{
    skipBlanks();
    return pos >= data.size();
}

QByteArray payloadreader::raw()
{
    skipBlanks();
    int start = pos;
    while (pos < data.size() && !isBlank(data[pos]))
        ++pos;
    // At the end of the data, start equals pos and mid returns empty.
    return data.mid(start, pos - start);
}

QByteArray payloadreader::text()
{
    return decodeField(raw());
}

qint32 payloadreader::int32()
{
    return tokenToInt(raw());
}

quint32 payloadreader::uint32()
{
    return tokenToUInt(raw());
}

qint32 tokenToInt(const QByteArray &token, bool *ok)
{
    bool good = false;
    qint32 value = 0;
    int i = 0;
    bool negative = false;
    // A lone sign leaves i at the end, so good stays false and the result is 0.
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) {
        negative = token[i] == '-';
        ++i;
    }
    if (i < token.size()) {
        qint64 n = 0;
        good = true;
        for (; i < token.size(); ++i) {
            char c = token[i];
            // The bound is checked before each further digit, so n stays within qint64.
            // "-2147483648" reaches n = 2147483648 and passes the range test after negation, while
            // "2147483648" fails it.
            if (c < '0' || c > '9' || n > 2147483648LL) {
                good = false;
                break;
            }
            n = n * 10 + (c - '0');
        }
        if (negative)
            n = -n;
        if (good && n >= -2147483648LL && n <= 2147483647LL)
            value = qint32(n);
        else
            good = false;
    }
    if (ok)
        *ok = good;
    return value;
}

quint32 tokenToUInt(const QByteArray &token, bool *ok)
{
    bool good = false;
    quint32 value = 0;
    int i = 0;
    if (i < token.size() && token[i] == '+')
        ++i;
    if (i < token.size()) {
        quint64 n = 0;
        good = true;
        for (; i < token.size(); ++i) {
            char c = token[i];
            // As in tokenToInt: "4294967296" builds n past the limit and is refused by the range
            // test below.
            if (c < '0' || c > '9' || n > 4294967295ULL) {
                good = false;
                break;
            }
            n = n * 10 + quint64(c - '0');
        }
        if (good && n <= 4294967295ULL)
            value = quint32(n);
        else
            good = false;
    }
    if (ok)
        *ok = good;
    return value;
}
