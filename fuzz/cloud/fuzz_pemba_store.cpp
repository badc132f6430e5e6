// The pemba binding record as read from flash, any length.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <vector>

#include "pemba_cloud.h"
#include "sim.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    hlx_sim::reset();
    atexit([] { std::filesystem::remove_all(hlx_sim::storage_dir()); });  // no storage folder left behind
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    pemba_param_t param;
    pemba_store_parse(copy.data(), uint32_t(size), &param);
    pemba_param_free(&param);
    return 0;
}
