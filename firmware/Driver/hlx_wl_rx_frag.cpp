// Receive path: reassembly of fragments and the management handler.
#include <string.h>

#include "hlx_os.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_rx_internal.h"
#include "hlx_wl_util.h"

namespace hlx_rx {
namespace {

constexpr u16 kFragNumberMask = 0x000F;

// A flush asked for by rekeying. Keys change in other tasks; the cache is
// the receive task's alone, so the request is recorded (inside a critical
// section) and the receive task applies it before it relates the next
// fragment to what is held. One station's address, or every entry when
// interface keys changed or requests for two stations met.
struct FlushRequest {
    bool pending;
    bool all;
    u8 addr[6];
};
FlushRequest g_flush_request;

void release_entry(struct ieee80211_if_data *sdata, struct ieee80211_fragment_entry *entry)
{
    struct hlx_wl_rxbuf *held = entry->rxbuf;
    memset(entry, 0, sizeof(*entry));
    hlx_wl_free_rxbuf(sdata, held);
}

// How a fragment relates to the frame held in an entry.
enum class Match {
    Other,     // another frame
    Poisoned,  // the same frame number from the same sender, but it does not fit
    Next,      // the next fragment
};

// A fragment continues the held frame only with the same frame type, the
// next fragment number, the same addresses, protection and key, and (when
// protected) the next counter, so fragments of different frames or keys
// never mix. A fragment that claims the held frame but does not fit it ends
// that frame.
Match relate(const struct ieee80211_fragment_entry *entry, const struct hlx_wl_rxbuf *frag, u16 frag_number,
             const FrameContext &ctx)
{
    const struct hlx_wl_rxbuf *first = entry->rxbuf;
    if (entry->seq != frag->seq || entry->rx_queue != frag->status.queue || !same_addr(addr2(first), addr2(frag))) {
        return Match::Other;
    }
    u16 fc_first = frame_control(first);
    u16 fc = frame_control(frag);
    bool fits = frag_number == entry->last_frag + 1 && (fc_first & 0x00FC) == (fc & 0x00FC) &&
                same_addr(addr1(first), addr1(frag)) && (entry->is_protected != 0) == ctx.is_protected;
    if (fits && ctx.is_protected) {
        fits = entry->key == ctx.key && ctx.counter_valid && ctx.counter == entry->counter + 1;
    }
    return fits ? Match::Next : Match::Poisoned;
}

void apply_flush_request(struct ieee80211_if_data *sdata)
{
    if (!g_flush_request.pending) {
        return;
    }
    u32 saved = hlx_os_set_critical();
    FlushRequest req = g_flush_request;
    g_flush_request.pending = false;
    hlx_os_release_critical(saved);
    for (u32 i = 0; i < HLX_WL_FRAG_CACHE_SIZE; ++i) {
        struct ieee80211_fragment_entry *entry = &sdata->fragments[i];
        if (entry->rxbuf && (req.all || same_addr(addr2(entry->rxbuf), req.addr))) {
            release_entry(sdata, entry);
        }
    }
}

struct ieee80211_fragment_entry *find_entry(struct ieee80211_if_data *sdata, const struct hlx_wl_rxbuf *frag,
                                            u16 frag_number, const FrameContext &ctx)
{
    u32 now = hlx_os_get_time();
    for (u32 i = 0; i < HLX_WL_FRAG_CACHE_SIZE; ++i) {
        u32 idx = (sdata->fragment_next + HLX_WL_FRAG_CACHE_SIZE - 1 - i) % HLX_WL_FRAG_CACHE_SIZE;
        struct ieee80211_fragment_entry *entry = &sdata->fragments[idx];
        if (!entry->rxbuf) {
            continue;
        }
        if (now - entry->first_frag_time > HLX_WL_FRAG_TIMEOUT_TICKS) {
            release_entry(sdata, entry);
            continue;
        }
        Match m = relate(entry, frag, frag_number, ctx);
        if (m == Match::Next) {
            return entry;
        }
        if (m == Match::Poisoned) {
            release_entry(sdata, entry);
            return nullptr;
        }
    }
    return nullptr;
}

void hold_first(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf, const FrameContext &ctx)
{
    u32 slot = sdata->fragment_next % HLX_WL_FRAG_CACHE_SIZE;
    sdata->fragment_next = (slot + 1) % HLX_WL_FRAG_CACHE_SIZE;
    struct ieee80211_fragment_entry *entry = &sdata->fragments[slot];
    if (entry->rxbuf) {
        release_entry(sdata, entry);
    }
    entry->rxbuf = rxbuf;
    entry->first_frag_time = hlx_os_get_time();
    entry->seq = rxbuf->seq;
    entry->rx_queue = (u16)rxbuf->status.queue;
    entry->last_frag = 0;
    entry->extra_len = 0;
    entry->key = ctx.key;
    entry->counter = ctx.counter;
    entry->is_protected = ctx.is_protected ? 1 : 0;
}

// Appends the fragment's body to the held frame; false when the buffer of
// the first fragment cannot take it.
bool append(struct ieee80211_fragment_entry *entry, const struct hlx_wl_rxbuf *frag)
{
    struct hlx_wl_rxbuf *first = entry->rxbuf;
    const u8 *buffer_end = first->hdr - HLX_WL_RX_STATUS_LEN + SEC_RXBUF_SIZE;
    u8 *at = first->frm_body + first->frm_body_len;
    if (frag->frm_body_len > (u32)(buffer_end - at)) {
        return false;
    }
    memcpy(at, frag->frm_body, frag->frm_body_len);
    first->frm_body_len += frag->frm_body_len;
    first->frm_len += frag->frm_body_len;
    entry->extra_len = (u16)(entry->extra_len + frag->frm_body_len);
    return true;
}

}  // namespace

}  // namespace hlx_rx

