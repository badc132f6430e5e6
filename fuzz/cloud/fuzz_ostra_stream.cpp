// Received Ostra byte streams: framing, reassembly over uneven chunks, the
// header extension and the bodies behind them, on a plain and a protected
// session. The first input byte picks the session and the chunk size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hlx_mem.h"
#include "ostra_core.h"
#include "ostra_methods.h"
#include "sim.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The protocol objects log with printf; keep the fuzzer's output readable.
    if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
    hlx_sim::reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const uint8_t product_key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    client_handle handle;
    memset(&handle, 0, sizeof(handle));
    uint8_t crypt = (data[0] & 1) ? 2 : 0;
    size_t chunk = 1 + (data[0] >> 1);
    if (client_handle_init(&handle, product_key, 0x12345678, data[0] & 2 ? 1 : 0, crypt, 1) != 0) return 0;
    memset(handle.device_key, 0x20, 16);
    memset(handle.server_key, 0x30, 16);
    for (size_t pos = 1; pos < size; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        for (data_packet *p = socket_stream_decode(&handle, data + pos, uint32_t(n)); p != nullptr;
             p = socket_stream_decode(&handle, nullptr, 0)) {
            uint8_t *copy = nullptr;
            uint32_t length = 0;
            if (get_command_content(p, &copy, &length) == 0) mem_free_debug(copy);
            data_packet_destroy(&p);
        }
    }
    client_handle_exit(&handle);
    return 0;
}
