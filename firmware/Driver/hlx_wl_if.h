/*
 * Interface operations: the one set of calls through which the supplicant
 * and the Wi-Fi API drive the driver (modes, BSSID and SSID, security and
 * keys, soft-AP clients and beacon, scans and their results, EDCA, channel
 * announcements, 802.3 and EAPOL transmission, power save, chip standby, the
 * error number).
 *
 * Contract:
 * - Every operation takes the outer record first (hlx_wif); a null record or
 *   an interface that was never started is refused with -1 (or nothing
 *   happens for the void ones).
 * - A refused call changes nothing: arguments are checked before any field,
 *   register or list is touched.
 * - Scan results are read once: hlx_wl_if_get_scan_res flushes the BSS table
 *   after copying it.
 * - The soft AP's beacon is a beacon_data record owned by the interface
 *   (sdata->ap.beacon). Head plus tail never exceed HLX_WL_BEACON_MAX_LEN
 *   bytes, so the built frame always fits the beacon buffer. The hardware
 *   side gets a built copy through ieee80211_beacon_get and frees it.
 * - Error texts: numbers 0-3 have a text; every other number (negative ones
 *   included) reads as the empty text in hlx_wl_if_perror and as null from
 *   hlx_wl_if_get_errinfo.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_IF_H
#define HLX_WL_IF_H

#include "hlx_keys.h"
#include "hlx_scan.h"
#include "hlx_types.h"
#include "hlx_wl_core.h"

HLX_EXTERN_C_BEGIN

/* ---- Records shared with the Wi-Fi API ---------------------------------- */

/* One scan result (43 bytes, packed by construction: all bytes). */
typedef struct hlx_bss_info {
    u8 bssid[6];
    u8 mode;      /* 1 IBSS, 2 infrastructure */
    u8 channel;
    u8 privacy;   /* capability bit 4 */
    u8 ssid_len;
    u8 rssi;
    u8 ssid[32];
} hlx_bss_info_t;
HLX_STATIC_ASSERT(sizeof(hlx_bss_info_t) == 43, "scan result record is 43 bytes");
HLX_STATIC_ASSERT(offsetof(hlx_bss_info_t, rssi) == 10, "scan result layout");
HLX_STATIC_ASSERT(offsetof(hlx_bss_info_t, ssid) == 11, "scan result layout");

/* The scan result buffer: count and length (bytes of bss[] in use), then
 * the records back to back. */
typedef struct hlx_scan_bss {
    u32 count;
    u32 length;
    hlx_bss_info_t bss[1];
} hlx_scan_bss_t;
#define HLX_SCAN_BSS_HDR_LEN 8u
/* Smallest buffer hlx_wl_if_get_scan_res accepts. */
#define HLX_SCAN_RES_MIN_BUF 52u
HLX_STATIC_ASSERT(offsetof(hlx_scan_bss_t, bss) == HLX_SCAN_BSS_HDR_LEN, "scan buffer layout");

/* bss_info.mode */
#define HLX_BSS_MODE_IBSS 1
#define HLX_BSS_MODE_INFRA 2

/* ---- Operation parameters ----------------------------------------------- */

struct beacon_parameters {
    const u8 *head;
    const u8 *tail;
    int interval;
    int dtim_period;
    u32 head_len;
    u32 tail_len;
};
/* A head must hold at least the management header (its sequence control is
 * zeroed); head and tail together fit the beacon buffer. */
#define HLX_WL_BEACON_MIN_HEAD_LEN 24u
#define HLX_WL_BEACON_MAX_LEN 480u

struct iw_ssid_params {
    u8 ssid[32];
    u32 ssid_len;
    const u8 *ie;
    u32 ie_len;
};

/* iw_scan_req.scan_type */
#define IW_SCAN_TYPE_ACTIVE 0
#define IW_SCAN_TYPE_PASSIVE 1

struct iw_scan_req {
    u8 scan_type;
    u8 ssid_len;
    u8 num_channels; /* entries of channel_list; 0: every channel */
    u8 bssid[6];
    u8 ssid[32];
    u8 channel_list[HLX_SCAN_MAX_CHANNELS];
    u32 extra_ies_len;
    const u8 *extra_ies;
};

struct iw_sta_add_params {
    u8 addr[6];
    u8 mode;            /* STA_INFO_MODE_* */
    u16 aid;
    u16 capability;
    u16 listen_interval;
    const u8 *supp_rates; /* 500 kb/s units, bit 7 = basic */
    u32 supp_rates_len;
};

/* hlx_wl_if_set_auth flags (flag & 0xFFF). */
#define IW_AUTH_WPA_VERSION 0
#define IW_AUTH_CIPHER_PAIRWISE 1
#define IW_AUTH_CIPHER_GROUP 2
#define IW_AUTH_KEY_MGMT 3
#define IW_AUTH_80211_AUTH_ALG 6
#define IW_AUTH_PRIVACY_INVOKED 10
/* IW_AUTH_WPA_VERSION values */
#define IW_AUTH_WPA_VERSION_DISABLED 0x1
#define IW_AUTH_WPA_VERSION_WPA 0x2
#define IW_AUTH_WPA_VERSION_WPA2 0x4
/* IW_AUTH_CIPHER_* values */
#define IW_AUTH_CIPHER_NONE 0x1
#define IW_AUTH_CIPHER_WEP40 0x2
#define IW_AUTH_CIPHER_TKIP 0x4
#define IW_AUTH_CIPHER_CCMP 0x8
#define IW_AUTH_CIPHER_WEP104 0x10
/* Driver values of wpa_version. */
#define HLX_WPA_VERSION_WPA 1
#define HLX_WPA_VERSION_RSN 2
/* Cipher "none" in pairwise_cipher / group_cipher. */
#define HLX_CIPHER_NONE 1