using namespace hlx_rx;

extern "C" {

struct hlx_wl_rxbuf *ieee80211_rx_defragment(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    FrameContext &ctx = current();
    u16 fc = frame_control(rxbuf);
    u16 frag_number = seq_ctrl(rxbuf) & kFragNumberMask;
    bool more = (fc & kFctlMoreFrags) != 0;
    if (!more && frag_number == 0) {
        return rxbuf;
    }
    apply_flush_request(sdata);
    rxbuf->seq = (u16)(seq_ctrl(rxbuf) >> 4);
    // Group frames are never fragmented by a sender that follows the rules.
    if (rxbuf->multicast) {
        hlx_wl_free_rxbuf(sdata, rxbuf);
        return nullptr;
    }
    if (frag_number == 0) {
        hold_first(sdata, rxbuf, ctx);
        return nullptr;
    }
    struct ieee80211_fragment_entry *entry = find_entry(sdata, rxbuf, frag_number, ctx);
    if (!entry) {
        hlx_wl_free_rxbuf(sdata, rxbuf);
        return nullptr;
    }
    bool appended = append(entry, rxbuf);
    hlx_wl_free_rxbuf(sdata, rxbuf);
    if (!appended) {
        release_entry(sdata, entry);
        return nullptr;
    }
    entry->last_frag = frag_number;
    entry->counter = ctx.counter;
    if (more) {
        return nullptr;
    }
    struct hlx_wl_rxbuf *whole = entry->rxbuf;
    memset(entry, 0, sizeof(*entry));
    return whole;
}

void ieee80211_rx_key_changed(struct ieee80211_if_data *sdata, const u8 *sta_addr)
{
    (void)sdata;
    u32 saved = hlx_os_set_critical();
    FlushRequest &req = g_flush_request;
    if (!sta_addr || (req.pending && !req.all && !same_addr(req.addr, sta_addr))) {
        req.all = true;
    } else if (!req.pending) {
        req.all = false;
        memcpy(req.addr, sta_addr, sizeof(req.addr));
    }
    req.pending = true;
    hlx_os_release_critical(saved);
}

void ieee80211_rx_flush_fragments(struct ieee80211_if_data *sdata)
{
    g_flush_request.pending = false;
    for (u32 i = 0; i < HLX_WL_FRAG_CACHE_SIZE; ++i) {
        if (sdata->fragments[i].rxbuf) {
            release_entry(sdata, &sdata->fragments[i]);
        }
    }
}

}  // extern "C"

