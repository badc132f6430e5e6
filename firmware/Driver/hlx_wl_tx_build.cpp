// Transmit path: the frame builder (receiver, header, encapsulation,
// sequence number, key), rate series, security header, Michael MIC and the
// descriptor words.
#include <string.h>

#include "hlx_keys.h"
#include "hlx_michael.h"
#include "hlx_os.h"
#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_tx.h"
#include "hlx_wl_tx_internal.h"
#include "hlx_wl_util.h"

namespace hlx_tx {
namespace {

constexpr u16 kEthArp = 0x0806;
constexpr u16 kEthPAE = 0x888E;
constexpr u16 kEthWAPI = 0x88B4;
// Frame control values already include the data type (0x08) together with the To-DS or From-DS
// bit.
constexpr u16 kFcToDs = 0x0108;
constexpr u16 kFcFromDs = 0x0208;
constexpr u16 kFcIbssData = 0x0008;
constexpr u16 kFcQos = 0x0080;
constexpr u16 kFcMoreData = 0x2000;
constexpr u16 kFcProtected = 0x4000;
constexpr u16 kFcOrder = 0x8000;
constexpr u8 kAmpduOperational = 7;
constexpr u32 kHtCapRdg = 0x800;
constexpr u32 kHtCapGreenField = 0x10;
constexpr u32 kHtCapSgi20 = 0x20;
constexpr u32 kHtCapSgi40 = 0x40;

bool same_addr(const u8 *a, const u8 *b)
{
    return memcmp(a, b, 6) == 0;
}

// Mode of the station entry of addr (1 the joined AP, 4 a soft-AP client),
// 0 when unknown.
u8 station_mode(struct ieee80211_if_data *sdata, const u8 *addr)
{
    struct sta_info *sta = sta_info_get(sdata, addr);
    u8 mode = sta ? sta->mode : 0;
    // 0xFF keeps a listed station non-zero in the truth tests of choose_receiver and
    // choose_header. The reference is dropped before returning, so only the mode is used
    // afterwards.
    if (sta && mode == 0) {
        mode = 0xFF;  // listed without a role: still a known station
    }
    sta_info_put(sta);
    return mode;
}

// Parsed 802.3 addresses and EtherType, with the decisions ieee80211_tx makes from them. The
// header addresses a1-a3 and fc come from choose_header, and sta holds a reference that every exit
// after the lookup must release.
struct Frame {
    u8 da[6];
    u8 sa[6];
    u16 type;
    const u8 *receiver;   // address whose station entry decides unicast handling
    struct sta_info *sta; // its entry (reference held), or null
    u16 fc;
    u8 a1[6], a2[6], a3[6];
    bool unicast;
    bool eapol;
    bool from_ds_side;    // sent by the own soft AP
};

// The address whose station entry decides unicast handling; null: drop.
const u8 *choose_receiver(struct ieee80211_if_data *sdata, const Frame &f)
{
    const u8 *bssid = sdata->mgd.bssid;
    const u8 *r;
    // A station sends to the DA directly when the DA is a listed station, for an ARP frame not
    // sourced by the interface, or when the source is the soft AP or one of its clients. Otherwise
    // it sends to the BSSID. For example, a frame whose DA has no entry goes to the BSSID and so
    // is treated as unicast.
    if (sdata->mode & IEEE80211_MODE_INFRA) {
        if (station_mode(sdata, f.da) || (f.type == kEthArp && !same_addr(f.sa, sdata->addr)) ||
            same_addr(f.sa, sdata->addr2) || station_mode(sdata, f.sa) == STA_INFO_MODE_SOFTAP_CLIENT) {
            r = f.da;
        } else {
            r = bssid;
        }
    } else if (sdata->mode & (IEEE80211_MODE_AP | IEEE80211_MODE_IBSS)) {
        r = f.da;
    } else {
        // Neither station, soft AP nor IBSS: the frame is dropped.
        return nullptr;
    }
    // EAPOL in AP mode overrides the choice above: it goes to the DA when the source is listed,
    // the DA is a soft-AP client, or an unlisted DA gets a frame not sourced by the interface.
    if (f.eapol && (sdata->mode & IEEE80211_MODE_AP)) {
        u8 da_mode = station_mode(sdata, f.da);
        if (station_mode(sdata, f.sa) || da_mode == STA_INFO_MODE_SOFTAP_CLIENT ||
            (!da_mode && !same_addr(f.sa, sdata->addr))) {
            r = f.da;
        } else {
            r = bssid;
        }
    }
    return r;
}

void set_addrs(Frame &f, u16 fc, const u8 *a1, const u8 *a2, const u8 *a3)
{
    f.fc = fc;
    memcpy(f.a1, a1, 6);
    memcpy(f.a2, a2, 6);
    memcpy(f.a3, a3, 6);
    f.from_ds_side = fc == kFcFromDs;
}

// Frame control and addresses by mode: towards the AP the station joined
// (To-DS) or from the own soft AP (From-DS).
void choose_header(struct ieee80211_if_data *sdata, Frame &f, int is_apsta)
{
    const u8 *bssid = sdata->mgd.bssid;
    // Single modes take a fixed layout: a station sends To-DS (A1 BSSID, A2 SA, A3 DA), a soft AP
    // sends From-DS (A1 DA, A2 soft-AP address, A3 SA), and every other mode sends with no DS bit
    // and the IBSS BSSID as A3.
    switch (sdata->mode & (IEEE80211_MODE_INFRA | IEEE80211_MODE_AP)) {
    case IEEE80211_MODE_INFRA:
        set_addrs(f, kFcToDs, bssid, f.sa, f.da);
        return;
    case IEEE80211_MODE_AP:
        set_addrs(f, kFcFromDs, f.da, sdata->addr2, f.sa);
        return;
    case IEEE80211_MODE_INFRA | IEEE80211_MODE_AP:
        break;
    default:
        set_addrs(f, kFcIbssData, f.da, f.sa, sdata->ibss.bssid);
        return;
    }
    // In AP plus station mode the layout is chosen by who sends and who receives, tested in this
    // order. A soft-AP client's frame flagged is_apsta == 1 goes up to the joined AP from the
    // interface address, other listed sources go out From-DS, and frames for a soft-AP client go
    // From-DS. Frames for other listed stations go To-DS, and unlisted traffic goes From-DS unless
    // the interface itself sent it.
    u8 sa_mode = station_mode(sdata, f.sa);
    u8 da_mode = station_mode(sdata, f.da);
    bool sa_own = same_addr(f.sa, sdata->addr);
    if (sa_mode == STA_INFO_MODE_SOFTAP_CLIENT && is_apsta == 1) {
        set_addrs(f, kFcToDs, bssid, sdata->addr, bssid);
    } else if (sa_mode) {
        set_addrs(f, kFcFromDs, f.da, sdata->addr2, f.sa);
    } else if (da_mode == STA_INFO_MODE_SOFTAP_CLIENT) {
        set_addrs(f, kFcFromDs, f.da, sdata->addr2, sa_own ? sdata->addr2 : f.sa);
    } else if (da_mode) {
        set_addrs(f, kFcToDs, bssid, f.sa, f.da);
    } else if (!sa_own) {
        set_addrs(f, kFcFromDs, f.da, sdata->addr2, f.sa);
    } else {
        set_addrs(f, kFcToDs, bssid, f.sa, f.da);
    }
}

bool any_station_asleep(struct ieee80211_if_data *sdata)
{
    bool asleep = false;
    // The station list is walked under sta_list_sem, so each call takes that semaphore.
    hlx_os_sem_acquire(sdata->sta_list_sem, HLX_OS_WAIT_FOREVER);
    struct list_head *pos;
    list_for_each(pos, &sdata->sta_list)
    {
        if (list_entry(pos, struct sta_info, list)->flags & WLAN_STA_PS) {
            asleep = true;
            break;
        }
    }
    hlx_os_sem_release(sdata->sta_list_sem);
    return asleep;
}

// Soft-AP power save: a frame for a sleeping client (or a group frame while
// any client sleeps) is offered to the supplicant, which buffers it. True
// when it took the frame.
bool buffered_for_sleeper(struct ieee80211_if_data *sdata, const Frame &f, struct hlx_wl_txbuf *txbuf)
{
    struct hlx_wif *wif = sdata->wif;
    // Only From-DS frames, which the soft AP sends, are offered, and only when the supplicant
    // provides rx_ps.
    if (!f.from_ds_side || !wif || !wif->ops || !wif->ops->rx_ps) {
        return false;
    }
    // A unicast frame is offered when its receiver is a sleeping soft-AP client; a group frame is
    // offered when any listed station has WLAN_STA_PS set.
    bool offer = f.unicast ? (f.sta && f.sta->mode == STA_INFO_MODE_SOFTAP_CLIENT && (f.sta->flags & WLAN_STA_PS))
                           : any_station_asleep(sdata);
    if (!offer) {
        return false;
    }
    struct wl_event_rx_ps ev;
    ev.frame = txbuf->buf;
    ev.len = txbuf->buf_len;
    return wif->ops->rx_ps(wif, &ev) == 0;
}

bool take_more_data(struct sta_info *sta)
{
    u32 saved = hlx_os_set_critical();
    // Read and clear in one critical section, so a set More Data flag marks exactly one outgoing
    // frame.
    bool more = (sta->flags & WLAN_STA_MOREDATA) != 0;
    sta->flags &= ~(u32)WLAN_STA_MOREDATA;
    hlx_os_release_critical(saved);
    return more;
}

bool is_wep(u32 cipher)
{
    return cipher == HLX_CIPHER_WEP40 || cipher == HLX_CIPHER_WEP104;
}

// Key of the frame; false when the frame must not go out (no usable key).
bool choose_key(struct ieee80211_if_data *sdata, const Frame &f, struct ieee80211_key **key)
{
    // Frames from the own soft AP use its own cipher and key set (the fields ending in 2); all
    // others use the station's.
    bool own_ap = (sdata->mode & IEEE80211_MODE_AP) && f.from_ds_side;
    u32 cipher = own_ap ? sdata->pairwise_cipher2 : sdata->pairwise_cipher;
    *key = nullptr;
    if (is_wep(cipher)) {
        *key = own_ap ? sdata->default_key2 : sdata->default_key;
        return *key != nullptr;
    }
    // Any other cipher sends with no key, so the frame goes out in the clear.
    if (cipher != HLX_CIPHER_TKIP && cipher != HLX_CIPHER_CCMP) {
        return true;
    }
    if (f.unicast) {
        // A pairwise cipher needs the receiver's station entry; without it the frame is dropped.
        if (!f.sta) {
            return false;
        }
        *key = f.sta->ptk;
    } else {
        *key = own_ap ? sdata->broadcast_key2 : sdata->broadcast_key;
    }
    // Without the key only the handshake that brings it may go out.
    return *key != nullptr || f.eapol;
}

void put_addr(u8 *at, const u8 *addr)
{
    memcpy(at, addr, 6);
}

// Writes the MAC header into the frame-header area; returns its length.
u32 write_header(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, const Frame &f, bool qos,
                 bool more_data)
{
    // The header area leaves HLX_WL_TX_HDR_ROOM bytes after the MAC descriptor. This writer fills
    // at most 26, because choose_header never sets both DS bits, which leaves room for the HT
    // control field and the security header. Duration is left 0.
    u16 fc = f.fc;
    if (qos) {
        fc |= kFcQos;
    }
    if (more_data && (sdata->mode & IEEE80211_MODE_AP)) {
        fc |= kFcMoreData;
    }
    u8 *hdr = txbuf->hdr;
    hdr[0] = (u8)fc;
    hdr[1] = (u8)(fc >> 8);
    hdr[2] = hdr[3] = 0;
    put_addr(hdr + 4, f.a1);
    put_addr(hdr + 10, f.a2);
    put_addr(hdr + 16, f.a3);
    // QoS frames take the receiver's TID 0 counter, since the TID is always 0 here; all other
    // frames use the interface counter.
    u16 seq = (qos && f.sta) ? next_sequence(&f.sta->tid_seq[0]) : next_sequence(&sdata->sequence_number);
    hdr[22] = (u8)seq;
    hdr[23] = (u8)(seq >> 8);
    if (qos) {
        hdr[24] = hdr[25] = 0;  // TID 0
        return 26;
    }
    return 24;
}

// LLC/SNAP in place over the source address: the body then starts at byte 6
// of the 802.3 frame; an 802.3 length frame keeps its payload as the body.
u32 encapsulate(struct hlx_wl_txbuf *txbuf, u16 type)
{
    // EtherType values below 0x0600 are 802.3 lengths: no SNAP header, and the body is the payload
    // after the 14-byte Ethernet header.
    if (type < 0x0600) {
        return HLX_WL_ETH_HLEN;
    }
    const u8 *snap = (type == 0x80F3 || type == 0x8137) ? bridge_tunnel_header : rfc1042_header;
    // The SNAP header overwrites the source address (bytes 6-11), and the EtherType at bytes 12-13
    // stays, so the body is SNAP, type and payload. For example a 1,514-byte frame gives a
    // 1,508-byte body starting at byte 6.
    memcpy(txbuf->buf + 6, snap, 6);
    return 6;
}

void add_reverse_direction_grant(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf,
                                 const struct sta_info *sta)
{
    // Applies only on an HT channel with the feature enabled, to a station whose HT capability has
    // the kHtCapRdg bit, for an MCS first rate and an aggregated frame.
    if (sdata->conf.channel_type == IEEE80211_CHAN_NO_HT || !sdata->rgd_enable || !sta ||
        !(sta->ht_cap.cap & kHtCapRdg) || !(txbuf->rates[0].flags & IEEE80211_TX_RC_MCS) ||
        !(txbuf->flags & IEEE80211_TX_CTL_AMPDU)) {
        return;
    }
    txbuf->flags |= IEEE80211_TX_RDG;
    // Sets the Order bit and appends the four-byte HT control field right after the header. This
    // must run before the security header is written, because that header goes at hdr + hdr_len.
    txbuf->hdr[1] |= (u8)(kFcOrder >> 8);
    hlx_chip_put_le32(txbuf->hdr + txbuf->hdr_len, 0x40000000u);
    txbuf->hdr_len += 4;
    txbuf->frm_len += 4;
}

u32 key_control(const struct ieee80211_key *key)
{
    if (!key) {
        return 0;
    }
    // The hardware key slot takes six bits from bit 4, and the cipher type sits at bit 1 next to
    // the security-needed bit. For example a CCMP key in slot 5 gives 1 | 2 << 1 | 5 << 4 = 0x55.
    u32 slot = ((u32)key->conf.hw_key_idx & 0x3F) << TX_DESC_KEY_SLOT_SHIFT;
    switch (key->conf.cipher) {
    case HLX_CIPHER_TKIP:
        return TX_DESC_SEC_NEED | TX_DESC_ENC_TYPE_TKIP << 1 | slot;
    case HLX_CIPHER_CCMP:
        return TX_DESC_SEC_NEED | TX_DESC_ENC_TYPE_CCMP << 1 | slot;
    default: {
        u32 ctrl = TX_DESC_SEC_NEED | TX_DESC_ENC_TYPE_WEP << 1 | slot;
        // WEP keys at odd indices set the key-ID bit, and any length other than 40-bit sets the
        // 128 flag.
        if (key->conf.keyidx == 1 || key->conf.keyidx == 3) {
            ctrl |= TX_DESC_WEP_KEYID_BIT;
        }
        if (key->conf.keylen != HLX_KEY_LEN_WEP40) {
            ctrl |= TX_DESC_WEP_128;
        }
        return ctrl;
    }
    }
}

u32 channel_nibbles(int channel_type)
{
    if (channel_type == IEEE80211_CHAN_HT40MINUS) {
        // Repeats one value in each of the four nibbles from bit 16 up; a channel that is not HT40
        // leaves them 0.
        return 0x22220000u;
    }
    return channel_type == IEEE80211_CHAN_HT40PLUS ? 0x33330000u : 0;
}

void fill_mac_descriptor(struct ieee80211_if_data *sdata, const struct hlx_wl_txbuf *txbuf, hlx_wl_mac_txbd *mac)
{
    memset(mac, 0, sizeof(*mac));
    // The length covers header, security header, body and ICV. For example a CCMP QoS frame with
    // header 26, IV 8, body 1,508 and ICV 8 totals 1,550, so ctrl1 gets 1,554. Both length fields
    // keep 12 bits.
    u32 total = txbuf->iv_len + txbuf->icv_len + txbuf->body_len + txbuf->hdr_len;
    mac->ctrl0 = (txbuf->tid & 0xF) << 12;
    mac->ctrl1 = (total + 4) & 0xFFF;
    mac->ctrl2 = (total & 0xFFF) | (txbuf->hdr_len & 0x3F) << 16;
    bool qos = (txbuf->flags & IEEE80211_TX_QOS) != 0;
    // Group frames carry NO_ACK (set by finish_and_send), and with wme_noack every QoS frame goes
    // without an acknowledgement as well.
    if ((txbuf->flags & IEEE80211_TX_CTL_NO_ACK) || (sdata->wme_noack && qos)) {
        mac->ctrl2 |= HLX_WL_TXBD_NO_ACK;
    }
    int ctype = sdata->conf.channel_type;
    bool ht40 = ctype == IEEE80211_CHAN_HT40MINUS || ctype == IEEE80211_CHAN_HT40PLUS;
    const struct ieee80211_tx_rate *r = txbuf->rates;
    // These HT settings apply only when the first series uses an MCS rate on an HT channel.
    if (ctype != IEEE80211_CHAN_NO_HT && (r[0].flags & IEEE80211_TX_RC_MCS)) {
        bool ampdu = (txbuf->flags & IEEE80211_TX_CTL_AMPDU) != 0;
        mac->ctrl3 = ampdu ? 0x1030000u : 0x30000u;
        if (ampdu && (txbuf->hdr[1] & (kFcOrder >> 8))) {
            mac->ctrl1 |= HLX_WL_TXBD_RDG;
        }
        if (ht40) {
            mac->ctrl5 |= 0x0F000000u;
        }
    }
    mac->ctrl4 = channel_nibbles(ctype);
    // Each of the four rate series contributes a 4-bit try count to the low half of ctrl4, a
    // ratecode byte to ctrl6 and a power byte to ctrl7.
    for (u32 s = 0; s < 4; ++s) {
        mac->ctrl4 |= (u32)(r[s].count & 0xF) << (4 * s);
        mac->ctrl6 |= (u32)r[s].ratecode << (8 * s);
        mac->ctrl7 |= (u32)r[s].power << (8 * s);
    }
    if (r[0].flags & IEEE80211_TX_RC_SHORT_GI) {
        mac->ctrl4 |= 0x88880000u;
    }
    if (r[0].flags & IEEE80211_TX_RC_GREEN_FIELD) {
        mac->ctrl4 |= 0x40000u;
    }
    // Protection is taken from the first series: RTS/CTS when it asks for it, otherwise
    // CTS-to-self. The protection rate index goes into bits 16-23 of ctrl5.
    if (r[0].flags & (IEEE80211_TX_RC_USE_RTS_CTS | IEEE80211_TX_RC_USE_CTS_PROTECT)) {
        mac->ctrl1 |= (r[0].flags & IEEE80211_TX_RC_USE_RTS_CTS) ? HLX_WL_TXBD_RTS_CTS : HLX_WL_TXBD_CTS_TO_SELF;
        mac->ctrl5 += ((u32)(u8)txbuf->rts_cts_rate_idx << 16) + 0x7800u;
    }
    mac->ctrl5 |= 0xF0000000u;
}

void start_hardware(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, const struct ieee80211_key *key)
{
    hlx_wl_mac_txbd mac;
    fill_mac_descriptor(sdata, txbuf, &mac);
    // The security-engine ctrl0 packs the body length, the header length at bit 12 and the
    // security header length at bit 18; for example body 1,508, header 26 and IV 8 give 1508 | 26
    // << 12 | 8 << 18.
    u32 ctrl0 = txbuf->body_len | txbuf->hdr_len << TX_DESC_HDR_LEN_SHIFT | txbuf->iv_len
                                                                                << TX_DESC_SEC_HDR_LEN_SHIFT;
    if (txbuf->flags & IEEE80211_TX_QOS) {
        ctrl0 |= TX_DESC_QOS_FRAME;
    }
    hand_to_engine(sdata, txbuf, &mac, ctrl0, key_control(key));
}

// Steps after the header: encapsulation, lengths, rates, key, MIC, security
// header, hand-over. False when the frame is dropped.
bool finish_and_send(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, Frame &f)
{
    // The steps run in a fixed order. NO_ACK and frm_len must be set before rate control reads
    // them, the HT control field must come before the security header that follows it, and the MIC
    // goes into the body before the lengths reach the descriptor.
    u32 skip = encapsulate(txbuf, f.type);
    if (f.unicast) {
        txbuf->flags &= ~IEEE80211_TX_CTL_NO_ACK;
    } else {
        txbuf->flags |= IEEE80211_TX_CTL_NO_ACK;
    }
    wake_for_transmit(sdata);
    txbuf->body_addr = buffer_address(sdata, txbuf) + skip;
    // The body runs to the end of the 802.3 frame, so it ends at data-buffer offset buf_len, where
    // the MIC is then written.
    txbuf->body_len = txbuf->buf_len - skip;
    txbuf->frm_len = txbuf->body_len + txbuf->hdr_len;
    ieee80211_tx_rate_ctrl(sdata, f.sta, txbuf);
    add_reverse_direction_grant(sdata, txbuf, f.sta);
    struct ieee80211_key *key;
    if (!choose_key(sdata, f, &key)) {
        return false;
    }
    if (key && key->conf.cipher == HLX_CIPHER_TKIP) {
        // The MIC goes right after the body in the data buffer.
        if (txbuf->buf_len + MICHAEL_MIC_LEN > SEC_TXBUF_SIZE) {
            return false;
        }
        ieee80211_tx_michael_mic_add(txbuf, key, 0);
    }
    // Lengths are cleared first so a keyless frame is described with no security header or ICV.
    txbuf->iv_len = txbuf->icv_len = 0;
    if (key) {
        ieee80211_tx_encrypt_add_iv(sdata, txbuf, key);
    }
    start_hardware(sdata, txbuf, key);
    return true;
}

}  // namespace
}  // namespace hlx_tx

