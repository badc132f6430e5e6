// Cipher suites of an RSN or WPA element (see supplicant_ciphers.h).
#include "supplicant_ciphers.h"

#include <string.h>

#include "hlx_supplicant.h"

namespace hlx_sim {
namespace {

const u32 kSuiteLen = 4;
const u8 kSuiteTkip = 2;
const u8 kSuiteCcmp = 4;

// The cipher of a suite selector under the element's OUI, 0 for any other.
u32 cipher_of_suite(const u8 *suite, bool rsn)
{
    static const u8 kRsnOui[3] = {0x00, 0x0F, 0xAC};
    static const u8 kWpaOui[3] = {0x00, 0x50, 0xF2};
    if (memcmp(suite, rsn ? kRsnOui : kWpaOui, 3) != 0) {
        return 0;
    }
    if (suite[3] == kSuiteTkip) {
        return WPA_CIPHER_TKIP;
    }
    return suite[3] == kSuiteCcmp ? WPA_CIPHER_CCMP : 0;
}

}  // namespace

bool supplicant_offered_ciphers(const u8 *body, u32 len, bool rsn, OfferedCiphers *out)
{
    // The version (2 bytes) follows the WPA element's OUI and type.
    u32 at = rsn ? 2 : 4 + 2;
    if (!body || !out || len < at + kSuiteLen) {
        return false;
    }
    out->group = cipher_of_suite(body + at, rsn);
    at += kSuiteLen;
    out->pairwise = 0;
    if (len - at < 2) {
        return true;
    }
    const u32 count = u32(body[at]) | u32(body[at + 1]) << 8;
    at += 2;
    for (u32 i = 0; i < count && len - at >= kSuiteLen; ++i, at += kSuiteLen) {
        out->pairwise |= cipher_of_suite(body + at, rsn);
    }
    return true;
}

}  // namespace hlx_sim
