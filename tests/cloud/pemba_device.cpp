// A pemba device on the host platform for the peer test: the framework with
// the pemba adapter, in virtual time. The service host pemba.cloud.test:6001
// leads to a loopback port, UDP port 80 is bound on another.
//   pemba_device SERVICE_PORT LAN_PORT STORAGE_DIR PRODUCT_UUID
// The application answers control requests ("done:<first name>=<value>") and
// snapshot requests (temp=21, hum=40) and prints what it is handed; a line
// "upload NAME VALUE" on standard input uploads one data point.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cJSON.h"
#include "cloud_sim.h"
#include "hlx_mem.h"
#include "hlx_netif.h"
#include "pemba_cloud.h"
#include "sim.h"

namespace {

char *heap_text(const std::string &s) {
    char *p = static_cast<char *>(mem_alloc_debug(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

void application(void *argument) {
    auto *r = static_cast<pemba_data *>(argument);
    std::printf("callback op=%u count=%d result=%d", r->op, r->count, r->result);
    for (int i = 0; i < r->count; ++i) std::printf(" %s=%s", r->names[i], r->values[i]);
    std::printf("\n");
    if (r->op == PEMBA_OP_CONTROL_REQ) {
        r->op = PEMBA_OP_CONTROL_RESP;
        r->result = 0;
        r->message = heap_text(std::string("done:") + r->names[0] + "=" + r->values[0]);
    } else if (r->op == PEMBA_OP_SNAPSHOT_REQ) {
        r->op = PEMBA_OP_SNAPSHOT_RESP;
        r->names = static_cast<char **>(mem_alloc_debug(2 * sizeof(char *)));
        r->values = static_cast<char **>(mem_alloc_debug(2 * sizeof(char *)));
        r->names[0] = heap_text("temp");
        r->values[0] = heap_text("21");
        r->names[1] = heap_text("hum");
        r->values[1] = heap_text("40");
        r->count = 2;
    }
}

void upload(const std::string &name, const std::string &value) {
    char *names[1] = {const_cast<char *>(name.c_str())};
    char *values[1] = {const_cast<char *>(value.c_str())};
    pemba_data record{PEMBA_OP_UPLOAD, 0, nullptr, names, values, 1, nullptr};
    std::printf("upload rc=%d\n", hlx_cloud_upload_data(&record));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pemba_device SERVICE_PORT LAN_PORT STORAGE_DIR PRODUCT_UUID\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    hlx_sim::ResetOptions options;
    options.storage_dir = argv[3];
    hlx_sim::reset(options);
    cloud_sim::reset();
    const uint8_t mac[6] = {0x02, 0xAB, 0xCD, 0x00, 0x11, 0xEF};
    std::memcpy(hlx_netif_get_ethif()->hwaddr, mac, 6);
    cloud_sim::dns_map("pemba.cloud.test", "10.60.0.1");
    hlx_sim::net_map("10.60.0.1", 6001, hlx_sim::NetRoute::Loopback, uint16_t(std::atoi(argv[1])));
    cloud_sim::map_local_port(PEMBA_LAN_PORT, uint16_t(std::atoi(argv[2])));
    all_cloud_callback = application;
    static std::string uuid = argv[4];
    cloud_sim::start_framework(uuid.data());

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
            char name[100], value[100];
            if (std::sscanf(line, "upload %99s %99s", name, value) == 2) upload(name, value);
        }
    }
    hlx_sim::reset();  // ends the tasks
    std::filesystem::remove_all(hlx_sim::storage_dir());
    return 0;
}
