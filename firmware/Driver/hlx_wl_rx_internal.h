// Receive path internals shared by its source files: the per-frame context
// the checks fill in and the handlers read, and the frame field helpers.
#pragma once

#include "hlx_keys.h"
#include "hlx_wl_core.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_util.h"

// Receive statistics of the RF test mode (its object owns them).
struct trby_rx_info {
    int cnt_total;
    int cnt_good;
    int cnt_bad;
    u8 valid;
    u8 snr;
    u8 rcpi;
    u8 rate;
    u8 channel;
    u8 bandwidth;
    u8 bprocess;
};
extern "C" {
extern int g_trby_testmode;
extern struct trby_rx_info *g_trby_rxinfo;
}

namespace hlx_rx {

// What the checks learned about the frame being handled. The receive task
// handles one frame at a time, so one context serves the whole path.
struct FrameContext {
    struct sta_info *sta;       // transmitter's entry (reference held), or null
    struct ieee80211_key *key;  // key the frame was protected with, or null
    const u8 *bssid;            // the frame's BSSID for the interface mode, or null
    u64 counter;                // TKIP TSC or CCMP PN of the frame (48 bits)
    bool is_protected;
    bool counter_valid;         // counter is to be stored once the frame is accepted
    bool unprotected_with_key;  // plaintext data although a key is installed
};

FrameContext &current();

// ---- Frame fields (little-endian on the air) ------------------------------

inline u16 get_le16(const u8 *p)
{
    return (u16)(p[0] | (p[1] << 8));
}
inline u16 get_be16(const u8 *p)
{
    return (u16)((p[0] << 8) | p[1]);
}
inline u16 frame_control(const struct hlx_wl_rxbuf *rxbuf)
{
    return get_le16(rxbuf->hdr);
}
inline const u8 *addr1(const struct hlx_wl_rxbuf *rxbuf)
{
    return rxbuf->hdr + 4;
}
inline const u8 *addr2(const struct hlx_wl_rxbuf *rxbuf)
{
    return rxbuf->hdr + 10;
}
inline const u8 *addr3(const struct hlx_wl_rxbuf *rxbuf)
{
    return rxbuf->hdr + 16;
}
inline u16 seq_ctrl(const struct hlx_wl_rxbuf *rxbuf)
{
    return get_le16(rxbuf->hdr + 22);
}
inline bool is_group(const u8 *addr)
{
    return (addr[0] & 1) != 0;
}
inline bool is_broadcast(const u8 *a)
{
    return (a[0] & a[1] & a[2] & a[3] & a[4] & a[5]) == 0xFF;
}
bool same_addr(const u8 *a, const u8 *b);

inline bool is_data(u16 fc)
{
    return (fc & IEEE80211_FCTL_FTYPE) == IEEE80211_FTYPE_DATA;
}
inline bool is_mgmt(u16 fc)
{
    return (fc & IEEE80211_FCTL_FTYPE) == IEEE80211_FTYPE_MGMT;
}
inline bool is_ctl(u16 fc)
{
    return (fc & IEEE80211_FCTL_FTYPE) == IEEE80211_FTYPE_CTL;
}

constexpr u16 kFctlRetry = 0x0800;
constexpr u16 kFctlMoreFrags = 0x0400;
constexpr u16 kFctlPm = 0x1000;
constexpr u16 kFctlMoreData = 0x2000;
constexpr u16 kFctlProtected = 0x4000;
constexpr u16 kStypeBeacon = 0x0080;
constexpr u16 kStypeProbeReq = 0x0040;
constexpr u16 kStypeProbeResp = 0x0050;
constexpr u16 kStypeNullFlag = 0x0040;  // data subtypes without a body
constexpr u16 kEthPAE = 0x888E;
constexpr u16 kEthWAPI = 0x88B4;
constexpr u16 kEthIPv4 = 0x0800;
// Management frame header plus timestamp, interval and capability.
constexpr u32 kMgmtFixedLen = 36;

// DA and SA of a data frame by its DS bits.
const u8 *data_da(const struct hlx_wl_rxbuf *rxbuf);
const u8 *data_sa(const struct hlx_wl_rxbuf *rxbuf);

// Steps of the path.
// Security header, replay check and lengths of a protected frame.
int strip_security(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
int prepare_for_handlers(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
// Handlers return 0 when the buffer is taken care of (kept, or already
// released), -1 when the caller releases it.
int rx_data_handle(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
int rx_mgmt_handle(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf);
// Stores the frame's replay counter in its key (after every check passed).
void commit_counter(void);

}  // namespace hlx_rx
