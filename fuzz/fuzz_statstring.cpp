// Decodes any input, and checks the encoder against the decoder on it.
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
    const QByteArray decoded = decodeStatString(input);
    // Decoding removes one byte in eight, rounded up: 16 input bytes decode to 14.
    if (decoded.size() != int(size) - int((size + 7) / 8))
        __builtin_trap();

    const ByteVector encoded = encodeStatString(byteArrayToBytes(input));
    // Encoding adds one byte per seven, rounded up: 7 bytes encode to 8.
    if (encoded.size() != size + (size + 6) / 7)
        __builtin_trap();
    // No zero byte before the end.
    for (size_t i = 0; i + 1 < encoded.size(); ++i)
        if (encoded[i] == 0)
            __builtin_trap();

    QByteArray expect = input;
    // The round trip is expected to return the input except in the last byte, where 0xFF comes
    // back as 0 and 0xFE as 0xFF.
    if (size && quint8(expect.back()) == 0xFF)
        expect.back() = '\0';
    else if (size && quint8(expect.back()) == 0xFE)
        expect.back() = char(0xFF);
    if (decodeStatString(bytesToByteArray(encoded)) != expect)
        __builtin_trap();
    return 0;
}
