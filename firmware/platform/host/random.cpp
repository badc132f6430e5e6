// Host random generator: xorshift32 from the seed (deterministic, so that
// runs repeat in virtual time).
#include "hlx_random.h"

namespace {
u32 g_state = 1;
}

extern "C" {

void hlx_crypto_random_init(u32 seed)
{
    g_state = seed ? seed : 0x9E3779B9u;
}

void hlx_crypto_random_bytes(u8 *buf, u32 len)
{
    for (u32 i = 0; i < len; ++i) {
        g_state ^= g_state << 13;
        g_state ^= g_state >> 17;
        g_state ^= g_state << 5;
        buf[i] = u8(g_state >> 24);
    }
}

void hlx_crypto_random_stop(void) {}

}  // extern "C"
