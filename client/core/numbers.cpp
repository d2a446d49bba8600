/*
 * Both helpers return QByteArray::number's decimal text of their argument.
 */
#include "numbers.h"

QByteArray intToBytes(int value)
{
    return QByteArray::number(value);
}

QByteArray numberToBytes(quint32 value)
{
    return QByteArray::number(value);
}
