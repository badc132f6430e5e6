/*
 * Wi-Fi API: the application's door to the Wi-Fi stack. Most calls prepare
 * the supplicant's configuration and the parameter store and post an event
 * to the supplicant, whose task then drives the driver.
 *
 * Contract:
 * - A call that fails changes nothing: arguments, lengths and keys are
 *   checked on a copy of the configuration before the first field, stored
 *   parameter or register is written.
 * - SSIDs are at most 32 bytes and passwords at most 64; a soft AP's SSID is
 *   read up to its terminator within the 32 bytes that can hold one.
 * - Stored records (parameter store) are laid out as the hlx_param_rec_*
 *   records below; every field is bytes, multi-byte values as stated.
 *
 * Compiles as C and C++.
 */
#ifndef NV_WIFI_API_H
#define NV_WIFI_API_H

#include "hlx_param.h"
#include "hlx_supplicant.h"
#include "hlx_types.h"
#include "hlx_wl_if.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_rx.h"

HLX_EXTERN_C_BEGIN

/* ---- Result codes and numbers --------------------------------------------- */

#define NV_SUCCESS 0
#define NV_FAILED (-1)
#define NV_WIFI_ERR_SSID (-1)
#define NV_WIFI_ERR_KEY (-2)
#define NV_WIFI_WPS_BUSY (-3)
#define NV_WIFI_SCANNING_BUSY (-4)

#define NV_WIFI_ENOERR 0
#define NV_WIFI_ENOAP 1
#define NV_WIFI_EKEY 2
#define NV_WIFI_ELSI 3

/* hlx_wifi_states */
#define NV_WIFI_DISCONNECTED 0
#define NV_WIFI_SCANNING 1
#define NV_WIFI_JOINING 2
#ifndef NV_WIFI_JOINED
#define NV_WIFI_JOINED 3
#endif
typedef int hlx_wifi_states;

/* Operation modes. */
#define STATION_MODE 1
#define SOFTAP_MODE 2
#define STATIONAP_MODE 3

/* Stored operation mode bits (HLX_PARAM_ID_WPROTOCOL). */
#define HLX_WPROTOCOL_STATION 1u
#define HLX_WPROTOCOL_SOFTAP 4u

/* Client events. */
#define NV_WIFI_CLIENT_EVENT_ONLINE 0
#define NV_WIFI_CLIENT_EVENT_OFFLINE 1

/* Encryption types. */
#define IEEE80211_ENCRYT_NONE 0
#define IEEE80211_ENCRYT_WEP40 1
#define IEEE80211_ENCRYT_WEP104 2
#define IEEE80211_ENCRYT_TKIP_WPA 3
#define IEEE80211_ENCRYT_CCMP_WPA 4
#define IEEE80211_ENCRYT_TKIP_WPA2 5
#define IEEE80211_ENCRYT_CCMP_WPA2 6
#define IEEE80211_ENCRYT_AUTO_WPA 7
#define IEEE80211_ENCRYT_AUTO_WPA2 8

/* Management frame types for raw sends (hlx_wifi_mgmt_type). */
#define NV_WIFI_MGMT_TYPE_ASSOC_REQ 0x00
#define NV_WIFI_MGMT_TYPE_ASSOC_RESP 0x10
#define NV_WIFI_MGMT_TYPE_REASSOC_REQ 0x20
#define NV_WIFI_MGMT_TYPE_REASSOC_RESP 0x30
#define NV_WIFI_MGMT_TYPE_PROBE_REQ 0x40
#define NV_WIFI_MGMT_TYPE_PROBE_RESP 0x50
#define NV_WIFI_MGMT_TYPE_BEACON 0x80
typedef int hlx_wifi_mgmt_type;

