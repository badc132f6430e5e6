/*
 * 802.11 utilities and the records shared by the driver objects.
 *
 * Contract:
 * - ieee802_11_parse_elems is the one element parser of the driver: the BSS
 *   table, the MLME and the API all parse through it. It never reads outside
 *   [start, start + len); pointers it stores point into that buffer and are
 *   valid as long as the buffer is. A stored element is at least as long as
 *   its kind's fixed fields (one table in the parser), so readers may index
 *   those without checking the length again.
 * - Frame helpers (ieee80211_hdrlen, ieee80211_get_bssid) take the frame
 *   control field as the host-order value of the two little-endian bytes at
 *   the start of the frame.
 * - Reference counts change inside kernel critical sections, so they may be
 *   taken and dropped from any task.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_UTIL_H
#define HLX_WL_UTIL_H

#include "hlx_kref.h"
#include "hlx_list.h"
#include "hlx_types.h"
#include "hlx_wl_core.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_key;

/* ---- Reference counts (struct kref, hlx_kref.h) ------------------------- */

/* Count starts at 1. */
void kref_init(struct kref *kref);
void kref_get(struct kref *kref);
/* Drops one reference; when the count reaches 0 calls release (outside the
 * critical section) and returns 1, else returns 0. A put on a count that is
 * already 0 is refused (returns 0, release is not called again). */
int kref_put(struct kref *kref, void (*release)(struct kref *kref));
void kref_set(struct kref *kref, int num);

/* ---- Frame control ----------------------------------------------------- */

#define IEEE80211_FCTL_FTYPE 0x000c
#define IEEE80211_FCTL_STYPE 0x00f0
#define IEEE80211_FCTL_TODS 0x0100
#define IEEE80211_FCTL_FROMDS 0x0200
#define IEEE80211_FCTL_ORDER 0x8000

#define IEEE80211_FTYPE_MGMT 0x0000
#define IEEE80211_FTYPE_CTL 0x0004
#define IEEE80211_FTYPE_DATA 0x0008

#define IEEE80211_STYPE_QOS_DATA 0x0080
#define IEEE80211_STYPE_BACK_REQ 0x0080
#define IEEE80211_STYPE_PSPOLL 0x00a0
#define IEEE80211_STYPE_CTS 0x00c0
#define IEEE80211_STYPE_ACK 0x00d0

/* Length of the MAC header that fc announces: data 24, 30 with four
 * addresses, +2 for QoS and +4 more for the HT control field of a QoS frame
 * with the Order bit; management 24; CTS and ACK 10; other control 16. */
unsigned int ieee80211_hdrlen(u16 fc);

/* The BSSID inside the header of a received frame, or null when the frame
 * carries none (or is too short to carry it). mode is the interface mode. */
const u8 *ieee80211_get_bssid(const u8 *hdr, u32 len, int mode);

/* ---- Channels ---------------------------------------------------------- */

/* Centre frequency in MHz of a channel number; 0 for a channel below 1. */
int ieee80211_channel_to_frequency(int chan);
/* Channel number of a centre frequency in MHz; 0 when the frequency is on
 * neither band's channel raster. */
int ieee80211_frequency_to_channel(int freq);

/* The channel of the interface's band at freq MHz, or null. */
struct ieee80211_channel *ieee80211_get_channel(struct ieee80211_if_data *sdata, int freq);
/* Tunes to freq MHz with channel type none: -1 when the band has no such
 * channel, it is disabled, or the interface runs an IBSS and the channel
 * forbids one; else 0. The hardware is reconfigured unless a scan runs. */
int ieee80211_set_freq(struct ieee80211_if_data *sdata, int freqMHz);

/* ---- Elements ---------------------------------------------------------- */

#define WLAN_EID_SSID 0
#define WLAN_EID_SUPP_RATES 1
#define WLAN_EID_FH_PARAMS 2
#define WLAN_EID_DS_PARAMS 3
#define WLAN_EID_CF_PARAMS 4
#define WLAN_EID_TIM 5
#define WLAN_EID_IBSS_PARAMS 6
#define WLAN_EID_COUNTRY 7
#define WLAN_EID_CHALLENGE 16
#define WLAN_EID_PWR_CONSTRAINT 32
#define WLAN_EID_PWR_CAPABILITY 33
#define WLAN_EID_CHANNEL_SWITCH 37
#define WLAN_EID_SUPPORTED_CHANNELS 36
#define WLAN_EID_ERP_INFO 42
#define WLAN_EID_HT_CAPABILITY 45
#define WLAN_EID_RSN 48
#define WLAN_EID_EXT_SUPP_RATES 50
#define WLAN_EID_MOBILITY_DOMAIN 54
#define WLAN_EID_FAST_BSS_TRANSITION 55
#define WLAN_EID_TIMEOUT_INTERVAL 56
#define WLAN_EID_HT_INFORMATION 61
#define WLAN_EID_VENDOR_SPECIFIC 221

