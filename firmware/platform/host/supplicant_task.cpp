// The supplicant stand-in's task: handles the posted events in order and
// drives the interface operations for open, WEP and pre-shared-key networks
// on both sides.
//
// - Station reload: mode, security parameters, WEP keys, BSSID, then the SSID
//   (which asks the MLME to join). On the association event a PSK network
//   gets its keys installed on our side; the 4-way handshake that would
//   derive them belongs to a real supplicant, so the stand-in uses fixed
//   ones: the pairwise temporal key is the first 16 bytes of the PSK (or of
//   the zero-padded passphrase), the group key (index 1) the next 16; a
//   TKIP key's Michael keys are the other half (see fixed_key).
// - Soft-AP reload: mode, address, security, WEP keys 4-7 or, on a PSK
//   network, the same fixed group key (key ID 1 on the air) as its transmit
//   key for group-addressed data, channel, and a beacon built from the
//   configuration; open-system authentication and association requests of
//   clients are answered and the client added; probe requests for its SSID
//   (or any) get a probe response. On a PSK soft AP each client gets the
//   same fixed pairwise key once associated. Stopping it removes its keys.
// - Scan: the request goes to hlx_wl_if_scan; completion calls the API's
//   scan callback.
#include <string.h>

#include "hlx_keys.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_sta_table.h"
#include "hlx_supplicant.h"
#include "hlx_wl_core.h"
#include "hlx_wl_if.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_util.h"
#include "kernel_internal.h"
#include "supplicant_ciphers.h"
#include "supplicant_internal.h"

