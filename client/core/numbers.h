// Numbers as the decimal texts that go into messages, layout values and
// table cells.
#pragma once

#include <QByteArray>

// Signed decimal, "-" for negative values, no padding.
QByteArray intToBytes(int value);
// Unsigned decimal: 2^31 and above keep their full unsigned text, so an int
// passed here is written as its unsigned 32-bit value.
QByteArray numberToBytes(quint32 value);
