// A stelo device on the host platform for the peer test: the framework with
// the stelo adapter, in virtual time. The directory host leads to one
// loopback port, the service the directory names (10.70.0.2:2051) to another.
//   stelo_device DIRECTORY_PORT SERVICE_PORT
// Payloads from the service are printed and taken (except "refuse"); a line
// "send TEXT" uploads TEXT as data type 3. Ends at the end of its input.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cloud_sim.h"
#include "sim.h"
#include "stelo_cloud.h"

extern "C" int handlePayload_cb(u8 data_type, u16 length, const u8 *payload) {
    std::string text(reinterpret_cast<const char *>(payload), length);
    std::printf("payload type=%u data=%s\n", data_type, text.c_str());
    return text != "refuse";
}

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stelo_device DIRECTORY_PORT SERVICE_PORT\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    hlx_sim::reset();
    cloud_sim::reset();
    cloud_sim::dns_map(STELO_DIRECTORY_HOST, "10.70.0.1");
    hlx_sim::net_map("10.70.0.1", STELO_TCP_PORT, hlx_sim::NetRoute::Loopback, uint16_t(std::atoi(argv[1])));
    hlx_sim::net_map("10.70.0.2", 2051, hlx_sim::NetRoute::Loopback, uint16_t(std::atoi(argv[2])));
    static const char *device_id[1] = {"stelo-dev-01"};
    hlx_pembaclode_init(device_id);
    cloud_sim::start_framework(nullptr);
    uint8_t online = 0;
    for (;;) {
        hlx_sim::run_for(5'000);
        if (server_state != online) {
            online = server_state;
            std::printf("t=%llu online=%u\n", static_cast<unsigned long long>(hlx_sim::now_us() / 1000), online);
        }
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, 0) > 0) {
            char line[256];
            if (!std::fgets(line, sizeof line, stdin)) break;
            if (std::strncmp(line, "send ", 5) == 0) {
                std::string text(line + 5);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                stelo_upload up{3, uint16_t(text.size()), reinterpret_cast<const u8 *>(text.data())};
                std::printf("upload rc=%d\n", hlx_cloud_upload_data(&up));
            }
        }
    }
    hlx_sim::reset();  // ends the tasks
    std::filesystem::remove_all(hlx_sim::storage_dir());
    return 0;
}
