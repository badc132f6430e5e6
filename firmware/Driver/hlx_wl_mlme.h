/*
 * Station MLME: joins the station to an access point and keeps it joined.
 *
 * Contract:
 * - The MLME task owns the station's association state (sdata->mgd): only
 *   it changes mgd.state. The receive task queues management frames
 *   (ieee80211_sta_rx_mgmt), restarts the link timer on traffic from the AP
 *   and runs the power-save step on the AP's beacons; the interface
 *   operations post requests (request bits, inside critical sections) and
 *   wake the task through mlme_sem.
 * - The frame queue is bounded (HLX_WL_MLME_QUEUE_MAX): a frame beyond it is
 *   refused and the receive path releases it at once, so the MLME never
 *   holds more receive buffers than that. Queued frames are released even
 *   while a scan runs (they are dropped unread then).
 * - Frames from the air are hostile: every handler checks the length before
 *   it reads a field and reads multi-byte fields byte-wise (little-endian).
 * - The chosen BSS entry is held by reference from the choice until the link
 *   ends, so the association never reads an entry the table has let go.
 * - Failures set the interface error number (hlx_wl_if_set_errno): 1 when no BSS matches, 3 for every other failure; the
 *   supplicant learns of every end of a link or failed attempt through the
 *   disassoc event. Reconnection requests after failed attempts back off
 *   (1 s, doubling, at most 32 s) until a link holds for 10 s or another
 *   SSID is set.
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
#define IEEE80211_STA_PREV_BSSID_SET (1u << 2)
#define IEEE80211_STA_AUTHENTICATED (1u << 3)
#define IEEE80211_STA_ASSOCIATED (1u << 4)
#define IEEE80211_STA_PROBEREQ_POLL (1u << 5)
#define IEEE80211_STA_CREATE_IBSS (1u << 6)
#define IEEE80211_STA_CONTROL_PORT (1u << 7)
#define IEEE80211_STA_WMM_ENABLED (1u << 8)
/* Tested before HT is enabled; the supplicant sets it. */
#define IEEE80211_STA_HT_FLAG_9 (1u << 9)
#define IEEE80211_STA_AUTO_SSID_SEL (1u << 10)
#define IEEE80211_STA_AUTO_BSSID_SEL (1u << 11)
#define IEEE80211_STA_AUTO_CHANNEL_SEL (1u << 12)
#define IEEE80211_STA_PRIVACY_INVOKED (1u << 13)
#define IEEE80211_STA_TKIP_WEP_USED (1u << 14)
#define IEEE80211_STA_CSA_RECEIVED (1u << 15)
#define IEEE80211_STA_MFP_ENABLED (1u << 16)
#define IEEE80211_STA_EXT_SME (1u << 17)

/* mgd.request: bit numbers. */
#define IEEE80211_STA_REQ_SCAN 0
#define IEEE80211_STA_REQ_DIRECT_PROBE 1
#define IEEE80211_STA_REQ_AUTH 2
#define IEEE80211_STA_REQ_RUN 3

/* mgd.auth_algs bits. */
#define IEEE80211_AUTH_ALG_OPEN (1u << 0)
#define IEEE80211_AUTH_ALG_SHARED_KEY (1u << 1)
#define IEEE80211_AUTH_ALG_LEAP (1u << 2)
#define IEEE80211_AUTH_ALG_FT (1u << 3)

/* mgd.auth_alg: the algorithm number sent in Authentication frames. */
#define WLAN_AUTH_OPEN 0
#define WLAN_AUTH_SHARED_KEY 1
#define WLAN_AUTH_FT 2
#define WLAN_AUTH_LEAP 128

/* Limits and times (ticks of 2 ms). */
#define IEEE80211_AUTH_MAX_TRIES 6
#define IEEE80211_ASSOC_MAX_TRIES 3
#define IEEE80211_ASSOC_SCANS_MAX_TRIES 0
#define IEEE80211_AUTH_TIMEOUT 1000u
#define IEEE80211_ASSOC_TIMEOUT 1000u
#define IEEE80211_MONITORING_INTERVAL 1000u
#define IEEE80211_PROBE_IDLE_TIME 60000u
#define IEEE80211_MLME_TIMER_PERIOD 5u