/* iw_key_params.alg */
#define IW_KEY_ALG_NONE 0
#define IW_KEY_ALG_WEP 1
#define IW_KEY_ALG_TKIP 2
#define IW_KEY_ALG_CCMP 3

/* hlx_wl_if_set_bssid modes */
#define HLX_WL_BSSID_STATION 1
#define HLX_WL_BSSID_SOFTAP 4

/* Longest 802.3 frame hlx_wl_if_xmit takes. */
#define HLX_WL_IF_MAX_XMIT_LEN 1600u

/* Error numbers and their texts. */
#define HLX_WL_IF_ENOERR 0
#define HLX_WL_IF_ENOAP 1
#define HLX_WL_IF_EKEY 2
#define HLX_WL_IF_ELSI 3
#define HLX_WL_IF_ERR_TEXTS 4
extern const char *const err_info[HLX_WL_IF_ERR_TEXTS];

/* The low-power mode the platform enters on standby: 0 standby, 1 sleep. */
extern volatile u8 sleepmode;

/* Frame lengths of the announcements. */
#define HLX_WL_CSA_FRAME_LEN 31u
#define HLX_WL_CHAN_WIDTH_FRAME_LEN 27u

/* ---- Operations ----------------------------------------------------------- */

int hlx_wl_if_set_mode(struct hlx_wif *wif, u32 mode);
int hlx_wl_if_clear_mode(struct hlx_wif *wif, u32 mode);
int hlx_wl_if_get_scan_res(struct hlx_wif *wif, u8 *buf, u32 buf_size);
int hlx_wl_if_sta_flush(struct hlx_wif *wif, u8 mode);
int hlx_wl_if_sta_deauth(struct hlx_wif *wif, const u8 *own_addr, const u8 *addr, u16 reason);
int hlx_wl_if_sta_disassoc(struct hlx_wif *wif, const u8 *own_addr, const u8 *addr, u16 reason);
int hlx_wl_if_set_tx_queue_params(struct hlx_wif *wif, int queue, int aifs, int cw_min, int cw_max, int txop);
int hlx_wl_if_set_sta_flags(struct hlx_wif *wif, const u8 *addr, u32 flags);
int hlx_wl_if_send_mlme(struct hlx_wif *wif, const u8 *frame, u32 len);
int hlx_wl_if_send_channel_switch(struct hlx_wif *wif, const u8 *ownaddr, u8 newch);
int hlx_wl_if_switch_channel_width(struct hlx_wif *wif, const u8 *ownaddr);
int hlx_wl_if_channel_info_updata(struct hlx_wif *wif);
int hlx_wl_if_set_bssid(struct hlx_wif *wif, const u8 *addr, int mode);
int hlx_wl_if_set_rate_mode(struct hlx_wif *wif, u32 rate_mode);
int hlx_wl_if_set_beacon(struct hlx_wif *wif, const struct beacon_parameters *params);
int hlx_wl_if_del_beacon(struct hlx_wif *wif);
int hlx_wl_if_scan(struct hlx_wif *wif, const struct iw_scan_req *iwreq, u32 size);
int hlx_wl_if_set_ssid(struct hlx_wif *wif, const struct iw_ssid_params *params);
int hlx_wl_if_set_freq(struct hlx_wif *wif, int freq);
int hlx_wl_if_set_auth(struct hlx_wif *wif, u32 flag, u32 value, int mode);
int hlx_wl_if_add_key(struct hlx_wif *wif, const struct iw_key_params *params);
int hlx_wl_if_remove_key(struct hlx_wif *wif, u32 cipher, int key_idx, int pairwise, const u8 *addr);
int hlx_wl_if_xmit(struct hlx_wif *wif, const u8 *buf, u32 len, int is_apsta, int not_delay);
int hlx_wl_if_send_eapol(struct hlx_wif *wif, const u8 *buf, u32 len, int is_apsta);
const u8 *hlx_wl_if_get_rates(struct hlx_wif *wif);
int hlx_wl_if_sta_add(struct hlx_wif *wif, const struct iw_sta_add_params *params);
int hlx_wl_if_sta_remove(struct hlx_wif *wif, const u8 *addr);
int hlx_wl_if_get_inact_sec(struct hlx_wif *wif, const u8 *addr);
int hlx_wl_if_disconnect(struct hlx_wif *wif);
int hlx_wl_if_set_max_rate(struct hlx_wif *wif, u32 max_rate_idx);
int hlx_wl_if_get_max_rate(struct hlx_wif *wif);
int hlx_wl_if_set_adhoc(struct hlx_wif *wif, u8 adhoc_automode);
int hlx_wl_if_set_ps_mode(struct hlx_wif *wif, int powersave);
void hlx_wl_if_ps(int wake_up);
/* Arms chip standby (type 0) or sleep (type 1) after delay ms; wake_time in
 * ms. The wait is at least one tick. */
int hlx_wl_if_standby(u32 type, u32 delay, u32 wake_time);
int hlx_wl_if_sleep(u32 type, u32 delay, u32 wake_time);
void hlx_wl_if_set_errno(int eno);
int hlx_wl_if_get_errno(void);
void hlx_wl_if_perror(const char *info);
const char *hlx_wl_if_get_errinfo(int eno);

HLX_EXTERN_C_END

#endif
