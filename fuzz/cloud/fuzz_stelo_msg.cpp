// stelo messages, any length: the message reader directly (in every state),
// then the same bytes as a received stream in two pieces.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cloud_sim.h"
#include "sim.h"
#include "stelo_cloud.h"

extern "C" int handlePayload_cb(u8, u16, const u8 *payload) { return payload != nullptr; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
    hlx_sim::reset();
    atexit([] { std::filesystem::remove_all(hlx_sim::storage_dir()); });  // no storage folder left behind
    cloud_sim::reset();
    static const char *id[1] = {"fuzz-device"};
    hlx_pembaclode_init(id);
    // Task queue 1 is kept full (and never run): every message the handlers
    // build is refused and freed at once.
    while (hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, 1000, [](void *) {}, nullptr) == 0) {
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    std::vector<uint8_t> copy(data + 2, data + size);  // exact length, nothing after it
    g_conn_info.state = data[0] % 5;
    uint8_t head = 0, error = 0;
    processStelomsg(0, copy.data(), uint32_t(copy.size()), &head, &error);
    size_t cut = copy.empty() ? 0 : data[1] % (copy.size() + 1);
    stelo_reassembly_reset();
    steloReceiveCb(0, copy.data(), uint32_t(cut));
    steloReceiveCb(0, copy.data() + cut, uint32_t(copy.size() - cut));
    return 0;
}