/* Most frames the MLME task holds at once. */
#define HLX_WL_MLME_QUEUE_MAX 4u

/* sdata->flags: the AP offers rates above 11 Mb/s. */
#define IEEE80211_SDATA_OPERATING_GMODE 4u

/* Block-ack session states (sta->ampdu_mlme.tid_state_tx). */
#define HT_AGG_STATE_IDLE 0
#define HT_AGG_STATE_OPERATIONAL 7
#define HT_AGG_STATE_STOPPING 8
#define WLAN_BACK_RECIPIENT 0
#define WLAN_BACK_INITIATOR 1
/* Status and reason codes of the block-ack frames. */
#define WLAN_STATUS_REQUEST_DECLINED 37
#define WLAN_REASON_QSTA_END_USE 37
#define WLAN_REASON_QSTA_TIMEOUT 39
#define WLAN_REASON_QSTA_NOT_USE 36

struct sta_info;
struct ieee80211_supported_band;
struct ieee80211_sta_ht_cap;

/* Creates mgd.timer and empties the frame queue: 0, or -1 without memory.
 * (hlx_wl_mlme_init, hlx_wl_mlme_task and hlx_wl_mlme_cleanup are declared
 * with the core's optional links in hlx_wl_core.h.) */

/* Copies a new SSID (at most 32 bytes; -1 otherwise) and commits. */
int ieee80211_sta_set_ssid(struct ieee80211_if_data *sdata, const u8 *ssid, u32 ssid_len);
/* Takes over the SSID and pairwise cipher settings: 0. */
int ieee80211_sta_commit(struct ieee80211_if_data *sdata);
/* Asks the MLME task to (re)connect (station mode only). */
void ieee80211_sta_req_auth(struct ieee80211_if_data *sdata);
/* Ends the link with the AP (nothing without an AP entry); self_disconnected:
 * we end it and send Deauthentication (deauth != 0) or Disassociation. */
void ieee80211_set_disassoc(struct ieee80211_if_data *sdata, int deauth, int self_disconnected, u16 reason);
/* Callback of mgd.timer: asks the task to run the step of its state. */
void ieee80211_sta_timer(hlx_os_timer_t timer, void *arg);

/* HT with the AP from its HT information element body (at least 22 bytes)
 * and its HT capability flags: returns BSS_CHANGED_HT when the operation
 * changed. */
u32 ieee80211_enable_ht(struct ieee80211_if_data *sdata, const u8 *ht_info, u16 ap_ht_cap_flags);
/* The station's HT capability from the AP's HT capabilities element body
 * (at least 26 bytes) and the band's. */
void ieee80211_ht_cap_ie_to_sta_ht_cap(const struct ieee80211_supported_band *sband, const u8 *ht_cap_ie,
                                       struct ieee80211_sta_ht_cap *ht_cap);

/* Block ack. mgmt: a whole action frame of len bytes. */
void ieee80211_send_addba_resp(struct ieee80211_if_data *sdata, const u8 *da, u16 tid, u8 dialog_token,
                               u16 status, u16 policy, u16 buf_size, u16 timeout);
void ieee80211_send_delba(struct ieee80211_if_data *sdata, const u8 *da, u16 tid, u16 initiator,
                          u16 reason_code);
void ieee80211_process_addba_request(struct ieee80211_if_data *sdata, struct sta_info *sta, const u8 *mgmt,
                                     u32 len);
void ieee80211_process_addba_resp(struct ieee80211_if_data *sdata, struct sta_info *sta, const u8 *mgmt,
                                  u32 len);
void ieee80211_process_delba(struct ieee80211_if_data *sdata, struct sta_info *sta, const u8 *mgmt, u32 len);
/* Ends the transmit session of tid with ra: 0, or -1 when none is active. */
int ieee80211_stop_tx_ba_session(struct ieee80211_if_data *sdata, const u8 *ra, u16 tid, u16 initiator);
void ieee80211_stop_tx_ba_cb(struct ieee80211_if_data *sdata, const u8 *ra, u16 tid);
void ieee80211_sta_tear_down_BA_sessions(struct ieee80211_if_data *sdata, struct sta_info *sta);
/* Switches reverse-direction grants off. */
void disable_rd(void);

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
