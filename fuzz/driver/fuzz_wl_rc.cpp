// Rate control on station records built from whatever a peer advertised:
// rate bit sets, HT capabilities and MCS masks, signal strength, plus the
// interface settings a user may store. Every series must name a row of the
// table (never 2 Mb/s) and carry that row's rate code.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chip_sim.h"
#include "hlx_wl_rc.h"
#include "sim.h"

namespace {

struct ieee80211_rate g_rates[12] = {
    {10, 0x02, 0},  {20, 0x04, 0},  {55, 0x0B, 0},  {110, 0x16, 0}, {60, 0x0C, 0},  {90, 0x12, 0},
    {120, 0x18, 0}, {180, 0x24, 0}, {240, 0x30, 0}, {360, 0x48, 0}, {480, 0x60, 0}, {540, 0x6C, 0},
};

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

void check_series(const hlx_wl_txbuf &txbuf)
{
    for (const ieee80211_tx_rate &rate : txbuf.rates) {
        if (rate.idx < -1 || rate.idx >= bgn_ratetable.rate_cnt || rate.idx == RC_ROW_2M) {
            abort();
        }
        if (rate.idx >= 0 && rate.ratecode != bgn_ratetable.info[rate.idx].ratecode) {
            abort();
        }
    }
}

}  // namespace

// The joined-AP path reads the stored PHY setting: the store must exist.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    hlx_sim::reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in{data, size};
    static ieee80211_supported_band band;
    static ieee80211_if_data sdata;
    static sta_info sta;
    memset(&band, 0, sizeof(band));
    memset(&sdata, 0, sizeof(sdata));
    memset(&sta, 0, sizeof(sta));
    band.bitrates = g_rates;
    band.n_bitrates = 12;
    sdata.conf.sband = &band;
    sdata.conf.max_rate_tries = 10;
    sdata.conf.retry_long = 7;

    sta.supp_rates = in.word();
    sta.ht_cap.ht_supported = in.byte() & 1;
    const u8 cap_low = in.byte();
    sta.ht_cap.cap = u16(cap_low | in.byte() << 8);
    for (u8 &mask : sta.ht_cap.mcs.rx_mask) {
        mask = in.byte();
    }
    sta.mode = in.byte() & 1 ? STA_INFO_MODE_JOINED_AP : STA_INFO_MODE_SOFTAP_CLIENT;
    sdata.max_rate_idx = in.byte();
    sdata.conf.channel_type = in.byte() & 3;
    ieee80211_rate_control_init(&sdata, &sta);
    hlx_chip_sim::clear_writes();  // the register log would grow run after run

    // Then the settings may change under the lists, or the lists be damaged.
    sdata.rate_mode = in.byte() & 3;
    sdata.fixed_tx_rate_idx = int8_t(in.byte());
    sdata.bss_conf.rts_cts = in.byte() & 1;
    if (in.byte() & 1) {
        sta.sta_rc.valid_rate_cnt = in.byte();
        for (u8 &entry : sta.sta_rc.valid_rate_index) {
            entry = in.byte();
        }
    }
    while (in.size > 0) {
        sta.last_rssi = int8_t(in.byte());
        hlx_wl_txbuf txbuf{};
        txbuf.flags = in.byte() & 1 ? IEEE80211_TX_CTL_NO_ACK : 0;
        ieee80211_set_rate(&sdata, &sta, &txbuf);
        check_series(txbuf);
    }
    return 0;
}
