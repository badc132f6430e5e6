// Ostra message bodies decoded directly, for every packet flag and optype the
// first three input bytes choose, on a plain and a protected session.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hlx_mem.h"
#include "ostra_core.h"
#include "ostra_methods.h"
#include "ostra_pb_codec.h"
#include "sim.h"

// Redirecting stdout can fail; then the simulator reset is skipped, yet the fuzzer still starts.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
    hlx_sim::reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // data[0] holds the flag bits, and data[1] with data[2] choose the optype; the body starts at
    // data[3].
    if (size < 3) return 0;
    static const uint16_t optypes[] = {0x0101, 0x0102, 0x0105, 0x0301, 0x0401, 0x0501, 0x0901, 0x0A01, 0x0B01};
    static const uint8_t product_key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    client_handle handle;
    memset(&handle, 0, sizeof(handle));
    // Bit 2 of data[0] selects mode 2 instead of 0, and an input is dropped if the handle will not
    // initialise.
    if (client_handle_init(&handle, product_key, 1, 0, (data[0] & 2) ? 2 : 0, 1) != 0) return 0;
    // With data[1] bit 7 set, both bytes form the optype, so 0x85,0x10 gives 0x8510; otherwise
    // data[1] % 9 picks from the table, so 10 gives 0x0102.
    uint16_t optype = (data[1] & 0x80) ? uint16_t(data[1] << 8 | data[2]) : optypes[data[1] % 9];
    data_packet *packet = create_packet_base(data[0] & 1, optype);
    if (packet != nullptr) {
        // Bit 4 chooses the protobuf decoder, otherwise the stream decoder; both get the same
        // body.
        if (data[0] & 4)
            probuf_message_decode(&handle, packet, data + 3, uint32_t(size - 3));
        else
            http_stream_decode(&handle, data + 3, uint32_t(size - 3), packet);
        uint8_t *copy = nullptr;
        uint32_t length = 0;
        // The copy is freed only when get_command_res reports 0.
        if (get_command_res(packet, &copy, &length) == 0) mem_free_debug(copy);
        data_packet_destroy(&packet);
    }
    client_handle_exit(&handle);
    return 0;
}
