// Station MLME: the task, its frame queue and timer, connection requests,
// the BSS choice and the end of a link.
#include <string.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_sta_table.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_mlme_internal.h"
#include "hlx_wl_rx.h"

namespace hlx_mlme {

// Shared by the task and the entry points: the BSS held for the current attempt with its
// reference, whether the link got associated and when, and the back-off count and retry time.
State g_state;

namespace {

// Capability mask and values for the BSS choice: ESS alone, or ESS with privacy.
constexpr u8 kCapEss = 0x01;
constexpr u8 kCapEssPrivacy = 0x11;
constexpr u32 kAutoSelect =
    IEEE80211_STA_AUTO_SSID_SEL | IEEE80211_STA_AUTO_BSSID_SEL | IEEE80211_STA_AUTO_CHANNEL_SEL;
constexpr u32 kCipherTkip = 4;
constexpr u32 kCipherCcmp = 8;
constexpr u16 kReasonLeaving = 3;
constexpr u16 kReasonDisassocLeaving = 8;

// Reading and clearing in one critical section keeps a bit set by the timer or a caller between
// the two steps from being lost.
bool test_and_clear_request(struct ieee80211_if_data *sdata, int bit)
{
    u32 saved = hlx_os_set_critical();
    bool set = (sdata->mgd.request & (1u << bit)) != 0;
    sdata->mgd.request &= ~(1u << bit);
    hlx_os_release_critical(saved);
    return set;
}

void set_request(struct ieee80211_if_data *sdata, int bit)
{
    u32 saved = hlx_os_set_critical();
    sdata->mgd.request |= 1u << bit;
    hlx_os_release_critical(saved);
}

void release_held_bss(void)
{
    // g_state.bss is cleared before the reference is dropped, so it never names a released entry.
    struct ieee80211_bss *bss = g_state.bss;
    g_state.bss = nullptr;
    if (bss) {
        bss->hold = false;
        ieee80211_bss_put(bss);
    }
}

bool zero_addr(const u8 *a)
{
    return (a[0] | a[1] | a[2] | a[3] | a[4] | a[5]) == 0;
}

// Takes the next frame off the queue, or null.
struct hlx_wl_rxbuf *dequeue(struct ieee80211_if_data *sdata)
{
    struct hlx_wl_rxbuf *rxbuf = nullptr;
    u32 saved = hlx_os_set_critical();
    if (!list_empty(&sdata->mgd.frm_queue)) {
        rxbuf = list_entry(sdata->mgd.frm_queue.next, struct hlx_wl_rxbuf, list);
        list_del(&rxbuf->list);
    }
    hlx_os_release_critical(saved);
    return rxbuf;
}

// Handles (or, while a scan runs, only releases) every queued frame.
void drain_queue(struct ieee80211_if_data *sdata, bool handle)
{
    // Each frame is freed after handling, whether or not it was handled; one with no header is
    // only freed.
    while (struct hlx_wl_rxbuf *rxbuf = dequeue(sdata)) {
        if (handle && rxbuf->hdr) {
            handle_frame(sdata, rxbuf->hdr, rxbuf->frm_len, rxbuf->status.rssi);
        }
        hlx_wl_free_rxbuf(sdata, rxbuf);
    }
}

// The capability filter of the BSS choice.
void capability_filter(const struct ieee80211_if_data *sdata, u16 *mask, u16 *value)
{
    *mask = kCapEss;
    *value = kCapEss;
    // With any automatic selection flag privacy joins the match: pairwise_cipher below 2 asks for
    // an open BSS (mask 0x11, value 0x01), otherwise a private one (value 0x11).
    if (sdata->mgd.flags & kAutoSelect) {
        *mask = kCapEssPrivacy;
        *value = sdata->pairwise_cipher < 2 ? kCapEss : kCapEssPrivacy;
    }
}

void note_link_end(bool requested);

// Starts an attempt on the chosen BSS (the reference is kept).
void start_attempt(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // A BSS held from an earlier attempt is released before the new reference is taken over.
    release_held_bss();
    g_state.bss = bss;
    g_state.was_associated = false;
    memcpy(mgd->bssid, bss->bssid, 6);
    if (bss->channel) {
        ieee80211_set_freq(sdata, bss->channel->center_freq);
    }
    // The SSID comes from the BSS only when none was configured.
    if (!(mgd->flags & IEEE80211_STA_SSID_SET)) {
        u32 n = bss->ssid_len <= IEEE80211_MAX_SSID_LEN ? bss->ssid_len : IEEE80211_MAX_SSID_LEN;
        memcpy(mgd->ssid, bss->ssid, n);
        mgd->ssid_len = n;
    }
    mgd->state = IEEE80211_STA_MLME_AUTHENTICATE;
    hlx_wl_hw_reset_tsf();
    mgd->wmm_last_param_set = -1;
    if (sdata->wif) {
        sdata->wif->wmm_set = 0;
    }
    // Open system unless only shared key is allowed: auth_algs with just the shared-key bit picks
    // WLAN_AUTH_SHARED_KEY, anything else open.
    bool open = (mgd->auth_algs & IEEE80211_AUTH_ALG_OPEN) || !(mgd->auth_algs & IEEE80211_AUTH_ALG_SHARED_KEY);
    mgd->auth_alg = open ? WLAN_AUTH_OPEN : WLAN_AUTH_SHARED_KEY;
    // Transaction and try counters start afresh for each attempt.
    mgd->auth_transaction = -1;
    mgd->auth_tries = 0;
    mgd->assoc_tries = 0;
    mgd->assoc_scan_tries = 0;
    mgd->flags &= ~IEEE80211_STA_ASSOCIATED;
}

// The BSS choice: 0 when an attempt starts, -1 when no BSS matches (the
// supplicant is told: error 1 and the disassoc event).
int config_auth(struct ieee80211_if_data *sdata)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    u16 mask;
    u16 value;
    capability_filter(sdata, &mask, &value);
    // A BSSID or SSID narrows the match only when set and not auto-selected; otherwise null.
    const u8 *bssid = (mgd->flags & IEEE80211_STA_AUTO_BSSID_SEL) || zero_addr(mgd->bssid) ? nullptr : mgd->bssid;
    const u8 *ssid = (mgd->flags & IEEE80211_STA_AUTO_SSID_SEL) || mgd->ssid_len == 0 ? nullptr : mgd->ssid;
    u32 ssid_len = mgd->ssid_len <= IEEE80211_MAX_SSID_LEN ? mgd->ssid_len : IEEE80211_MAX_SSID_LEN;
    struct ieee80211_bss *bss = ieee80211_get_match_bss(sdata, bssid, ssid, ssid_len, mask, value);
    if (!bss) {
        mgd->assoc_scan_tries = 0;
        set_state(sdata, IEEE80211_STA_MLME_DISABLED);
        set_errno(kErrNoAp);
        // Counted like a failed attempt: a supplicant that asks again at
        // once on the report would otherwise spin without time passing.
        note_link_end(false);
        send_apinfo(sdata);
        return -1;
    }
    start_attempt(sdata, bss);
    return 0;
}

// A connection request waits while failed attempts back off: true when it
// was put off (the timer wakes the task when the wait is over).
bool backing_off(struct ieee80211_if_data *sdata)
{
    u32 now = hlx_os_get_time();
    // No wait before the first failure or once retry_at has passed; time_after keeps the
    // comparison right across tick wrap.
    if (g_state.failures == 0 || !time_after(g_state.retry_at, now)) {
        return false;
    }
    // The request is set again so the run at the timer wake-up retries it after the remaining
    // ticks.
    set_request(sdata, IEEE80211_STA_REQ_AUTH);
    restart_timer(sdata, g_state.retry_at - now);
    return true;
}

void dispatch(struct ieee80211_if_data *sdata)
{
    switch (sdata->mgd.state) {
    case IEEE80211_STA_MLME_AUTHENTICATE:
        authenticate(sdata);
        break;
    case IEEE80211_STA_MLME_ASSOCIATE:
        associate(sdata);
        break;
    case IEEE80211_STA_MLME_ASSOCIATED:
        monitor_link(sdata);
        break;
    default:
        break;
    }
}

// One wake-up of the task.
void run_once(struct ieee80211_if_data *sdata)
{
    if (sdata->scanning) {
        // Frames queued before the scan are stale by its end; holding them
        // would starve the receive ring the scan listens with.
        drain_queue(sdata, false);
        return;
    }
    drain_queue(sdata, true);
    if (test_and_clear_request(sdata, IEEE80211_STA_REQ_AUTH)) {
        // A put-off request or no match ends this wake-up; otherwise the pending run request is
        // dropped because dispatch runs right here.
        if (backing_off(sdata) || config_auth(sdata) != 0) {
            return;
        }
        test_and_clear_request(sdata, IEEE80211_STA_REQ_RUN);
        dispatch(sdata);
    } else if (test_and_clear_request(sdata, IEEE80211_STA_REQ_RUN)) {
        dispatch(sdata);
    }
}

// Counts a failed attempt (or a link that did not hold) for the back-off.
void note_link_end(bool requested)
{
    u32 now = hlx_os_get_time();
    // A link counts as held when it was associated and at least kStableLinkTicks have passed since
    // assoc_time.
    bool held = g_state.was_associated && !time_after(g_state.assoc_time + kStableLinkTicks, now);
    g_state.was_associated = false;
    if (requested || held) {
        g_state.failures = 0;
        return;
    }
    // failures stops at 31, keeping the shift below bounded.
    if (g_state.failures < 31) {
        ++g_state.failures;
    }
    u32 shift = g_state.failures - 1;
    // The wait doubles per failure from kBackoffBaseTicks: 3 failures give base << 2; from the
    // sixth the maximum is used directly, and any shifted value above kBackoffMaxTicks is clamped.
    u32 wait = shift >= 5 ? kBackoffMaxTicks : kBackoffBaseTicks << shift;
    g_state.retry_at = now + (wait < kBackoffMaxTicks ? wait : kBackoffMaxTicks);
}

}  // namespace

