// Elapsed time since a start point, in milliseconds or whole seconds.
// Copied by value; owners restart one by setting `start` to now().
#pragma once

#include <QtGlobal>

class Stopwatch {
public:
    // Started now.
    Stopwatch();
    // Reads as if it had been running for that many seconds already.
    explicit Stopwatch(int seconds);

    // Monotonic milliseconds of the platform clock, cut to 32 bits. All the
    // arithmetic below is 32-bit and wraps, so differences stay right across
    // the wrap.
    static int now();

    quint32 elapsedMs() const;
    // Whole seconds, truncated.
    quint32 elapsed() const;
    void addSeconds(int seconds);
    void restart() { start = now(); }

    qint32 start;
};