/* Transmit rate indexes (hlx_wifi_tx_rate). */
#define NV_WIFI_TX_RATEIDX_1M 0
#define NV_WIFI_TX_RATEIDX_2M 1
#define NV_WIFI_TX_RATEIDX_5_5M 2
#define NV_WIFI_TX_RATEIDX_11M 3
#define NV_WIFI_TX_RATEIDX_6M 4
#define NV_WIFI_TX_RATEIDX_9M 5
#define NV_WIFI_TX_RATEIDX_12M 6
#define NV_WIFI_TX_RATEIDX_18M 7
#define NV_WIFI_TX_RATEIDX_24M 8
#define NV_WIFI_TX_RATEIDX_36M 9
#define NV_WIFI_TX_RATEIDX_48M 10
#define NV_WIFI_TX_RATEIDX_54M 11
#define NV_WIFI_TX_RATEIDX_MCS0 12
#define NV_WIFI_TX_RATEIDX_MCS15 27
#define NV_WIFI_TX_RATEIDX_MCS32 28
typedef int hlx_wifi_tx_rate;

/* Longest raw frame bodies: a management frame fits one management buffer,
 * a data frame one data buffer. */
#define NV_WIFI_MGMT_MAX_IE_LEN (HLX_WL_MGMT_MAX_FRAME - 24u)
#define NV_WIFI_DATA_MAX_LEN (1600u - 24u)

/* ---- Public records (all bytes) -------------------------------------------- */

typedef struct hlx_curr_bss {
    u8 bssid[6];
    u8 ssid[32];
    u8 ssid_len;
    u8 channel;
    u8 type;
    u8 encryptype;
    u8 rssi;
} hlx_curr_bss_t;
HLX_STATIC_ASSERT(sizeof(hlx_curr_bss_t) == 43, "current BSS record");

typedef struct hlx_key_info {
    u8 format; /* 0 hex digits, 1 ASCII */
    u8 index;  /* 1-4 for WEP */
    u8 key_len;
    u8 key[64];
} hlx_key_info_t;
HLX_STATIC_ASSERT(sizeof(hlx_key_info_t) == 67, "key record");

typedef struct hlx_softap_info {
    u8 ssid[33]; /* zero-terminated */
    u8 encrypt;
    u8 channel;
    hlx_key_info_t keyinfo;
} hlx_softap_info_t;
typedef hlx_softap_info_t hlx_ibss_info_t;
HLX_STATIC_ASSERT(offsetof(hlx_softap_info_t, keyinfo) == 35, "soft-AP record");

typedef struct hlx_ip_info {
    u8 ip_addr[4];
    u8 netmask[4];
    u8 dnsname[32];
} hlx_ip_info_t;
HLX_STATIC_ASSERT(sizeof(hlx_ip_info_t) == 40, "IP record");

typedef struct hlx_sta_info {
    u8 mac_addr[6];
} hlx_sta_info_t;

typedef struct hlx_wifi_hdr_mac {
    u8 da_addr[6];
    u8 sa_addr[6];
    u8 bssid[6];
} hlx_wifi_hdr_mac_t;

typedef struct hlx_wifi_tx_rate_rec {
    u8 tx_rate; /* hlx_wifi_tx_rate */
    u8 tx_gain;
} hlx_wifi_tx_rate_t;

/* ---- Stored records ---------------------------------------------------------- */

/* SSID, ORIGIN_SSID, SOFTAP_SSID (36 bytes). */
typedef struct hlx_param_rec_ssid {
    u8 ssid[32];
    u8 len;
    u8 reserved[3];
} hlx_param_rec_ssid;
HLX_STATIC_ASSERT(sizeof(hlx_param_rec_ssid) == 36, "stored SSID");

/* KEY, ORIGIN_KEY, SOFTAP_KEY, SOFTAP_PSK (68 bytes): key bytes, then
 * length, index and format at 64, 65, 66. */
typedef struct hlx_param_rec_key {
    u8 key[64];
    u8 len;
    u8 index;
    u8 format;
    u8 reserved;
} hlx_param_rec_key;
HLX_STATIC_ASSERT(sizeof(hlx_param_rec_key) == 68, "stored key");
HLX_STATIC_ASSERT(offsetof(hlx_param_rec_key, format) == 66, "stored key layout");

