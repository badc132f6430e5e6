// An Ostra device on the host platform for the peer tests: one connection to
// the service at ostra.cloud.test (a loopback port), driven in virtual time.
// Prints every state change and on-line change with the virtual time, and
// every `push` line read from standard input is sent as a push message.
//   ostra_device PEER_PORT CRYPT_TYPE MAX_SECONDS
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cloud_sim.h"
#include "hlx_cloud.h"
#include "hlx_netif.h"
#include "ostra_app_double.h"
#include "ostra_methods.h"
#include "ostra_service.h"
#include "sim.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ostra_device PEER_PORT CRYPT_TYPE MAX_SECONDS\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const uint16_t peer_port = static_cast<uint16_t>(std::atoi(argv[1]));
    const uint64_t limit_us = std::strtoull(argv[3], nullptr, 10) * 1'000'000ull;
    hlx_sim::reset();
    cloud_sim::reset();
    const uint8_t mac[6] = {0x02, 0xAB, 0xCD, 0x00, 0x11, 0xEF};
    std::memcpy(hlx_netif_get_ethif()->hwaddr, mac, 6);
    cloud_sim::dns_map("ostra.cloud.test", "10.20.30.40");
    hlx_sim::net_map("10.20.30.40", 7001, hlx_sim::NetRoute::Loopback, peer_port);

    static ostraapp::App app;
    ostraapp::start(app, 7001, static_cast<uint8_t>(std::atoi(argv[2])));
    unsigned printed = 0;
    uint8_t online = 0;
    while (hlx_sim::now_us() < limit_us) {
        hlx_sim::run_for(5'000);
        for (; printed < app.last_state_path.size(); ++printed)
            std::printf("t=%llu state=%u\n", static_cast<unsigned long long>(hlx_sim::now_us() / 1000),
                        app.last_state_path[printed]);
        if (server_state != online) {
            online = server_state;
            std::printf("t=%llu online=%u\n", static_cast<unsigned long long>(hlx_sim::now_us() / 1000), online);
        }
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, 0) > 0) {
            char line[128];
            if (!std::fgets(line, sizeof line, stdin)) break;
            if (std::strncmp(line, "push ", 5) == 0) {
                std::string text(line + 5);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                data_packet *p = create_packet_pushmsg_req(7, reinterpret_cast<const uint8_t *>(text.data()),
                                                           static_cast<uint32_t>(text.size()));
                uint32_t seq = p ? p->sequence : 0;
                int rc = service_send_packet(&app.context, p);
                data_packet_destroy(&p);
                std::printf("t=%llu push=%s seq=%u rc=%d\n",
                            static_cast<unsigned long long>(hlx_sim::now_us() / 1000), text.c_str(), seq, rc);
            }
        }
    }
    std::printf("end answers_taken=%u\n", ostraapp::answers_taken);
    hlx_sim::reset();  // ends the tasks
    std::filesystem::remove_all(hlx_sim::storage_dir());
    return 0;
}
