/*
 * BSS table: what the other driver objects use of it. One reference-counted
 * entry per BSSID heard; lookups return the entry with a reference that the
 * caller returns with ieee80211_bss_put.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_BSS_H
#define HLX_WL_BSS_H

#include "hlx_kref.h"
#include "hlx_list.h"
#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;
struct ieee80211_channel;
struct ieee802_11_elems;

/* The network of the device's own (IBSS) and its state. */
struct ieee80211_if_ibss {
    u8 bssid[6];
    u8 ssid[32];
    u8 ssid_len;
    int state;
    /* Probe response template of the IBSS (owned by the IBSS machinery). */
    u8 *presp;
    u32 presp_len;
};

struct ieee80211_bss {
    struct list_head list;
    struct ieee80211_bss *hnext;
    struct kref ref;
    struct ieee80211_channel *channel;
    struct ieee80211_if_data *sdata;
    bool hold;
    u8 bssid[6];
    u16 capability;
    u16 beacon_interval;
    int rssi;
    u64 tsf;
    u32 ts;
    u8 supp_rates[32];
    u32 supp_rates_len;
    u32 ssid_len;
    u8 ssid[32];
    u8 dtim_period;
    bool wmm_used;
    bool uapsd_supported;
    bool has_erp_value;
    u8 erp_value;
    u32 last_probe_resp;
    u8 *information_elements;
    u32 len_information_elements;
    u32 is_protected;
};

/* Records one beacon or probe response (mgmt: the frame from its header,
 * len bytes; elems parsed from byte 36). */
void ieee80211_bss_info_update(struct ieee80211_if_data *sdata, const u8 *mgmt, u32 len,
                               struct ieee802_11_elems *elems, struct ieee80211_channel *channel, int beacon,
                               int rssi);
/* The entry of bssid with a reference taken, or null. */
struct ieee80211_bss *ieee80211_bss_get(struct ieee80211_if_data *sdata, const u8 *bssid);
void ieee80211_bss_put(struct ieee80211_bss *bss);

HLX_EXTERN_C_END

#endif