void set_errno(int eno)
{
    hlx_wl_if_set_errno(eno);
}

void set_state(struct ieee80211_if_data *sdata, int state)
{
    sdata->mgd.state = state;
    // Disabling always releases the held BSS.
    if (state == IEEE80211_STA_MLME_DISABLED) {
        release_held_bss();
    }
}

void send_apinfo(struct ieee80211_if_data *sdata)
{
    struct hlx_wif *wif = sdata->wif;
    // The interface's disassoc callback reports the event whenever it exists.
    if (wif && wif->ops && wif->ops->disassoc) {
        wif->ops->disassoc(wif, nullptr);
    }
    // A leaving reason is cleared after the report, but only while the state is still ASSOCIATED.
    if (sdata->mgd.state == IEEE80211_STA_MLME_ASSOCIATED && sdata->reason == kReasonLeaving) {
        sdata->reason = 0;
    }
}

void restart_timer(struct ieee80211_if_data *sdata, u32 ticks)
{
    if (sdata->mgd.timer) {
        // 0 ticks becomes 1; without a timer nothing happens.
        hlx_os_timer_change(sdata->mgd.timer, ticks ? ticks : 1);
    }
}

void notify_task(struct ieee80211_if_data *sdata)
{
    if (sdata->mlme_sem) {
        hlx_os_sem_release(sdata->mlme_sem);
    }
}

