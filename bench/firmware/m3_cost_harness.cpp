// Entry points of the Cortex-M3 cost bench (m3_cost.py). For each operation
// the bench calls a set-up (not counted) and then the operation itself in the
// emulator, counting the instructions it executes. A new row of the table is
// one more pair here and one row in m3_cost.py's OPERATIONS.
#include <string.h>

#include "aes_matrix.h"
#include "hlx_rf_tx_iq.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_rf.h"
#include "lo_leak_cal.h"
#include "hlx_wl_util.h"
#include "nv_oneshot_lsd.h"
#include "skylace.h"

namespace {

// ---- Beacon: the elements of an access point's beacon --------------------

// SSID, rates, DS, TIM, country, ERP, extended rates, HT capabilities and
// operation, RSN (CCMP/PSK), WMM parameters, a WPS element and a vendor
// element the parser skips: 236 bytes, as a WPA2 router sends them.
const u8 kBeaconElements[] = {
    0, 10, 'h', 'o', 'm', 'e', '-', 'n', 'e', 't', '-', '5',
    1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24,
    3, 1, 6,
    5, 4, 0, 1, 0, 0,
    7, 6, 'C', 'N', ' ', 1, 13, 20,
    42, 1, 0x04,
    50, 4, 0x30, 0x48, 0x60, 0x6c,
    45, 26, 0xee, 0x11, 0x1b, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    61, 22, 6, 0x05, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    48, 20, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2, 0x0c, 0,
    221, 24, 0x00, 0x50, 0xf2, 2, 1, 1, 0x80, 0, 0x03, 0xa4, 0, 0, 0x27, 0xa4, 0, 0, 0x42, 0x43, 0x5e, 0,
    0x62, 0x32, 0x2f, 0,
    221, 14, 0x00, 0x50, 0xf2, 4, 0x10, 0x4a, 0, 1, 0x10, 0x10, 0x44, 0, 1, 2,
    221, 9, 0x00, 0x10, 0x18, 2, 0, 0, 0x1c, 0, 0,
    221, 30, 0x00, 0x0c, 0x43, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0,
};

ieee802_11_elems g_elems;

// ---- Rate choice: an HT20 access point the station joined ----------------

ieee80211_rate g_rates[12] = {
    {10, 0x02, 0},  {20, 0x04, 0},  {55, 0x0B, 0},  {110, 0x16, 0}, {60, 0x0C, 0},  {90, 0x12, 0},
    {120, 0x18, 0}, {180, 0x24, 0}, {240, 0x30, 0}, {360, 0x48, 0}, {480, 0x60, 0}, {540, 0x6C, 0},
};
ieee80211_supported_band g_band;
ieee80211_if_data g_sdata;
sta_info g_sta;
hlx_wl_txbuf g_txbuf;

// ---- AES and the receivers ------------------------------------------------

psCipherContext_t g_aes;
u8 g_aes_buffer[1024];

const skylace_config_t kSkylaceConfig = {memset, memcpy, memcmp, nullptr};
skylace_context_t g_skylace;

}  // namespace

extern "C" {

// Frames and other input the bench writes before a call.
u8 cost_input[2048];

u32 cost_beacon_parse(void)
{
    return (u32)ieee802_11_parse_elems(kBeaconElements, sizeof(kBeaconElements), &g_elems);
}

void cost_rc_setup(void)
{
    memset(&g_band, 0, sizeof(g_band));
    memset(&g_sdata, 0, sizeof(g_sdata));
    memset(&g_sta, 0, sizeof(g_sta));
    g_band.bitrates = g_rates;
    g_band.n_bitrates = 12;
    g_sdata.conf.sband = &g_band;
    g_sdata.conf.max_rate_tries = 10;
    g_sdata.conf.retry_long = 7;
    g_sdata.conf.channel_type = IEEE80211_CHAN_HT20;
    g_sdata.max_rate_idx = 28;
    g_sdata.fixed_tx_rate_idx = -1;
    g_sta.supp_rates = 0xFFF;
    g_sta.mode = STA_INFO_MODE_JOINED_AP;
    g_sta.ht_cap.ht_supported = true;
    g_sta.ht_cap.cap = 0x016e;
    g_sta.ht_cap.mcs.rx_mask[0] = 0xFF;
    ieee80211_rate_control_init(&g_sdata, &g_sta);
}

// One choice for a frame to the AP heard at rssi dBm.
void cost_rc_choose(int rssi)
{
    g_sta.last_rssi = rssi;
    memset(&g_txbuf, 0, sizeof(g_txbuf));
    ieee80211_set_rate(&g_sdata, &g_sta, &g_txbuf);
}

void cost_aes_setup(void)
{
    static const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                           0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    static const unsigned char kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    psAesInit(&g_aes, kIv, kKey, 16);
}

// AES-128-CBC over len bytes (whole blocks, at most 1024) in place.
int cost_aes_cbc_encrypt(u32 len)
{
    return psAesEncrypt(&g_aes, g_aes_buffer, g_aes_buffer, (int32_t)len);
}

int cost_aes_cbc_decrypt(u32 len)
{
    return psAesDecrypt(&g_aes, g_aes_buffer, g_aes_buffer, (int32_t)len);
}

void cost_skylace_setup(void)
{
    skylace_init(&g_skylace, &kSkylaceConfig);
}

// One sniffed frame of len bytes from cost_input; starts over after a
// completion, as a receiver that hands its result on would.
int cost_skylace_frame(u32 len)
{
    int status = skylace_recv(&g_skylace, cost_input, len);
    if (status == SKYLACE_COMPLETE) {
        skylace_init(&g_skylace, &kSkylaceConfig);
    }
    return status;
}

void cost_lsd_setup(void)
{
    hlx_lsd_init(nullptr);
}

int cost_lsd_frame(u32 len)
{
    int status = hlx_lsd_recv(cost_input, len);
    if (status == LSD_ONESHOT_COMPLETE) {
        hlx_lsd_init(nullptr);
    }
    return status;
}

// One full start-up calibration on the emulator's loopback (m3_cost.py
// answers the captures from the front-end model): LO leakage, then IQ
// mismatch; 0 when both measured.
int cost_cal_run(void)
{
    int lo = rf_loleakage_cal(1, 4, 2);
    int iq = tx_iqmismatch(2);
    return lo != 0 || iq != 0;
}

}  // extern "C"
