// The broadcast receiver fed directly: the input is a run of frames, each a
// 22-byte summary followed by a u16 frame length. Summaries keep the
// broadcast destination most of the time so that the receivers are reached,
// and the source is limited to a few stations so that their samples build up.
#include "qdv_log.h"
#include "qdv_yappalink_broadcast.h"
#include "sim.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>

static void quiet(int, const char *) {}
static void complete(const uint8_t *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    static bool ready = false;
    if (!ready) {
        hlx_sim::reset();
        std::atexit([] { hlx_sim::reset(); });
        ready = true;
    }
    qdv_yappalink_set_complete_handler(complete);
    qdv_yappalink_broad_init_receivers();
    for (size_t at = 0; at + 24 <= size; at += 24) {
        uint8_t summary[QDV_BCAST_SUMMARY_LEN];
        memcpy(summary, data + at, sizeof summary);
        if (summary[0] & 1)
            memset(summary + 14, 0xFF, 6);
        summary[13] &= 7;
        const uint32_t len = uint32_t(data[at + 22]) << 8 | data[at + 23];
        qdv_yappalink_process_broadcast(summary, len);
    }
    // The block decipherer on the raw input, at any length up to the block.
    uint8_t out[QDV_BCAST_BLOCK];
    decrypt_tea(g_szSmartLinKey, data, size > QDV_BCAST_BLOCK ? QDV_BCAST_BLOCK : uint32_t(size), out);
    qdv_yappalink_broad_init_receivers();
    return 0;
}
