// The application around an Ostra connection on the host: the command
// executor, the registry of waiting requests, the globals the connection
// reads, and a connector task that drives cloud_network_deal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ostra_network.h"

namespace ostraapp {

struct App {
    client_handle handle{};
    network_context context{};
    network_timer timer{};
    std::vector<uint8_t> last_state_path;  // every state the context passed through
};

// Commands whose data is "fail" fail; any other is answered "ok:" + data.
// answers_taken counts answers handed to cloud_timer_exec_ahead.
extern unsigned answers_taken;

// Initialises handle and context (mode 1, given crypt type, data type 1),
// points network_handle at it and spawns the connector task.
void start(App &app, uint16_t server_port, uint8_t crypt_type);

}  // namespace ostraapp
