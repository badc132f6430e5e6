/*
 * Rate control: the chip's rate table, per-station valid-rate lists and the
 * four-series multi-rate retry choice for every transmitted frame.
 *
 * Contract:
 * - The chip has one rate table (bgn_ratetable). It is the same for every
 *   rate mode and changes only when hlx_wl_rc_init applies calibrated powers
 *   at hardware start.
 * - The first rate of a data frame follows the station's averaged RSSI and
 *   the rates both sides support; the three retry series step down from it
 *   and end at a safe rate. There is no statistics-driven adaptation.
 * - Row 1 (2 Mb/s, rate code 0x04) is never sent: wherever a series or a
 *   descriptor would carry it, row 0 (1 Mb/s) is used instead.
 * - Every row number taken from outside (fixed rate, raw-frame rate index,
 *   station lists) is checked against the table before use.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_RC_H
#define HLX_WL_RC_H

#include "hlx_chip.h"
#include "hlx_types.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"

HLX_EXTERN_C_BEGIN

/* ---- Rate table ---------------------------------------------------------- */

/* Values of ieee80211_rate_info.valid. */
#define RC_VALID_NONE 0
#define RC_VALID_LEGACY 1
#define RC_VALID_HT20 2
#define RC_VALID_HT40 4

/* Values of ieee80211_rate_info.phy. */
#define WLAN_RC_PHY_OFDM 0
#define WLAN_RC_PHY_CCK 1
#define WLAN_RC_PHY_HT_20_SS 2
#define WLAN_RC_PHY_HT_20_DS 3
#define WLAN_RC_PHY_HT_40_SS 4
#define WLAN_RC_PHY_HT_40_DS 5
#define WLAN_RC_PHY_HT_20_SS_HGI 6
#define WLAN_RC_PHY_HT_20_DS_HGI 7
#define WLAN_RC_PHY_HT_40_SS_HGI 8
#define WLAN_RC_PHY_HT_40_DS_HGI 9

#define RC_TABLE_ROWS 32
#define RC_RATE_CNT 29
/* Rows of the table by meaning. */
#define RC_ROW_1M 0
#define RC_ROW_2M 1
#define RC_ROW_6M 4
#define RC_ROW_54M 11
#define RC_ROW_FIRST_HT 12
#define RC_ROW_FIRST_HT40 20
#define RC_ROW_MCS32 28
/* Rows that the 84-byte gain table calibrates (three groups of 28). */
#define RC_GAIN_ROWS 28
#define RC_GAIN_TABLE_LEN (3 * RC_GAIN_ROWS)
/* A gain byte that keeps the table's default power. */
#define RC_GAIN_KEEP 0xFF

struct ieee80211_rate_info {
    u8 valid;     /* RC_VALID_* */
    u8 phy;       /* WLAN_RC_PHY_* */
    u8 power1;
    u8 power2;
    u8 ratecode;  /* what the MAC descriptor carries */
    u32 ratekbps;
    u8 dot11rate; /* legacy rate in 500 kb/s units, or the MCS number */
    u8 power3;
};

struct ieee80211_rate_table {
    int rate_cnt;
    struct ieee80211_rate_info info[RC_TABLE_ROWS];
};

/* The chip's table. */
extern struct ieee80211_rate_table bgn_ratetable;

/* RSSI thresholds in dBm, strongest first. */
extern const int rc_11g_rssi_level[3];
extern const int rc_11b_rssi_level[3];

/* Values of ieee80211_sta_rc.ht_cap. */
#define RC_HT_CAP_DUAL_STREAM 1
#define RC_HT_CAP_40MHZ 2
#define RC_HT_CAP_SGI_40 4
#define RC_HT_CAP_HT 8

/* Rate modes of the interface. */
#define RC_MODE_11B 0
#define RC_MODE_11BG 1
#define RC_MODE_11N_HT20 2
#define RC_MODE_11N_HT40 3

/* HT capability bits of the HT capabilities element. */
#ifndef IEEE80211_HT_CAP_SUP_WIDTH_20_40
#define IEEE80211_HT_CAP_SUP_WIDTH_20_40 0x0002
#endif
#ifndef IEEE80211_HT_CAP_SGI_40
#define IEEE80211_HT_CAP_SGI_40 0x0040
#endif

/* ---- Transmit control bits ----------------------------------------------- */

/* mac80211_tx_control_flags used here. */
#ifndef IEEE80211_TX_CTL_NO_ACK
#define IEEE80211_TX_CTL_NO_ACK 0x4u
#endif

/* mac80211_rate_control_flags (ieee80211_tx_rate.flags). */
#ifndef IEEE80211_TX_RC_USE_RTS_CTS
#define IEEE80211_TX_RC_USE_RTS_CTS 0x01u
#define IEEE80211_TX_RC_USE_CTS_PROTECT 0x02u
#define IEEE80211_TX_RC_USE_SHORT_PREAMBLE 0x04u
#define IEEE80211_TX_RC_MCS 0x08u
#define IEEE80211_TX_RC_GREEN_FIELD 0x10u
#define IEEE80211_TX_RC_40_MHZ_WIDTH 0x20u
#define IEEE80211_TX_RC_DUP_DATA 0x40u
#define IEEE80211_TX_RC_SHORT_GI 0x80u
#endif

