/*
 * Hands out request sequence numbers, which start at a random 16-bit value and skip 0 on wrap.
 * Received (command, sequence) keys go into a 32-slot ring that overwrites the oldest entry, so
 * only the 32 most recent new keys are remembered.
 */
#include "qdv_seqmgr.h"

#include "qdv_rand.h"

namespace {

uint16_t g_next;
uint32_t g_recved[QDV_SEQMGR_RECVED_MAX]; /* cmd << 16 | seq; 0 is free */
uint32_t g_recved_at;

} // namespace

extern "C" {

void qdv_seqmgr_init(void)
{
    g_next = (uint16_t)qdv_rand();
    for (uint32_t &r : g_recved)
        r = 0;
    g_recved_at = 0;
}

uint16_t qdv_seqmgr_get_next(void)
{
    if (++g_next == 0)
        ++g_next;
    return g_next;
}

int qdv_seqmgr_is_recved2(uint16_t cmd, uint16_t seq)
{
    const uint32_t key = (uint32_t)cmd << 16 | seq;
    for (uint32_t r : g_recved)
        if (r == key)
            return 1;
    g_recved[g_recved_at] = key;
    g_recved_at = (g_recved_at + 1) % QDV_SEQMGR_RECVED_MAX;
    return 0;
}

}
