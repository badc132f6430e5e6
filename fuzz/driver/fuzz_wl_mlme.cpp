// The station MLME's management-frame handlers called directly on a started
// driver with any bytes: the first byte picks the MLME state and flags (and
// whether the frame's transmitter is taken as the chosen BSSID), the rest is
// the frame, handed over in a buffer of exactly its length. The power-save
// step, the HT set-up and the block-ack handlers get the same bytes. Nothing
// may crash or read outside the frame; every management buffer comes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip_sim.h"
#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_mlme_internal.h"
#include "hlx_wl_util.h"
#include "sim.h"

// Start-up runs the transmitter calibrations when nothing is stored; they
// are objects of their own.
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
const u8 kAp[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};

struct ieee80211_if_data *start()
{
    hlx_sim::reset();
    std::atexit([] { hlx_sim::reset(); });
    struct hlx_wif *wif = hlx_wl_init(nullptr, kOwn, 0);
    if (!wif) {
        abort();
    }
    hlx_sim::run_until_idle();
    struct ieee80211_if_data *sdata = wif->priv;
    static struct wpa_supplicant state;
    state.wpa_state = WPA_COMPLETED;
    wif->wpa_s = &state;
    hlx_wl_hw_wake_up(sdata);
    ieee80211_change_iface(sdata, IEEE80211_MODE_INFRA);
    hlx_sim::run_until_idle();
    return sdata;
}

// The MLME state the input asks for, with the AP's entry in place.
void configure(struct ieee80211_if_data *sdata, uint8_t cfg, const std::vector<uint8_t> &frame)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    mgd->state = cfg % 5;
    mgd->flags = IEEE80211_STA_WMM_ENABLED | IEEE80211_STA_HT_FLAG_9;
    if (cfg & 0x08) {
        mgd->flags |= IEEE80211_STA_ASSOCIATED | IEEE80211_STA_AUTHENTICATED;
    }
    mgd->auth_alg = (cfg & 0x10) ? WLAN_AUTH_SHARED_KEY : WLAN_AUTH_OPEN;
    mgd->auth_transaction = 2;
    mgd->wmm_last_param_set = -1;
    std::memcpy(mgd->bssid, (cfg & 0x20) && frame.size() >= 16 ? frame.data() + 10 : kAp, 6);
    sdata->powersave = (cfg & 0x40) != 0;
    sdata->bss_conf.aid = (u16)(cfg & 0x80 ? 2007 : 1);
    struct sta_info *ap = sta_info_add_with_mode(sdata, mgd->bssid, STA_INFO_MODE_JOINED_AP);
    if (ap) {
        ap->flags |= WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static struct ieee80211_if_data *sdata = start();
    if (size == 0) {
        return 0;
    }
    const uint8_t cfg = data[0];
    std::vector<uint8_t> frame(data + 1, data + size);
    configure(sdata, cfg, frame);
    const u8 *f = frame.empty() ? nullptr : frame.data();
    const u32 len = (u32)frame.size();
    hlx_mlme::handle_frame(sdata, f, len, -50);

    struct ieee802_11_elems elems;
    ieee802_11_parse_elems(f, len, &elems);
    ieee80211_rx_mgmt_beacon_proc_dtim(sdata, f, &elems);
    if (elems.ht_info_elem) {
        ieee80211_enable_ht(sdata, elems.ht_info_elem, elems.ht_cap_elem ? elems.ht_cap_elem[0] : 0);
    }
    if (elems.ht_cap_elem) {
        struct ieee80211_sta_ht_cap cap;
        ieee80211_ht_cap_ie_to_sta_ht_cap(sdata->conf.sband, elems.ht_cap_elem, &cap);
    }
    struct sta_info *ap = sta_info_get(sdata, sdata->mgd.bssid);
    if (ap) {
        ieee80211_process_addba_request(sdata, ap, f, len);
        ieee80211_process_delba(sdata, ap, f, len);
        sta_info_put(ap);
    }
    hlx_sim::run_for(3'000);
    hlx_wl_mlme_cleanup(sdata);
    hlx_wl_hw_wake_up(sdata);  // the power-save step may have put it to sleep
    sta_info_flush(sdata, 0xFF);
    hlx_sim::run_until_idle();
    if (list_count(&sdata->tx.mgmt_txbuf_list) != MGMT_TXBUF_COUNT) {
        abort();  // a management buffer did not come back
    }
    return 0;
}
