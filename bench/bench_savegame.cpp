// Reading a save game's first block and header against zlib inflating the
// same block on its own, in the same run. Prints both times and the ratio.
#include "savefile.h"
#include "savegame.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <zlib.h>

namespace {

// A full first block (65535 bytes): the header, then data that compresses
// about as well as a game state does.
QByteArray blockData()
{
    QByteArray data = testenv::saveGameHeader(0x12345678, 12);
    QRandomGenerator rng(7);
    while (data.size() < 65535) {
        const quint32 r = rng.bounded(4);
        if (r == 0)
            data.append(QByteArray(int(rng.bounded(1, 40)), char(rng.bounded(256))));
        else
            data.append(char(rng.bounded(256)));
    }
    data.truncate(65535);
    return data;
}

volatile quint32 sink = 0;

// The best of several rounds, in nanoseconds per call.
template <typename Fn> double bestNs(int calls, Fn fn)
{
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i)
            fn();
        best = qMin(best, double(t.nsecsElapsed()) / calls);
    }
    return best;
}

} // namespace

int main()
{
    // The reader reports every step; the cost of building the lines stays
    // in the measurement, writing them does not.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    const QByteArray data = blockData();
    const QByteArray file = testenv::PackedFile::of(data, 65535).build();
    const QByteArray stream = testenv::deflateBlock(data);
    const int calls = 300;

    QByteArray out(data.size(), '\0');
    const double zlibNs = bestNs(calls, [&] {
        z_stream s{};
        inflateInit(&s);
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
        s.avail_in = uInt(stream.size());
        s.next_out = reinterpret_cast<Bytef *>(out.data());
        s.avail_out = uInt(out.size());
        inflate(&s, Z_SYNC_FLUSH);
        sink = sink + quint32(s.total_out);
        inflateEnd(&s);
    });

    const double readerNs = bestNs(calls, [&] {
        savegame s;
        s.packedData = file;
        s.decompress(false);
        s.parse();
        sink = sink + s.magicNumber;
    });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OVX-1.w3z"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size())
        return 1;
    f.close();
    const double loadNs = bestNs(calls, [&] {
        savegame s;
        s.load(path);
        s.parse();
        sink = sink + s.magicNumber;
    });

    std::printf("first block: %d bytes packed, %d unpacked\n", int(stream.size()), int(data.size()));
    std::printf("zlib inflate alone        %9.1f us\n", zlibNs / 1000);
    std::printf("savegame decompress+parse %9.1f us  ratio %.2f\n", readerNs / 1000, readerNs / zlibNs);
    std::printf("savegame load+parse       %9.1f us  ratio %.2f\n", loadNs / 1000, loadNs / zlibNs);
    return sink == 0xFFFFFFFF ? 1 : 0;
}
