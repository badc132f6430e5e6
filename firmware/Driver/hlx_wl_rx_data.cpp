// Receive path, data frames: security header and replay counters, the data
// handler, the Michael check, 802.3 conversion, A-MSDU, the port check and
// delivery.
#include <string.h>

#include "hlx_michael.h"
#include "hlx_os.h"
#include "hlx_sta_table.h"
#include "hlx_supplicant.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_rx_internal.h"
#include "hlx_wl_tx.h"

namespace hlx_rx {
namespace {

constexpr u32 kWepIvLen = 4;
constexpr u32 kWepIcvLen = 4;
constexpr u32 kExtIvLen = 8;
// What follows the plaintext of a decrypted frame: the WEP ICV (also the
// ICV of TKIP, whose Michael MIC is part of the plaintext until checked),
// the CCMP MIC.
constexpr u32 kTkipTrailerLen = 4;
constexpr u32 kCcmpTrailerLen = 8;
constexpr u8 kExtIvBit = 0x20;

struct hlx_wl_event_ops *event_ops(struct ieee80211_if_data *sdata)
{
    return sdata->wif ? sdata->wif->ops : nullptr;
}

bool own_soft_ap_frame(struct ieee80211_if_data *sdata, const FrameContext &ctx)
{
    return (sdata->mode & IEEE80211_MODE_AP) && ctx.bssid && same_addr(ctx.bssid, sdata->addr2);
}

u32 cipher_of(struct ieee80211_if_data *sdata, const struct hlx_wl_rxbuf *rxbuf, bool soft_ap)
{
    if (soft_ap) {
        return rxbuf->multicast ? sdata->group_cipher2 : sdata->pairwise_cipher2;
    }
    return rxbuf->multicast ? sdata->group_cipher : sdata->pairwise_cipher;
}

bool is_wep(u32 cipher)
{
    return cipher == HLX_CIPHER_WEP40 || cipher == HLX_CIPHER_WEP104;
}

// The key a frame of this cipher is protected with: WEP uses the default
// key, TKIP and CCMP the group key or the transmitter's pairwise key.
struct ieee80211_key *key_of(struct ieee80211_if_data *sdata, const struct hlx_wl_rxbuf *rxbuf,
                             const FrameContext &ctx, u32 cipher, bool soft_ap)
{
    if (is_wep(cipher)) {
        return soft_ap ? sdata->default_key2 : sdata->default_key;
    }
    if (rxbuf->multicast) {
        return soft_ap ? sdata->broadcast_key2 : sdata->broadcast_key;
    }
    return ctx.sta ? ctx.sta->ptk : nullptr;
}

u64 tkip_counter(const u8 *iv)
{
    u64 iv16 = ((u64)iv[0] << 8) | iv[2];
    u64 iv32 = (u64)iv[4] | ((u64)iv[5] << 8) | ((u64)iv[6] << 16) | ((u64)iv[7] << 24);
    return (iv32 << 16) | iv16;
}

u64 ccmp_counter(const u8 *iv)
{
    return (u64)iv[0] | ((u64)iv[1] << 8) | ((u64)iv[4] << 16) | ((u64)iv[5] << 24) | ((u64)iv[6] << 32) |
           ((u64)iv[7] << 40);
}

u64 stored_counter(const struct ieee80211_key *key)
{
    if (key->conf.cipher == HLX_CIPHER_TKIP) {
        return ((u64)key->u.tkip.rx.iv32 << 16) | key->u.tkip.rx.iv16;
    }
    u64 pn = 0;
    for (int i = 5; i >= 0; --i) {
        pn = (pn << 8) | key->u.ccmp.rx_pn[i];
    }
    return pn;
}

int *key_initialized(struct ieee80211_key *key)
{
    return key->conf.cipher == HLX_CIPHER_TKIP ? &key->u.tkip.initialized : &key->u.ccmp.initialized;
}

// Replay check: a counter below the stored one is a replay; an equal one
// passes only as the first frame after keying or a genuine retransmission.
bool counter_acceptable(const struct hlx_wl_rxbuf *rxbuf, const FrameContext &ctx, u64 counter)
{
    u64 stored = stored_counter(ctx.key);
    if (counter > stored) {
        return true;
    }
    if (counter < stored) {
        return false;
    }
    int *initialized = key_initialized(ctx.key);
    if (*initialized) {
        *initialized = 0;
        return true;
    }
    bool retry = (frame_control(rxbuf) & kFctlRetry) != 0;
    return !rxbuf->multicast && retry && ctx.sta &&
           ctx.sta->last_seq_ctrl[rxbuf->status.queue & 0x0F] == (int)seq_ctrl(rxbuf);
}

void set_body(struct hlx_wl_rxbuf *rxbuf, u32 iv_len, u32 trailer_len)
{
    rxbuf->frm_len = rxbuf->data_len - trailer_len;
    rxbuf->frm_body = rxbuf->hdr + rxbuf->hdr_len + iv_len;
    rxbuf->frm_body_len = rxbuf->frm_len - rxbuf->hdr_len - iv_len;
}

}  // namespace

int strip_security(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    FrameContext &ctx = current();
    ctx.is_protected = true;
    bool soft_ap = own_soft_ap_frame(sdata, ctx);
    u32 cipher = cipher_of(sdata, rxbuf, soft_ap);
    ctx.key = key_of(sdata, rxbuf, ctx, cipher, soft_ap);
    u32 iv_len = kExtIvLen;
    u32 trailer_len = 0;
    u16 engine = 0;
    if (is_wep(cipher)) {
        iv_len = kWepIvLen;
        trailer_len = kWepIcvLen;
        engine = RX_ENC_WEP;
    } else if (cipher == HLX_CIPHER_TKIP) {
        trailer_len = kTkipTrailerLen;
        engine = RX_ENC_TKIP;
    } else if (cipher == HLX_CIPHER_CCMP) {
        trailer_len = kCcmpTrailerLen;
        engine = RX_ENC_CCMP;
    } else {
        return -1;
    }
    // The engine must have used the cipher the link uses, and the frame must
    // hold its security header and trailer.
    if (rxbuf->enc_type != engine || (u32)rxbuf->hdr_len + iv_len + trailer_len > rxbuf->data_len) {
        return -1;
    }
    const u8 *iv = rxbuf->hdr + rxbuf->hdr_len;
    if (!is_wep(cipher)) {
        if (!ctx.key || ctx.key->conf.cipher != cipher || !(iv[3] & kExtIvBit)) {
            return -1;
        }
        u64 counter = cipher == HLX_CIPHER_TKIP ? tkip_counter(iv) : ccmp_counter(iv);
        if (!counter_acceptable(rxbuf, ctx, counter)) {
            return -1;
        }
        ctx.counter = counter;
        ctx.counter_valid = true;
    }
    set_body(rxbuf, iv_len, trailer_len);
    return 0;
}

void commit_counter(void)
{
    FrameContext &ctx = current();
    if (!ctx.counter_valid || !ctx.key) {
        return;
    }
    struct ieee80211_key *key = ctx.key;
    if (key->conf.cipher == HLX_CIPHER_TKIP) {
        key->u.tkip.rx.iv32 = (u32)(ctx.counter >> 16);
        key->u.tkip.rx.iv16 = (u16)ctx.counter;
    } else if (key->conf.cipher == HLX_CIPHER_CCMP) {
        for (int i = 0; i < 6; ++i) {
            key->u.ccmp.rx_pn[i] = (u8)(ctx.counter >> (8 * i));
        }
    }
    ctx.counter_valid = false;
}

namespace {

// Plaintext data although the link has a key for this direction: only EAPOL
// may come that way (the handshake that installs the keys).
bool unprotected_with_key(struct ieee80211_if_data *sdata, const struct hlx_wl_rxbuf *rxbuf,
                          const FrameContext &ctx)
{
    if (ctx.is_protected) {
        return false;
    }
    bool soft_ap = own_soft_ap_frame(sdata, ctx);
    u32 cipher = cipher_of(sdata, rxbuf, soft_ap);
    return cipher != 0 && key_of(sdata, rxbuf, ctx, cipher, soft_ap) != nullptr;
}

// Michael check of a TKIP frame; strips the MIC. 0 to go on.
int michael_verify(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    const FrameContext &ctx = current();
    if (!ctx.is_protected || rxbuf->enc_type != RX_ENC_TKIP) {
        return 0;
    }
    struct ieee80211_key *key;
    if (rxbuf->multicast) {
        key = own_soft_ap_frame(sdata, ctx) ? sdata->broadcast_key2 : sdata->broadcast_key;
    } else {
        key = ctx.sta ? ctx.sta->ptk : nullptr;
    }
    if (!key || key->conf.cipher != HLX_CIPHER_TKIP) {
        return 0;
    }
    if (rxbuf->frm_body_len < MICHAEL_MIC_LEN) {
        return -1;
    }
    u32 len = rxbuf->frm_body_len - MICHAEL_MIC_LEN;
    u8 priority = rxbuf->status.queue == HLX_WL_RX_QUEUE_NON_QOS ? 0 : (u8)rxbuf->status.queue;
    u8 mic[MICHAEL_MIC_LEN];
    michael_mic(key->conf.key + HLX_KEY_TKIP_RX_MIC_OFFSET, data_da(rxbuf), data_sa(rxbuf), priority,
                rxbuf->frm_body, len, mic);
    rxbuf->frm_body_len -= MICHAEL_MIC_LEN;
    rxbuf->frm_len -= MICHAEL_MIC_LEN;
    if (memcmp(mic, rxbuf->frm_body + len, MICHAEL_MIC_LEN) == 0) {
        return 0;
    }
    struct hlx_wl_event_ops *ops = event_ops(sdata);
    if (ops && ops->mic_err) {
        struct wl_event_mic_err ev;
        memset(&ev, 0, sizeof(ev));
        if (ctx.bssid) {
            memcpy(ev.bssid, ctx.bssid, 6);
        }
        memcpy(ev.addr, data_sa(rxbuf), 6);
        ev.group_mic_err = rxbuf->multicast;
        ops->mic_err(sdata->wif, &ev);
    }
    return -1;
}

// Whether the bytes at p start an LLC/SNAP header that is replaced by an
// Ethernet type: RFC 1042 (except for the two types 802.1H tunnels) or the
// bridge tunnel.
bool strips_snap(const u8 *p, u32 len)
{
    if (len < HLX_WL_SNAP_LEN) {
        return false;
    }
    if (memcmp(p, bridge_tunnel_header, 6) == 0) {
        return true;
    }
    if (memcmp(p, rfc1042_header, 6) != 0) {
        return false;
    }
    u16 type = get_be16(p + 6);
    return type != 0x80F3 && type != 0x8137;
}

const u8 kAmsduInjectionDa[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};

// Walks the A-MSDU subframes of the body and delivers each that passes the
// port check. Each subframe is DA, SA, a big-endian length L and L bytes,
// padded so that the next one starts on a multiple of four.
void rx_amsdu(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    u8 *p = rxbuf->frm_body;
    u32 remaining = rxbuf->frm_body_len;
    // A first destination that reads as an LLC/SNAP header is a plain frame
    // that an attacker had flagged as an A-MSDU: never split it.
    if (remaining >= HLX_WL_ETH_HLEN && memcmp(p, kAmsduInjectionDa, 6) == 0) {
        return;
    }
    while (remaining >= HLX_WL_ETH_HLEN) {
        u32 len = get_be16(p + 12);
        if (len > remaining - HLX_WL_ETH_HLEN) {
            return;
        }
        u32 size = HLX_WL_ETH_HLEN + len;
        // A subframe too short to carry an LLC/SNAP header carries nothing.
        if (len >= HLX_WL_SNAP_LEN) {
            if (strips_snap(p + HLX_WL_ETH_HLEN, len)) {
                u8 addrs[12];
                memcpy(addrs, p, sizeof(addrs));
                rxbuf->ehdr = p + HLX_WL_SNAP_LEN;
                memcpy(rxbuf->ehdr, addrs, sizeof(addrs));
                rxbuf->eth_len = (u16)(len + 6);
            } else {
                rxbuf->ehdr = p;
                rxbuf->eth_len = (u16)size;
            }
            if (ieee80211_frame_allowed(sdata, rxbuf, current().sta)) {
                ieee80211_deliver_frame(sdata, rxbuf);
            }
        }
        u32 pad = (4 - (size & 3)) & 3;
        if (size + pad >= remaining) {
            return;
        }
        p += size + pad;
        remaining -= size + pad;
    }
}

bool is_eapol(const struct hlx_wl_rxbuf *rxbuf)
{
    return rxbuf->eth_len >= HLX_WL_ETH_HLEN && get_be16(rxbuf->ehdr + 12) == kEthPAE;
}

// One MSDU: Michael check, replay counter, then split or convert and
// deliver. The caller releases the buffer.
void handle_msdu(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    if (sdata->mic_verify_en && michael_verify(sdata, rxbuf) != 0) {
        return;
    }
    commit_counter();
    const FrameContext &ctx = current();
    bool plaintext_with_key = unprotected_with_key(sdata, rxbuf, ctx);
    if (rxbuf->status.flag & RX_FLAG_AMSDU) {
        if (!plaintext_with_key) {
            rx_amsdu(sdata, rxbuf);
        }
        return;
    }
    if (ieee80211_data_to_8023(sdata, rxbuf) != 0 || !ieee80211_frame_allowed(sdata, rxbuf, ctx.sta)) {
        return;
    }
    if (plaintext_with_key && !is_eapol(rxbuf)) {
        return;
    }
    ieee80211_deliver_frame(sdata, rxbuf);
}

// Power save with PS-Poll: a buffered frame from the AP with More-Data asks
// for the next poll; without it the AP has nothing more. True when polling
// ended.
bool continue_polling(struct ieee80211_if_data *sdata, u16 fc)
{
    if (!sdata->powersave || !sdata->pspolling ||
        (fc & (IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS)) != IEEE80211_FCTL_FROMDS) {
        return false;
    }
    if (!(fc & kFctlMoreData)) {
        sdata->pspolling = 0;
        return true;
    }
    bool all_uapsd = (sdata->uapsd_queues & 0x0F) == 0x0F;
    if (sdata->bss_conf.qos_enabled && sdata->bss_conf.uapsd_enabled && all_uapsd) {
        ieee80211_send_nullfunc(sdata, 1);
    } else {
        ieee80211_send_pspoll(sdata);
    }
    return false;
}

void raise_unknown_sta(struct ieee80211_if_data *sdata, const u8 *addr)
{
    struct hlx_wl_event_ops *ops = event_ops(sdata);
    if (ops && ops->rx_from_unknown_sta) {
        struct wl_event_rx_from_unknown ev;
        memcpy(ev.addr, addr, 6);
        ops->rx_from_unknown_sta(sdata->wif, &ev);
    }
}

// Power-management bit of a soft-AP client: sleeping, or awake again.
void track_client_power_save(struct ieee80211_if_data *sdata, struct sta_info *sta, u16 fc)
{
    u32 saved = hlx_os_set_critical();
    bool was_asleep = (sta->flags & WLAN_STA_PS) != 0;
    if (fc & kFctlPm) {
        sta->flags |= WLAN_STA_PS;
    } else {
        sta->flags &= ~(u32)WLAN_STA_PS;
    }
    hlx_os_release_critical(saved);
    struct hlx_wl_event_ops *ops = event_ops(sdata);
    if (was_asleep && !(fc & kFctlPm) && ops && ops->sta_active) {
        struct wl_event_sta_ps ev;
        memcpy(ev.addr, sta->addr, 6);
        ev.aid = sta->aid;
        ops->sta_active(sdata->wif, &ev);
    }
}

// Link bookkeeping of a data frame from a known station. False: drop.
bool note_link_activity(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf, struct sta_info *sta, u16 fc)
{
    bool from_joined_ap = (sdata->mode & IEEE80211_MODE_INFRA) && sta->mode != STA_INFO_MODE_SOFTAP_CLIENT;
    if (from_joined_ap) {
        if (!rxbuf->multicast) {
            sta->last_rx = hlx_os_get_time();
            if (same_addr(addr2(rxbuf), sdata->mgd.bssid)) {
                ieee80211_sta_rx_notify(sdata);
            }
        }
        return true;
    }
    if (!(sdata->mode & IEEE80211_MODE_AP)) {
        return false;
    }
    if (!rxbuf->multicast) {
        sta->last_rx = hlx_os_get_time();
    }
    if (fc & IEEE80211_FCTL_TODS) {
        track_client_power_save(sdata, sta, fc);
    }
    return true;
}

}  // namespace

int rx_data_handle(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    FrameContext &ctx = current();
    u16 fc = frame_control(rxbuf);
    struct sta_info *sta = ctx.sta;
    if (!sta) {
        if ((sdata->mode & IEEE80211_MODE_AP) && !rxbuf->multicast) {
            raise_unknown_sta(sdata, addr2(rxbuf));
        }
        return -1;
    }
    bool polling_ended = continue_polling(sdata, fc);
    if (!note_link_activity(sdata, rxbuf, sta, fc)) {
        return -1;
    }
    sta->rx_bytes += rxbuf->frm_len;
    sdata->ps_rx_count = polling_ended ? 0 : sdata->ps_rx_count + 1;
    if (fc & kStypeNullFlag) {
        ++sta->rx_packets;
        return -1;
    }
    rxbuf->seq = (u16)(seq_ctrl(rxbuf) >> 4);
    struct hlx_wl_rxbuf *frame = ieee80211_rx_defragment(sdata, rxbuf);
    if (!frame) {
        return 0;  // held in the fragment cache, or already released
    }
    handle_msdu(sdata, frame);
    if (frame != rxbuf) {
        // Reassembled into the first fragment's buffer; the last fragment's
        // buffer went back when it was appended.
        hlx_wl_free_rxbuf(sdata, frame);
        return 0;
    }
    return -1;
}

}  // namespace hlx_rx

