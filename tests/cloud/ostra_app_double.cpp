// Test double for the app around the cloud client. start() initialises the client handle with a
// fixed product key and id, and publishes the network context through network_handle. It then
// spawns a simulated task that reads, waits with 10 as its argument, and records each new state in
// last_state_path. The C hooks stand in for the device: command_execute_sync echoes input behind
// "ok:" unless it is "fail", and cloud_timer_exec_ahead only counts calls.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include "ostra_app_double.h"

#include <cstring>

#include "cloud_sim.h"
#include "hlx_mem.h"
#include "ostra_core.h"
#include "sim.h"

namespace ostraapp {

unsigned answers_taken = 0;

namespace {
const uint8_t kProductKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint32_t kProductId = 0x12345678;
}  // namespace

void start(App &app, uint16_t server_port, uint8_t crypt_type) {
    answers_taken = 0;
    client_handle_init(&app.handle, kProductKey, kProductId, 1, crypt_type, 1);
    cloud_network_init(&app.context, &app.handle, &app.timer);
    app.context.server_port = server_port;
    network_handle = &app.context;
    App *a = &app;
    hlx_sim::spawn("ostra", 12, [a] {
        for (;;) {
            cloud_network_deal(&a->context, NET_DEAL_READ);
            // A state is appended only when it differs from the last entry, so the path lists
            // transitions without repeats.
            if (a->last_state_path.empty() || a->last_state_path.back() != a->context.state)
                a->last_state_path.push_back(a->context.state);
            cloud_sim::ostra_wait(&a->context, &a->timer, 10);
            if (a->last_state_path.back() != a->context.state) a->last_state_path.push_back(a->context.state);
        }
    });
}

}  // namespace ostraapp

extern "C" {

const char *hostname = "ostra.cloud.test";
network_context *network_handle = nullptr;
static const char kConfig[] = "cfg-01";
const void *cOstra_init_arg[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, kConfig, nullptr, nullptr};

int command_execute_sync(const u8 *data, u32 length, u8 **answer, u32 *answer_length) {
    if (length == 4 && std::memcmp(data, "fail", 4) == 0) return -1;
    *answer = static_cast<u8 *>(mem_alloc_debug(length + 3));
    if (*answer == nullptr) return -1;
    std::memcpy(*answer, "ok:", 3);
    std::memcpy(*answer + 3, data, length);
    *answer_length = length + 3;
    return 0;
}

int cloud_timer_exec_ahead(network_timer *, u32, int, data_packet *) {
    ostraapp::answers_taken++;
    return 0;
}

}  // extern "C"
