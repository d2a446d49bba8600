// Frames cut from arbitrary bytes, fed in arbitrary pieces, and compressed
// lists from arbitrary payloads.
#include "packet.h"

#include <QByteArray>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // The first byte picks the piece size.
    const int piece = size ? 1 + data[0] % 16 : 1;
    QByteArray buffer;
    for (int pos = 0; pos < input.size(); pos += piece) {
        buffer += input.mid(pos, piece);
        for (;;) {
            bool bad = false;
            const int before = buffer.size();
            const QByteArray body = takePacket(buffer, bad);
            if (bad || buffer.size() == before)
                break;
            if (buffer.size() > before - 8 || body.size() > before - 8)
                std::abort();
        }
    }
    bool ok = false;
    const QList<QByteArray> lines = decodeList(input.toHex(), &ok, 1 << 20);
    int total = 0;
    for (const QByteArray &l : lines)
        total += l.size();
    if (total > 1 << 20)
        std::abort();
    decodeField(input);
    return 0;
}
