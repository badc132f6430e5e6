// The air's message decoder on any bytes: a datagram either decodes, and
// then encodes back to the same bytes, or gives a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "air_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    air::DecodeResult r = air::decode(data, size);
    if (!r.message) {
        if (r.error.empty()) {
            std::abort();
        }
        return 0;
    }
    air::Bytes again = air::encode(*r.message);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
        std::abort();
    }
    return 0;
}
