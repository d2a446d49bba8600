// Cutting chat frames out of a receive buffer, against a bare loop that
// reads the same length fields by hand and copies the same bodies.
#include "packet.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>

namespace {

// Concatenates frames packets from makePacket, each body ending in its own index, so the bodies
// grow slightly longer as the numbers gain digits.
QByteArray makeStream(int frames)
{
    QByteArray stream;
    for (int i = 0; i < frames; ++i)
        stream += makePacket(1101, "3132 " + encodeField(QByteArray("hello there ") + QByteArray::number(i)));
    return stream;
}

// Reads each frame's first 8 bytes as a decimal body length, e.g. "00000012" gives 12, then copies
// that many bytes; it relies on the stream holding only whole frames in that layout.
qint64 bareLoop(const QByteArray &stream, int &count)
{
    QElapsedTimer t;
    t.start();
    const char *p = stream.constData();
    int offset = 0;
    count = 0;
    // Fewer than 8 remaining bytes cannot hold a length field, so the loop ends there.
    while (stream.size() - offset >= 8) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            n = n * 10 + (p[offset + i] - '0');
        QByteArray body(p + offset + 8, n);
        offset += 8 + n;
        // Counts non-empty bodies, the figure main checks against frames for all three loops.
        count += body.size() > 0;
    }
    return t.nsecsElapsed();
}

qint64 cutLoop(const QByteArray &stream, int &count)
{
    QElapsedTimer t;
    t.start();
    int offset = 0;
    QByteArray body;
    count = 0;
    // cutFrame moves offset forward itself; any result other than Complete ends the loop.
    while (cutFrame(stream, offset, body) == FrameCut::Complete)
        count += body.size() > 0;
    return t.nsecsElapsed();
}

// Appends the stream in chunk-sized pieces, as reads from a socket would arrive, and takes every
// packet it can after each append.
qint64 takeLoop(const QByteArray &stream, int chunk, int &count)
{
    QElapsedTimer t;
    t.start();
    QByteArray buffer;
    count = 0;
    for (int pos = 0; pos < stream.size(); pos += chunk) {
        buffer.append(stream.constData() + pos, qMin(chunk, stream.size() - pos));
        bool bad = false;
        for (;;) {
            const int before = buffer.size();
            const QByteArray body = takePacket(buffer, bad);
            // A packet counts as taken only when takePacket shrank the buffer; an unchanged size
            // or bad ends the inner loop until the next chunk is appended.
            if (bad || buffer.size() == before)
                break;
            count += body.size() > 0;
        }
    }
    return t.nsecsElapsed();
}

} // namespace

int main()
{
    const int frames = 200000;
    const QByteArray stream = makeStream(frames);
    int a = 0, b = 0, c = 0;
    qint64 base = 0, cut = 0, take = 0;
    // Each timing keeps its minimum over five rounds, while the counts come from the last round.
    for (int round = 0; round < 5; ++round) {
        const qint64 x = bareLoop(stream, a), y = cutLoop(stream, b), z = takeLoop(stream, 4096, c);
        if (round == 0 || x < base)
            base = x;
        if (round == 0 || y < cut)
            cut = y;
        if (round == 0 || z < take)
            take = z;
    }
    // If any loop found other than frames non-empty bodies, no timings are printed and the run
    // fails.
    if (a != frames || b != frames || c != frames) {
        std::fprintf(stderr, "frame counts differ: %d %d %d\n", a, b, c);
        return 1;
    }
    std::printf("%d frames, %d bytes\n", frames, stream.size());
    std::printf("bare loop                 %8.2f ms\n", base / 1e6);
    std::printf("cutFrame                  %8.2f ms  ratio %.2f\n", cut / 1e6, double(cut) / double(base));
    std::printf("takePacket, 4 KiB reads   %8.2f ms  ratio %.2f\n", take / 1e6, double(take) / double(base));
    return 0;
}