namespace {

const unsigned kQueueLen = 16;
const unsigned kTaskPrio = 6;
const u32 kStackSize = 2048;
const u16 kBeaconInterval = 100;
const u16 kMaxAid = 2007;

struct Event {
    int event;
    u32 len;
    u8 data[SUPPLICANT_EVENT_MAX_DATA];
};

struct Task {
    struct hlx_wif *wif;
    hlx_os_sem_t sem;
    Event ring[kQueueLen];
    unsigned head;
    unsigned count;
    u16 next_aid;
    u32 stack[kStackSize / 4];
    struct hlx_wl_event_ops ops;
};

Task *g_task;

const u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct ieee80211_if_data *sdata()
{
    return g_task->wif->priv;
}

// ---- Queue ----------------------------------------------------------------------------

void sink(int event, const void *data, u32 len)
{
    if (!g_task) {
        return;
    }
    u32 saved = hlx_os_set_critical();
    if (g_task->count == kQueueLen) {
        hlx_os_release_critical(saved);
        return;  // full: the event is lost, as on a full kernel queue
    }
    Event &e = g_task->ring[(g_task->head + g_task->count) % kQueueLen];
    e.event = event;
    e.len = len;
    if (len) {
        memcpy(e.data, data, len);
    }
    ++g_task->count;
    hlx_os_release_critical(saved);
    hlx_os_sem_release(g_task->sem);
}

bool pop(Event *out)
{
    u32 saved = hlx_os_set_critical();
    const bool any = g_task->count > 0;
    if (any) {
        *out = g_task->ring[g_task->head];
        g_task->head = (g_task->head + 1) % kQueueLen;
        --g_task->count;
    }
    hlx_os_release_critical(saved);
    return any;
}

// ---- Security ---------------------------------------------------------------------------

u32 iw_cipher_of(u32 wpa_cipher)
{
    if (wpa_cipher & WPA_CIPHER_CCMP) {
        return IW_AUTH_CIPHER_CCMP;
    }
    if (wpa_cipher & WPA_CIPHER_TKIP) {
        return IW_AUTH_CIPHER_TKIP;
    }
    if (wpa_cipher & WPA_CIPHER_WEP104) {
        return IW_AUTH_CIPHER_WEP104;
    }
    if (wpa_cipher & WPA_CIPHER_WEP40) {
        return IW_AUTH_CIPHER_WEP40;
    }
    return IW_AUTH_CIPHER_NONE;
}

void apply_security(const struct wpa_ssid &conf, int mode)
{
    struct hlx_wif *wif = g_task->wif;
    u32 version = IW_AUTH_WPA_VERSION_DISABLED;
    if (conf.key_mgmt & WPA_KEY_MGMT_PSK) {
        version = (conf.proto & WPA_PROTO_RSN) ? IW_AUTH_WPA_VERSION_WPA2 : IW_AUTH_WPA_VERSION_WPA;
    }
    if (mode != IEEE80211_MODE_AP) {
        hlx_wl_if_set_auth(wif, IW_AUTH_WPA_VERSION, version, mode);
    }
    hlx_wl_if_set_auth(wif, IW_AUTH_CIPHER_PAIRWISE, iw_cipher_of(conf.pairwise_cipher), mode);
    hlx_wl_if_set_auth(wif, IW_AUTH_CIPHER_GROUP, iw_cipher_of(conf.group_cipher), mode);
    hlx_wl_if_set_auth(wif, IW_AUTH_80211_AUTH_ALG, 1, mode);
    hlx_wl_if_set_auth(wif, IW_AUTH_PRIVACY_INVOKED, conf.encrypt != 0, mode);
}

void add_wep_keys(const struct wpa_ssid &conf, int first_idx)
{
    for (int i = 0; i < 4; ++i) {
        if (!conf.wep_key_len[i]) {
            continue;
        }
        iw_key_params p;
        memset(&p, 0, sizeof(p));
        p.alg = IW_KEY_ALG_WEP;
        memcpy(p.addr, kBroadcast, 6);
        p.key_idx = first_idx + i;
        p.set_tx = i == conf.wep_tx_keyidx;
        p.key_len = conf.wep_key_len[i];
        memcpy(p.key, conf.wep_key[i], p.key_len);
        hlx_wl_if_add_key(g_task->wif, &p);
    }
}

// The stand-in's fixed key material (see the file comment): 32 bytes.
void fixed_key_material(const struct wpa_ssid &conf, u8 out[32])
{
    memset(out, 0, 32);
    if (conf.psk_set) {
        memcpy(out, conf.psk, 32);
    } else {
        memcpy(out, conf.passphrase, strnlen(conf.passphrase, 32));
    }
}

// Which end of the link installs a key: the station (the supplicant's end)
// or our soft AP (the authenticator's).
enum class End { kStation, kSoftAp };

// A fixed key in place of one a handshake would bring. Pairwise: temporal
// key = material 0-15, Michael keys = material 16-31; group: temporal key =
// material 16-31, Michael keys = material 0-15. A TKIP key's Michael half
// is, as in the standard's key layout, the authenticator's transmit key
// then its receive key; the driver wants its own transmit key at bytes
// 16-23 and its receive key at 24-31, so the station swaps the two.
void fixed_key(const struct wpa_ssid &conf, u32 wpa_cipher, bool group, End end, iw_key_params *p)
{
    u8 material[32];
    fixed_key_material(conf, material);
    const u8 *tk = group ? material + 16 : material;
    const u8 *michael = group ? material : material + 16;
    const bool ccmp = wpa_cipher2host(wpa_cipher) == HLX_CIPHER_CCMP;
    memset(p, 0, sizeof(*p));
    p->alg = ccmp ? IW_KEY_ALG_CCMP : IW_KEY_ALG_TKIP;
    p->key_len = ccmp ? HLX_KEY_LEN_CCMP : HLX_KEY_LEN_TKIP;
    memcpy(p->key, tk, 16);
    if (!ccmp) {
        const bool swap = end == End::kStation;
        memcpy(p->key + HLX_KEY_TKIP_TX_MIC_OFFSET, michael + (swap ? 8 : 0), 8);
        memcpy(p->key + HLX_KEY_TKIP_RX_MIC_OFFSET, michael + (swap ? 0 : 8), 8);
    }
}

// The pairwise key for peer (the joined AP, or a client of the soft AP).
void install_pairwise_key(const struct wpa_ssid &conf, u32 wpa_cipher, const u8 *peer, End end)
{
    iw_key_params p;
    fixed_key(conf, wpa_cipher, false, end, &p);
    memcpy(p.addr, peer, 6);
    p.pairwise = 1;
    p.set_tx = 1;
    hlx_wl_if_add_key(g_task->wif, &p);
}

// Key index of the group key on the air (the key ID of its frames). The
// driver keeps the soft AP's keys at the station's index + 4 (its WEP keys
// 4-7; a TKIP/CCMP group key from 3 up is the soft AP's transmit key), and
// sends key ID index & 3, so the soft AP's group key 5 goes out as key ID 1.
const int kGroupKeyIdx = 1;
const int kSoftApKeyBase = 4;

// The strongest cipher in both sets, or 0.
u32 common_cipher(u32 ours, u32 theirs)
{
    const u32 both = ours & theirs;
    return (both & WPA_CIPHER_CCMP) ? WPA_CIPHER_CCMP : both & WPA_CIPHER_TKIP;
}

// The ciphers of the link to the AP at bssid: what the configuration allows
// (an automatic type allows TKIP and CCMP) and the AP's element of the
// configured protocol offers, as a supplicant negotiates them. Without a
// usable element in the BSS table the configured ciphers stand.
hlx_sim::OfferedCiphers negotiate_ciphers(const struct wpa_ssid &conf, const u8 *bssid)
{
    hlx_sim::OfferedCiphers chosen = {conf.pairwise_cipher, conf.group_cipher};
    struct ieee80211_bss *bss = ieee80211_bss_get(sdata(), bssid);
    if (!bss) {
        return chosen;
    }
    struct ieee802_11_elems elems;
    hlx_sim::OfferedCiphers offered = {0, 0};
    bool found = false;
    if (ieee802_11_parse_elems(bss->information_elements, bss->len_information_elements, &elems) == 0) {
        const bool rsn = conf.proto & WPA_PROTO_RSN;
        found = rsn ? hlx_sim::supplicant_offered_ciphers(elems.rsn, elems.rsn_len, true, &offered)
                    : hlx_sim::supplicant_offered_ciphers(elems.wpa, elems.wpa_len, false, &offered);
    }
    ieee80211_bss_put(bss);
    const u32 pairwise = found ? common_cipher(conf.pairwise_cipher, offered.pairwise) : 0;
    const u32 group = found ? common_cipher(conf.group_cipher, offered.group) : 0;
    if (pairwise && group) {
        chosen = {pairwise, group};
    }
    return chosen;
}

// The station's keys for the AP at bssid, under the negotiated ciphers.
void install_psk_keys(const u8 *bssid)
{
    const struct wpa_ssid &conf = wpa_s->conf;
    const hlx_sim::OfferedCiphers c = negotiate_ciphers(conf, bssid);
    hlx_wl_if_set_auth(g_task->wif, IW_AUTH_CIPHER_PAIRWISE, iw_cipher_of(c.pairwise), IEEE80211_MODE_INFRA);
    hlx_wl_if_set_auth(g_task->wif, IW_AUTH_CIPHER_GROUP, iw_cipher_of(c.group), IEEE80211_MODE_INFRA);
    install_pairwise_key(conf, c.pairwise, bssid, End::kStation);
    iw_key_params p;
    fixed_key(conf, c.group, true, End::kStation, &p);
    memcpy(p.addr, kBroadcast, 6);
    p.key_idx = kGroupKeyIdx;
    hlx_wl_if_add_key(g_task->wif, &p);
}

// ---- Station ----------------------------------------------------------------------------

void reload_station()
{
    struct hlx_wif *wif = g_task->wif;
    wpa_s->reload = 1;
    const struct wpa_ssid &conf = wpa_s->conf;
    hlx_wl_if_set_mode(wif, IEEE80211_MODE_INFRA);
    apply_security(conf, IEEE80211_MODE_INFRA);
    if (conf.encrypt == 1 || conf.encrypt == 2) {
        add_wep_keys(conf, 0);
    }
    if (wpa_s->bssid_set) {
        hlx_wl_if_set_bssid(wif, wpa_s->specified_bssid, HLX_WL_BSSID_STATION);
    }
    memset(&wpa_s->current, 0, sizeof(wpa_s->current));
    wpa_s->wpa_state = WPA_AUTHENTICATING;
    struct iw_ssid_params params;
    memset(&params, 0, sizeof(params));
    if (wpa_s->ssid_set) {
        params.ssid_len = conf.ssid_len > 32 ? 32 : conf.ssid_len;
        memcpy(params.ssid, conf.ssid, params.ssid_len);
    }
    hlx_wl_if_set_ssid(wif, &params);
    wpa_s->reload = 0;
}

void disconnect_station()
{
    hlx_wl_if_disconnect(g_task->wif);
    const bool was_connected = wpa_s->wpa_state == WPA_COMPLETED;
    wpa_s->wpa_state = WPA_DISCONNECTED;
    memset(&wpa_s->current, 0, sizeof(wpa_s->current));
    if (was_connected && wpa_s->status_cb) {
        wpa_s->status_cb(0);
    }
}

void on_assoc(struct hlx_wif *, struct wl_event_assoc_info *info)
{
    if (!g_task || !info || !info->addr) {
        return;
    }
    const struct wpa_ssid &conf = wpa_s->conf;
    if (conf.key_mgmt & WPA_KEY_MGMT_PSK) {
        install_psk_keys(info->addr);
    }
    struct wpa_bss_data &cur = wpa_s->current;
    memcpy(cur.bssid, info->addr, 6);
    cur.ssid_len = u8(sdata()->mgd.ssid_len > 32 ? 32 : sdata()->mgd.ssid_len);
    memcpy(cur.ssid, sdata()->mgd.ssid, cur.ssid_len);
    cur.frequency = info->frequency;
    struct ieee80211_bss *bss = ieee80211_bss_get(sdata(), info->addr);
    cur.signal = bss ? bss->rssi : 0;
    ieee80211_bss_put(bss);
    wpa_s->wpa_state = WPA_COMPLETED;
    if (wpa_s->status_cb) {
        wpa_s->status_cb(1);
    }
}

void on_disassoc(struct hlx_wif *, void *)
{
    if (!g_task) {
        return;
    }
    const bool was_connected = wpa_s->wpa_state == WPA_COMPLETED;
    wpa_s->wpa_state = WPA_DISCONNECTED;
    memset(&wpa_s->current, 0, sizeof(wpa_s->current));
    if (was_connected && wpa_s->status_cb) {
        wpa_s->status_cb(0);
    }
}

void scan(const Event &e)
{
    struct iw_scan_req req;
    memset(&req, 0, sizeof(req));
    req.scan_type = wpa_s->passive_scan ? IW_SCAN_TYPE_PASSIVE : IW_SCAN_TYPE_ACTIVE;
    (void)e;  // the request record carries nothing the stand-in reads
    const int previous = wpa_s->wpa_state;
    if (previous != WPA_COMPLETED) {
        wpa_s->wpa_state = WPA_SCANNING;
    }
    if (hlx_wl_if_scan(g_task->wif, &req, sizeof(req)) != 0) {
        wpa_s->external_scan = 0;
        if (wpa_s->wpa_state == WPA_SCANNING) {
            wpa_s->wpa_state = WPA_DISCONNECTED;
        }
    }
}

void on_scan_completed(struct hlx_wif *)
{
    if (!g_task) {
        return;
    }
    if (wpa_s->wpa_state == WPA_SCANNING) {
        wpa_s->wpa_state = WPA_DISCONNECTED;
    }
    const bool asked = wpa_s->external_scan;
    wpa_s->external_scan = 0;
    if (asked && wpa_s->scan_done_cb) {
        wpa_s->scan_done_cb();
    }
}

// ---- Soft AP -------------------------------------------------------------------------------

u32 put_element(u8 *out, u8 id, const u8 *body, u8 len)
{
    out[0] = id;
    out[1] = len;
    memcpy(out + 2, body, len);
    return 2u + len;
}

// A WPA (vendor) or RSN element for the soft AP's PSK configuration.
u32 put_security_element(u8 *out, const struct wpa_ssid &conf)
{
    const bool rsn = conf.proto & WPA_PROTO_RSN;
    const u8 oui[3] = {0x00, u8(rsn ? 0x0F : 0x50), u8(rsn ? 0xAC : 0xF2)};
    const u8 group = wpa_cipher2host(conf.group_cipher) == HLX_CIPHER_CCMP ? 4 : 2;
    const u8 pairwise = wpa_cipher2host(conf.pairwise_cipher) == HLX_CIPHER_CCMP ? 4 : 2;
    u8 body[32];
    u32 n = 0;
    if (!rsn) {
        const u8 head[4] = {0x00, 0x50, 0xF2, 0x01};
        memcpy(body, head, 4);
        n = 4;
    }
    body[n++] = 1;  // version
    body[n++] = 0;
    memcpy(body + n, oui, 3);
    n += 3;
    body[n++] = group;
    body[n++] = 1;  // one pairwise suite
    body[n++] = 0;
    memcpy(body + n, oui, 3);
    n += 3;
    body[n++] = pairwise;
    body[n++] = 1;  // one key management suite: PSK
    body[n++] = 0;
    memcpy(body + n, oui, 3);
    n += 3;
    body[n++] = 2;
    if (rsn) {
        body[n++] = 0;  // capabilities
        body[n++] = 0;
    }
    return put_element(out, rsn ? WLAN_EID_RSN : WLAN_EID_VENDOR_SPECIFIC, body, u8(n));
}

// The soft AP's beacon from its configuration: head (header, fixed fields,
// SSID, rates, channel) and tail (TIM first, then the security element).
struct SoftApBeacon {
    u8 head[24 + 12 + 2 + 32 + 2 + 8 + 3];
    u8 tail[2 + 4 + 2 + 32];
    u32 head_len;
    u32 tail_len;
};
const u32 kTimElementLen = 2 + 4;

void build_softap_beacon(const struct wpa_ssid &conf, const u8 *own, SoftApBeacon *b)
{
    u8 *head = b->head;
    memset(head, 0, sizeof(b->head));
    head[0] = 0x80;
    memset(head + 4, 0xFF, 6);
    memcpy(head + 10, own, 6);
    memcpy(head + 16, own, 6);
    head[32] = u8(kBeaconInterval);
    head[33] = u8(kBeaconInterval >> 8);
    const u16 capab = 0x0001u | (conf.encrypt ? 0x0010u : 0u);
    head[34] = u8(capab);
    head[35] = u8(capab >> 8);
    u32 n = 36;
    const u8 ssid_len = conf.ssid_len > 32 ? 32 : conf.ssid_len;
    n += put_element(head + n, WLAN_EID_SSID, conf.ssid, ssid_len);
    const u8 rates[8] = {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24};
    n += put_element(head + n, WLAN_EID_SUPP_RATES, rates, sizeof(rates));
    n += put_element(head + n, WLAN_EID_DS_PARAMS, &conf.channel, 1);
    const u8 tim[4] = {0, 1, 0, 0};
    u32 t = put_element(b->tail, WLAN_EID_TIM, tim, sizeof(tim));
    if (conf.key_mgmt & WPA_KEY_MGMT_PSK) {
        t += put_security_element(b->tail + t, conf);
    }
    b->head_len = n;
    b->tail_len = t;
}

void set_softap_beacon(const struct wpa_ssid &conf, const u8 *own)
{
    SoftApBeacon b;
    build_softap_beacon(conf, own, &b);
    beacon_parameters p;
    memset(&p, 0, sizeof(p));
    p.head = b.head;
    p.head_len = b.head_len;
    p.tail = b.tail;
    p.tail_len = b.tail_len;
    p.interval = kBeaconInterval;
    p.dtim_period = 1;
    hlx_wl_if_set_beacon(g_task->wif, &p);
}

// A probe request for our SSID (or any SSID) is answered with the beacon's
// contents less the TIM, so that stations scanning actively find the soft
// AP without waiting a whole beacon interval on its channel.
void answer_probe(const u8 *client, const u8 *body, u32 body_len)
{
    const struct wpa_ssid &conf = ap_iface->conf;
    struct ieee802_11_elems elems;
    if (ieee802_11_parse_elems(body, body_len, &elems) != 0 || !elems.ssid) {
        return;
    }
    const u8 ssid_len = conf.ssid_len > 32 ? 32 : conf.ssid_len;
    if (elems.ssid_len != 0 && (elems.ssid_len != ssid_len || memcmp(elems.ssid, conf.ssid, ssid_len) != 0)) {
        return;
    }
    SoftApBeacon b;
    build_softap_beacon(conf, ap_iface->own_addr, &b);
    u8 frame[sizeof(b.head) + sizeof(b.tail)];
    memcpy(frame, b.head, b.head_len);
    frame[0] = 0x50;
    memcpy(frame + 4, client, 6);
    const u32 rest = b.tail_len - kTimElementLen;
    memcpy(frame + b.head_len, b.tail + kTimElementLen, rest);
    hlx_wl_if_send_mlme(g_task->wif, frame, b.head_len + rest);
}

// The soft AP's group key: group-addressed data it sends goes out under it.
void install_softap_group_key(const struct wpa_ssid &conf)
{
    iw_key_params p;
    fixed_key(conf, conf.group_cipher, true, End::kSoftAp, &p);
    memcpy(p.addr, kBroadcast, 6);
    p.key_idx = kSoftApKeyBase + kGroupKeyIdx;
    p.set_tx = 1;
    hlx_wl_if_add_key(g_task->wif, &p);
}

// Drops the soft AP's interface keys (WEP keys, group key), so that a soft
// AP stopped or set up anew keeps none of an earlier configuration's.
void remove_softap_keys()
{
    for (int idx = kSoftApKeyBase; idx < HLX_KEY_IF_SLOTS; ++idx) {
        if (sdata()->keys[idx]) {
            hlx_wl_if_remove_key(g_task->wif, 0, idx, 0, kBroadcast);
        }
    }
}

void reload_softap()
{
    struct hlx_wif *wif = g_task->wif;
    struct wpa_ssid &conf = ap_iface->conf;
    hlx_wl_if_set_mode(wif, IEEE80211_MODE_AP);
    memcpy(ap_iface->own_addr, sdata()->addr, 6);
    hlx_wl_if_set_bssid(wif, ap_iface->own_addr, HLX_WL_BSSID_SOFTAP);
    apply_security(conf, IEEE80211_MODE_AP);
    remove_softap_keys();
    if (conf.encrypt == 1 || conf.encrypt == 2) {
        add_wep_keys(conf, kSoftApKeyBase);
    } else if (conf.key_mgmt & WPA_KEY_MGMT_PSK) {
        install_softap_group_key(conf);
    }
    if (conf.channel < 1 || conf.channel > 14) {
        conf.channel = 1;
    }
    if (wpa_s->wpa_state != WPA_COMPLETED) {
        hlx_wl_if_set_freq(wif, ieee80211_channel_to_frequency(conf.channel));
    }
    wif->wlan_create = true;
    set_softap_beacon(conf, ap_iface->own_addr);
    ap_iface->running = 1;
}

void stop_softap()
{
    struct hlx_wif *wif = g_task->wif;
    if (!ap_iface->running) {
        return;
    }
    hlx_wl_if_del_beacon(wif);
    hlx_wl_if_sta_flush(wif, STA_INFO_MODE_SOFTAP_CLIENT);
    remove_softap_keys();
    hlx_wl_if_clear_mode(wif, IEEE80211_MODE_AP);
    wif->wlan_create = false;
    ap_iface->running = 0;
}

void send_reply(const u8 *to, u16 stype, const u8 *body, u32 body_len)
{
    u8 frame[24 + 64];
    memset(frame, 0, 24);
    frame[0] = u8(stype);
    memcpy(frame + 4, to, 6);
    memcpy(frame + 10, ap_iface->own_addr, 6);
    memcpy(frame + 16, ap_iface->own_addr, 6);
    memcpy(frame + 24, body, body_len);
    hlx_wl_if_send_mlme(g_task->wif, frame, 24 + body_len);
}

// A client associating again (its last response lost) keeps its AID and is
// not new (*known); a new one gets the next AID within the 1-2007 an AID
// may take.
u16 aid_for(const u8 *client, bool *known)
{
    struct sta_info *sta = sta_info_get(sdata(), client);
    const u16 aid = sta && sta->mode == STA_INFO_MODE_SOFTAP_CLIENT ? sta->aid : 0;
    sta_info_put(sta);
    *known = aid != 0;
    if (*known) {
        return aid;
    }
    g_task->next_aid = u16(g_task->next_aid % kMaxAid + 1);
    return g_task->next_aid;
}

void answer_assoc(const u8 *client, const u8 *body, u32 body_len)
{
    struct ieee802_11_elems elems;
    ieee802_11_parse_elems(body + 4, body_len - 4, &elems);
    iw_sta_add_params p;
    memset(&p, 0, sizeof(p));
    memcpy(p.addr, client, 6);
    p.mode = STA_INFO_MODE_SOFTAP_CLIENT;
    bool known = false;
    p.aid = aid_for(client, &known);
    p.listen_interval = u16(body[2] | body[3] << 8);
    p.supp_rates = elems.supp_rates;
    p.supp_rates_len = elems.supp_rates_len;
    const u16 status = hlx_wl_if_sta_add(g_task->wif, &p) == 0 ? 0 : 1;
    const u8 rates[8] = {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24};
    u8 resp[6 + 2 + sizeof(rates)];
    resp[0] = 0x01;  // ESS
    resp[1] = 0x00;
    resp[2] = u8(status);
    resp[3] = 0;
    resp[4] = u8(p.aid);
    resp[5] = u8(0xC0 | (p.aid >> 8));
    const u32 n = 6 + put_element(resp + 6, WLAN_EID_SUPP_RATES, rates, sizeof(rates));
    send_reply(client, 0x10, resp, n);
    if (status == 0 && (ap_iface->conf.key_mgmt & WPA_KEY_MGMT_PSK)) {
        install_pairwise_key(ap_iface->conf, ap_iface->conf.pairwise_cipher, client, End::kSoftAp);
    }
    if (status == 0 && !known && g_task->wif->client_event_callback) {
        g_task->wif->client_event_callback(client, 1);
    }
}

void on_rx_mgmt(struct hlx_wif *, struct wl_event_rx_mgmt *ev)
{
    if (!g_task || !ap_iface->running || !ev || !ev->mgmt || ev->mgmt_len < 24) {
        return;
    }
    const u8 *f = ev->mgmt;
    if ((f[0] & 0xF0) == 0x40) {
        answer_probe(f + 10, f + 24, ev->mgmt_len - 24);
        return;
    }
    if (memcmp(f + 4, ap_iface->own_addr, 6) != 0) {
        return;  // not for our soft AP
    }
    const u8 *client = f + 10;
    const u8 *body = f + 24;
    const u32 body_len = ev->mgmt_len - 24;
    const u8 stype = f[0] & 0xF0;
    if (stype == 0xB0 && body_len >= 6) {
        // Open-system authentication, transaction 1 → 2.
        const u16 alg = u16(body[0] | body[1] << 8);
        const u16 status = alg == 0 ? 0 : 13;
        const u8 resp[6] = {0, 0, 2, 0, u8(status), u8(status >> 8)};
        send_reply(client, 0xB0, resp, sizeof(resp));
    } else if (stype == 0x00 && body_len >= 4) {
        answer_assoc(client, body, body_len);
    } else if (stype == 0xC0 || stype == 0xA0) {
        hlx_wl_if_sta_remove(g_task->wif, client);
        if (g_task->wif->client_event_callback) {
            g_task->wif->client_event_callback(client, 0);
        }
    }
}

// ---- Task -------------------------------------------------------------------------------

void handle(const Event &e)
{
    switch (e.event) {
    case hlx_sim::kSuppReload:
        reload_station();
        break;
    case hlx_sim::kSuppReloadSoftAp:
        reload_softap();
        break;
    case hlx_sim::kSuppDisconnect:
        disconnect_station();
        break;
    case hlx_sim::kSuppDisconnectSoftAp:
    case hlx_sim::kSuppFailedSoftAp:
        stop_softap();
        break;
    case SUPPLICANT_EVENT_SCAN:
        scan(e);
        break;
    default:
        break;
    }
}

void task_body(void *)
{
    for (;;) {
        hlx_os_sem_acquire(g_task->sem, HLX_OS_WAIT_FOREVER);
        Event e;
        while (pop(&e)) {
            handle(e);
        }
    }
}

struct Registration {
    Registration()
    {
        hlx_sim::reset_hooks().push_back([] {
            g_task = nullptr;  // its memory went with the heap
            hlx_sim::supplicant_set_sink(nullptr);
        });
    }
} registration;

}  // namespace

