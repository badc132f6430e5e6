// Station MLME internals shared by its source files: the task's own state,
// frame field access and the steps the files call across.
#pragma once

#include "hlx_os.h"
#include "hlx_types.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_util.h"

struct ieee80211_bss;

// The interface's error number (hlx_wl_if). The interface operations sit
// above the MLME; the driver's objects are linked as one group.
extern "C" void hlx_wl_if_set_errno(int eno);

namespace hlx_mlme {

// Error numbers of the interface operations.
constexpr int kErrNoAp = 1;
constexpr int kErrLowSignal = 3;

// Management subtypes (frame control byte 0).
constexpr u8 kStypeAssocResp = 0x10;
constexpr u8 kStypeReassocResp = 0x30;
constexpr u8 kStypeProbeResp = 0x50;
constexpr u8 kStypeBeacon = 0x80;
constexpr u8 kStypeDisassoc = 0xA0;
constexpr u8 kStypeAuth = 0xB0;
constexpr u8 kStypeDeauth = 0xC0;
constexpr u8 kStypeAction = 0xD0;

// Fixed parts of the frames: header 24; beacon / probe response elements
// from 36; authentication 30 (algorithm, transaction, status); association
// response elements from 30 (capability, status, AID).
constexpr u32 kHdrLen = 24;
constexpr u32 kBeaconIeOffset = 36;
constexpr u32 kAuthMinLen = 30;
constexpr u32 kAssocRespIeOffset = 30;
constexpr u32 kDeauthMinLen = 26;

// Timer after a deauthentication or disassociation in states 2-4.
constexpr u32 kRetryAfterDropTicks = 500;
// Back-off of connection requests after failed attempts.
constexpr u32 kBackoffBaseTicks = 500;
constexpr u32 kBackoffMaxTicks = 16000;
// A link that lasted this long ends the back-off.
constexpr u32 kStableLinkTicks = 5000;

// What the MLME keeps beside sdata->mgd (plain data, zero at start).
struct State {
    struct ieee80211_bss *bss;  // the chosen BSS, with a reference held
    u32 failures;               // failed attempts since the last link that held
    u32 retry_at;               // no new BSS choice before this tick
    u32 assoc_time;             // tick of the last association
    bool was_associated;        // the attempt that ends now reached ASSOCIATED
};
extern State g_state;

inline u16 le16(const u8 *p)
{
    return (u16)(p[0] | (p[1] << 8));
}
inline bool same_addr(const u8 *a, const u8 *b)
{
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}
inline bool is_broadcast(const u8 *a)
{
    return (a[0] & a[1] & a[2] & a[3] & a[4] & a[5]) == 0xFF;
}
// Whether now is past the tick t (wrap-safe).
inline bool time_after(u32 now, u32 t)
{
    return (s32)(now - t) > 0;
}
inline const u8 *addr1(const u8 *f)
{
    return f + 4;
}
inline const u8 *addr2(const u8 *f)
{
    return f + 10;
}
inline const u8 *addr3(const u8 *f)
{
    return f + 16;
}

// One received management frame (frame from its header, len bytes; rssi in
// dBm): dispatched by subtype. Any length is safe.
void handle_frame(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, int rssi);

// Shared steps (hlx_wl_mlme.cpp).
void set_errno(int eno);
void set_state(struct ieee80211_if_data *sdata, int state);
void send_apinfo(struct ieee80211_if_data *sdata);
// An attempt that ran out of tries: error 3, DISABLED, reported.
void end_attempt(struct ieee80211_if_data *sdata);
void restart_timer(struct ieee80211_if_data *sdata, u32 ticks);
void notify_task(struct ieee80211_if_data *sdata);
int current_channel(const struct ieee80211_if_data *sdata);

// Join (hlx_wl_mlme_join.cpp).
void authenticate(struct ieee80211_if_data *sdata);
void associate(struct ieee80211_if_data *sdata);
void rx_auth(struct ieee80211_if_data *sdata, const u8 *frame, u32 len);
void rx_assoc_resp(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, bool reassoc);
u32 handle_bss_capability(struct ieee80211_if_data *sdata, u16 capab, bool erp_valid, u8 erp);

// Link upkeep (hlx_wl_mlme_link.cpp).
void monitor_link(struct ieee80211_if_data *sdata);
void rx_beacon(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, int rssi);
void rx_probe_resp(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, int rssi);
void rx_deauth(struct ieee80211_if_data *sdata, const u8 *frame, u32 len);
void rx_disassoc(struct ieee80211_if_data *sdata, const u8 *frame, u32 len);
u32 apply_wmm(struct ieee80211_if_data *sdata, const u8 *wmm_param, u32 len);
// HT on the joined BSS when the AP's elements and our flags allow it.
u32 maybe_enable_ht(struct ieee80211_if_data *sdata, const struct ieee802_11_elems *elems);

// Block ack and other action frames (hlx_wl_mlme_ba.cpp).
void rx_action(struct ieee80211_if_data *sdata, const u8 *frame, u32 len);

}  // namespace hlx_mlme
