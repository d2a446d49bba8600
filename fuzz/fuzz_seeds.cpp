// Writes the seed corpora of the fuzz targets into <folder>/<target>/.
#include "savefile.h"
#include "statstring.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

bool put(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    QFile f(folder + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray statString(const QByteArray &path)
{
    QByteArray d = QByteArray::fromHex("02480640 00 7400 7400 11223344") + path + '\0' + "Host" + '\0' + '\0';
    return bytesToByteArray(encodeStatString(byteArrayToBytes(d))) + '\0';
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    for (const QString &target : {QStringLiteral("fuzz_statstring"), QStringLiteral("fuzz_mapname")}) {
        const QString dir = root + QLatin1Char('/') + target;
        ok &= put(dir, QStringLiteral("sample"), statString("Maps\\Download\\Sample.w3x"));
        ok &= put(dir, QStringLiteral("slashes"), statString("Maps/Dota\\x/Sample.w3x"));
        ok &= put(dir, QStringLiteral("save"), statString("Save\\Multiplayer\\OVX-123.4.w3z"));
    }

    const QString dir = root + QStringLiteral("/fuzz_savegame");
    const QByteArray header = testenv::saveGameHeader(0x12345678, 3, QByteArray(40, 'x'));
    ok &= put(dir, QStringLiteral("one-block"), testenv::PackedFile::of(header).build());
    ok &= put(dir, QStringLiteral("three-blocks"), testenv::PackedFile::of(header, 40).build());
    testenv::PackedFile finished;
    const QByteArray stream = testenv::deflateBlock(header, true);
    finished.blocks = {testenv::packBlock(stream, quint16(stream.size()), quint16(header.size()))};
    finished.data = {header};
    ok &= put(dir, QStringLiteral("finished-stream"), finished.build());

    // A GAMEINFO with a stat string, a CREATEGAME and a C2 for fuzz_lan.
    const QString lan = root + QStringLiteral("/fuzz_lan");
    QByteArray info = QByteArray::fromHex("f7300000505833571a000000010000003412000047616d650000") +
                      statString("Maps\\Download\\Sample.w3x") +
                      QByteArray::fromHex("0a000000010000000100000004000000000000000000e017");
    info[2] = char(info.size() & 0xff);
    info[3] = char(info.size() >> 8);
    ok &= put(lan, QStringLiteral("gameinfo"), info);
    ok &= put(lan, QStringLiteral("creategame"), QByteArray::fromHex("f7311000505833571800000001000000"));
    ok &= put(lan, QStringLiteral("withdrawn"), QByteArray::fromHex("f7c2080001000000"));

    if (!ok)
        std::fprintf(stderr, "fuzz_seeds: cannot write below %s\n", argv[1]);
    return ok ? 0 : 1;
}
