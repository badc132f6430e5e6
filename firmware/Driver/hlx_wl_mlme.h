/*
 * Station MLME: what the other driver objects use of it. The MLME task owns
 * the station's association state (sdata->mgd); the receive task only
 * queues management frames to it and reads the state.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_MLME_H
#define HLX_WL_MLME_H

#include "hlx_list.h"
#include "hlx_os.h"
#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;
struct hlx_wl_rxbuf;
struct ieee802_11_elems;

/* The station's view of the AP it joins (the MLME fills it). */
struct ieee80211_if_managed {
    u8 bssid[6];
    u8 prev_bssid[6];
    u8 ssid[32];
    u32 ssid_len;
    int state;
    u16 aid;
    u16 ap_capab;
    u16 capab;
    u8 *assocreq_ies;
    u8 *assocresp_ies;
    u32 assocreq_ies_len;
    u32 assocresp_ies_len;
    struct list_head frm_queue;
    hlx_os_timer_t timer;
    int assoc_scan_tries;
    int auth_tries;
    int assoc_tries;
    u32 request;
    u32 last_beacon;
    u32 flags;
    u32 auth_algs;
    int auth_alg;
    int auth_transaction;
    int wmm_last_param_set;
};

/* mgd.state */
#define IEEE80211_STA_MLME_DISABLED 0
#define IEEE80211_STA_MLME_DIRECT_PROBE 1
#define IEEE80211_STA_MLME_AUTHENTICATE 2
#define IEEE80211_STA_MLME_ASSOCIATE 3
#define IEEE80211_STA_MLME_ASSOCIATED 4

/* mgd.flags */
#define IEEE80211_STA_SSID_SET (1u << 0)
#define IEEE80211_STA_BSSID_SET (1u << 1)
#define IEEE80211_STA_AUTHENTICATED (1u << 3)
#define IEEE80211_STA_ASSOCIATED (1u << 4)
#define IEEE80211_STA_PROBEREQ_POLL (1u << 5)
#define IEEE80211_STA_WMM_ENABLED (1u << 8)
#define IEEE80211_STA_HT_FLAG_9 (1u << 9)
#define IEEE80211_STA_TKIP_WEP_USED (1u << 14)

/* A management frame whose BSSID is its transmitter: 0 when the MLME task
 * took the buffer (it releases it later), -1 when not wanted. */
int ieee80211_sta_rx_mgmt(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
/* A unicast frame from the AP: the link is alive. */
void ieee80211_sta_rx_notify(struct ieee80211_if_data *sdata);
/* Station power-save step on a beacon of the associated BSS. */
void ieee80211_rx_mgmt_beacon_proc_dtim(struct ieee80211_if_data *sdata, const u8 *mgmt,
                                        struct ieee802_11_elems *elems);

/* Connection control for the interface operations: a new SSID (0, or -1
 * when longer than 32; commits), the flags that follow from the
 * configuration, a connection request (station mode), and leaving the BSS
 * (deauth non-zero: deauthentication, else disassociation, sent with
 * reason). */
int ieee80211_sta_set_ssid(struct ieee80211_if_data *sdata, const u8 *ssid, u32 ssid_len);
int ieee80211_sta_commit(struct ieee80211_if_data *sdata);
void ieee80211_sta_req_auth(struct ieee80211_if_data *sdata);
void ieee80211_set_disassoc(struct ieee80211_if_data *sdata, int deauth, int self_disconnected, u16 reason);

HLX_EXTERN_C_END

#endif
