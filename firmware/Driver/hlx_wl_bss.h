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
    /* Automatic IBSS set-up as the supplicant chose it (hlx_wl_if_set_adhoc). */
    u8 automode;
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

/* Ageing: the period of the ageing pass and the age after which a silent
 * entry goes, in ticks (15 s). */
#define IEEE80211_BSS_AGE_TIMEOUT 7500u
/* Most entries the table keeps: a new BSSID beyond that evicts the oldest
 * entry nobody holds, or is not recorded. */
#define IEEE80211_BSS_MAX_ENTRIES 32u
/* Most bytes of elements copied per entry (whole elements only). */
#define IEEE80211_BSS_MAX_IE_LEN 512u

/* Creates the list lock and starts the ageing timer: 0, or -1. */
int ieee80211_bss_list_init(struct ieee80211_if_data *sdata);
/* Records one beacon or probe response (mgmt: the frame from its header,
 * len bytes; elems parsed from byte 36). */
void ieee80211_bss_info_update(struct ieee80211_if_data *sdata, const u8 *mgmt, u32 len,
                               struct ieee802_11_elems *elems, struct ieee80211_channel *channel, int beacon,
                               int rssi);
/* The entry of bssid with a reference taken, or null. */
struct ieee80211_bss *ieee80211_bss_get(struct ieee80211_if_data *sdata, const u8 *bssid);
void ieee80211_bss_put(struct ieee80211_bss *bss);
/* Links a new entry (the table takes over the caller's reference). 0, or -1
 * when the table is full of held entries (the entry is then released). */
int ieee80211_bss_add(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss);
/* Unlinks an entry and drops the table's reference; need_lock: take the list
 * lock here (0 when the caller holds it). */
void ieee80211_bss_del(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss, int need_lock);
void ieee80211_bss_flush(struct ieee80211_if_data *sdata);
/* Deletes the entries not updated for more than age ticks, except held ones
 * (the joined network). */
void ieee80211_bss_flush_by_age(struct ieee80211_if_data *sdata, u32 age);
/* First entry in the order heard whose capability & capa_mask is capa_val
 * and whose BSSID / SSID equal the given ones (null: any), with a reference
 * taken; or null. */
struct ieee80211_bss *ieee80211_get_match_bss(struct ieee80211_if_data *sdata, const u8 *bssid, const u8 *ssid,
                                              u32 ssid_len, u16 capa_mask, u16 capa_val);
/* The first element num in ies[0, len) that fits there, or null. */
const u8 *find_ie(u8 num, const u8 *ies, u32 len);
/* Ageing timer callback: wakes the BSS management task. */
void ieee80211_bss_timeout(hlx_os_timer_t timer, void *arg);

HLX_EXTERN_C_END

#endif
