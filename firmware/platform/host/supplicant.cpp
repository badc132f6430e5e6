// Host stand-in for the supplicant, its records and helpers: the station and
// soft-AP records the Wi-Fi API configures, the events posted to it (recorded
// in order for tests, and handed to the supplicant task once it runs), and
// the small helpers the API calls. Connection policy and key negotiation
// belong to a real supplicant and are not imitated here.
#include <string>
#include <vector>

#include "hlx_random.h"
#include "hlx_supplicant.h"
#include "kernel_internal.h"
#include "sim.h"
#include "supplicant_internal.h"

namespace hlx_sim {
namespace {

struct Supplicant {
    wpa_supplicant station{};
    hostapd_iface softap{};
    std::vector<std::string> events;
    SupplicantSink sink = nullptr;
};

Supplicant &supplicant()
{
    static Supplicant s;
    return s;
}

void post(std::string text, int event, const void *data = nullptr, u32 len = 0)
{
    Supplicant &s = supplicant();
    s.events.push_back(std::move(text));
    if (s.sink) {
        s.sink(event, data, len);
    }
}

}  // namespace

void supplicant_reset()
{
    supplicant() = Supplicant{};
}

wpa_supplicant *supplicant_state()
{
    return &supplicant().station;
}

const std::vector<std::string> &supplicant_events()
{
    return supplicant().events;
}

void supplicant_set_sink(SupplicantSink sink)
{
    supplicant().sink = sink;
}

}  // namespace hlx_sim

extern "C" {

struct wpa_supplicant *wpa_s = &hlx_sim::supplicant().station;
struct hostapd_iface *ap_iface = &hlx_sim::supplicant().softap;

void supplicant_event_reload_config(void)
{
    hlx_sim::post("reload_config", hlx_sim::kSuppReload);
}

void supplicant_event_reload_config4softap(void)
{
    hlx_sim::post("reload_config4softap", hlx_sim::kSuppReloadSoftAp);
}

void supplicant_event_disconnect_network(void)
{
    hlx_sim::post("disconnect_network", hlx_sim::kSuppDisconnect);
}

void supplicant_event_disconnect_softap(void)
{
    hlx_sim::post("disconnect_softap", hlx_sim::kSuppDisconnectSoftAp);
}

void supplicant_event_failed_softap(void)
{
    hlx_sim::post("failed_softap", hlx_sim::kSuppFailedSoftAp);
}

int supplicant_send_event(int event, const void *data, u32 len)
{
    if ((!data && len) || len > SUPPLICANT_EVENT_MAX_DATA) {
        return -1;
    }
    hlx_sim::post("send_event " + std::to_string(event) + " " + std::to_string(len), event, data, len);
    return 0;
}

const struct wpa_bss_data *hlx_get_wpa_data(void)
{
    return wpa_s->wpa_state == WPA_COMPLETED ? &wpa_s->current : nullptr;
}

u32 wps_generate_pin(void)
{
    u8 bytes[4];
    hlx_crypto_random_bytes(bytes, sizeof(bytes));
    const u32 raw = u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
    const u32 pin = raw % 10000000u;
    // Checksum digit of the WPS PIN: weights 3,1,3,1,... from the last of
    // the seven digits.
    u32 accum = 0;
    u32 v = pin;
    for (int i = 0; i < 7; ++i) {
        accum += (i % 2 == 0 ? 3u : 1u) * (v % 10u);
        v /= 10u;
    }
    return pin * 10u + (10u - accum % 10u) % 10u;
}

u32 wpa_cipher2host(u32 wpa_cipher)
{
    if (wpa_cipher & WPA_CIPHER_CCMP) {
        return 8;
    }
    if (wpa_cipher & WPA_CIPHER_TKIP) {
        return 4;
    }
    if (wpa_cipher & WPA_CIPHER_WEP104) {
        return 32;
    }
    if (wpa_cipher & WPA_CIPHER_WEP40) {
        return 2;
    }
    return (wpa_cipher & WPA_CIPHER_NONE) ? 1 : 0;
}

int hex_to_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // extern "C"
