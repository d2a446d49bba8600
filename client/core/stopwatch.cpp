/*
 * Times intervals from a 32-bit millisecond start point taken from the platform's monotonic clock;
 * start, now and their differences all wrap modulo 2^32.
 */
#include "stopwatch.h"

#include "platform.h"

// Signed overflow is undefined, so every step goes through unsigned values.
static qint32 shifted(qint32 from, int seconds)
{
    // Example: from 5000 with 3 seconds gives 2000, moving the start 3000 ms back.
    return qint32(quint32(from) - quint32(seconds) * 1000u);
}

Stopwatch::Stopwatch() : start(now()) {}

Stopwatch::Stopwatch(int seconds) : start(shifted(now(), seconds)) {}

int Stopwatch::now()
{
    return int(quint32(quint64(platform::monotonicMs())));
}

quint32 Stopwatch::elapsedMs() const
{
    return quint32(now()) - quint32(start);
}

quint32 Stopwatch::elapsed() const
{
    return elapsedMs() / 1000u;
}

void Stopwatch::addSeconds(int seconds)
{
    start = shifted(start, seconds);
}
