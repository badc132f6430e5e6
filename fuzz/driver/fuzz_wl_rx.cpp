// Receive path over whatever the engine hands over: the six status words,
// the buffer count of the descriptor and the frame bytes go straight into
// the ring of a started driver, under every interface mode and cipher
// setting. Nothing may crash, and once the fragment cache is emptied every
// receive buffer must be armed again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip_sim.h"
#include "hlx_keys.h"
#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_rx.h"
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
const u8 kClient[6] = {0x06, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
const u32 kModes[8] = {0, 1, 2, 4, 5, 1, 5, 4};
const u32 kCiphers[4] = {0, HLX_CIPHER_WEP104, HLX_CIPHER_TKIP, HLX_CIPHER_CCMP};

struct Reader {
    const uint8_t *data;
    size_t size;
    uint8_t byte()
    {
        if (size == 0) {
            return 0;
        }
        --size;
        return *data++;
    }
    uint32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= uint32_t(byte()) << (8 * i);
        }
        return v;
    }
};

void add_key(struct ieee80211_if_data *sdata, u32 cipher, u32 len, int idx, bool pairwise, struct sta_info *sta)
{
    iw_key_params p;
    std::memset(&p, 0, sizeof(p));
    p.pairwise = pairwise;
    p.set_tx = 1;
    p.key_idx = idx;
    p.key_len = len;
    std::memset(p.key, 0x5A, len);
    std::memcpy(p.addr, sta ? sta->addr : (const u8 *)"\xff\xff\xff\xff\xff\xff", 6);
    ieee80211_add_key(sdata, &p, cipher, sta);
}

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
    wif->rx_data_cb = [](const u8 *, u8 *, u32) {};
    hlx_wl_hw_wake_up(sdata);
    std::memcpy(sdata->mgd.bssid, kAp, 6);
    sdata->mgd.state = IEEE80211_STA_MLME_ASSOCIATED;
    sdata->mgd.flags |= IEEE80211_STA_ASSOCIATED;
    std::memcpy(sdata->addr2, kOwn, 6);
    struct sta_info *ap = sta_info_add_with_mode(sdata, kAp, STA_INFO_MODE_JOINED_AP);
    ap->flags |= WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED | WLAN_STA_WME;
    struct sta_info *client = sta_info_add_with_mode(sdata, kClient, STA_INFO_MODE_SOFTAP_CLIENT);
    client->flags |= WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED;
    add_key(sdata, HLX_CIPHER_CCMP, 16, 0, true, ap);
    add_key(sdata, HLX_CIPHER_TKIP, 32, 1, false, nullptr);
    add_key(sdata, HLX_CIPHER_TKIP, 32, 0, true, client);
    hlx_sim::run_until_idle();
    return sdata;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static struct ieee80211_if_data *sdata = start();
    Reader r{data, size};
    uint8_t cfg = r.byte();
    sdata->mode = kModes[cfg & 7];
    sdata->pairwise_cipher = sdata->pairwise_cipher2 = kCiphers[(cfg >> 3) & 3];
    sdata->group_cipher = sdata->group_cipher2 = kCiphers[(cfg >> 5) & 3];
    sdata->mic_verify_en = (cfg >> 7) != 0;
    uint32_t sts[6];
    for (uint32_t &w : sts) {
        w = r.word();
    }
    uint8_t count = r.byte();
    int buffers = (count & 4) ? -1 : (count & 3);
    size_t len = r.size < 3 * SEC_RXBUF_SIZE ? r.size : 3 * SEC_RXBUF_SIZE;
    std::vector<uint8_t> frame(r.data, r.data + len);
    hlx_chip_sim::inject_rx_raw(sts, frame.data(), frame.size(), buffers);
    hlx_sim::run_until_idle();
    ieee80211_rx_flush_fragments(sdata);
    hlx_sim::run_until_idle();
    if (sdata->rx.rxbuf_cnt != (int)MAC_MAX_RXBUF_CNT || hlx_chip_sim::rx_armed_descriptors() != MAC_MAX_RXBUF_CNT) {
        abort();  // a buffer did not come back to the ring
    }
    return 0;
}
