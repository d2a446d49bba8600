// Reading chat payloads: one byte-level tokenizer for every handler.
#pragma once

#include <QByteArray>

// Walks a payload token by token. Tokens are separated by blanks (space,
// tab, CR, LF, VT, FF); a missing token reads as empty, a missing or bad
// number as 0, and either way the token is consumed.
class payloadreader {
public:
    explicit payloadreader(const QByteArray &data) : data(data) {}

    // True when no token is left.
    bool atEnd();
    // The next token unchanged.
    QByteArray raw();
    // The next token as a text field: its bytes from hex, "-l" empty.
    QByteArray text();
    // The next token as a signed or unsigned 32-bit decimal number.
    qint32 int32();
    quint32 uint32();

private:
    void skipBlanks();

    QByteArray data;
    int pos = 0;
};

// A decimal token as a number; *ok tells whether it was one. Optional sign
// for the signed form, nothing else around the digits.
qint32 tokenToInt(const QByteArray &token, bool *ok = nullptr);
quint32 tokenToUInt(const QByteArray &token, bool *ok = nullptr);
