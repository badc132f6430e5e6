// pemba service text, any length: URL decoding (with and without a header to
// skip), the server text splitter, and whole service messages.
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
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::vector<char> skip = text;
    httpdecode(skip.data(), 1);
    char host[PEMBA_HOST_MAX + 1];
    uint16_t port;
    pemba_split_server(text.data(), host, sizeof host, &port);
    pemba_service_message(text.data());
    return 0;
}
