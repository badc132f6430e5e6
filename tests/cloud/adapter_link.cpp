// One firmware image's cloud side: the framework with exactly one adapter
// (chosen at build time). Linking proves the adapter supplies what the
// framework calls; running sets the connection up once in virtual time.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cstdio>
#include <filesystem>

#include "cloud_sim.h"
#include "hlx_cloud.h"
#include "sim.h"

#if defined(LINK_STELO)
extern "C" int handlePayload_cb(u8, u16, const u8 *) { return 1; }
static const char *g_arg[8] = {"link-device"};
#elif defined(LINK_ROVO)
static const char *g_arg[8] = {"a", "b", "c", "d", "e", "f", "g", "h"};
#else
static const char *g_arg[1] = {"uuid"};
#endif

int main() {
    hlx_sim::reset();
    cloud_sim::reset();
#if defined(LINK_STELO)
    hlx_pembaclode_init(g_arg);  // configuration; the framework then starts it
    cloud_sim::start_framework(nullptr);
#elif defined(LINK_ROVO)
    cloud_sim::start_framework(g_arg);
#else
    cloud_sim::start_framework(const_cast<char *>(g_arg[0]));
#endif
    hlx_sim::run_for(3'000'000);
    hlx_cloud_device_info info{};
    hlx_cloud_get_device_info(&info);
#if !defined(LINK_STELO)
    int config = hlx_cloud_start_config();
#else
    int config = 0;
#endif
    std::printf("linked: identity=%s start_config=%d\n", info.identity ? info.identity : "(none)", config);
    hlx_sim::reset();
    std::filesystem::remove_all(hlx_sim::storage_dir());
    return config;
}