extern "C" {

int supplicant_start(struct hlx_wif *wif)
{
    if (!wif) {
        return -1;
    }
    if (g_task) {
        return 0;
    }
    Task *t = static_cast<Task *>(mem_alloc_debug(sizeof(Task)));
    if (!t) {
        return -1;
    }
    memset(t, 0, sizeof(*t));
    t->wif = wif;
    if (hlx_os_sem_create(&t->sem, 0) != 0) {
        mem_free_debug(t);
        return -1;
    }
    t->ops = wif->ops ? *wif->ops : hlx_wl_event_ops{};
    t->ops.assoc = on_assoc;
    t->ops.disassoc = on_disassoc;
    t->ops.scan_completed = on_scan_completed;
    t->ops.rx_mgmt = on_rx_mgmt;
    g_task = t;
    wif->ops = &t->ops;
    wif->wpa_s = wpa_s;
    hlx_os_task_t handle_out;
    if (hlx_os_task_create(&handle_out, "supplicant", task_body, nullptr, t->stack, kStackSize, kTaskPrio, 0) !=
        0) {
        g_task = nullptr;
        return -1;
    }
    hlx_sim::supplicant_set_sink(sink);
    return 0;
}

int ap_get_authed_sta(struct hostapd_iface *iface, u8 *sta_num, u8 *buf, u32 buf_size)
{
    struct ieee80211_if_data *sd = hlx_get_ieee80211_if_data();
    if (!iface || !sta_num || (!buf && buf_size)) {
        return -1;
    }
    *sta_num = 0;
    if (!sd || !iface->running) {
        return 0;
    }
    u32 used = 0;
    u32 saved = hlx_os_set_critical();
    struct list_head *pos;
    list_for_each(pos, &sd->sta_list)
    {
        const struct sta_info *sta = hlx_container_of(pos, struct sta_info, list);
        if (sta->mode != STA_INFO_MODE_SOFTAP_CLIENT || !(sta->flags & WLAN_STA_AUTHORIZED)) {
            continue;
        }
        if (buf_size - used < 6 || *sta_num == 0xFF) {
            break;
        }
        memcpy(buf + used, sta->addr, 6);
        used += 6;
        ++*sta_num;
    }
    hlx_os_release_critical(saved);
    return 0;
}

}  // extern "C"
