// The supplicant stand-in's soft AP over any management frame a client may
// send: the input is the frame (its receiver address set to the soft AP so
// that it is handled), handed directly to the handler the stand-in installed
// in the driver's event table, at the length the input has. Answers go out
// through the management buffers; clients added are removed again so every
// input meets the same soft AP.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip_sim.h"
#include "hlx_supplicant.h"
#include "hlx_wl_core.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_if.h"
#include "hlx_wl_util.h"
#include "nv_wifi_api.h"
#include "sim.h"

extern "C" int rf_loleakage_cal(int, int, int)
{
    return 0;
}
extern "C" int tx_iqmismatch(int)
{
    return 0;
}

namespace {

const u8 kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

struct hlx_wif *start()
{
    hlx_sim::reset();
    std::atexit([] { hlx_sim::reset(); });
    struct hlx_wif *wif = hlx_wl_init(nullptr, kOwn, 0);
    if (!wif) {
        abort();
    }
    hlx_sim::run_until_idle();
    hlx_wl_hw_wake_up(wif->priv);
    if (supplicant_start(wif) != 0) {
        abort();
    }
    hlx_softap_info_t ap;
    std::memset(&ap, 0, sizeof(ap));
    std::memcpy(ap.ssid, "fuzz-ap", 7);
    ap.channel = 6;
    // A PSK soft AP: associations also install the client's pairwise key.
    ap.encrypt = 6;  // CCMP, WPA2
    ap.keyinfo.format = 1;
    ap.keyinfo.index = 1;
    ap.keyinfo.key_len = 15;
    std::memcpy(ap.keyinfo.key, "fuzz-passphrase", 15);
    hlx_ip_info_t ip;
    std::memset(&ip, 0, sizeof(ip));
    if (hlx_wifi_softap_create(&ap, &ip) != 0) {
        abort();
    }
    hlx_sim::run_until_idle();
    if (!ap_iface->running) {
        abort();
    }
    return wif;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static struct hlx_wif *wif = start();
    std::vector<u8> frame(data, data + size);
    if (frame.size() >= 10) {
        std::memcpy(frame.data() + 4, kOwn, 6);
    }
    struct wl_event_rx_mgmt ev;
    ev.mgmt = frame.empty() ? nullptr : frame.data();
    ev.mgmt_len = u32(frame.size());
    wif->ops->rx_mgmt(wif, &ev);
    hlx_sim::run_for(4000);
    hlx_wl_if_sta_flush(wif, STA_INFO_MODE_SOFTAP_CLIENT);
    hlx_chip_sim::clear_tx_frames();
    return 0;
}
