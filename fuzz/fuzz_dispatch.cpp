// The dispatcher over every id it knows: the first input byte picks the id
// from the dispatcher's own table (one more value takes the id from the next
// two bytes), the rest is the payload. Every page it reaches records calls.
#include "dispatchids.h"
#include "fuzzenv.h"
#include "recorders.h"

#include <cstdint>
#include <iterator>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzenv::start("fuzz_dispatch");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t known = std::size(dispatchIds);
    const size_t pick = data[0] % (known + 1);
    size_t at = 1;
    int id;
    if (pick < known) {
        id = dispatchIds[pick];
    } else {
        if (size < 3)
            return 0;
        id = data[1] | (data[2] << 8);
        at = 3;
    }
    const QByteArray payload(reinterpret_cast<const char *>(data + at), int(size - at));
    {
        rec::Session session;
        session.h.dispatcher.injectChat(id, payload);
        fuzzenv::settle();
    }
    fuzzenv::seal();
    fuzzenv::settle();
    return 0;
}