/* Protection modes read from bss_conf.rts_cts (none, OFDM, non-HT
 * duplicate) and the control-frame rate codes they give. */
#ifndef RTS_CTS_NONE
#define RTS_CTS_NONE 0
#define RTS_CTS_OFDM 1
#define RTS_CTS_NON_HT_DUPLICATE 2
#endif
#define RC_RTS_RATE_NON_HT_DUPLICATE 0x8C
#define RC_RTS_RATE_OFDM 0x0C
#define RC_RTS_RATE_DEFAULT 0x16

/* Response-frame rate values (HR_MAC_RSP_FRM_RATE, hlx_chip.h). */
#define RC_RSP_FRM_RATE_CCK 5
#define RC_RSP_FRM_RATE_OFDM 77

/* MAC transmit descriptor: eight little-endian words in shared memory;
 * ctrl6 carries the rate codes of series 0-3 and ctrl7 their powers, one
 * byte each, series 0 in the lowest byte. */
#ifndef HLX_WL_MAC_TXBD_DEFINED
#define HLX_WL_MAC_TXBD_DEFINED
typedef struct hlx_wl_mac_txbd {
    u32 ctrl0;
    u32 ctrl1;
    u32 ctrl2;
    u32 ctrl3;
    u32 ctrl4;
    u32 ctrl5;
    u32 ctrl6;
    u32 ctrl7;
} hlx_wl_mac_txbd;
#endif

/* ---- Operations ---------------------------------------------------------- */

/* Applies the calibrated powers of tx_gain_group0 (84 bytes: power1, power2
 * and power3 of rows 0-27; RC_GAIN_KEEP keeps a row's value) and programs
 * the response-frame power register. A null table changes nothing.
 * tx_gain_group1 is accepted for the callers and not read. */
void hlx_wl_rc_init(struct ieee80211_if_data *sdata, const u8 *tx_gain_group0, const u8 *tx_gain_group1);

/* The rate table of a rate mode (the chip has one for all modes). */
const struct ieee80211_rate_table *rc_get_rate_table(u32 rate_mode);

/* Builds the station's rate lists at association, fixes the interface's
 * rate mode and response rate and, for the AP the device joins, the
 * interface's highest rate index. */
void ieee80211_rate_control_init(struct ieee80211_if_data *sdata, struct sta_info *sta);

/* Fills txbuf's four rate series and its RTS/CTS rate. */
void ieee80211_set_rate(struct ieee80211_if_data *sdata, struct sta_info *sta, struct hlx_wl_txbuf *txbuf);

/* Without a station, or for a frame without acknowledgement, puts the lowest
 * rate the station supports into series 0 and returns 1; else returns 0 and
 * leaves txbuf alone. rate_table may be null (the chip's table). */
int rate_control_send_low(struct ieee80211_if_data *sdata, struct sta_info *sta,
                          const struct ieee80211_rate_table *rate_table, struct hlx_wl_txbuf *txbuf);

/* Whether the station supports the band's rate index (no station: yes). */
bool rate_supported(const struct sta_info *sta, int index);

/* Rate code and power1 of the first row of rate_kbps (none: 1 Mb/s) into
 * the descriptor's ctrl6 and ctrl7. */
void hw_set_tx_rate_and_power(struct ieee80211_if_data *sdata, hlx_wl_mac_txbd *mac_txbd, u32 rate_kbps);

/* Rate code of row tx_rate_idx (outside the table: 1 Mb/s) and the given
 * power into the descriptor's ctrl6 and ctrl7. */
void hw_set_tx_rate_and_power2(struct ieee80211_if_data *sdata, hlx_wl_mac_txbd *mac_txbd, int tx_rate_idx, u8 power);

/* Row of the first rate for a station (its valid list and last_rssi) in
 * the interface's rate mode; -1 when the list is empty. */
int rc_get_highest_rix(const struct ieee80211_if_data *sdata, const struct sta_info *sta);

/* Whether a row's PHY is usable with the station's ht_cap bits. */
bool rc_valid_phyrate(u32 phy, u32 capflag, bool ignore_cw);

HLX_EXTERN_C_END

HLX_STATIC_ASSERT(sizeof(struct ieee80211_rate_info) == 16, "rate row is 16 bytes");
HLX_STATIC_ASSERT(offsetof(struct ieee80211_rate_info, ratecode) == 4, "rate row layout");
HLX_STATIC_ASSERT(offsetof(struct ieee80211_rate_info, ratekbps) == 8, "rate row layout");
HLX_STATIC_ASSERT(offsetof(struct ieee80211_rate_info, dot11rate) == 12, "rate row layout");
HLX_STATIC_ASSERT(offsetof(struct ieee80211_rate_info, power3) == 13, "rate row layout");
HLX_STATIC_ASSERT(sizeof(struct ieee80211_rate_table) == 4 + 32 * 16, "rate table layout");
HLX_STATIC_ASSERT(sizeof(hlx_wl_mac_txbd) == 32, "MAC TX descriptor is 8 words");
HLX_STATIC_ASSERT(sizeof(struct ieee80211_sta_rc) == 96, "station rate lists layout");

#endif