using namespace hlx_rx;

extern "C" {

int ieee80211_data_to_8023(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    (void)sdata;
    u8 *body = rxbuf->frm_body;
    u32 len = rxbuf->frm_body_len;
    // Read both addresses before anything is written: the new header may
    // overlap the 802.11 header they come from.
    u8 addrs[12];
    memcpy(addrs, data_da(rxbuf), 6);
    memcpy(addrs + 6, data_sa(rxbuf), 6);
    if (strips_snap(body, len)) {
        rxbuf->ehdr = body + HLX_WL_SNAP_LEN - HLX_WL_ETH_HLEN;
        memcpy(rxbuf->ehdr, addrs, sizeof(addrs));
        rxbuf->eth_len = (u16)(len - HLX_WL_SNAP_LEN + HLX_WL_ETH_HLEN);
        return 0;
    }
    // An 802.3 length frame: the length must read as a length, not a type.
    if (len >= 0x600) {
        return -1;
    }
    rxbuf->ehdr = body - HLX_WL_ETH_HLEN;
    memcpy(rxbuf->ehdr, addrs, sizeof(addrs));
    rxbuf->ehdr[12] = (u8)(len >> 8);
    rxbuf->ehdr[13] = (u8)len;
    rxbuf->eth_len = (u16)(len + HLX_WL_ETH_HLEN);
    return 0;
}

int ieee80211_frame_allowed(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf, struct sta_info *sta)
{
    if (rxbuf->eth_len < HLX_WL_ETH_HLEN) {
        return 0;
    }
    u16 type = get_be16(rxbuf->ehdr + 12);
    if (type == kEthPAE || type == kEthWAPI) {
        const u8 *da = rxbuf->ehdr;
        bool to_us = same_addr(da, sdata->addr) || same_addr(da, pae_group_addr) ||
                     ((sdata->mode & IEEE80211_MODE_AP) && same_addr(da, sdata->addr2));
        return to_us && sta != nullptr;
    }
    if (!sta) {
        return 0;
    }
    u32 saved = hlx_os_set_critical();
    bool authorized = (sta->flags & WLAN_STA_AUTHORIZED) != 0;
    hlx_os_release_critical(saved);
    return authorized;
}

int ieee80211_deliver_frame(struct ieee80211_if_data *sdata, struct hlx_wl_rxbuf *rxbuf)
{
    struct hlx_wif *wif = sdata->wif;
    if (!wif) {
        return -1;
    }
    const FrameContext &ctx = current();
    u8 *frame = rxbuf->ehdr;
    u32 len = rxbuf->eth_len;
    u16 type = get_be16(frame + 12);
    if (type == kEthPAE) {
        struct hlx_wl_event_ops *ops = wif->ops;
        if (ops && ops->rx_eapol) {
            struct wl_event_rx_eapol ev;
            ev.src_addr = frame + 6;
            ev.eapol_body = frame + HLX_WL_ETH_HLEN;
            ev.eapol_body_len = len - HLX_WL_ETH_HLEN;
            ev.mode = (ctx.sta && ctx.sta->mode == STA_INFO_MODE_SOFTAP_CLIENT) ? STA_INFO_MODE_SOFTAP_CLIENT
                                                                                  : STA_INFO_MODE_JOINED_AP;
            ops->rx_eapol(wif, &ev);
        }
        return -1;
    }
    bool bridge = false;
    const u8 *da = frame;
    u32 ap_modes = sdata->mode & (IEEE80211_MODE_INFRA | IEEE80211_MODE_AP);
    if (ap_modes & IEEE80211_MODE_AP) {
        if (is_group(da)) {
            bridge = ap_modes == IEEE80211_MODE_AP || (ctx.bssid && same_addr(ctx.bssid, sdata->addr2));
        } else {
            struct sta_info *dst = sta_info_get(sdata, da);
            u8 dst_mode = dst ? dst->mode : 0;
            sta_info_put(dst);
            if (ap_modes == IEEE80211_MODE_AP) {
                bridge = dst_mode != 0;
            } else if (dst_mode == STA_INFO_MODE_SOFTAP_CLIENT) {
                bridge = true;
            } else if (dst_mode != STA_INFO_MODE_JOINED_AP && type == kEthIPv4) {
                if (wif->rx_ip_cb) {
                    wif->rx_ip_cb(ctx.bssid, frame, len);
                }
                return -1;
            }
        }
    }
    bool completed = wif->wpa_s && wif->wpa_s->wpa_state == WPA_COMPLETED;
    if ((!(sdata->mode & IEEE80211_MODE_INFRA) || completed || wif->wlan_create) && wif->rx_data_cb) {
        wif->rx_data_cb(ctx.bssid, frame, len);
    }
    if (bridge) {
        hlx_os_sem_acquire(sdata->tx_sem, HLX_OS_WAIT_FOREVER);
        hlx_wl_if_tx(wif, frame, len, 1, 0, 0);
        hlx_os_sem_release(sdata->tx_sem);
    }
    return -1;
}

}  // extern "C"