#define IEEE80211_MAX_SSID_LEN 32
/* Body lengths of the HT elements. */
#define IEEE80211_HT_CAP_ELEM_LEN 26
#define IEEE80211_HT_INFO_ELEM_LEN 22

/* Vendor elements of OUI 00:50:F2. */
#define WLAN_OUI_TYPE_MICROSOFT_WPA 1
#define WLAN_OUI_TYPE_MICROSOFT_WMM 2
#define WLAN_OUI_TYPE_MICROSOFT_WPS 4
#define WLAN_OUI_SUBTYPE_WMM_INFO 0
#define WLAN_OUI_SUBTYPE_WMM_PARAM 1

/* Elements found in a frame body: a pointer to the element's body (after ID
 * and length) and its length, null/0 when absent. */
struct ieee802_11_elems {
    const u8 *ie_start;
    u32 total_len;

    const u8 *ssid;
    const u8 *supp_rates;
    const u8 *fh_params;
    const u8 *ds_params;
    const u8 *cf_params;
    const u8 *tim;
    const u8 *ibss_params;
    const u8 *country_elem;
    const u8 *challenge;
    const u8 *erp_info;
    const u8 *ext_supp_rates;
    const u8 *wpa;
    const u8 *rsn;
    const u8 *wmm_info;
    const u8 *wmm_param;
    const u8 *ht_cap_elem;
    const u8 *ht_info_elem;
    const u8 *wmm_tspec;
    const u8 *wps_ie;
    const u8 *pwr_cap_elem;
    const u8 *supp_channels;
    const u8 *mdie;
    const u8 *ftie;
    const u8 *timeout_int;
    const u8 *ch_switch_elem;
    const u8 *pwr_constr_elem;
    /* Not filled by this driver; kept so callers can share the record. */
    const u8 *quiet_elem;
    const u8 *ch_quiet_elem;
    const u8 *mesh_config;
    const u8 *perr;

    u8 ssid_len;
    u8 supp_rates_len;
    u8 fh_params_len;
    u8 ds_params_len;
    u8 cf_params_len;
    u8 tim_len;
    u8 ibss_params_len;
    u8 country_elem_len;
    u8 challenge_len;
    u8 erp_info_len;
    u8 ext_supp_rates_len;
    u8 wpa_len;
    u8 rsn_len;
    u8 wmm_info_len;
    u8 wmm_param_len;
    u8 ht_cap_elem_len;
    u8 ht_info_elem_len;
    u8 wmm_tspec_len;
    u8 wps_ie_len;
    u8 pwr_cap_elem_len;
    u8 supp_channels_len;
    u8 mdie_len;
    u8 ftie_len;
    u8 timeout_int_len;
    u8 ch_switch_elem_len;
    u8 pwr_constr_elem_len;
    u8 quiet_elem_len;
    u8 ch_quiet_elem_len;
    u8 mesh_config_len;
    u8 perr_len;
};

/* Walks the ID/length pairs of [start, start + len) into elems (cleared
 * first). Returns 0 when the buffer is a clean sequence of elements, -1 when
 * an element runs past the end or a stray byte is left; the elements before
 * that point are kept. */
int ieee802_11_parse_elems(const u8 *start, u32 len, struct ieee802_11_elems *elems);

/* Bit set of the band's rates (bit i = the band's rate i) named in the
 * supported and extended supported rates elements. */
u32 ieee80211_sta_get_rates(struct ieee80211_if_data *sdata, const struct ieee802_11_elems *elems);

/* The beacon frame the soft AP sends, built as a copy: the head of
 * sdata->ap.beacon followed by its tail in one block of
 * head_len + tail_len bytes, which the caller frees with mem_free_debug.
 * Null outside AP mode, without a beacon, or when the block cannot be
 * allocated. */
u8 *ieee80211_beacon_get(struct ieee80211_if_data *sdata);
/* The TIM element (4-byte body) and the DS parameter element (1-byte body)
 * of the beacon installed in the hardware's beacon buffer (its descriptor
 * gives the frame's length), as pointers to the element's ID byte inside
 * that buffer; null when absent or of another length. */
u8 *ieee80211_get_tim_ie(void);
u8 *ieee80211_get_ds_ie(void);
/* Bytes before the beacon's elements: buffer descriptor, MAC header and the
 * timestamp, interval and capability fields. */
