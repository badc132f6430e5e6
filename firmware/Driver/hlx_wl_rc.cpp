// Rate control: rate table, per-station valid lists and the choice of the
// four retry series. See hlx_wl_rc.h for the contract.
#include "hlx_wl_rc.h"

#include <string.h>

#include "hlx_param.h"

namespace {

constexpr ieee80211_rate_info rate_row(u8 valid, u8 phy, u8 power, u8 code, u32 kbps, u8 dot11rate)
{
    // The one power value fills all three power fields of the row; hlx_wl_rc_init later overwrites
    // them from calibration.
    return ieee80211_rate_info{valid, phy, power, power, code, kbps, dot11rate, power};
}

// Any phy value at or above this one is HT. Rate flags and validity checks compare against it.
constexpr u8 kHtPhyFirst = WLAN_RC_PHY_HT_20_SS;
// Cap on both the legacy and the MCS lists of a station.
constexpr u8 kMaxStationRates = 30;
// Highest MCS read from the station's rx_mask.
constexpr u8 kHighestMcs = 76;
// Basic-rate flag in supported-rate bytes, stripped before matching rate codes.
constexpr u8 kBasicRateBit = 0x80;

}  // namespace

extern "C" {

// Powers are the chip's defaults until hlx_wl_rc_init applies calibration.
struct ieee80211_rate_table bgn_ratetable = {
    RC_RATE_CNT,
    {
        rate_row(1, WLAN_RC_PHY_CCK, 118, 0x02, 1000, 2),
        rate_row(0, WLAN_RC_PHY_CCK, 104, 0x04, 2000, 4),
        rate_row(1, WLAN_RC_PHY_CCK, 116, 0x0B, 5500, 11),
        rate_row(1, WLAN_RC_PHY_CCK, 96, 0x16, 11000, 22),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x0C, 6000, 12),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x12, 9000, 18),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x18, 12000, 24),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x24, 18000, 36),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x30, 24000, 48),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x48, 36000, 72),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x60, 48000, 96),
        rate_row(1, WLAN_RC_PHY_OFDM, 116, 0x6C, 54000, 108),
        rate_row(2, WLAN_RC_PHY_HT_20_SS, 116, 0x80, 6500, 0),
        rate_row(2, WLAN_RC_PHY_HT_20_SS, 116, 0x81, 13000, 1),
        rate_row(2, WLAN_RC_PHY_HT_20_SS, 116, 0x82, 19500, 2),
        rate_row(2, WLAN_RC_PHY_HT_20_SS, 116, 0x83, 26000, 3),
        rate_row(2, WLAN_RC_PHY_HT_20_SS, 116, 0x84, 39000, 4),
        rate_row(2, WLAN_RC_PHY_HT_20_SS, 116, 0x85, 52000, 5),
        rate_row(0, WLAN_RC_PHY_HT_20_SS, 116, 0x86, 58500, 6),
        rate_row(0, WLAN_RC_PHY_HT_20_SS, 116, 0x87, 65000, 7),
        rate_row(4, WLAN_RC_PHY_HT_40_SS, 116, 0x80, 13500, 0),
        rate_row(4, WLAN_RC_PHY_HT_40_SS, 116, 0x81, 27500, 1),
        rate_row(4, WLAN_RC_PHY_HT_40_SS, 116, 0x82, 40500, 2),
        rate_row(4, WLAN_RC_PHY_HT_40_SS, 116, 0x83, 54000, 3),
        rate_row(4, WLAN_RC_PHY_HT_40_SS, 116, 0x84, 81500, 4),
        rate_row(4, WLAN_RC_PHY_HT_40_SS, 116, 0x85, 108000, 5),
        rate_row(0, WLAN_RC_PHY_HT_40_SS, 116, 0x86, 121500, 6),
        rate_row(0, WLAN_RC_PHY_HT_40_SS, 116, 0x87, 135000, 7),
        rate_row(0, WLAN_RC_PHY_HT_40_SS_HGI, 116, 0xA0, 6000, 32),
    },
};