int current_channel(const struct ieee80211_if_data *sdata)
{
    return sdata->conf.channel ? sdata->conf.channel->hw_value : 0;
}

void handle_frame(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, int rssi)
{
    if (!frame || len < kHdrLen) {
        return;
    }
    // Dispatch on type and subtype, with the protocol version bits masked off.
    switch (frame[0] & 0xFC) {
    case kStypeAuth:
        rx_auth(sdata, frame, len);
        break;
    case kStypeAssocResp:
    case kStypeReassocResp:
        rx_assoc_resp(sdata, frame, len, (frame[0] & 0xFC) == kStypeReassocResp);
        break;
    case kStypeBeacon:
        rx_beacon(sdata, frame, len, rssi);
        break;
    case kStypeProbeResp:
        rx_probe_resp(sdata, frame, len, rssi);
        break;
    case kStypeDeauth:
        rx_deauth(sdata, frame, len);
        break;
    case kStypeDisassoc:
        rx_disassoc(sdata, frame, len);
        break;
    case kStypeAction:
        rx_action(sdata, frame, len);
        break;
    default:
        break;
    }
}

}  // namespace hlx_mlme

using namespace hlx_mlme;

extern "C" {

int hlx_wl_mlme_init(struct ieee80211_if_data *sdata)
{
    // Back-off and held-BSS state start empty on each init.
    memset(&g_state, 0, sizeof(g_state));
    list_init(&sdata->mgd.frm_queue);
    sdata->mgd.state = IEEE80211_STA_MLME_DISABLED;
    sdata->mgd.wmm_last_param_set = -1;
    if (hlx_os_timer_create(&sdata->mgd.timer, ieee80211_sta_timer, sdata, IEEE80211_MLME_TIMER_PERIOD, 0,
                            "mlme") != 0) {
        // On failure the timer stays null, which restart_timer and cleanup check.
        sdata->mgd.timer = nullptr;
        return -1;
    }
    return 0;
}

void hlx_wl_mlme_cleanup(struct ieee80211_if_data *sdata)
{
    if (sdata->mgd.timer) {
        hlx_os_timer_stop(sdata->mgd.timer);
    }
    // Queued frames are freed unhandled; set_state then releases any held BSS.
    drain_queue(sdata, false);
    mem_free_debug(sdata->mgd.assocresp_ies);
    sdata->mgd.assocresp_ies = nullptr;
    sdata->mgd.assocresp_ies_len = 0;
    set_state(sdata, IEEE80211_STA_MLME_DISABLED);
}

void hlx_wl_mlme_task(void *arg)
{
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(arg);
    for (;;) {
        // A failed wait just loops again.
        if (hlx_os_sem_acquire(sdata->mlme_sem, HLX_OS_WAIT_FOREVER) != HLX_OS_OK) {
            continue;
        }
        run_once(sdata);
    }
}

void ieee80211_sta_timer(hlx_os_timer_t timer, void *arg)
{
    (void)timer;
    struct ieee80211_if_data *sdata = static_cast<struct ieee80211_if_data *>(arg);
    // The timer only sets the run request and wakes the task; the work happens in run_once.
    set_request(sdata, IEEE80211_STA_REQ_RUN);
    notify_task(sdata);
}

int ieee80211_sta_rx_mgmt(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    if (!sdata || !rxbuf || !rxbuf->hdr || rxbuf->frm_len < kHdrLen) {
        return -1;
    }
    // Subtypes in this list are refused with -1 and stay the caller's; an accepted buffer belongs
    // to the queue and is freed by drain_queue.
    switch (rxbuf->hdr[0] & 0xFC) {
    case 0x00:  // association request
    case 0x20:  // reassociation request
    case 0x40:  // probe request
    case 0x60:
    case 0x70:
    case 0x90:  // ATIM
    case 0xE0:
    case 0xF0:
        return -1;
    default:
        break;
    }
    u32 saved = hlx_os_set_critical();
    // The count and the add share one critical section; at HLX_WL_MLME_QUEUE_MAX the frame is
    // refused and the caller keeps it.
    bool full = list_count(&sdata->mgd.frm_queue) >= HLX_WL_MLME_QUEUE_MAX;
    if (!full) {
        list_add_tail(&rxbuf->list, &sdata->mgd.frm_queue);
    }
    hlx_os_release_critical(saved);
    if (full) {
        return -1;
    }
    // The task is woken only once the frame is in the queue.
    notify_task(sdata);
    return 0;
}

void ieee80211_sta_rx_notify(struct ieee80211_if_data *sdata)
{
    // Each call pushes the next timer run out by a full monitoring interval.
    restart_timer(sdata, IEEE80211_MONITORING_INTERVAL);
}

int ieee80211_sta_set_ssid(struct ieee80211_if_data *sdata, const u8 *ssid, u32 ssid_len)
{
    // Rejects a null interface, an over-long SSID, or a null pointer with a non-zero length.
    if (!sdata || ssid_len > IEEE80211_MAX_SSID_LEN || (ssid_len && !ssid)) {
        return -1;
    }
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // Only a changed SSID clears PREV_BSSID_SET and the back-off; setting the same one keeps both.
    if (mgd->ssid_len != ssid_len || (ssid_len && memcmp(mgd->ssid, ssid, ssid_len) != 0)) {
        mgd->flags &= ~IEEE80211_STA_PREV_BSSID_SET;
        g_state.failures = 0;  // the back-off belongs to the network that failed
    }
    memset(mgd->ssid, 0, sizeof(mgd->ssid));
    if (ssid_len) {
        memcpy(mgd->ssid, ssid, ssid_len);
    }
    mgd->ssid_len = ssid_len;
    return ieee80211_sta_commit(sdata);
}

int ieee80211_sta_commit(struct ieee80211_if_data *sdata)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    if (mgd->ssid_len) {
        mgd->flags |= IEEE80211_STA_SSID_SET;
    } else {
        mgd->flags &= ~IEEE80211_STA_SSID_SET;
    }
    // The control port flag follows the pairwise cipher: set for TKIP or CCMP, cleared for
    // anything else.
    if (sdata->pairwise_cipher == kCipherTkip || sdata->pairwise_cipher == kCipherCcmp) {
        mgd->flags |= IEEE80211_STA_CONTROL_PORT;
    } else {
        mgd->flags &= ~IEEE80211_STA_CONTROL_PORT;
    }
    return 0;
}

