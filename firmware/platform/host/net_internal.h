// Virtual network map shared by the interface and the sockets.
#pragma once

#include <cstdint>

#include "sim.h"

namespace hlx_sim {

struct NetTarget {
    NetRoute route = NetRoute::Refused;
    uint16_t loopback_port = 0;
    bool unmapped = false;  // no route known for the address
};

NetTarget net_route(uint32_t address_host_order, uint16_t port);
// Finds the virtual address whose route leads to a loopback port.
bool net_reverse_route(uint16_t loopback_port, uint32_t *address_host_order, uint16_t *port);
void net_close_all_sockets();

}  // namespace hlx_sim