using namespace hlx_tx;

extern "C" {

void ieee80211_tx(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf, int is_apsta, int not_delay)
{
    // Flags from the buffer's previous frame are cleared before any early return.
    txbuf->flags = 0;
    // Accepts 14 to 14 + HLX_WL_TX_MAX_PAYLOAD bytes; the subtraction runs only after the lower
    // bound holds.
    if (txbuf->buf_len < HLX_WL_ETH_HLEN || txbuf->buf_len - HLX_WL_ETH_HLEN > HLX_WL_TX_MAX_PAYLOAD) {
        return;
    }
    Frame f;
    memset(&f, 0, sizeof(f));
    memcpy(f.da, txbuf->buf, 6);
    memcpy(f.sa, txbuf->buf + 6, 6);
    // The EtherType is big-endian at bytes 12-13; the PAE and WAPI types mark handshake frames.
    f.type = (u16)((txbuf->buf[12] << 8) | txbuf->buf[13]);
    f.eapol = f.type == kEthPAE || f.type == kEthWAPI;
    if (f.eapol) {
        txbuf->flags |= IEEE80211_TX_EAPOL;
    }
    f.receiver = choose_receiver(sdata, f);
    if (!f.receiver) {
        return;
    }
    // Unicast is decided by the group bit of the chosen receiver, not of the DA, so a frame sent
    // to the BSSID counts as unicast.
    f.unicast = (f.receiver[0] & 1) == 0;
    choose_header(sdata, f, is_apsta);
    bool more_data = false;
    if (f.unicast) {
        txbuf->flags |= IEEE80211_TX_UNICAST;
        // Only unicast frames look up a station entry; group frames keep a null sta, which takes
        // no QoS and a group key.
        f.sta = sta_info_get(sdata, f.receiver);
    }
    // not_delay skips power-save buffering; when the supplicant takes the frame nothing more is
    // sent.
    if ((sdata->mode & IEEE80211_MODE_AP) && !not_delay && buffered_for_sleeper(sdata, f, txbuf)) {
        sta_info_put(f.sta);
        return;
    }
    if (f.sta) {
        more_data = take_more_data(f.sta);
        bool to_joined_ap = f.sta->mode == STA_INFO_MODE_JOINED_AP;
        bool handshake = f.eapol && same_addr(f.sa, sdata->addr);
        // Until the joined AP authorizes the station, only EAPOL frames that the interface itself
        // sources may go to it.
        if (to_joined_ap && !(f.sta->flags & WLAN_STA_AUTHORIZED) && !handshake) {
            sta_info_put(f.sta);
            return;
        }
    }
    // QoS needs a WME station and a non-handshake frame; aggregation further needs the hardware
    // flag and the TID 0 session in state kAmpduOperational.
    bool qos = f.sta && (f.sta->flags & WLAN_STA_WME) && !f.eapol;
    if (qos) {
        txbuf->flags |= IEEE80211_TX_QOS;
    }
    txbuf->hdr = hlx_chip_mem(header_area_address(sdata, txbuf) + HLX_WL_MAC_TXBD_LEN, HLX_WL_TX_HDR_ROOM);
    txbuf->hdr_len = write_header(sdata, txbuf, f, qos, more_data);
    txbuf->tid = 0;
    if (qos && (sdata->conf.flags & IEEE80211_HW_AMPDU_AGGREGATION) &&
        f.sta->ampdu_mlme.tid_state_tx[0] == kAmpduOperational) {
        txbuf->flags |= IEEE80211_TX_CTL_AMPDU;
    }
    // A false return from finish_and_send means the frame was dropped; the station reference is
    // released on both outcomes.
    finish_and_send(sdata, txbuf, f);
    sta_info_put(f.sta);
}

void ieee80211_tx_rate_ctrl(struct ieee80211_if_data *sdata, struct sta_info *sta, struct hlx_wl_txbuf *txbuf)
{
    u32 frag = sdata->conf.frag_threshold;
    // RTS is used when the RTS threshold is below the smaller of the frame length plus 4 and the
    // fragmentation threshold. For example frm_len 1,534, threshold 2,346 and RTS threshold 2,347
    // give a limit of 1,538, so no RTS.
    u32 limit = txbuf->frm_len + 4 < frag ? txbuf->frm_len + 4 : frag;
    txbuf->rts = sdata->conf.rts_threshold < limit;
    txbuf->short_preamble = sdata->bss_conf.use_short_preamble;
    ieee80211_set_rate(sdata, sta, txbuf);
    struct ieee80211_tx_rate *r = txbuf->rates;
    // When rate selection left the first series unused, it falls back to row 0 with four tries,
    // ratecode 2 and that row's first power.
    if (r[0].idx < 0) {
        const struct ieee80211_rate_table *table = sdata->rate_table ? sdata->rate_table : &bgn_ratetable;
        r[0].idx = 0;
        r[0].count = 4;
        r[0].ratecode = 2;
        r[0].power = table->info[0].power1;
    }
    sdata->curr_rate_code = r[0].ratecode;
    bool no_ack = (txbuf->flags & IEEE80211_TX_CTL_NO_ACK) != 0;
    // With wme_noack a QoS frame gets exactly one try and no retry series. Otherwise a zero count
    // becomes one, and a frame sent without an acknowledgement is cut to one try.
    if (sdata->wme_noack && (txbuf->flags & IEEE80211_TX_QOS)) {
        r[0].count = 1;
        r[1].count = r[2].count = r[3].count = 0;
    } else if (r[0].count == 0 || (r[0].count > 1 && no_ack)) {
        r[0].count = 1;
    }
    int ctype = sdata->conf.channel_type;
    // Short GI and greenfield are cleared first and set again only for HT rows above RC_ROW_54M,
    // when the band and the station both have the capability; a legacy first rate drops
    // aggregation.
    r[0].flags &= (u8)~(IEEE80211_TX_RC_SHORT_GI | IEEE80211_TX_RC_GREEN_FIELD);
    if (ctype != IEEE80211_CHAN_NO_HT && r[0].idx > RC_ROW_54M) {
        u32 want = (ctype == IEEE80211_CHAN_HT20) ? kHtCapSgi20 : kHtCapSgi40;
        u32 band_cap = sdata->conf.sband ? sdata->conf.sband->ht_cap.cap : 0;
        if (sta && (band_cap & want) && (sta->ht_cap.cap & want)) {
            r[0].flags |= IEEE80211_TX_RC_SHORT_GI;
        }
        if (sdata->force_green_field && sta && (sta->ht_cap.cap & kHtCapGreenField)) {
            r[0].flags |= IEEE80211_TX_RC_GREEN_FIELD;
        }
    } else if (r[0].idx <= RC_ROW_54M) {
        txbuf->flags &= ~IEEE80211_TX_CTL_AMPDU;
    }
    // Unused series get no tries. MCS series keep their flags, and legacy series get RTS/CTS,
    // short preamble on rows 1-3, or CTS protection when there is no RTS and the BSS asks for
    // protection.
    for (int s = 0; s < 4; ++s) {
        if (r[s].idx < 0) {
            r[s].count = 0;
            continue;
        }
        if (r[s].flags & IEEE80211_TX_RC_MCS) {
            continue;
        }
        if (txbuf->rts) {
            r[s].flags |= IEEE80211_TX_RC_USE_RTS_CTS;
            txbuf->rts_cts_rate_idx = 2;
        }
        bool cck_short = r[s].idx >= 1 && r[s].idx <= 3;
        if (txbuf->short_preamble && cck_short) {
            r[s].flags |= IEEE80211_TX_RC_USE_SHORT_PREAMBLE;
        }
        if (!txbuf->rts && sdata->bss_conf.rts_cts != RTS_CTS_NONE) {
            r[s].flags |= IEEE80211_TX_RC_USE_CTS_PROTECT;
        }
    }
}

void ieee80211_tx_michael_mic_add(struct hlx_wl_txbuf *txbuf, struct ieee80211_key *key, u8 priority)
{
    if (!key || key->conf.cipher != HLX_CIPHER_TKIP) {
        return;
    }
    const u8 *hdr = txbuf->hdr;
    u16 fc = (u16)(hdr[0] | (hdr[1] << 8));
    bool to_ds = (fc & 0x0100) != 0;
    bool from_ds = (fc & 0x0200) != 0;
    // DA and SA are taken from the header according to the DS bits; in a four-address header the
    // SA is the fourth address at byte 24.
    const u8 *da = to_ds ? hdr + 16 : hdr + 4;
    const u8 *sa = (to_ds && from_ds) ? hdr + 24 : (from_ds ? hdr + 16 : hdr + 10);
    // The MIC is written at body_addr + body_len in chip memory, which needs room the caller
    // checked against the data buffer size.
    u8 *body = hlx_chip_mem(txbuf->body_addr, txbuf->body_len + MICHAEL_MIC_LEN);
    if (!body) {
        return;
    }
    michael_mic(key->conf.key + HLX_KEY_TKIP_TX_MIC_OFFSET, da, sa, priority, body, txbuf->body_len,
                body + txbuf->body_len);
    txbuf->body_len += MICHAEL_MIC_LEN;
    txbuf->frm_len += MICHAEL_MIC_LEN;
}

void ieee80211_tx_encrypt_add_iv(struct ieee80211_if_data *sdata, struct hlx_wl_txbuf *txbuf,
                                 struct ieee80211_key *key)
{
    txbuf->iv_len = txbuf->icv_len = 0;
    if (!key) {
        return;
    }
    // The security header goes right after the header, including any HT control field, and the
    // lengths set here are counted by fill_mac_descriptor.
    u8 *iv = txbuf->hdr + txbuf->hdr_len;
    // The key ID field holds the whole two-bit index, so a group key at
    // index 2 or 3 (and the soft AP's 6 and 7) is not sent as 0 or 1.
    u8 keyid = (u8)((key->conf.keyidx & 3) << 6);
    switch (key->conf.cipher) {
    case HLX_CIPHER_TKIP: {
        struct ieee80211_tkip_seq *tx = &key->u.tkip.tx;
        // The 48-bit TKIP counter (iv32:iv16) is incremented before use, so a fresh key sends 1
        // first and iv32 carries when iv16 wraps.
        if (++tx->iv16 == 0) {
            ++tx->iv32;
        }
        iv[0] = (u8)(tx->iv16 >> 8);
        iv[1] = (u8)(((tx->iv16 >> 8) & 0x7F) | 0x20);
        iv[2] = (u8)tx->iv16;
        // 0x20 is the Extended IV bit, which precedes the four iv32 bytes.
        iv[3] = (u8)(keyid | 0x20);
        hlx_chip_put_le32(iv + 4, tx->iv32);
        txbuf->iv_len = 8;
        txbuf->icv_len = 4;
        break;
    }
    case HLX_CIPHER_CCMP: {
        u8 *pn = key->u.ccmp.tx_pn;  // PN0 first
        // The six PN bytes are stored low byte first, so the increment carries from byte 0 upwards
        // and stops at the first byte that does not wrap to 0.
        for (int i = 0; i < 6 && ++pn[i] == 0; ++i) {
        }
        iv[0] = pn[0];
        iv[1] = pn[1];
        iv[2] = 0;
        iv[3] = (u8)(keyid | 0x20);
        iv[4] = pn[2];
        iv[5] = pn[3];
        iv[6] = pn[4];
        iv[7] = pn[5];
        txbuf->iv_len = 8;
        txbuf->icv_len = 8;
        break;
    }
    default: {
        u32 v = ++sdata->wep_iv;
        u32 top = (v >> 16) & 0xFF;
        // The 24-bit IV comes from an incrementing counter; when the middle byte is 0xFF and the
        // top byte lies between 3 and the key length plus 2, the counter jumps 256 ahead. For
        // example 0x03FF00 plus 256 gives 0x040000.
        if (((v >> 8) & 0xFF) == 0xFF && top >= 3 && top <= (u32)key->conf.keylen + 2) {
            v = sdata->wep_iv += 256;
        }
        iv[0] = (u8)(v >> 16);
        iv[1] = (u8)(v >> 8);
        iv[2] = (u8)v;
        iv[3] = keyid;
        txbuf->iv_len = 4;
        txbuf->icv_len = 4;
        break;
    }
    }
    // Every keyed frame is marked Protected.
    txbuf->hdr[1] |= (u8)(kFcProtected >> 8);
}

}  // extern "C"
