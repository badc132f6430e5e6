// The supplicant stand-in reads an AP's RSN or WPA element off the air to
// choose its ciphers: any bytes, any length, in both forms, read within the
// body and giving nothing but TKIP and CCMP.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hlx_supplicant.h"
#include "supplicant_ciphers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's length, so a read past it is caught.
    std::unique_ptr<u8[]> body(new u8[size ? size : 1]);
    if (size) {
        std::memcpy(body.get(), data, size);
    }
    for (bool rsn : {true, false}) {
        hlx_sim::OfferedCiphers out = {0xFFFFFFFFu, 0xFFFFFFFFu};
        if (hlx_sim::supplicant_offered_ciphers(body.get(), u32(size), rsn, &out)) {
            const u32 known = WPA_CIPHER_TKIP | WPA_CIPHER_CCMP;
            if ((out.group & ~known) || (out.pairwise & ~known)) {
                std::abort();
            }
        }
    }
    return 0;
}
