// What comes over HTTP from any bytes: the published address document and
// a download body in each compressed form the downloader unpacks. The
// first byte picks the unpacking form.
#include "fconnect.h"
#include "fuzzquiet.h"
#include "network.h"

#include <QHostAddress>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QByteArray address;
    const quint16 port = fconnect::portFromDocument(input, &address);
    if (port != 0 && (address.isEmpty() || address.size() > fconnect::maxAddressBytes ||
                      QHostAddress(QString::fromUtf8(address).trimmed()).toIPv4Address() == 0))
        __builtin_trap();

    const InflateFormat formats[] = {InflateFormat::Zlib, InflateFormat::Gzip, InflateFormat::Deflate};
    const qint64 limit = 1 << 16;
    QByteArray plain;
    const InflateResult whole = inflateCapped(input, formats[data[0] % 3], limit, &plain);
    if (whole == InflateResult::Ok && plain.size() > limit)
        __builtin_trap();

    // Fed in pieces as a download arrives, a zlib stream unpacks to the same
    // bytes as whole.
    if (data[0] % 3 == 0) {
        StreamInflater stream;
        QByteArray pieces;
        auto status = StreamInflater::Status::More;
        if (stream.begin(15)) {
            const int step = 1 + data[0] / 3;
            for (int at = 0; at < input.size() && status == StreamInflater::Status::More; at += step)
                status = stream.feed(input.constData() + at, qMin(step, input.size() - at), [&](const char *p, int n) {
                    if (pieces.size() + qint64(n) > limit)
                        return false;
                    pieces.append(p, n);
                    return true;
                });
        }
        const bool ok = status == StreamInflater::Status::End;
        if (ok != (whole == InflateResult::Ok) || (ok && pieces != plain))
            __builtin_trap();
    }
    return 0;
}
