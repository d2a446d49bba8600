// Text helpers shared by the pages and the chat link: wire names, the split
// of a message into head and rest, case-blind comparison, the name check
// and a few conversions. All are pure functions.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The wire field of the lower-cased name: hex of its UTF-8 bytes, "-l" when
// empty. The bytes are read up to the first zero byte.
QByteArray toWireName(const QByteArray &name);
// Decodes a wire field, lower-cases it and encodes it again.
QByteArray lowerWireName(const QByteArray &field);

// Splits at the first blank: head before it, tail after it. Without a blank
// everything goes to the head and the tail is empty.
void splitAtSpace(const QByteArray &input, QByteArray &head, QByteArray &tail);
void splitAtSpaceText(const QString &input, QString &head, QString &tail);

// Same length and equal after Latin-1 lower-casing of every byte.
bool equalsNoCase(const QByteArray &a, const QByteArray &b);
// Same length and equal Unicode lower-case forms.
bool equalsNoCaseText(const QString &a, const QString &b);

// The check for names and addresses a user picks: no "%", 0x03, "/", quotes
// or backslash, no blank unless allowSpace, and none of the blank or
// invisible characters that would let two names look alike. Empty is valid.
bool isValidName(const QByteArray &name, bool allowSpace);

// "mm:ss", each part at least two digits; minutes are not wrapped.
QByteArray formatMinSec(int seconds);

bool bytesEqual(const QByteArray &a, const QByteArray &b);

// A signed decimal that fits 32 bits, white space around it allowed.
bool isNumber(const QString &text);
// Same reading; value gets the number, or 0 when the result is false.
bool stringToInt(const QString &text, int &value);

// Removes every occurrence of pattern in place and returns the string.
QByteArray &removeAll(QByteArray &text, const QByteArray &pattern);

// Items joined with ", ".
QByteArray joinList(const QList<QByteArray> &items);
