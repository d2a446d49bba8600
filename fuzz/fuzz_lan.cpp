// LAN packets of any bytes through the module's classification and its
// translation of relayed games, both as the bytes' hex text and as text.
#include "fuzzquiet.h"
#include "gamelink.h"

#include <cstdint>

namespace {

void classify(__GS &module, const QByteArray &hex)
{
    const lanresult r = module.handleLanPacket(hex);
    switch (r.code) {
    case 0:
    case 2:
    case 102:
        if (!r.data.isEmpty())
            __builtin_trap();
        break;
    case 3:
        break;
    case 4:
        if (r.data != module.storedGameInfo)
            __builtin_trap();
        break;
    case 101:
        // The name lies inside the packet and holds no zero byte.
        if (r.data.contains('\0') || r.data.size() * 2 > hex.size())
            __builtin_trap();
        break;
    default:
        __builtin_trap();
    }
}

void translate(__L2L &translator, const QByteArray &templ, int port, const QByteArray &extra)
{
    const int before = translator.pendingEntries.size();
    const QByteArray out = translator.translateIncoming(templ, "7f000001", port, extra);
    const int added = translator.pendingEntries.size() - before;
    if (!isLowerHex(out) || added < 0 || added > 1)
        __builtin_trap();
    // Only whole W3GS packets are recorded.
    if (added && !isWholeW3gsPacket(QByteArray::fromHex(out)))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    __GS module;
    classify(module, input.toHex());
    classify(module, input);
    classify(module, "f7320400");
    classify(module, "f7330400");

    // The first two bytes choose the listener port.
    const int port = size >= 2 ? (data[0] | (data[1] << 8)) : 12000;
    __L2L translator;
    translate(translator, input.toHex(), port, "31");
    translate(translator, input, port, input.left(4));
    if (translator.nextHostCounter != 2)
        __builtin_trap();
    return 0;
}
