// pemba LAN packets, any length: the packet reader directly, then the whole
// LAN handler (discovery answers and binding writes).
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "cloud_sim.h"
#include "pemba_cloud.h"
#include "sim.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
    hlx_sim::reset();
    atexit([] { std::filesystem::remove_all(hlx_sim::storage_dir()); });  // no storage folder left behind
    cloud_sim::reset();
    hlx_pembaclode_init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);  // exact length, nothing after it
    uint8_t type;
    const char *json;
    uint32_t json_length;
    pemba_lan_parse(copy.data(), uint32_t(size), &type, &json, &json_length);
    pemba_lan_packet(nullptr, copy.data(), uint32_t(size), nullptr);
    return 0;
}
