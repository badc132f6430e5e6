#include "qdv_rand.h"

namespace {

/* xorshift32; the state must never be zero. */
uint32_t g_state = 0x6D2B79F5u;

} // namespace

extern "C" {

void qdv_rand_seed(uint32_t seed) { g_state = seed ? seed : 0x6D2B79F5u; }

void qdv_rand_stir(uint32_t entropy)
{
    /* One multiply-xorshift round spreads the value over the whole word. */
    uint32_t x = entropy * 0x9E3779B1u;
    x ^= x >> 16;
    g_state ^= x;
    if (g_state == 0)
        g_state = 0x6D2B79F5u;
}

uint32_t qdv_rand(void)
{
    uint32_t x = g_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_state = x;
    return x;
}

}