/* IP and SOFTAP_IP (24 bytes); addresses in the order written. */
typedef struct hlx_param_rec_ip {
    u8 dhcp;     /* client (IP) or server (SOFTAP_IP) on */
    u8 reserved[3];
    u8 ip[4];
    u8 netmask[4];
    u8 gateway[4];
    u8 dns1[4];
    u8 dns2[4];
} hlx_param_rec_ip;
HLX_STATIC_ASSERT(sizeof(hlx_param_rec_ip) == 24, "stored IP parameters");

/* BSSID (8 bytes): the address, then the enable byte. */
typedef struct hlx_param_rec_bssid {
    u8 bssid[6];
    u8 enable;
    u8 reserved;
} hlx_param_rec_bssid;
HLX_STATIC_ASSERT(sizeof(hlx_param_rec_bssid) == 8, "stored BSSID");

/* DNSNAME (36 bytes): zero-terminated name. */
typedef struct hlx_param_rec_dnsname {
    char name[32];
    u8 reserved[4];
} hlx_param_rec_dnsname;
HLX_STATIC_ASSERT(sizeof(hlx_param_rec_dnsname) == 36, "stored DNS name");

/* PSM (4 bytes). */
typedef struct hlx_param_rec_psm {
    u8 enable;
    u8 alwaysflag;
    u8 reserved[2];
} hlx_param_rec_psm;

/* WPS (12 bytes): the 8 PIN characters, then their length. */
typedef struct hlx_param_rec_wps {
    u8 pin[8];
    u8 len;
    u8 reserved[3];
} hlx_param_rec_wps;
HLX_STATIC_ASSERT(sizeof(hlx_param_rec_wps) == 12, "stored WPS PIN");

/* ENCRY, SOFTAP_ENCRY, WPROTOCOL, AUTO_RECONNECT, KEY_CHANGE, SSID_CHANGE
 * (4 bytes): the value in byte 0. */
typedef struct hlx_param_rec_byte {
    u8 value;
    u8 reserved[3];
} hlx_param_rec_byte;

/* ---- Callbacks ------------------------------------------------------------------ */

typedef void (*hlx_wifi_status_cb)(u8 status);
typedef void (*hlx_wifi_scan_done_cb)(void);
typedef void (*hlx_wifi_client_event_cb)(const u8 *mac, int online);

extern volatile u8 g_wifiListenMode;

void hlx_wifi_data_recv_cb_register(hlx_wifi_data_recv_cb callback);
void hlx_wifi_data_ext_recv_cb_register(hlx_wifi_data_ext_recv_cb callback);
void hlx_wifi_status_change_cb_register(hlx_wifi_status_cb callback);
void hlx_wifi_scan_result_cb_register(hlx_wifi_scan_done_cb callback);
void hlx_ethernet_data_rx_callback(hlx_wl_rx_data_cb callback);
void hlx_ethernet_ip_rx_callback(hlx_wl_rx_data_cb callback);
void hlx_wifi_softap_client_event_register(hlx_wl_client_event_cb callback);

/* ---- Scan ------------------------------------------------------------------------- */

int hlx_wifi_scan(void);
int hlx_wifi_passive_scan(void);
int hlx_wifi_get_scan_rslt(u8 *buf, u32 buffer_size);

/* ---- Listen mode and filters --------------------------------------------------------- */

void hlx_wifi_set_listen_mode(int enable);
int hlx_wifi_get_listen_mode(void);
/* Bit (0-63) of the 64-bit address filters that an address selects. */
u32 hlx_wifi_addr_hash(const u8 *mac);
int hlx_filter_mcast_mac(const u8 *mac, int receive);
void hlx_wifi_set_bcast_mac_filter(const u8 *mac, int receive, int clear);
void hlx_wifi_restore_bcast_mac_filter(void);
void hlx_wifi_change_chanel(u32 chanid);

/* ---- Station ---------------------------------------------------------------------------- */