void ieee80211_sta_req_auth(struct ieee80211_if_data *sdata)
{
    if (!sdata || !(sdata->mode & IEEE80211_MODE_INFRA)) {
        return;
    }
    // A current link is left first with reason 3, which, when the AP entry exists, counts as
    // requested and resets the back-off.
    if (sdata->mgd.flags & IEEE80211_STA_ASSOCIATED) {
        ieee80211_set_disassoc(sdata, 1, 1, kReasonLeaving);
    }
    // No new request while an association is under way; the task is woken either way.
    if (sdata->mgd.state != IEEE80211_STA_MLME_ASSOCIATE) {
        set_request(sdata, IEEE80211_STA_REQ_AUTH);
    }
    notify_task(sdata);
}

void ieee80211_set_disassoc(struct ieee80211_if_data *sdata, int deauth, int self_disconnected, u16 reason)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    struct sta_info *ap = sta_info_get(sdata, mgd->bssid);
    // Nothing happens when no station entry exists for the BSSID.
    if (!ap) {
        return;
    }
    ieee80211_sta_tear_down_BA_sessions(sdata, ap);
    sta_info_put(ap);
    if (self_disconnected) {
        // A frame is sent only when this side starts the disconnect.
        u16 stype = deauth ? IEEE80211_STYPE_DEAUTH : IEEE80211_STYPE_DISASSOC;
        ieee80211_send_deauth_disassoc(sdata, stype, sdata->addr, mgd->bssid, reason);
    }
    mgd->flags &= ~IEEE80211_STA_ASSOCIATED;
    u32 changed = ieee80211_reset_erp_info(sdata);
    sdata->bss_conf.assoc = 0;
    sdata->reason = reason;
    // The requests of the supplicant (leaving, a new connection) are no
    // failed attempt; everything else counts for the back-off.
    note_link_end(self_disconnected && (reason == 1 || reason == kReasonLeaving));
    send_apinfo(sdata);
    // A local disconnect or reason 8 disables the MLME and releases the BSS; otherwise g_state.bss
    // keeps its reference and only its hold flag is cleared.
    if (self_disconnected || reason == kReasonDisassocLeaving) {
        set_state(sdata, IEEE80211_STA_MLME_DISABLED);
    } else if (g_state.bss) {
        g_state.bss->hold = false;
    }
    // Channel type returns to no HT before the channel is reconfigured and the change is reported
    // with the ERP bits reset above.
    sdata->channel_type = IEEE80211_CHAN_NO_HT;
    ieee80211_hw_config(sdata, IEEE80211_CONF_CHANGE_CHANNEL);
    ieee80211_bss_info_change_notify(sdata, changed | BSS_CHANGED_ASSOC);
    // Only the joined AP goes: the clients of a soft AP run beside it.
    sta_info_flush(sdata, STA_INFO_MODE_JOINED_AP);
}

}  // extern "C"

namespace hlx_mlme {

// A failed attempt ended without a link (try limits, no BSS): reported and
// counted for the back-off.
void end_attempt(struct ieee80211_if_data *sdata)
{
    // Error code, state, back-off count, report, then a wake-up of the task, in that order.
    set_errno(kErrLowSignal);
    set_state(sdata, IEEE80211_STA_MLME_DISABLED);
    note_link_end(false);
    send_apinfo(sdata);
    notify_task(sdata);
}

}  // namespace hlx_mlme
