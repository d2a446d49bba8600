// Reads a map name from any encoded stat string.
#include "fuzzquiet.h"
#include "statstring.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QByteArray name = mapNameFromStatString(input);
    // A name without folders, cut at a zero byte, never longer than the data.
    if (name.contains('/') || name.contains('\0') || name.size() > int(size))
        __builtin_trap();
    const int anchor = findStatStringAnchor(decodeStatString(input));
    if (anchor < -1 || anchor >= int(size))
        __builtin_trap();
    return 0;
}