int hlx_wifi_connect(const u8 *ssid, u32 ssid_len, const u8 *pwd, u32 pwd_len);
int hlx_wifi_connect_by_bssid(const u8 *bssid, const u8 *pwd, u32 pwd_len);
int hlx_wifi_connect_by_ssid_bssid(const u8 *ssid, u32 ssid_len, const u8 *bssid, const u8 *pwd, u32 pwd_len);
hlx_wifi_states hlx_wifi_get_state(void);
int hlx_wifi_disconnect(void);
int hlx_wifi_get_current_bss(hlx_curr_bss_t *bss);
int hlx_wifi_auto_connect_flag(int opt, u8 *mode);
/* For the driver core: the station's and the soft AP's state. */
int hlx_wifi_get_sta_state(void);
int hlx_wifi_get_softap_state(void);

/* ---- Soft AP ------------------------------------------------------------------------------ */

int hlx_wifi_softap_create(const hlx_softap_info_t *apinfo, const hlx_ip_info_t *ipinfo);
int hlx_wifi_softap_destroy(void);
int hlx_wifi_softap_get_state(void);
int hlx_wifi_get_authed_sta_info(u8 *sta_num, u8 *buf, u32 buf_size);
int hlx_wifi_ibss_create(const hlx_ibss_info_t *ibssinfo, const hlx_ip_info_t *ipinfo);

/* ---- Power save and WPS ---------------------------------------------------------------------- */

int hlx_wifi_set_psflag(u8 enable, u8 alwaysflag);
int hlx_wifi_get_psflag(void);
int hlx_wps_get_pin(char *pin);
int hlx_wps_set_pin(const char *pin, u32 pin_len);
int hlx_wps_start_pin(void);
int hlx_wps_start_pbc(void);

/* ---- Raw frames ------------------------------------------------------------------------------ */

int hlx_wifi_send_oneshotdata(const u8 *dst, const u8 *ssid, u32 ssid_len);
int hlx_wifi_send_mgmt(hlx_wifi_mgmt_type type, const hlx_wifi_hdr_mac_t *mac, const u8 *ie, u32 ie_len,
                       const hlx_wifi_tx_rate_t *tx);
int hlx_wifi_send_data(const hlx_wifi_hdr_mac_t *mac, const u8 *data, u32 data_len, const hlx_wifi_tx_rate_t *tx);
/* The transmit gain of a rate index (0-28); 0 for any other index. */
u8 hlx_wifi_get_tx_gain_max(u32 tx_rate);

/* ---- Errors ----------------------------------------------------------------------------------- */

int hlx_wifi_get_errno(void);
void hlx_wifi_perror(const char *info);
const char *hlx_wifi_get_errinfo(int eno);

/* ---- Configuration family ----------------------------------------------------------------------- */

int wpa_update_ssid(struct wpa_supplicant *wpa, const u8 *ssid, u32 ssid_len);
int wpa_update_ssid2(struct hostapd_iface *ap, const u8 *ssid, u32 ssid_len);
int wpa_update_encrypt_cfg(struct wpa_supplicant *wpa, u8 encrypt);
int wpa_update_encrypt_cfg2(struct hostapd_iface *ap, u8 encrypt);
int wpa_update_encrypt(struct wpa_supplicant *wpa, u8 encrypt, int update_flash);
int wpa_update_encrypt2(struct hostapd_iface *ap, u8 encrypt, int update_flash);
int wpa_update_key(struct wpa_supplicant *wpa, const u8 *key, u32 key_len);
int wpa_update_key_cfg(struct wpa_supplicant *wpa, const hlx_key_info_t *key);
int wpa_update_key_cfg2(struct hostapd_iface *ap, const hlx_key_info_t *key);
int wpa_update_key_4_ap(struct wpa_supplicant *wpa, const hlx_key_info_t *key);
int wpa_update_key_4_ap2(struct hostapd_iface *ap, const hlx_key_info_t *key);
int wpa_update_bssid(struct wpa_supplicant *wpa, const u8 *bssid);
int wpa_update_mode(struct wpa_supplicant *wpa, u8 mode);
int wpa_update_ip_info(const hlx_ip_info_t *ip, u8 dhcp, const u8 *gateway);
int wpa_update_ip_info2(const hlx_ip_info_t *ip);
int wpa_update_dnsname(const char *name);

HLX_EXTERN_C_END

#endif
