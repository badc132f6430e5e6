// Management frames: builders for every frame the driver originates and the
// hand-over through the two management buffers.
#include "hlx_wl_mgmt.h"

#include <string.h>

#include "hlx_chip.h"
#include "hlx_keys.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_tx.h"
#include "hlx_wl_tx_internal.h"
#include "hlx_wl_util.h"

#ifndef IEEE80211_CHAN_NO_HT40PLUS
#define IEEE80211_CHAN_NO_HT40PLUS 0x10u
#endif
#ifndef IEEE80211_CHAN_NO_HT40MINUS
#define IEEE80211_CHAN_NO_HT40MINUS 0x20u
#endif

namespace {

// 1 Mb/s in the kb/s unit hw_set_tx_rate_and_power takes; every frame sent through finish goes out
// at this rate.
constexpr u32 kRate1M = 1000;  // kb/s
// kTriesShort is used for probe requests, null data and PS-Poll; kTriesDefault for authentication,
// association, probe responses, deauth/disassoc and most caller frames.
constexpr u8 kTriesShort = 3;
constexpr u8 kTriesDefault = 10;
constexpr u16 kFcProbeReq = 0x0040;
constexpr u16 kFcAuth = 0x00B0;
constexpr u16 kFcAssocReq = 0x0000;
constexpr u16 kFcNullData = 0x0148;
constexpr u16 kFcPsPoll = 0x00A4;
constexpr u16 kFcPm = 0x1000;
constexpr u16 kFcQos = 0x0080;
constexpr u16 kFcProtected = 0x4000;
constexpr u16 kCapEss = 0x0001;
constexpr u16 kCapPrivacy = 0x0010;
constexpr u16 kCapShortPreamble = 0x0020;
constexpr u16 kCapShortSlot = 0x0400;
constexpr u32 kConfNoShortSlot = 1u << 3;
constexpr u32 kConfNoShortPreamble = 1u << 4;
constexpr u32 kTxbdNoAck = 1u << 29;
const u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Bounded writer over the frame part of a management buffer: a frame that
// would not fit marks the writer failed and is never sent.
struct Writer {
    // at is the frame start, len the bytes written and cap the limit; len never exceeds cap, and
    // once ok is false every later write is dropped, so a builder can write its whole frame and
    // check ok once.
    u8 *at;
    u32 len;
    u32 cap;
    bool ok;

