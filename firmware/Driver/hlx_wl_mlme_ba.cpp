// Station MLME: action frames from the AP. Block-ack agreements are never
// taken up: every ADDBA request is declined; DELBA ends a session; the
// spectrum-management channel switch is read and not followed.
#include <string.h>

#include "hlx_chip.h"
#include "hlx_sta_table.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_mlme_internal.h"

namespace hlx_mlme {

namespace {

// Category and action codes are the first two body bytes after the 24-byte header; rx_action reads
// the category at kHdrLen and rx_block_ack reads the action at kHdrLen + 1.
constexpr u8 kCategorySpectrumMgmt = 0;
constexpr u8 kCategoryBlockAck = 3;
constexpr u8 kActionAddbaRequest = 0;
constexpr u8 kActionAddbaResponse = 1;
constexpr u8 kActionDelba = 2;
constexpr u32 kAddbaRequestMinLen = 33;  // header, category, action, token, params, time-out, SSC
constexpr u32 kDelbaMinLen = 30;         // header, category, action, params, reason
// Bit of sdata->conf.flags; while it is clear, an ADDBA request gets no answer at all, not even a
// refusal.
constexpr u32 kConfAmpduAllowed = 0x200;
constexpr u16 kAddbaResponseBufSize = 2;
constexpr u16 kPolicyImmediate = 1;
constexpr u16 kFcAction = 0x00D0;
constexpr u32 kMemAggrKeep = ~0x11Fu;
constexpr u32 kMemAggrNoRd = 0xA;

// A whole action frame: header to da, from us, with addr3; then the body.
u32 build_action(struct ieee80211_if_data *sdata, u8 *f, const u8 *da, const u8 *a3, const u8 *body, u32 n)
{
    // The caller's buffer must hold kHdrLen + n bytes. The memset leaves duration and sequence
    // control at zero, and the return value is the length to send.
    memset(f, 0, kHdrLen);
    // Frame control goes out little-endian: byte 0 is 0xD0 (management, action) and byte 1 is 0.
    f[0] = (u8)kFcAction;
    f[1] = (u8)(kFcAction >> 8);
    memcpy(f + 4, da, 6);
    memcpy(f + 10, sdata->addr, 6);
    memcpy(f + 16, a3, 6);
    memcpy(f + kHdrLen, body, n);
    return kHdrLen + n;
}

void put_le16(u8 *p, u16 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

void end_rx_session(struct sta_info *sta, u16 tid)
{
    // Only clears the flag; ieee80211_sta_tear_down_BA_sessions sends the DELBA itself before
    // calling this, and process_delba does not, since the peer already ended the session.
    sta->ampdu_mlme.tid_active_rx[tid] = 0;
}

void rx_block_ack(struct ieee80211_if_data *sdata, struct sta_info *sta, const u8 *frame, u32 len)
{
    // rx_action has already checked len >= kHdrLen + 2, so the action byte is readable; each
    // handler that reads further checks its own minimum length first.
    switch (frame[kHdrLen + 1]) {
    case kActionAddbaRequest:
        if (len >= kAddbaRequestMinLen && (sdata->conf.flags & kConfAmpduAllowed)) {
            ieee80211_process_addba_request(sdata, sta, frame, len);
        }
        break;
    case kActionAddbaResponse:
        // Not length-checked because the handler reads nothing.
        ieee80211_process_addba_resp(sdata, sta, frame, len);
        break;
    case kActionDelba:
        if (len >= kDelbaMinLen) {
            ieee80211_process_delba(sdata, sta, frame, len);
        }
        break;
    default:
        break;
    }
}

}  // namespace

void rx_action(struct ieee80211_if_data *sdata, const u8 *frame, u32 len)
{
    // Action frames count only while associated; before that the frame is dropped without a reply.
    if (len < kHdrLen + 2 || !(sdata->mgd.flags & IEEE80211_STA_ASSOCIATED)) {
        return;
    }
    struct sta_info *sta = sta_info_get(sdata, addr2(frame));
    if (!sta) {
        return;
    }
    switch (frame[kHdrLen]) {
    case kCategorySpectrumMgmt:
        // A channel-switch announcement is not followed: the AP's beacons on
        // the new channel stop and the link ends through beacon loss.
        break;
    case kCategoryBlockAck:
        rx_block_ack(sdata, sta, frame, len);
        break;
    default:
        break;
    }
    sta_info_put(sta);
}

}  // namespace hlx_mlme

using namespace hlx_mlme;

extern "C" {

void ieee80211_send_addba_resp(struct ieee80211_if_data *sdata, const u8 *da, u16 tid, u8 dialog_token,
                               u16 status, u16 policy, u16 buf_size, u16 timeout)
{
    u8 body[9];
    body[0] = kCategoryBlockAck;
    body[1] = kActionAddbaResponse;
    body[2] = dialog_token;
    put_le16(body + 3, status);
    // Example: policy 1, tid 5, buffer 2 gives 0x2 | 0x14 | 0x80 = 0x96, so the bytes sent are
    // 0x96, 0x00.
    put_le16(body + 5, (u16)((policy & 1) << 1 | (tid & 0x0F) << 2 | (buf_size & 0x3FF) << 6));
    put_le16(body + 7, timeout);
    u8 frame[kHdrLen + sizeof(body)];
    // The requester's address is both the receiver and addr3, so the reply goes back to whichever
    // address sent the request.
    u32 n = build_action(sdata, frame, da, da, body, sizeof(body));
    ieee80211_send_mgmt(sdata, frame, n);
}

void ieee80211_send_delba(struct ieee80211_if_data *sdata, const u8 *da, u16 tid, u16 initiator,
                          u16 reason_code)
{
    u8 body[6];
    body[0] = kCategoryBlockAck;
    body[1] = kActionDelba;
    put_le16(body + 2, (u16)((tid & 0x0F) << 12 | (initiator & 1) << 11));
    put_le16(body + 4, reason_code);
    u8 frame[kHdrLen + sizeof(body)];
    // Unlike the ADDBA response, addr3 here is the joined BSSID and not da.
    u32 n = build_action(sdata, frame, da, sdata->mgd.bssid, body, sizeof(body));
    ieee80211_send_mgmt(sdata, frame, n);
}

void ieee80211_process_addba_request(struct ieee80211_if_data *sdata, struct sta_info *sta, const u8 *mgmt,
                                     u32 len)
{
    (void)sta;
    if (!mgmt || len < kAddbaRequestMinLen) {
        return;
    }
    const u8 *body = mgmt + kHdrLen;
    u8 token = body[2];
    // Body layout: category, action, token at body[2], parameters at body[3..4], time-out at
    // body[5..6]; the TID is in parameter bits 2-5.
    u16 params = le16(body + 3);
    u16 timeout = le16(body + 5);
    u16 tid = (params >> 2) & 0x0F;
    // Every request is refused with status 37, whatever it asks for; only the token, TID and
    // time-out are echoed back.
    ieee80211_send_addba_resp(sdata, addr2(mgmt), tid, token, WLAN_STATUS_REQUEST_DECLINED, kPolicyImmediate,
                              kAddbaResponseBufSize, timeout);
}

void ieee80211_process_addba_resp(struct ieee80211_if_data *sdata, struct sta_info *sta, const u8 *mgmt,
                                  u32 len)
{
    // The station never asks for an agreement, so no response is awaited.
    (void)sdata;
    (void)sta;
    (void)mgmt;
    (void)len;
}

void ieee80211_process_delba(struct ieee80211_if_data *sdata, struct sta_info *sta, const u8 *mgmt, u32 len)
{
    if (!sta || !mgmt || len < kDelbaMinLen) {
        return;
    }
    // Bits 12-15 hold the TID and bit 11 the initiator flag; for example 0x3800 gives TID 3 with
    // the AP as initiator, so our receive session 3 ends.
    u16 params = le16(mgmt + kHdrLen + 2);
    u16 tid = (params >> 12) & 0x0F;
    bool initiator = (params >> 11) & 1;
    if (initiator) {
        end_rx_session(sta, tid);
    } else if (sta->ampdu_mlme.tid_state_tx[tid] == HT_AGG_STATE_OPERATIONAL) {
        ieee80211_stop_tx_ba_session(sdata, sta->addr, tid, WLAN_BACK_RECIPIENT);
    }
}

int ieee80211_stop_tx_ba_session(struct ieee80211_if_data *sdata, const u8 *ra, u16 tid, u16 initiator)
{
    // tid is checked before it indexes tid_state_tx; a NULL ra or an unknown station returns -1.
    if (!ra || tid >= STA_TID_NUM) {
        return -1;
    }
    struct sta_info *sta = sta_info_get(sdata, ra);
    if (!sta) {
        return -1;
    }
    int result = -1;
    // The test and the change of state happen in one critical section, so only one caller moves a
    // session out of OPERATIONAL.
    u32 saved = hlx_os_set_critical();
    bool active = sta->ampdu_mlme.tid_state_tx[tid] == HT_AGG_STATE_OPERATIONAL;
    if (active) {
        // Encoding: initiator 1 gives 16 + 8 = 24, and 0 gives 8; stop_tx_ba_cb reads bit 8 as
        // stopping and bit 16 as whether to send DELBA.
        sta->ampdu_mlme.tid_state_tx[tid] = (u8)((initiator & 1) * 16 + HT_AGG_STATE_STOPPING);
    }
    hlx_os_release_critical(saved);
    if (active) {
        // Runs outside the critical section because it sends a frame; the result is 0 only when a
        // session was stopped.
        ieee80211_stop_tx_ba_cb(sdata, ra, tid);
        result = 0;
    }
    sta_info_put(sta);
    return result;
}

void ieee80211_stop_tx_ba_cb(struct ieee80211_if_data *sdata, const u8 *ra, u16 tid)
{
    if (!ra || tid >= STA_TID_NUM) {
        return;
    }
    struct sta_info *sta = sta_info_get(sdata, ra);
    if (!sta) {
        return;
    }
    u8 state = sta->ampdu_mlme.tid_state_tx[tid];
    if (state & HT_AGG_STATE_STOPPING) {
        // Example: 24 sends DELBA as initiator with reason 37, while 8 only returns the session to
        // IDLE.
        if (state & (WLAN_BACK_INITIATOR * 16)) {
            ieee80211_send_delba(sdata, ra, tid, WLAN_BACK_INITIATOR, WLAN_REASON_QSTA_END_USE);
        }
        sta->ampdu_mlme.tid_state_tx[tid] = HT_AGG_STATE_IDLE;
    }
    sta_info_put(sta);
}

void ieee80211_sta_tear_down_BA_sessions(struct ieee80211_if_data *sdata, struct sta_info *sta)
{
    if (!sta) {
        return;
    }
    for (u16 tid = 0; tid < STA_TID_NUM; ++tid) {
        // With WLAN_BACK_INITIATOR, each operational transmit session ends with our DELBA; for
        // other TIDs the call returns -1 and does nothing.
        ieee80211_stop_tx_ba_session(sdata, sta->addr, tid, WLAN_BACK_INITIATOR);
        if (sta->ampdu_mlme.tid_active_rx[tid]) {
            // Receive sessions are ended from our side as recipient with reason 36, then the flag
            // is cleared.
            ieee80211_send_delba(sdata, sta->addr, tid, WLAN_BACK_RECIPIENT, WLAN_REASON_QSTA_NOT_USE);
            end_rx_session(sta, tid);
        }
    }
}

void disable_rd(void)
{
    u32 saved = hlx_os_set_critical();
    HR_CLEAR_BITS(HR_MAC_CTRL, PAX_RD_ENABLE_MASK);
    // Clears the bits in 0x11F and sets 0xA while keeping the rest; the critical section keeps
    // both register updates together.
    HR_WRITE(HR_MEM_AGGR_CFG, (HR_READ(HR_MEM_AGGR_CFG) & kMemAggrKeep) | kMemAggrNoRd);
    hlx_os_release_critical(saved);
}

}  // extern "C"
