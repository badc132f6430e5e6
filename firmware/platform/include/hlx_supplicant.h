/* The 802.11 supplicant as the driver and the Wi-Fi API see it. It owns
 * connection policy and key negotiation and runs in its own task; the events
 * below are posted to it and handled there, in the order posted.
 *
 * Contract:
 * - wpa_s (the station side) and ap_iface (the soft-AP side) always point at
 *   the supplicant's records. The Wi-Fi API writes their configuration
 *   (conf) and flags, then posts an event; the supplicant task reads them
 *   when it handles the event.
 * - Posting never blocks and never runs the handler in the caller's task.
 *   supplicant_send_event copies its data (at most
 *   SUPPLICANT_EVENT_MAX_DATA bytes) before it returns.
 * - Until supplicant_start has run, events are recorded but not handled.
 *
 * Compiles as C and C++. */
#ifndef HLX_SUPPLICANT_H
#define HLX_SUPPLICANT_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct hlx_wif;

/* Connection states of wpa_state. */
#define WPA_DISCONNECTED 0
#define WPA_INTERFACE_DISABLED 1
#define WPA_INACTIVE 2
#define WPA_SCANNING 3
#define WPA_AUTHENTICATING 5
#define WPA_ASSOCIATED 6
#define WPA_4WAY_HANDSHAKE 7
#define WPA_GROUP_HANDSHAKE 8
#define WPA_COMPLETED 9

/* Cipher bits of the configuration. */
#define WPA_CIPHER_NONE 1u
#define WPA_CIPHER_WEP40 2u
#define WPA_CIPHER_WEP104 4u
#define WPA_CIPHER_TKIP 8u
#define WPA_CIPHER_CCMP 16u
/* Key management and protocol bits. */
#define WPA_KEY_MGMT_PSK 2u
#define WPA_KEY_MGMT_NONE 4u
#define WPA_KEY_MGMT_WPS 512u
#define WPA_PROTO_WPA 1u
#define WPA_PROTO_RSN 2u

/* Configuration modes (wpa_ssid.mode). */
#define WPA_CONF_MODE_INFRA 0
#define WPA_CONF_MODE_IBSS 1
#define WPA_CONF_MODE_AP 2

/* Events of supplicant_send_event. */
#define SUPPLICANT_EVENT_SCAN 5
#define SUPPLICANT_EVENT_MAX_DATA 128u

/* One network's configuration. Keys are stored as the driver installs them:
 * WEP keys as bytes, a WPA pre-shared key as 32 bytes (psk_set) or as its
 * passphrase (zero-terminated, 8-63 characters). */
struct wpa_ssid {
    u8 ssid[32];
    u8 ssid_len;
    u8 mode;         /* WPA_CONF_MODE_* */
    u8 encrypt;      /* encryption type of the Wi-Fi API (0-8) */
    u8 channel;      /* soft AP: 1-14 */
    u32 pairwise_cipher;
    u32 group_cipher;
    u32 key_mgmt;
    u32 proto;
    u8 psk[32];
    u8 psk_set;
    u8 wep_tx_keyidx; /* 0-3 */
    u8 wep_key_len[4];
    u8 wep_key[4][13];
    char passphrase[64];
    u8 no_wpa;       /* soft AP: WEP or open, no WPA element */
    u8 wps_pin[8];   /* WPS PIN digits as characters */
    u8 wps_pbc;      /* push-button WPS */
};

/* The connected BSS as the station side knows it. */
struct wpa_bss_data {
    u8 bssid[6];
    u8 ssid[32];
    u8 ssid_len;
    int frequency;   /* MHz */
    int signal;      /* the AP entry's signal value, 0 when unknown */
};

typedef void (*supplicant_status_cb)(u8 status); /* 1 connected, 0 disconnected */
typedef void (*supplicant_scan_done_cb)(void);

/* The station side. The driver reads wpa_state. */
struct wpa_supplicant {
    int wpa_state;
    struct wpa_ssid conf;
    u8 ssid_set;          /* the reload carries an SSID */
    u8 bssid_set;         /* the reload carries a BSSID (specified_bssid) */
    u8 specified_bssid[6];
    u8 reload;            /* a configuration reload is pending or running */
    u8 external_scan;     /* a scan was asked by the API */
    u8 passive_scan;
    u8 wps_en;
    u8 multi_bss;
    u8 ssid_change;       /* copies of the stored change flags */
    u8 key_change;
    struct wpa_bss_data current;
    supplicant_status_cb status_cb;
    supplicant_scan_done_cb scan_done_cb;
};

/* The soft-AP side. */
struct hostapd_iface {
    struct wpa_ssid conf;
    u8 running;           /* the soft AP is up */
    u8 own_addr[6];
};

extern struct wpa_supplicant *wpa_s;
extern struct hostapd_iface *ap_iface;

/* Events posted by the Wi-Fi API. */
void supplicant_event_reload_config(void);
void supplicant_event_reload_config4softap(void);
void supplicant_event_disconnect_network(void);
void supplicant_event_disconnect_softap(void);
/* A request with its data (copied before the call returns). 0 or -1 (null
 * data with a length, or more than SUPPLICANT_EVENT_MAX_DATA bytes). */
int supplicant_send_event(int event, const void *data, u32 len);
/* Posted by the driver when the soft AP can no longer run. */
void supplicant_event_failed_softap(void);

/* Starts the supplicant's task on the driver's outer record and installs
 * its event table there. 0, or -1 without memory. */
int supplicant_start(struct hlx_wif *wif);

/* ---- Helpers the Wi-Fi API uses ----------------------------------------- */

/* The station's connected BSS, or null when not connected. */
const struct wpa_bss_data *hlx_get_wpa_data(void);
/* Copies the 6-byte addresses of the soft AP's authorized clients into buf
 * (whole addresses only, at most buf_size bytes) and their number into
 * *sta_num. 0, or -1 for a null argument. */
int ap_get_authed_sta(struct hostapd_iface *iface, u8 *sta_num, u8 *buf, u32 buf_size);
/* A new 8-digit WPS PIN (seven random digits and the checksum digit). */
u32 wps_generate_pin(void);
/* Driver cipher (hlx_keys.h numbering, 1 for none) of a configuration
 * cipher bit set: the strongest cipher named. 0 when none is named. */
u32 wpa_cipher2host(u32 wpa_cipher);
/* Value 0-15 of a hexadecimal digit, or -1. */
int hex_to_digit(char c);

HLX_EXTERN_C_END

#endif