    void bytes(const void *p, u32 n)
    {
        // Comparing n with cap - len cannot wrap, because len <= cap, while len + n could: with
        // cap 368 and len 360, n 8 fits and n 9 fails.
        if (!ok || n > cap - len) {
            ok = false;
            return;
        }
        // memcpy is skipped for n 0, so a null p with zero length (an empty SSID) never reaches
        // it.
        if (n) {
            memcpy(at + len, p, n);
        }
        len += n;
    }
    void u8_(u8 v) { bytes(&v, 1); }
    void le16(u16 v)
    {
        // Least significant byte first, as 802.11 fields are little-endian.
        u8 b[2] = {(u8)v, (u8)(v >> 8)};
        bytes(b, 2);
    }
    void element(u8 id, const u8 *body, u32 n)
    {
        // An element's length is one byte, so a body over 255 fails the frame instead of writing a
        // wrong length.
        if (n > 255) {
            ok = false;
            return;
        }
        u8_(id);
        u8_((u8)n);
        bytes(body, n);
    }
};

struct MgmtFrame {
    struct hlx_wl_txbuf *txbuf;
    Writer w;  // the frame, from its first header byte
};

u32 area_address(struct ieee80211_if_data *sdata, const struct hlx_wl_txbuf *txbuf)
{
    // Buffers lie one after another in chip memory in the order of the sdata->tx.mgmt_txbuf array:
    // the one at index i starts i * MGMT_TXBUF_SIZE past the base, descriptor first, then the
    // frame. txbuf must point into that array.
    return MGMT_TX_FRM_HDR_BASE_ADDR + (u32)(txbuf - sdata->tx.mgmt_txbuf) * MGMT_TXBUF_SIZE;
}

// Takes a free buffer and starts a frame in it: descriptor and header
// zeroed, frame control, duration 0, addresses, the next sequence number.
bool begin(struct ieee80211_if_data *sdata, MgmtFrame &f, u16 fc, const u8 *a1, const u8 *a2, const u8 *a3)
{
    f.txbuf = hlx_wl_get_mgmt_txbuf(sdata, &sdata->tx.mgmt_txbuf_list);
    if (!f.txbuf) {
        return false;
    }
    u8 *area = hlx_chip_mem(area_address(sdata, f.txbuf), MGMT_TXBUF_SIZE);
    // Only the descriptor and the 24-byte header are cleared; any later byte is written by the
    // Writer before len counts it.
    memset(area, 0, HLX_WL_MAC_TXBD_LEN + 24);
    // Capacity is HLX_WL_MGMT_MAX_FRAME, the buffer less its descriptor, so the frame cannot run
    // past the buffer.
    f.w = Writer{area + HLX_WL_MAC_TXBD_LEN, 0, HLX_WL_MGMT_MAX_FRAME, true};
    f.w.le16(fc);
    f.w.le16(0);
    f.w.bytes(a1, 6);
    f.w.bytes(a2, 6);
    f.w.bytes(a3, 6);
    // Lands at offset 22, after frame control, duration and three addresses (2+2+6+6+6); later
    // code reads the sequence back from bytes 22 and 23.
    f.w.le16(hlx_tx::next_sequence(&sdata->sequence_number));
    return true;
}

// A buffer taken but never handed over goes back to the front: the engine
// walks the management ring in order, so the next frame must use it.
void give_back(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf)
{
    u32 saved = hlx_os_set_critical();
    // list_add puts it at the head, which is where hlx_wl_get_mgmt_txbuf takes from.
    list_add(&txbuf->list, &sdata->tx.mgmt_txbuf_list);
    hlx_os_release_critical(saved);
}

void write_mac_descriptor(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, const hlx_wl_mac_txbd &mac)
{
    u8 *area = hlx_chip_mem(area_address(sdata, txbuf), HLX_WL_MAC_TXBD_LEN);
    // The descriptor is read as eight consecutive 32-bit words starting at ctrl0, so
    // hlx_wl_mac_txbd must keep ctrl0 first and its words contiguous; each is stored
    // little-endian.
    const u32 *words = &mac.ctrl0;
    for (u32 i = 0; i < 8; ++i) {
        hlx_chip_put_le32(area + 4 * i, words[i]);
    }
}

// Fills the descriptor from scratch: any word not set here stays 0.
void base_descriptor(struct ieee80211_if_data *sdata, hlx_wl_mac_txbd *mac, u32 hdr_len, u32 body_len, bool ack,
                     u8 retry_cnt)
{
    memset(mac, 0, sizeof(*mac));
    mac->ctrl0 = 0xF000;
    // ctrl1 holds the frame length plus 4 and ctrl2 the length without it, the header length in
    // its upper half and kTxbdNoAck for unacknowledged frames; a 24-byte header and 40-byte body
    // give ctrl1 68 and ctrl2 64 | 24 << 16.
    mac->ctrl1 = hdr_len + body_len + 4;
    mac->ctrl2 = (hdr_len + body_len) | hdr_len << 16 | (ack ? 0 : kTxbdNoAck);
    int ctype = sdata->conf.channel_type;
    // On an HT40 channel type ctrl4 gets a fixed value per direction and retry_cnt is not placed;
    // only other channel types carry the tries.
    mac->ctrl4 = ctype == IEEE80211_CHAN_HT40MINUS ? 0x20003u : ctype == IEEE80211_CHAN_HT40PLUS ? 0x30003u : retry_cnt;
    mac->ctrl5 = 0x10000000;
}

// Hands the buffer to the engine's management ring.
void enable_tx_mgmt_frm(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, u32 hdr_len, u32 body_len,
                        u32 key_ctrl, u32 sec_hdr_len)
{
    u8 *desc = reinterpret_cast<u8 *>(txbuf->tx_desc);
    // The ring descriptor points at the body, past the header and any security header, so for an
    // encrypted frame it skips the IV.
    u32 body = area_address(sdata, txbuf) + HLX_WL_MAC_TXBD_LEN + hdr_len + sec_hdr_len;
    hlx_chip_put_le32(desc + 16, key_ctrl);
    hlx_chip_put_le32(desc + 8, body);
    hlx_chip_put_le32(desc + 12, body_len | hdr_len << TX_DESC_HDR_LEN_SHIFT | sec_hdr_len << TX_DESC_SEC_HDR_LEN_SHIFT);
    // The valid word is written last, after the address, lengths and key control it covers.
    hlx_chip_put_le32(desc, TX_DESC_VALID);
    sdata->ps_null_snd = 0;
    hlx_wl_hw_wake_up(sdata);
    u32 saved = hlx_os_set_critical();
    // Queued at the tail under the critical section, so mgmt_txq_list keeps hand-over order;
    // HR_SEC_MTX_EN is written only after the buffer is on it.
    list_add_tail(&txbuf->list, &sdata->tx.mgmt_txq_list);
    hlx_os_release_critical(saved);
    HR_WRITE(HR_SEC_MTX_EN, 1);
}

// Finishes a frame of hdr_len header bytes: sends it at 1 Mb/s with the
// tries given, or gives the buffer back when it did not fit.
void finish(struct ieee80211_if_data *sdata, MgmtFrame &f, u32 hdr_len, u8 tries, bool ack = true)
{
    // The len check keeps body_len from wrapping; the buffer of a failed writer goes back to the
    // free list head, so no half-built frame is sent.
    if (!f.w.ok || f.w.len < hdr_len) {
        give_back(sdata, f.txbuf);
        return;
    }
    // A probe request written to len 64 with a 24-byte header has a 40-byte body.
    u32 body_len = f.w.len - hdr_len;
    hlx_wl_mac_txbd mac;
    base_descriptor(sdata, &mac, hdr_len, body_len, ack, tries);
    hw_set_tx_rate_and_power(sdata, &mac, kRate1M);
    write_mac_descriptor(sdata, f.txbuf, mac);
    enable_tx_mgmt_frm(sdata, f.txbuf, hdr_len, body_len, 0, 0);
}

// Supported rates (first 8) and extended rates (the rest) of the given band
// rate indices, in 500 kb/s units with the basic bit where basic[i].
void put_rates(Writer &w, const struct ieee80211_supported_band *band, const u8 *idx, const bool *basic, u32 n)
{
    // At most 32 rates; further indices are dropped.
    u8 rates[32];
    if (n > sizeof(rates)) {
        n = sizeof(rates);
    }
    for (u32 i = 0; i < n; ++i) {
        // Band bitrates are in 100 kb/s units, so /5 gives 500 kb/s units: 55 (5.5 Mb/s) becomes
        // 11, or 0x8B when basic.
        rates[i] = (u8)((band->bitrates[idx[i]].bitrate / 5) | (basic[i] ? 0x80 : 0));
    }
    // The first eight rates go in the supported rates element and the rest in the extended one: 12
    // rates give elements of 8 and 4. With n 0 an empty supported rates element is still written.
    w.element(WLAN_EID_SUPP_RATES, rates, n < 8 ? n : 8);
    if (n > 8) {
        w.element(WLAN_EID_EXT_SUPP_RATES, rates + 8, n - 8);
    }
}

void put_ht_cap(Writer &w, const struct ieee80211_sta_ht_cap *ht, u16 cap, bool with_ext)
{
    // Bytes not set below, including those after the MCS fields, stay 0.
    u8 body[IEEE80211_HT_CAP_ELEM_LEN];
    memset(body, 0, sizeof(body));
    body[0] = (u8)cap;
    body[1] = (u8)(cap >> 8);
    // A-MPDU parameters: factor in bits 0-1, density in bits 2-4.
    body[2] = (u8)((ht->ampdu_factor & 3) | (ht->ampdu_density & 7) << 2);
    // MCS set: 10 bytes of receive mask, the 16-bit highest rate, then the TX parameters byte.
    memcpy(body + 3, ht->mcs.rx_mask, 10);
    body[13] = (u8)ht->mcs.rx_highest;
    body[14] = (u8)(ht->mcs.rx_highest >> 8);
    body[15] = ht->mcs.tx_params;
    // ext_cap goes to bytes 19-20 only when asked; probe requests leave them 0.
    if (with_ext) {
        body[19] = (u8)ht->ext_cap;
        body[20] = (u8)(ht->ext_cap >> 8);
    }
    w.element(WLAN_EID_HT_CAPABILITY, body, sizeof(body));
}

u32 band_rate_count(const struct ieee80211_supported_band *band)
{
    // 0 for a null band, a missing bitrate table or a count of 0 or less, so loops bounded by it
    // do nothing.
    return (band && band->bitrates && band->n_bitrates > 0) ? (u32)band->n_bitrates : 0;
}

// The BSS's rate (500 kb/s units) entry for a band rate, or 0.
u8 bss_rate_entry(const struct ieee80211_bss *bss, u16 bitrate)
{
    // supp_rates_len is clamped to the array, so a larger count cannot read past it.
    u32 n = bss->supp_rates_len < sizeof(bss->supp_rates) ? bss->supp_rates_len : sizeof(bss->supp_rates);
    for (u32 i = 0; i < n; ++i) {
        // Compared without the basic bit and in 100 kb/s units: entry 0x82 matches band bitrate 10
        // and is returned whole, so the caller sees its basic bit.
        if ((bss->supp_rates[i] & 0x7F) * 5 == bitrate) {
            return bss->supp_rates[i];
        }
    }
    return 0;
}

void put_assoc_rates(Writer &w, struct ieee80211_if_data *sdata, const struct ieee80211_bss *bss)
{
    const struct ieee80211_supported_band *band = sdata->conf.sband;
    u8 idx[32];
    bool basic[32];
    u32 n = 0;
    // Without a BSS every band rate is offered; with one, only the rates the BSS also lists.
    for (u32 i = 0; i < band_rate_count(band) && n < 32; ++i) {
        u8 entry = bss ? bss_rate_entry(bss, band->bitrates[i].bitrate) : 0;
        if (bss && !entry) {
            continue;
        }
        idx[n] = (u8)i;
        // The first four band rates are always marked basic; later ones only when the BSS marks
        // them so.
        basic[n] = i < 4 || (entry & 0x80);
        ++n;
    }
    put_rates(w, band, idx, basic, n);
}

// WMM information element; true when it was added.
bool put_wmm(Writer &w, struct ieee80211_if_data *sdata, const struct ieee80211_bss *bss)
{
    // Only for a BSS that uses WMM while this interface has WMM enabled.
    if (!bss || !bss->wmm_used || !(sdata->mgd.flags & IEEE80211_STA_WMM_ENABLED)) {
        return false;
    }
    u8 qos = 0;
    if (bss->uapsd_supported && sdata->uapsd_queues) {
        // The U-APSD queue bits fill the low bits and the max service period length starts at bit
        // 5; both are set only when the BSS supports U-APSD and some queue is chosen, otherwise
        // the byte is 0.
        qos = (u8)(sdata->uapsd_queues | sdata->uapsd_max_sp_len << 5);
    }
    // A fixed six-byte prefix followed by the QoS info byte.
    const u8 body[7] = {0x00, 0x50, 0xF2, 0x02, 0x00, 0x01, qos};
    w.element(WLAN_EID_VENDOR_SPECIFIC, body, sizeof(body));
    return true;
}

void put_assoc_ht(Writer &w, struct ieee80211_if_data *sdata, const struct ieee80211_bss *bss)
{
    // The pointer is at the element ID, so [1] is its length.
    const u8 *ht_info = ieee80211_bss_get_ie(bss, WLAN_EID_HT_INFORMATION);
    const u32 flags = sdata->mgd.flags;
    // HT capabilities go in only when the BSS has a full HT information element, WMM and
    // IEEE80211_STA_HT_FLAG_9 are set, no TKIP/WEP is in use, desired_phy_type is at least 2 and a
    // band is configured.
    if (!ht_info || ht_info[1] < IEEE80211_HT_INFO_ELEM_LEN || !(flags & IEEE80211_STA_WMM_ENABLED) ||
        !(flags & IEEE80211_STA_HT_FLAG_9) || (flags & IEEE80211_STA_TKIP_WEP_USED) ||
        sdata->desired_phy_type < 2 || !sdata->conf.sband) {
        return;
    }
    struct ieee80211_sta_ht_cap *ht = &sdata->conf.sband->ht_cap;
    u16 cap = ht->cap;
    u8 offset = ht_info[3] & 0x3;  // secondary channel offset
    u32 chan_flags = sdata->conf.channel ? sdata->conf.channel->flags : 0;
    // When the BSS's secondary channel offset is one this channel forbids (1 with NO_HT40PLUS, 3
    // with NO_HT40MINUS), bits 0x42 are cleared from the advertised copy; the band's cap stays as
    // it is.
    if ((offset == 1 && (chan_flags & IEEE80211_CHAN_NO_HT40PLUS)) ||
        (offset == 3 && (chan_flags & IEEE80211_CHAN_NO_HT40MINUS))) {
        cap &= (u16)~0x42;
    }
    // ext_cap is written into the band's own ht_cap, so the value stays there for later users of
    // the band.
    ht->ext_cap = sdata->rgd_enable ? 0x0C00 : 0x0400;
    put_ht_cap(w, ht, cap, true);
}

// Keeps a copy of the request's elements (from the SSID on) for the
// association event.
void keep_assoc_ies(struct ieee80211_if_data *sdata, const u8 *ies, u32 len)
{
    mem_free_debug(sdata->mgd.assocreq_ies);
    // At least one byte is requested so an empty element list still gets a buffer; if allocation
    // fails the kept length is 0.
    sdata->mgd.assocreq_ies = static_cast<u8 *>(mem_alloc_debug(len ? len : 1));
    sdata->mgd.assocreq_ies_len = sdata->mgd.assocreq_ies ? len : 0;
    if (sdata->mgd.assocreq_ies && len) {
        memcpy(sdata->mgd.assocreq_ies, ies, len);
    }
}

}  // namespace

