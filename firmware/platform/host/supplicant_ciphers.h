// What an access point offers in its RSN element, or in its WPA vendor
// element: the group cipher and the pairwise ciphers. The element comes off
// the air, so the reader takes any length and any content.
#pragma once

#include "hlx_types.h"

namespace hlx_sim {

// WPA_CIPHER_* bits; only TKIP and CCMP are told apart, other suites count
// as none.
struct OfferedCiphers {
    u32 pairwise;
    u32 group;
};

// body: an RSN element's body (from its version on), or with rsn false a WPA
// vendor element's body (from its OUI on). False when the body is too short
// to name a group cipher. A pairwise suite list cut short keeps the suites
// that are whole.
bool supplicant_offered_ciphers(const u8 *body, u32 len, bool rsn, OfferedCiphers *out);

}  // namespace hlx_sim
