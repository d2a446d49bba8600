// Reads any bytes as a save file: first block, then every block.
#include "fuzzquiet.h"
#include "savegame.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    savegame s;
    s.packedData = QByteArray(reinterpret_cast<const char *>(data), int(size));
    s.decompress(false);
    if (s.unpackedData.size() > 65535)
        __builtin_trap();
    s.parse();
    if (s.valid != (s.magicNumberBytes.size() == 4))
        __builtin_trap();
    if (s.valid && bytesToUint32(s.magicNumberBytes) != s.magicNumber)
        __builtin_trap();

    // A fresh object: the valid flag carries over between operations.
    savegame all;
    all.packedData = s.packedData;
    all.decompress(true);
    // A failed block leaves nothing behind; only a short total keeps data.
    if (!all.valid && !all.unpackedData.isEmpty() && all.unpackedSize <= quint32(all.unpackedData.size()))
        __builtin_trap();
    if (all.valid && all.unpackedData.size() != int(all.unpackedSize))
        __builtin_trap();
    all.parse();
    return 0;
}
