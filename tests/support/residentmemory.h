// This process's resident memory as Linux reports it, for tests and
// benchmarks that bound memory.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

namespace residentmemory {

// "VmRSS" (now) or "VmHWM" (the peak) in KiB; -1 when unknown.
inline qint64 kb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak at the current resident size.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace residentmemory
