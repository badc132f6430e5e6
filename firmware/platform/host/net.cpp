// Network side of the host platform: the station interface record, address
// text conversion and the virtual network map.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <map>

#define HLX_LWIP_COMPAT_SOCKETS 0
#include "hlx_netif.h"
#include "kernel_internal.h"
#include "net_internal.h"
#include "sim.h"

namespace hlx_sim {
namespace {

// All network state of the world lives in one record, so net_reset can replace it with a single
// assignment.
struct NetState {
    hlx_netif ethif{};
    // Keyed by (address, port), both in host byte order. net_map converts its text with ntohl
    // before inserting, and net_route callers must pass the same order.
    std::map<std::pair<uint32_t, uint16_t>, NetTarget> routes;  // host byte order
};

// A function-local static, built on first use; every network function reaches the state through
// this accessor.
NetState &net()
{
    static NetState n;
    return n;
}

}  // namespace

void net_reset()
{
    // Assigning a fresh record clears the interface addresses and every route at once. DHCP is
    // then switched on as the reset default, and the sockets are closed because the routes they
    // used are gone.
    net() = NetState{};
    net().ethif.dhcp_on = 1;
    net_close_all_sockets();
}

void net_map(const std::string &address, uint16_t port, NetRoute route, uint16_t loopback_port)
{
    in_addr a{};
    // Text that is not a dotted IPv4 address adds no route and reports nothing. Mapping the same
    // address and port again replaces the earlier target.
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
        return;
    }
    net().routes[{ntohl(a.s_addr), port}] = NetTarget{route, loopback_port};
}

void net_clear()
{
    net().routes.clear();
}

NetTarget net_route(uint32_t address_host_order, uint16_t port)
{
    auto it = net().routes.find({address_host_order, port});
    if (it != net().routes.end()) {
        return it->second;
    }
    if ((address_host_order >> 24) == 127) {
        return NetTarget{NetRoute::Loopback, port};
    }
    return NetTarget{NetRoute::Refused, 0, true};
}

// A linear scan in map order, by ascending address and then port. The first loopback route to the
// port wins, and on false the outputs are left untouched.
bool net_reverse_route(uint16_t loopback_port, uint32_t *address_host_order, uint16_t *port)
{
    for (auto &[key, target] : net().routes) {
        if (target.route == NetRoute::Loopback && target.loopback_port == loopback_port) {
            *address_host_order = key.first;
            *port = key.second;
            return true;
        }
    }
    return false;
}

}  // namespace hlx_sim

using namespace hlx_sim;

extern "C" {

hlx_netif *hlx_netif_get_ethif(void)
{
    return &net().ethif;
}

// A null part leaves that field as it was, so a caller can change only the mask.
int hlx_netif_set_addr(hlx_netif *ethif, const ip_addr_t *address, const ip_addr_t *mask, const ip_addr_t *gateway)
{
    if (!ethif) {
        return -1;
    }
    if (address) {
        ethif->ip_addr = *address;
    }
    if (mask) {
        ethif->netmask = *mask;
    }
    if (gateway) {
        ethif->gw = *gateway;
    }
    return 0;
}

// Only interface 0 exists here.
int hlx_dhcp_stop(int ifno)
{
    if (ifno != 0) {
        return -1;
    }
    net().ethif.dhcp_on = 0;
    return 0;
}

int ipaddr_aton(const char *text, ip_addr_t *addr)
{
    // Strict dotted quad: four decimal parts 0..255, nothing else. A part with
    // a leading zero is refused: some readers take it as octal.
    if (!text) {
        return 0;
    }
    uint32_t value = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9')) {
            return 0;
        }
        unsigned n = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + unsigned(*p - '0');
            // The check runs per digit, so "256" fails when its third digit pushes n past 255, and
            // "1000" fails on its fourth digit.
            if (++digits > 3 || n > 255) {
                return 0;
            }
            ++p;
        }
        value = (value << 8) | n;
        if (part < 3) {
            if (*p != '.') {
                return 0;
            }
            ++p;
        }
    }
    if (*p != '\0') {
        return 0;
    }
    // A null addr turns the call into a pure validity check.
    if (addr) {
        addr->addr = htonl(value);
    }
    return 1;
}

char *ipaddr_ntoa(const ip_addr_t *addr)
{
    static char text[16];
    if (!addr) {
        text[0] = '\0';
        return text;
    }
    uint32_t v = ntohl(addr->addr);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return text;
}

}  // extern "C"