extern "C" {

struct hlx_wl_txbuf *hlx_wl_get_mgmt_txbuf(struct ieee80211_if_data *sdata, struct list_head *list)
{
    (void)sdata;
    // Takes from the list head under a critical section, the counterpart of give_back, which
    // returns to the head; null for a null or empty list.
    u32 saved = hlx_os_set_critical();
    struct hlx_wl_txbuf *txbuf = nullptr;
    if (list && !list_empty(list)) {
        txbuf = list_entry(list->next, struct hlx_wl_txbuf, list);
        list_del(&txbuf->list);
    }
    hlx_os_release_critical(saved);
    return txbuf;
}

void ieee80211_send_probe_req(struct ieee80211_if_data *sdata, const u8 *dst, const u8 *ssid, u32 ssid_len,
                              const u8 *ie, u32 ie_len)
{
    // A null dst means broadcast, in both A1 and A3.
    const u8 *to = dst ? dst : kBroadcast;
    // An over-long SSID sends nothing and takes no buffer.
    if (ssid_len > IEEE80211_MAX_SSID_LEN) {
        return;
    }
    MgmtFrame f;
    if (!begin(sdata, f, kFcProbeReq, to, sdata->addr, to)) {
        return;
    }
    // A null ssid gives a zero-length SSID element.
    f.w.element(WLAN_EID_SSID, ssid, ssid ? ssid_len : 0);
    const struct ieee80211_supported_band *band = sdata->conf.sband;
    u8 idx[32];
    bool basic[32];
    u32 n = 0;
    for (; n < band_rate_count(band) && n < 32; ++n) {
        idx[n] = (u8)n;
        // Rate n is basic when bit n of conf.basic_rates is set: basic_rates 0x0F marks the first
        // four.
        basic[n] = (sdata->conf.basic_rates >> n) & 1;
    }
    if (n) {
        put_rates(f.w, band, idx, basic, n);
    }
    if (band) {
        // HT capabilities as the band has them, without the extended capabilities.
        put_ht_cap(f.w, &band->ht_cap, band->ht_cap.cap, false);
    }
    if (ie && ie_len) {
        // Caller elements are appended raw; if they overflow the frame, finish gives the buffer
        // back.
        f.w.bytes(ie, ie_len);
    }
    finish(sdata, f, 24, kTriesShort);
}

void ieee80211_send_auth(struct ieee80211_if_data *sdata, u16 transaction, u16 auth_alg, const u8 *extra,
                         u32 extra_len, const u8 *bssid, int encrypt)
{
    struct ieee80211_key *key = sdata->default_key;
    // Shared-key authentication needs the default WEP key it encrypts with.
    if (!bssid || (encrypt && !key)) {
        return;
    }
    MgmtFrame f;
    // Addressed to bssid in A1 and A3; encrypted frames add kFcProtected.
    if (!begin(sdata, f, encrypt ? (u16)(kFcAuth | kFcProtected) : kFcAuth, bssid, sdata->addr, bssid)) {
        return;
    }
    u32 sec_len = 0;
    u32 key_ctrl = 0;
    if (encrypt) {
        // The counter is pre-incremented for each encrypted frame; its three low bytes go out most
        // significant first and the key index sits in the top two bits of the fourth: wep_iv
        // 0x000102FF becomes 0x00010300, giving 01 03 00, then 0x80 for key index 2.
        u32 v = ++sdata->wep_iv;
        const u8 iv[4] = {(u8)(v >> 16), (u8)(v >> 8), (u8)v, (u8)((key->conf.keyidx & 3) << 6)};
        f.w.bytes(iv, sizeof(iv));
        sec_len = sizeof(iv);
        // key_ctrl starts at 0x0201 and adds 0x0400 for index 1 or 3, 0x0010 for any index other
        // than 0 and 1, and 0x1000 for a WEP104 key: index 3 with WEP104 gives 0x1611.
        key_ctrl = 0x0201;
        if (key->conf.keyidx == 1 || key->conf.keyidx == 3) {
            key_ctrl += 0x0400;
        }
        if (key->conf.keyidx != 0 && key->conf.keyidx != 1) {
            key_ctrl += 0x0010;
        }
        if (key->conf.keylen == HLX_KEY_LEN_WEP104) {
            key_ctrl += 0x1000;
        }
    }
    // Body: algorithm, transaction number, status 0, then any extra data.
    f.w.le16(auth_alg);
    f.w.le16(transaction);
    f.w.le16(0);
    if (extra && extra_len) {
        f.w.bytes(extra, extra_len);
    }
    if (!f.w.ok) {
        give_back(sdata, f.txbuf);
        return;
    }
    // body_len leaves out the IV: with no extra data len is 24 + 4 + 6, so body_len 6 and sec_len
    // 4; the MAC descriptor counts both, while the ring descriptor gets them apart.
    u32 body_len = f.w.len - 24 - sec_len;
    hlx_wl_mac_txbd mac;
    base_descriptor(sdata, &mac, 24, body_len + sec_len, true, kTriesDefault);
    hw_set_tx_rate_and_power(sdata, &mac, kRate1M);
    write_mac_descriptor(sdata, f.txbuf, mac);
    enable_tx_mgmt_frm(sdata, f.txbuf, 24, body_len, key_ctrl, sec_len);
}

void ieee80211_send_assoc(struct ieee80211_if_data *sdata)
{
    const u8 *bssid = sdata->mgd.bssid;
    MgmtFrame f;
    if (!begin(sdata, f, kFcAssocReq, bssid, sdata->addr, bssid)) {
        return;
    }
    struct ieee80211_bss *bss = ieee80211_bss_get(sdata, bssid);
    // mgd.capab with ESS, short slot and short preamble unless the conf flags rule them out, and
    // privacy when the BSS advertises it.
    u16 capab = (u16)(sdata->mgd.capab | kCapEss);
    if (!(sdata->conf.flags & kConfNoShortSlot)) {
        capab |= kCapShortSlot;
    }
    if (!(sdata->conf.flags & kConfNoShortPreamble)) {
        capab |= kCapShortPreamble;
    }
    if (bss && (bss->capability & kCapPrivacy)) {
        capab |= kCapPrivacy;
    }
    f.w.le16(capab);
    // A listen interval of 0 is sent as 1.
    f.w.le16(sdata->conf.listen_interval ? sdata->conf.listen_interval : 1);
    // Offset of the SSID element, where the copy kept for the association event begins.
    u32 ies_at = f.w.len;
    u32 ssid_len = sdata->mgd.ssid_len <= IEEE80211_MAX_SSID_LEN ? sdata->mgd.ssid_len : IEEE80211_MAX_SSID_LEN;
    f.w.element(WLAN_EID_SSID, sdata->mgd.ssid, ssid_len);
    if (sdata->conf.sband) {
        put_assoc_rates(f.w, sdata, bss);
    }
    if (sdata->extra_ie && sdata->extra_ie_len) {
        f.w.bytes(sdata->extra_ie, sdata->extra_ie_len);
    }
    // HT capabilities follow only when the WMM element was added.
    if (put_wmm(f.w, sdata, bss)) {
        put_assoc_ht(f.w, sdata, bss);
    }
    // Drops the reference from ieee80211_bss_get; bss is not used after this.
    ieee80211_bss_put(bss);
    if (!f.w.ok) {
        give_back(sdata, f.txbuf);
        return;
    }
    sdata->tx.last_tx = hlx_os_get_time();
    // Kept only when the frame fits, and finish then sends it since ok and the 24-byte header are
    // already checked; the copy runs from the SSID element to the frame end.
    keep_assoc_ies(sdata, f.w.at + ies_at, f.w.len - ies_at);
    finish(sdata, f, 24, kTriesDefault);
}

void ieee80211_send_probe_rsp(struct ieee80211_if_data *sdata, struct ieee80211_if_ibss *ifibss)
{
    // The template must hold at least 36 bytes, enough for the header and the TSF written at bytes
    // 24 to 31, and must fit one buffer.
    if (!ifibss || !ifibss->presp || ifibss->presp_len < 36 || ifibss->presp_len > HLX_WL_MGMT_MAX_FRAME) {
        return;
    }
    struct hlx_wl_txbuf *txbuf = hlx_wl_get_mgmt_txbuf(sdata, &sdata->tx.mgmt_txbuf_list);
    if (!txbuf) {
        return;
    }
    u8 *frame = hlx_chip_mem(area_address(sdata, txbuf), MGMT_TXBUF_SIZE) + HLX_WL_MAC_TXBD_LEN;
    // The template is copied whole and only its sequence number and timestamp are replaced, so
    // each response has a fresh sequence and the current TSF.
    memcpy(frame, ifibss->presp, ifibss->presp_len);
    u16 seq = hlx_tx::next_sequence(&sdata->sequence_number);
    frame[22] = (u8)seq;
    frame[23] = (u8)(seq >> 8);
    hlx_chip_put_le32(frame + 24, HR_READ(HR_MAC_TSF_LOW));
    hlx_chip_put_le32(frame + 28, HR_READ(HR_MAC_TSF_HIGH));
    // A writer already at presp_len makes finish treat everything past byte 24 as body.
    MgmtFrame f{txbuf, Writer{frame, ifibss->presp_len, HLX_WL_MGMT_MAX_FRAME, true}};
    finish(sdata, f, 24, kTriesDefault);
}

void ieee80211_send_deauth_disassoc(struct ieee80211_if_data *sdata, u16 stype, const u8 *own_addr,
                                    const u8 *dst_addr, u16 reason)
{
    if (!(sdata->mode & (IEEE80211_MODE_INFRA | IEEE80211_MODE_IBSS | IEEE80211_MODE_AP)) || !own_addr) {
        return;
    }
    // When own_addr is addr2 the frame goes from the soft AP side to dst_addr with own_addr as A2
    // and A3; otherwise it goes to the joined BSS from sdata->addr and own_addr and dst_addr are
    // not used.
    bool soft_ap_side = memcmp(own_addr, sdata->addr2, 6) == 0;
    if (soft_ap_side && !dst_addr) {
        return;
    }
    MgmtFrame f;
    bool started = soft_ap_side ? begin(sdata, f, stype, dst_addr, own_addr, own_addr)
                                : begin(sdata, f, stype, sdata->mgd.bssid, sdata->addr, sdata->mgd.bssid);
    if (!started) {
        return;
    }
    // stype serves as the frame control; the body is just the reason code.
    f.w.le16(reason);
    finish(sdata, f, 24, kTriesDefault);
}

void ieee80211_send_nullfunc(struct ieee80211_if_data *sdata, int powersave)
{
    const u8 *bssid = sdata->mgd.bssid;
    // QoS null data only in infrastructure mode with QoS enabled; the 2-byte QoS control makes the
    // header 26 bytes.
    bool qos = sdata->bss_conf.qos_enabled && (sdata->mode & IEEE80211_MODE_INFRA);
    u16 fc = (u16)(kFcNullData | (powersave ? kFcPm : 0) | (qos ? kFcQos : 0));
    MgmtFrame f;
    if (!begin(sdata, f, fc, bssid, sdata->addr, bssid)) {
        return;
    }
    u32 hdr_len = 24;
    if (qos) {
        f.w.le16(0);
        hdr_len = 26;
    }
    if (powersave) {
        // The write-back of this frame tells the power-save cycle whether the
        // AP heard that the station sleeps.
        u16 seq = (u16)(f.w.at[22] | (f.w.at[23] << 8));
        // The number sits above the low 4 bits of the sequence field: 0x0150 read from bytes 22-23
        // stores 0x15.
        sdata->ps_null_seq_num = seq >> 4;
    }
    finish(sdata, f, hdr_len, kTriesShort);
}

void ieee80211_send_pspoll(struct ieee80211_if_data *sdata)
{
    // Nothing is sent while the hardware sleeps.
    if (sdata->hw_asleep) {
        return;
    }
    struct hlx_wl_txbuf *txbuf = hlx_wl_get_mgmt_txbuf(sdata, &sdata->tx.mgmt_txbuf_list);
    if (!txbuf) {
        return;
    }
    u8 *frame = hlx_chip_mem(area_address(sdata, txbuf), MGMT_TXBUF_SIZE) + HLX_WL_MAC_TXBD_LEN;
    // PS-Poll skips begin: its 16-byte frame carries no sequence number and always fits, so ok is
    // not checked.
    Writer w{frame, 0, HLX_WL_MGMT_MAX_FRAME, true};
    w.le16(kFcPsPoll);
    // The association ID with its top two bits set: aid 5 gives 0xC005.
    w.le16((u16)(sdata->bss_conf.aid | 0xC000));
    w.bytes(sdata->mgd.bssid, 6);
    w.bytes(sdata->addr, 6);
    hlx_wl_mac_txbd mac;
    base_descriptor(sdata, &mac, 16, 0, true, kTriesShort);
    mac.ctrl1 |= 1u << 29;
    hw_set_tx_rate_and_power(sdata, &mac, kRate1M);
    write_mac_descriptor(sdata, txbuf, mac);
    enable_tx_mgmt_frm(sdata, txbuf, 16, 0, 0, 0);
}

int ieee80211_send_mgmt(struct ieee80211_if_data *sdata, const u8 *frm, u32 frm_len)
{
    if (!sdata || !frm || frm_len < 24 || frm_len > HLX_WL_MGMT_MAX_FRAME) {
        return -1;
    }
    MgmtFrame f;
    // begin takes the buffer and a fresh sequence number; the fc and addresses it writes are then
    // overwritten by the caller's frame.
    if (!begin(sdata, f, 0, frm + 4, frm + 10, frm + 16)) {
        return -1;
    }
    // The sequence begin wrote is saved and put back over the caller's bytes 22-23, so the
    // interface counter numbers these frames too.
    u16 seq = (u16)(f.w.at[22] | (f.w.at[23] << 8));
    memcpy(f.w.at, frm, frm_len);
    f.w.at[22] = (u8)seq;
    f.w.at[23] = (u8)(seq >> 8);
    f.w.len = frm_len;
    // One try when both bits of 0x50 are set in the first frame-control byte, else kTriesDefault.
    u8 tries = (frm[0] & 0x50) == 0x50 ? 1 : kTriesDefault;
    // No ack is asked when A1 is a group address, its first byte having the low bit set: broadcast
    // FF:FF:... goes unacknowledged.
    finish(sdata, f, 24, tries, (frm[4] & 1) == 0);
    return 0;
}

int ieee80211_send_mgmt_by_rate(struct ieee80211_if_data *sdata, const u8 *frm, u32 frm_len, int tx_rate_idx,
                                u8 tx_power)
{
    if (!sdata || !frm || frm_len < 24 || frm_len > HLX_WL_MGMT_MAX_FRAME) {
        return -1;
    }
    MgmtFrame f;
    if (!begin(sdata, f, 0, frm + 4, frm + 10, frm + 16)) {
        return -1;
    }
    u16 seq = (u16)(f.w.at[22] | (f.w.at[23] << 8));
    memcpy(f.w.at, frm, frm_len);
    f.w.at[22] = (u8)seq;
    f.w.at[23] = (u8)(seq >> 8);
    hlx_wl_mac_txbd mac;
    // Same hand-over as ieee80211_send_mgmt, but with one try and the caller's rate index and
    // power.
    base_descriptor(sdata, &mac, 24, frm_len - 24, (frm[4] & 1) == 0, 1);
    hw_set_tx_rate_and_power2(sdata, &mac, tx_rate_idx, tx_power);
    write_mac_descriptor(sdata, f.txbuf, mac);
    enable_tx_mgmt_frm(sdata, f.txbuf, 24, frm_len - 24, 0, 0);
    return 0;
}

const u8 *ieee80211_bss_get_ie(const struct ieee80211_bss *bss, u8 id)
{
    if (!bss || !bss->information_elements) {
        return nullptr;
    }
    const u8 *p = bss->information_elements;
    u32 left = bss->len_information_elements;
    // Walks ID-length-body elements; an element whose length runs past the end stops the walk with
    // null, so a returned element always has its body inside the list. With 10 bytes left, an
    // element of length 9 needs 11 and gives null.
    while (left >= 2) {
        u32 elen = p[1];
        if (elen + 2 > left) {
            return nullptr;
        }
        if (p[0] == id) {
            return p;
        }
        p += elen + 2;
        left -= elen + 2;
    }
    return nullptr;
}

}  // extern "C"