#define HLX_WL_BEACON_DESC_LEN 32
#define HLX_WL_BEACON_IE_OFFSET (HLX_WL_BEACON_DESC_LEN + 24 + 12)

/* Printable copy of an SSID for logs: at most 32 bytes, every byte outside
 * 0x20-0x7E shown as '_'. Returns a static buffer overwritten by each call. */
const char *ieee80211_ssid_txt(const u8 *ssid, u32 ssid_len);

/* ---- Station entry ------------------------------------------------------ */

enum ieee80211_sta_info_flags {
    WLAN_STA_AUTH = 0x1,
    WLAN_STA_ASSOC = 0x2,
    WLAN_STA_PS = 0x4,
    WLAN_STA_AUTHORIZED = 0x8,
    WLAN_STA_SHORT_PREAMBLE = 0x10,
    WLAN_STA_ASSOC_AP = 0x20,
    WLAN_STA_WME = 0x40,
    WLAN_STA_WDS = 0x80,
    WLAN_STA_PSPOLL = 0x100,
    WLAN_STA_CLEAR_PS_FILT = 0x200,
    WLAN_STA_MFP = 0x400,
    WLAN_STA_SUSPEND = 0x800,
    WLAN_STA_MOREDATA = 0x20000
};

#define STA_TID_NUM 16

/* Per-station rate lists built by rate control at association. */
struct ieee80211_sta_rc {
    u8 rs_nrates;
    u8 rs_rates[30];
    u8 valid_rate_cnt;
    u8 valid_rate_index[32];
    u8 ht_cap;
    u8 ht_rs_nrates;
    u8 ht_rs_rates[30];
};

struct tid_ampdu_rx {
    u16 ssn;
    u16 buf_size;
    u16 timeout;
    u8 dialog_token;
};

struct tid_ampdu_tx {
    u16 ssn;
    u8 dialog_token;
};

struct sta_ampdu_mlme {
    u8 tid_active_rx[STA_TID_NUM];
    struct tid_ampdu_rx tid_rx[STA_TID_NUM];
    u8 tid_state_tx[STA_TID_NUM];
    struct tid_ampdu_tx tid_tx[STA_TID_NUM];
    u8 addba_req_num[STA_TID_NUM];
    u8 dialog_token_allocator;
};

/* Values of sta_info.mode. */
#define STA_INFO_MODE_JOINED_AP 1
#define STA_INFO_MODE_SOFTAP_CLIENT 4

/* A peer: the AP the device joined, or a client of the device's soft AP.
 * Reference-counted; the station table that holds the entries lives outside
 * the driver objects. */
struct sta_info {
    struct list_head list;
    struct kref ref;
    struct ieee80211_if_data *sdata;
    const void *rate_table;
    struct sta_info *hnext;
    struct ieee80211_key *gtk[4];
    struct ieee80211_key *ptk;
    u32 cipher;
    int hw_key_mac_idx;
    u16 listen_interval;
    u32 flags; /* ieee80211_sta_info_flags */
    u32 last_rx;
    int accum_rssi;
    int last_rssi;
    int last_seq_ctrl[STA_TID_NUM];
    u16 tid_seq[STA_TID_NUM];
    u8 addr[6];
    u16 aid;
    u32 supp_rates;
    struct ieee80211_sta_rc sta_rc;
    u32 rx_fragments;
    u32 rx_bytes;
    u32 rx_packets;
    struct sta_ampdu_mlme ampdu_mlme;
    struct ieee80211_sta_ht_cap ht_cap;
    bool is_11n_only;
    u8 mode;
};

/* ---- Event records towards the supplicant -------------------------------- */

struct wl_event_assoc_info {
    int reassoc;
    const u8 *req_ies;
    u32 req_ies_len;
    const u8 *resp_ies;
    u32 resp_ies_len;
    const u8 *addr;
    int frequency;
};

struct wl_event_mic_err {
    u8 bssid[6];
    u8 addr[6];
    int group_mic_err;
};

struct wl_event_rx_eapol {
    const u8 *src_addr;
    const u8 *eapol_body;
    u32 eapol_body_len;
    int mode;
};

struct wl_event_rx_mgmt {
    const u8 *mgmt;
    u32 mgmt_len;
};

struct wl_event_rx_from_unknown {
    u8 addr[6];
};

struct wl_event_join_ibss_info {
    u8 bssid[6];
    int frequency;
};

struct wl_event_reload {
    int reason;
};

HLX_EXTERN_C_END

HLX_STATIC_ASSERT(offsetof(struct wl_event_mic_err, addr) == 6, "MIC failure record layout");

#endif