// RSSI thresholds in dBm, checked from the first: the first one the station's last RSSI reaches
// picks its band in rc_get_highest_rix.
const int rc_11g_rssi_level[3] = {-55, -60, -66};
const int rc_11b_rssi_level[3] = {-56, -70, -80};

}  // extern "C"

namespace {

// ---- Table helpers -----------------------------------------------------------

bool row_in_table(const ieee80211_rate_table *table, int row)
{
    // A row must be below both the table's own count and the fixed array size.
    return row >= 0 && row < table->rate_cnt && row < RC_TABLE_ROWS;
}

// 2 Mb/s is never sent; 1 Mb/s goes in its place.
int sendable_row(int row)
{
    return row == RC_ROW_2M ? RC_ROW_1M : row;
}

const ieee80211_rate_table *table_of(const sta_info *sta)
{
    // A station without its own table, or no station, uses the shared table.
    if (sta && sta->rate_table) {
        return static_cast<const ieee80211_rate_table *>(sta->rate_table);
    }
    return &bgn_ratetable;
}

const ieee80211_supported_band *band_of(const ieee80211_if_data *sdata)
{
    return sdata->conf.sband ? sdata->conf.sband : &band_2GHz;
}

int band_rate_count(const ieee80211_supported_band *band)
{
    // At most 32 rates are used, matching the 32-bit supp_rates mask checked by rate_supported.
    if (!band->bitrates || band->n_bitrates <= 0) {
        return 0;
    }
    return band->n_bitrates < 32 ? band->n_bitrates : 32;
}

// First row of a rate in kb/s, or 1 Mb/s when the table has none.
int row_of_kbps(const ieee80211_rate_table *table, u32 kbps)
{
    // The first match wins. 54000 kb/s appears for the OFDM 54 Mb/s row and an HT40 row, so the
    // OFDM row is returned. An unknown rate gives the 1 Mb/s row.
    for (int row = 0; row_in_table(table, row); ++row) {
        if (table->info[row].ratekbps == kbps) {
            return row;
        }
    }
    return RC_ROW_1M;
}

bool is_40mhz_phy(u8 phy)
{
    return phy == WLAN_RC_PHY_HT_40_SS || phy == WLAN_RC_PHY_HT_40_DS || phy == WLAN_RC_PHY_HT_40_SS_HGI ||
           phy == WLAN_RC_PHY_HT_40_DS_HGI;
}

bool is_short_gi_phy(u8 phy)
{
    // Relies on all short-GI phy values lying between these two in the enum.
    return phy >= WLAN_RC_PHY_HT_20_SS_HGI && phy <= WLAN_RC_PHY_HT_40_DS_HGI;
}

bool is_dual_stream_phy(u8 phy)
{
    return phy == WLAN_RC_PHY_HT_20_DS || phy == WLAN_RC_PHY_HT_40_DS || phy == WLAN_RC_PHY_HT_20_DS_HGI ||
           phy == WLAN_RC_PHY_HT_40_DS_HGI;
}

// Modulation family of a rate code: 0 CCK, 1 OFDM, 2 HT.
int rate_family(u8 ratecode)
{
    // Legacy OFDM codes are the 500 kb/s values of 6-54 Mb/s. HT codes are 0x80-0x8F and 0xA0. Any
    // other code counts as CCK.
    switch (ratecode) {
    case 0x0C:
    case 0x12:
    case 0x18:
    case 0x24:
    case 0x30:
    case 0x48:
    case 0x60:
    case 0x6C:
        return 1;
    default:
        break;
    }
    if ((ratecode >= 0x80 && ratecode <= 0x8F) || ratecode == 0xA0) {
        return 2;
    }
    return 0;
}

bool is_ht40_channel(const ieee80211_if_data *sdata)
{
    return sdata->conf.channel_type == IEEE80211_CHAN_HT40MINUS ||
           sdata->conf.channel_type == IEEE80211_CHAN_HT40PLUS;
}

// ---- Station lists -------------------------------------------------------------

u8 list_count(const sta_info *sta)
{
    const u8 n = sta->sta_rc.valid_rate_cnt;
    // Clamps a stored count so loops never read past the list array.
    return n < RC_TABLE_ROWS ? n : RC_TABLE_ROWS;
}

// Row of list entry pos (entries hold row + 1).
int list_row(const sta_info *sta, int pos)
{
    // An empty (zero) entry gives -1.
    return int(sta->sta_rc.valid_rate_index[pos]) - 1;
}

// Place of row in the station's list, or -1.
int list_position(const sta_info *sta, int row)
{
    const int n = list_count(sta);
    for (int pos = 0; pos < n; ++pos) {
        if (list_row(sta, pos) == row) {
            return pos;
        }
    }
    return -1;
}

// Keeps a lower series in the modulation family of the rate it falls back
// from: when the families differ, the chosen rate becomes the lowest rate of
// its own family that the station has (the family's first row when the
// station supports it). Row 0, and rows outside the table, are left alone.
void re_change_next_idx(int reference_row, int *chosen_row, const sta_info *sta, const ieee80211_rate_table *table)
{
    // No change for the 1 Mb/s row, or when either row is outside the table.
    if (*chosen_row == RC_ROW_1M || !row_in_table(table, *chosen_row) || !row_in_table(table, reference_row)) {
        return;
    }
    const int family = rate_family(table->info[*chosen_row].ratecode);
    if (rate_family(table->info[reference_row].ratecode) == family) {
        return;
    }
    // The list is ascending, so the first entry of the chosen family is its lowest rate. For
    // example, an OFDM fallback from an HT top rate becomes the station's lowest OFDM rate. With
    // no entry of that family the row stays as it was.
    const int n = list_count(sta);
    for (int pos = 0; pos < n; ++pos) {
        const int row = list_row(sta, pos);
        if (row_in_table(table, row) && rate_family(table->info[row].ratecode) == family) {
            *chosen_row = row;
            return;
        }
    }
}

// ---- Series ----------------------------------------------------------------------

void rc_rate_set_series(const ieee80211_rate_table *table, hlx_wl_txbuf *txbuf, int series, int row, u8 tries,
                        bool rts_requested)
{
    // Out-of-range rows become 1 Mb/s and the 2 Mb/s row is replaced by 1 Mb/s, so idx never names
    // an unsent row.
    row = row_in_table(table, row) ? sendable_row(row) : RC_ROW_1M;
    const ieee80211_rate_info &info = table->info[row];
    ieee80211_tx_rate &rate = txbuf->rates[series];
    rate.idx = s8(row);
    rate.count = tries;
    rate.ratecode = info.ratecode;
    // Only power1 of the row is sent.
    rate.power = info.power1;
    u8 flags = 0;
    if (txbuf->short_preamble) {
        flags |= IEEE80211_TX_RC_USE_SHORT_PREAMBLE;
    }
    if (rts_requested || txbuf->rts) {
        flags |= IEEE80211_TX_RC_USE_RTS_CTS;
    }
    // HT rows get the MCS flag, plus width and guard-interval flags from their phy.
    if (info.phy >= kHtPhyFirst) {
        flags |= IEEE80211_TX_RC_MCS;
        if (is_40mhz_phy(info.phy)) {
            flags |= IEEE80211_TX_RC_40_MHZ_WIDTH;
        }
        if (is_short_gi_phy(info.phy)) {
            flags |= IEEE80211_TX_RC_SHORT_GI;
        }
    }
    rate.flags = flags;
}

void reset_series(const ieee80211_if_data *sdata, hlx_wl_txbuf *txbuf)
{
    for (ieee80211_tx_rate &rate : txbuf->rates) {
        // Series not filled later keep idx -1.
        rate.idx = -1;
        rate.count = 1;
        rate.flags = 0;
        rate.ratecode = 0;
        rate.power = 0;
    }
    // The RTS/CTS rate follows the BSS's RTS/CTS setting. Any value other than the two named ones
    // uses the default.
    switch (u32(sdata->bss_conf.rts_cts)) {
    case RTS_CTS_NON_HT_DUPLICATE:
        txbuf->rts_cts_rate_idx = s8(RC_RTS_RATE_NON_HT_DUPLICATE);
        break;
    case RTS_CTS_OFDM:
        txbuf->rts_cts_rate_idx = s8(RC_RTS_RATE_OFDM);
        break;
    default:
        txbuf->rts_cts_rate_idx = s8(RC_RTS_RATE_DEFAULT);
        break;
    }
}

// Row of the first band rate the station supports (1 Mb/s without one).
int lowest_supported_row(const ieee80211_if_data *sdata, const sta_info *sta, const ieee80211_rate_table *table)
{
    if (!sta) {
        return RC_ROW_1M;
    }
    const ieee80211_supported_band *band = band_of(sdata);
    const int n = band_rate_count(band);
    for (int i = 0; i < n; ++i) {
        if (rate_supported(sta, i)) {
            // Band bitrates are in 100 kb/s, so 55 becomes 5500 kb/s, the 5.5 Mb/s row.
            return row_of_kbps(table, u32(band->bitrates[i].bitrate) * 100u);
        }
    }
    return RC_ROW_1M;
}

void send_lowest(const ieee80211_if_data *sdata, const sta_info *sta, const ieee80211_rate_table *table,
                 hlx_wl_txbuf *txbuf, u8 tries)
{
    rc_rate_set_series(table, txbuf, 0, lowest_supported_row(sdata, sta, table), tries, false);
}

// The next lower retry rate after row: two list places lower in 11g/n (with
// the family kept), one place lower in 11b; the lowest rates stay.
int next_lower_row(const ieee80211_if_data *sdata, const sta_info *sta, const ieee80211_rate_table *table, int row)
{
    // A row not in the station's list is returned unchanged, so the next series repeats it.
    const int pos = list_position(sta, row);
    if (pos < 0) {
        return row;
    }
    if (sdata->rate_mode == RC_MODE_11B) {
        // 11b steps one place down; the lowest entry repeats.
        return pos >= 1 ? list_row(sta, pos - 1) : row;
    }
    // Other modes step two places down and keep the modulation family. A row at list place 0 or 1,
    // or row 0 or 1 itself, repeats. For example, place 4 becomes place 2.
    if (pos > 1 && row > 1) {
        int lower = list_row(sta, pos - 2);
        re_change_next_idx(row, &lower, sta, table);
        return lower;
    }
    return row;
}

// The safe last series: the lowest HT rate for an 11n station on a 40 MHz
// channel, 1 Mb/s otherwise.
int last_series_row(const ieee80211_if_data *sdata, const sta_info *sta)
{
    // The lowest HT entry is used only on an HT40 channel for an HT station; it stays 1 Mb/s if
    // the list has no HT row.
    if (is_ht40_channel(sdata) && (sta->sta_rc.ht_cap & RC_HT_CAP_HT)) {
        const int n = list_count(sta);
        for (int pos = 0; pos < n; ++pos) {
            const int row = list_row(sta, pos);
            if (row >= RC_ROW_FIRST_HT) {
                return row;
            }
        }
    }
    return RC_ROW_1M;
}

// ---- Station set-up --------------------------------------------------------------

bool is_cck_rate(u8 rate)
{
    // Rates in 500 kb/s units: 1, 2, 5.5 and 11 Mb/s.
    return rate == 2 || rate == 4 || rate == 11 || rate == 22;
}

void mark_row(u8 *marks, int row, u32 *count)
{
    // Marks each row once, so a rate matched twice counts once toward the limit.
    if (!marks[row]) {
        marks[row] = 1;
        ++*count;
    }
}

void rc_setvalid_htrates(const ieee80211_if_data *sdata, const sta_info *sta, const ieee80211_rate_table *table,
                         u8 *marks, u32 *count)
{
    const u8 cap = sta->sta_rc.ht_cap;
    const bool has_40mhz = (cap & RC_HT_CAP_40MHZ) != 0;
    for (u32 i = 0; i < sta->sta_rc.ht_rs_nrates && i < kMaxStationRates; ++i) {
        const u8 mcs = sta->sta_rc.ht_rs_rates[i];
        // The row count stops at sdata->max_rate_idx. That count includes the legacy rows already
        // marked.
        for (int row = 0; row_in_table(table, row) && *count < sdata->max_rate_idx; ++row) {
            const ieee80211_rate_info &info = table->info[row];
            if (info.phy < kHtPhyFirst || info.dot11rate != mcs) {
                continue;
            }
            // HT20 rows are used only by stations without 40 MHz support, and HT40 rows only by
            // stations with it.
            const bool usable = (info.valid == RC_VALID_HT20 && !has_40mhz) || (info.valid == RC_VALID_HT40 && has_40mhz);
            if (usable && rc_valid_phyrate(info.phy, cap, false)) {
                mark_row(marks, row, count);
            }
        }
    }
}

// Marks the rows the station can be sent at and compacts them into its
// dense ascending list.
void rc_init(const ieee80211_if_data *sdata, sta_info *sta)
{
    ieee80211_sta_rc &rc = sta->sta_rc;
    const ieee80211_rate_table *table = table_of(sta);
    u8 marks[RC_TABLE_ROWS] = {};
    u32 count = 0;
    memset(rc.valid_rate_index, 0, sizeof(rc.valid_rate_index));
    if (rc.rs_nrates > 0) {
        for (u32 i = 0; i < rc.rs_nrates && i < kMaxStationRates; ++i) {
            // Legacy codes equal the 500 kb/s rate values, so 0x8C (basic 6 Mb/s) becomes 0x0C and
            // marks the 6 Mb/s row. Unlike the HT pass, these matches ignore max_rate_idx.
            const u8 code = rc.rs_rates[i] & u8(~kBasicRateBit);
            for (int row = 0; row_in_table(table, row); ++row) {
                if (table->info[row].ratecode == code) {
                    mark_row(marks, row, &count);
                }
            }
        }
        if (rc.ht_cap & RC_HT_CAP_HT) {
            rc_setvalid_htrates(sdata, sta, table, marks, &count);
        }
    } else {
        // With no rates given, every legacy-valid row passing the phy check is allowed, up to
        // max_rate_idx.
        for (int row = 0; row_in_table(table, row) && count < sdata->max_rate_idx; ++row) {
            const ieee80211_rate_info &info = table->info[row];
            if (info.valid == RC_VALID_LEGACY && rc_valid_phyrate(info.phy, rc.ht_cap, false)) {
                mark_row(marks, row, &count);
            }
        }
    }
    u8 n = 0;
    // Compacting in row order keeps the list ascending. Rows are stored as row + 1, so zeroed
    // entries stay empty.
    for (int row = 0; row < RC_TABLE_ROWS; ++row) {
        if (marks[row]) {
            rc.valid_rate_index[n++] = u8(row + 1);
        }
    }
    rc.valid_rate_cnt = n;
    // The table has 12 legacy rows, so more than 12 entries means at least one HT row.
    sta->is_11n_only = n > 12;
}

// The interface's highest rate index once the device joined an AP, from the
// stored PHY setting and what the AP offers.
void rc_wl_select_max_rate(ieee80211_if_data *sdata, const sta_info *sta)
{
    hlx_param_wbgr wbgr;
    memset(&wbgr, 0, sizeof(wbgr));
    // A failed read leaves every stored field 0.
    if (hlx_param_get(HLX_PARAM_ID_WBGR, &wbgr, 0) != 0) {
        memset(&wbgr, 0, sizeof(wbgr));
    }
    u8 max_rate = wbgr.max_rate;
    // 11b stops at row 3 (11 Mb/s), and modes not handled here stop at row 9.
    if (wbgr.bg == HLX_PARAM_PHY_11B) {
        if (max_rate > 3) {
            max_rate = 3;
        }
    } else if (wbgr.bg == HLX_PARAM_PHY_11BGN_MIXED) {
        // In mixed mode a stored maximum of 29 or more becomes row 19.
        if (max_rate >= 29) {
            max_rate = 19;
        }
        if (sta->sta_rc.ht_cap & RC_HT_CAP_HT) {
            if (is_ht40_channel(sdata)) {
                // On HT40 the maximum is capped at 27, and a value in the HT20 rows 12-19 moves up
                // to row 20, the first HT40 row.
                if (max_rate >= 27) {
                    max_rate = 27;
                } else if (max_rate >= 12 && max_rate <= 19) {
                    max_rate = 20;
                }
            } else if (sdata->conf.channel_type == IEEE80211_CHAN_HT20 && max_rate > 19) {
                max_rate = 19;
            }
            // is_11n_only means more than 12 list entries, so the list is not empty.
            if (sta->is_11n_only && wbgr.max_rate < 12) {
                max_rate = u8(sta->sta_rc.valid_rate_cnt - 1);
            }
        }
    } else if (max_rate > 9) {
        max_rate = 9;
    }
    sdata->max_rate_idx = max_rate;
}

bool is_joined_ap(const sta_info *sta)
{
    return sta->mode == STA_INFO_MODE_JOINED_AP || (sta->flags & WLAN_STA_ASSOC_AP) != 0;
}

void write_rate_and_power(hlx_wl_mac_txbd *mac_txbd, u8 ratecode, u8 power)
{
    // Each value is stored as a little-endian 32-bit word: the rate code in ctrl6, the power in
    // ctrl7.
    hlx_chip_put_le32(reinterpret_cast<u8 *>(&mac_txbd->ctrl6), ratecode);
    hlx_chip_put_le32(reinterpret_cast<u8 *>(&mac_txbd->ctrl7), power);
}

}  // namespace