namespace hlx_rx {
namespace {

// While scanning: beacons, and probe responses to us, on (or next to) the
// radio's channel update the BSS table.
void record_scan_result(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf, u16 stype)
{
    bool beacon = stype == kStypeBeacon;
    if (!(beacon || (stype == kStypeProbeResp && same_addr(addr1(rxbuf), sdata->addr))) ||
        rxbuf->frm_len < kMgmtFixedLen) {
        return;
    }
    struct ieee802_11_elems elems;
    ieee802_11_parse_elems(rxbuf->hdr + kMgmtFixedLen, rxbuf->frm_len - kMgmtFixedLen, &elems);
    if (!elems.ds_params || elems.ds_params_len != 1) {
        return;
    }
    int ch = elems.ds_params[0];
    struct ieee80211_channel *chan = ieee80211_get_channel(sdata, ieee80211_channel_to_frequency(ch));
    if (!chan || (chan->flags & IEEE80211_CHAN_DISABLED) || !sdata->conf.channel) {
        return;
    }
    int current = sdata->conf.channel->hw_value;
    if (ch < current - 1 || ch > current + 1) {
        return;
    }
    ieee80211_bss_info_update(sdata, rxbuf->hdr, rxbuf->frm_len, &elems, chan, beacon ? 1 : 0,
                              rxbuf->status.rssi);
}

bool from_associated_bss(struct ieee80211_if_data *sdata, const struct hlx_wl_rxbuf *rxbuf)
{
    return (sdata->mode & IEEE80211_MODE_INFRA) && sdata->mgd.state >= IEEE80211_STA_MLME_ASSOCIATED &&
           (sdata->mgd.flags & IEEE80211_STA_ASSOCIATED) && same_addr(addr3(rxbuf), sdata->mgd.bssid);
}

}  // namespace

int rx_mgmt_handle(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    u16 stype = frame_control(rxbuf) & IEEE80211_FCTL_STYPE;
    if (sdata->scanning) {
        record_scan_result(sdata, rxbuf, stype);
        return -1;
    }
    if (stype == kStypeBeacon) {
        if (rxbuf->frm_len < kMgmtFixedLen) {
            return -1;
        }
        // Power save follows the beacons of the BSS the station is in, not
        // every beacon on the channel.
        if (from_associated_bss(sdata, rxbuf)) {
            struct ieee802_11_elems elems;
            ieee802_11_parse_elems(rxbuf->hdr + kMgmtFixedLen, rxbuf->frm_len - kMgmtFixedLen, &elems);
            ieee80211_rx_mgmt_beacon_proc_dtim(sdata, rxbuf->hdr, &elems);
        }
    }
    if (!(sdata->mode & (IEEE80211_MODE_INFRA | IEEE80211_MODE_AP))) {
        return -1;
    }
    if (same_addr(addr3(rxbuf), addr2(rxbuf))) {
        return ieee80211_sta_rx_mgmt(sdata, rxbuf) == 0 ? 0 : -1;
    }
    if (!same_addr(addr3(rxbuf), addr1(rxbuf)) && !is_broadcast(addr1(rxbuf))) {
        return -1;
    }
    const FrameContext &ctx = current();
    if (ctx.sta && (ctx.sta->flags & WLAN_STA_ASSOC)) {
        ctx.sta->last_rx = hlx_os_get_time();
    }
    struct hlx_wif *wif = sdata->wif;
    if (wif && wif->wlan_create && wif->ops && wif->ops->rx_mgmt) {
        struct wl_event_rx_mgmt ev;
        ev.mgmt = rxbuf->hdr;
        ev.mgmt_len = rxbuf->frm_len;
        wif->ops->rx_mgmt(wif, &ev);
    }
    return -1;
}

}  // namespace hlx_rx
