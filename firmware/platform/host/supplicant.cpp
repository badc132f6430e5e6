// Host stand-in for the supplicant: it records the events posted to it, in
// order, and holds the state record the driver reads. Connection policy is
// the real supplicant's and is not imitated here.
#include <string>
#include <vector>

#include "hlx_supplicant.h"
#include "kernel_internal.h"
#include "sim.h"

namespace hlx_sim {
namespace {

struct Supplicant {
    wpa_supplicant state{};
    std::vector<std::string> events;
};

Supplicant &supplicant()
{
    static Supplicant s;
    return s;
}

void post(std::string event)
{
    supplicant().events.push_back(std::move(event));
}

}  // namespace

void supplicant_reset()
{
    supplicant() = Supplicant{};
}

wpa_supplicant *supplicant_state()
{
    return &supplicant().state;
}

const std::vector<std::string> &supplicant_events()
{
    return supplicant().events;
}

}  // namespace hlx_sim

extern "C" {

void supplicant_event_reload_config(void)
{
    hlx_sim::post("reload_config");
}

void supplicant_event_reload_config4softap(void)
{
    hlx_sim::post("reload_config4softap");
}

void supplicant_event_disconnect_network(void)
{
    hlx_sim::post("disconnect_network");
}

void supplicant_event_disconnect_softap(void)
{
    hlx_sim::post("disconnect_softap");
}

void supplicant_event_failed_softap(void)
{
    hlx_sim::post("failed_softap");
}

int supplicant_send_event(int event, const void *data, u32 len)
{
    if (!data && len) {
        return -1;
    }
    hlx_sim::post("send_event " + std::to_string(event) + " " + std::to_string(len));
    return 0;
}

}  // extern "C"