extern "C" {

void hlx_wl_rc_init(struct ieee80211_if_data *sdata, const u8 *tx_gain_group0, const u8 *tx_gain_group1)
{
    (void)sdata;
    (void)tx_gain_group1;
    if (!tx_gain_group0) {
        return;
    }
    const u8 *gain = tx_gain_group0;
    // The gain array holds three blocks of RC_GAIN_ROWS bytes, for power1, power2 and power3.
    // RC_GAIN_KEEP leaves the default in place.
    for (int row = 0; row < RC_GAIN_ROWS; ++row) {
        ieee80211_rate_info &info = bgn_ratetable.info[row];
        if (gain[row] != RC_GAIN_KEEP) {
            info.power1 = gain[row];
        }
        if (gain[RC_GAIN_ROWS + row] != RC_GAIN_KEEP) {
            info.power2 = gain[RC_GAIN_ROWS + row];
        }
        if (gain[2 * RC_GAIN_ROWS + row] != RC_GAIN_KEEP) {
            info.power3 = gain[2 * RC_GAIN_ROWS + row];
        }
    }
    // The MCS32 row takes the powers of the first HT40 row.
    ieee80211_rate_info &mcs32 = bgn_ratetable.info[RC_ROW_MCS32];
    const ieee80211_rate_info &mcs0_40 = bgn_ratetable.info[RC_ROW_FIRST_HT40];
    mcs32.power1 = mcs0_40.power1;
    mcs32.power2 = mcs0_40.power2;
    mcs32.power3 = mcs0_40.power3;
    // Response frames go at 6 Mb/s or 1 Mb/s: the powers those rows now
    // have (a kept default, not the 0xFF marker).
    HR_WRITE(HR_MAC_RSP_FRM_PWR, u32(bgn_ratetable.info[RC_ROW_6M].power1) << 8 | bgn_ratetable.info[RC_ROW_1M].power1);
}

const struct ieee80211_rate_table *rc_get_rate_table(u32 rate_mode)
{
    (void)rate_mode;
    // Every rate mode shares the one table.
    return &bgn_ratetable;
}

bool rc_valid_phyrate(u32 phy, u32 capflag, bool ignore_cw)
{
    const u8 p = u8(phy);
    if (p >= kHtPhyFirst && !(capflag & RC_HT_CAP_HT)) {
        return false;
    }
    if (is_dual_stream_phy(p) && !(capflag & RC_HT_CAP_DUAL_STREAM)) {
        return false;
    }
    // Short GI is allowed at any width only with RC_HT_CAP_SGI_40.
    if (is_short_gi_phy(p) && !(capflag & RC_HT_CAP_SGI_40)) {
        return false;
    }
    // With ignore_cw set, 40 MHz phys pass without the width capability.
    if (!ignore_cw && is_40mhz_phy(p) && !(capflag & RC_HT_CAP_40MHZ)) {
        return false;
    }
    return true;
}

bool rate_supported(const struct sta_info *sta, int index)
{
    // Without a station every rate counts as supported. Indexes outside 0-31 never do.
    if (!sta) {
        return true;
    }
    if (index < 0 || index >= 32) {
        return false;
    }
    return (sta->supp_rates & (1u << index)) != 0;
}

void ieee80211_rate_control_init(struct ieee80211_if_data *sdata, struct sta_info *sta)
{
    ieee80211_sta_rc &rc = sta->sta_rc;
    // Clears both rate lists and their counts before they are rebuilt.
    memset(&rc, 0, sizeof(rc));
    const ieee80211_supported_band *band = band_of(sdata);
    const int n = band_rate_count(band);
    bool all_cck = true;
    for (int i = 0; i < n && rc.rs_nrates < kMaxStationRates; ++i) {
        if (!rate_supported(sta, i)) {
            continue;
        }
        // 100 kb/s to 500 kb/s units: 55 becomes 11 and 10 becomes 2.
        const u8 rate = u8(u32(band->bitrates[i].bitrate) * 2u / 10u);
        rc.rs_rates[rc.rs_nrates++] = rate;
        all_cck = all_cck && is_cck_rate(rate);
    }
    const bool ht = sta->ht_cap.ht_supported;
    if (ht) {
        // MCS numbers come from the station's rx_mask, one bit per MCS, from 0 to 76.
        for (u32 mcs = 0; mcs <= kHighestMcs && rc.ht_rs_nrates < kMaxStationRates; ++mcs) {
            if (sta->ht_cap.mcs.rx_mask[mcs / 8] & (1u << (mcs % 8))) {
                rc.ht_rs_rates[rc.ht_rs_nrates++] = u8(mcs);
            }
        }
        rc.ht_cap = RC_HT_CAP_HT;
        if (sta->ht_cap.cap & IEEE80211_HT_CAP_SUP_WIDTH_20_40) {
            rc.ht_cap |= RC_HT_CAP_40MHZ;
        }
        if (sta->ht_cap.cap & IEEE80211_HT_CAP_SGI_40) {
            rc.ht_cap |= RC_HT_CAP_SGI_40;
        }
        // HT stations get HT40 or HT20 mode by their width capability, and OFDM response frames.
        sdata->rate_mode = (rc.ht_cap & RC_HT_CAP_40MHZ) ? RC_MODE_11N_HT40 : RC_MODE_11N_HT20;
        HR_WRITE(HR_MAC_RSP_FRM_RATE, RC_RSP_FRM_RATE_OFDM);
    } else if (all_cck && rc.rs_nrates > 0) {
        sdata->rate_mode = RC_MODE_11B;
        HR_WRITE(HR_MAC_RSP_FRM_RATE, RC_RSP_FRM_RATE_CCK);
    } else {
        sdata->rate_mode = RC_MODE_11BG;
        HR_WRITE(HR_MAC_RSP_FRM_RATE, RC_RSP_FRM_RATE_OFDM);
    }
    sta->rate_table = &bgn_ratetable;
    // rc_init runs before the maximum is chosen, so its count limit is the interface's current
    // max_rate_idx.
    rc_init(sdata, sta);
    if (is_joined_ap(sta)) {
        rc_wl_select_max_rate(sdata, sta);
    }
}

int rc_get_highest_rix(const struct ieee80211_if_data *sdata, const struct sta_info *sta)
{
    const int n = list_count(sta);
    if (n == 0) {
        return -1;
    }
    // How many list places below the highest rate each RSSI band starts.
    static const u8 kStepsG[4] = {0, 1, 3, 6};
    static const u8 kStepsB[4] = {0, 1, 2, 3};
    const bool is_11b = sdata->rate_mode == RC_MODE_11B;
    const int *levels = is_11b ? rc_11b_rssi_level : rc_11g_rssi_level;
    const u8 *steps = is_11b ? kStepsB : kStepsG;
    // RSSI below every threshold lands in band 3, the largest step down.
    int band = 3;
    for (int i = 0; i < 3; ++i) {
        if (sta->last_rssi >= levels[i]) {
            band = i;
            break;
        }
    }
    // In 11g, RSSI -62 passes only -66, so band 2 starts 3 places below the top: place 4 in a list
    // of 8. A list too short for the step uses its top rate.
    int down = steps[band];
    if (n < down + 1) {
        down = 0;
    }
    const int row = list_row(sta, n - 1 - down);
    return row_in_table(table_of(sta), row) ? row : -1;
}

int rate_control_send_low(struct ieee80211_if_data *sdata, struct sta_info *sta,
                          const struct ieee80211_rate_table *rate_table, struct hlx_wl_txbuf *txbuf)
{
    const bool no_ack = (txbuf->flags & IEEE80211_TX_CTL_NO_ACK) != 0;
    // Stations expecting an ACK go through normal selection. Frames without a station, or without
    // an ACK, take the lowest rate.
    if (sta && !no_ack) {
        return 0;
    }
    const ieee80211_rate_table *table = rate_table ? rate_table : table_of(sta);
    // Frames without an ACK get a single try.
    send_lowest(sdata, sta, table, txbuf, no_ack ? 1 : sdata->conf.max_rate_tries);
    return 1;
}

void ieee80211_set_rate(struct ieee80211_if_data *sdata, struct sta_info *sta, struct hlx_wl_txbuf *txbuf)
{
    reset_series(sdata, txbuf);
    const ieee80211_rate_table *table = table_of(sta);

    if (sta && row_in_table(table, sdata->fixed_tx_rate_idx)) {
        int row = sdata->fixed_tx_rate_idx;
        // In 11b/g a fixed HT rate is replaced by 54 Mb/s, and the replacement is stored back.
        if (sdata->rate_mode == RC_MODE_11BG && row >= RC_ROW_FIRST_HT) {
            row = RC_ROW_54M;
            sdata->fixed_tx_rate_idx = row;
        }
        // A fixed rate fills only series 0, with the long retry limit.
        rc_rate_set_series(table, txbuf, 0, row, sdata->conf.retry_long, false);
        return;
    }

    if (rate_control_send_low(sdata, sta, table, txbuf)) {
        return;
    }

    int first = rc_get_highest_rix(sdata, sta);
    if (first < 0) {
        // Nothing valid was agreed with the station: fall back to its lowest rate.
        send_lowest(sdata, sta, table, txbuf, sdata->conf.max_rate_tries);
        return;
    }
    const int highest = list_row(sta, list_count(sta) - 1);
    if (first != highest) {
        // The first rate keeps the modulation family of the station's top rate.
        re_change_next_idx(highest, &first, sta, table);
    }
    // Series 0 gets one try at the RSSI-chosen rate. Series 1 and 2 step down with 2 and 3 tries
    // and RTS/CTS. Series 3 uses the safe last rate with 4 tries.
    rc_rate_set_series(table, txbuf, 0, first, 1, false);

    int row = first;
    for (int series = 1; series < 3; ++series) {
        row = next_lower_row(sdata, sta, table, row);
        rc_rate_set_series(table, txbuf, series, row, u8(series + 1), true);
    }
    rc_rate_set_series(table, txbuf, 3, last_series_row(sdata, sta), 4, true);
}

void hw_set_tx_rate_and_power(struct ieee80211_if_data *sdata, hlx_wl_mac_txbd *mac_txbd, u32 rate_kbps)
{
    (void)sdata;
    // An unknown rate becomes 1 Mb/s, and 2 Mb/s is sent as 1 Mb/s, with the row's power1.
    const int row = sendable_row(row_of_kbps(&bgn_ratetable, rate_kbps));
    const ieee80211_rate_info &info = bgn_ratetable.info[row];
    write_rate_and_power(mac_txbd, info.ratecode, info.power1);
}

void hw_set_tx_rate_and_power2(struct ieee80211_if_data *sdata, hlx_wl_mac_txbd *mac_txbd, int tx_rate_idx, u8 power)
{
    (void)sdata;
    // The caller's power is written, not the row's.
    const int row = row_in_table(&bgn_ratetable, tx_rate_idx) ? sendable_row(tx_rate_idx) : RC_ROW_1M;
    write_rate_and_power(mac_txbd, bgn_ratetable.info[row].ratecode, power);
}

}  // extern "C"
