// Interface operations for security and the soft AP: security parameters,
// keys, soft-AP clients and the beacon.
#include <string.h>

#include "hlx_keys.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_sta_table.h"
#include "hlx_wl_if.h"
#include "hlx_wl_if_internal.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_util.h"

using hlx_wl_if_detail::if_data;

namespace {

const u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Byte of the beacon head that holds the low byte of sequence control.
const u32 kSeqCtrlLowByte = 22;

bool is_wep(u32 cipher)
{
    // Only the two WEP ciphers count; TKIP, CCMP and none return false.
    return cipher == HLX_CIPHER_WEP40 || cipher == HLX_CIPHER_WEP104;
}

// Driver cipher of an IW_AUTH_CIPHER_* bit set, or 0 when none is named.
u32 cipher_of_auth_value(u32 value)
{
    // When several bits are set, the first match in this order wins: WEP40, WEP104, TKIP, CCMP,
    // none. For example, value 0xC (TKIP|CCMP) gives TKIP.
    if (value & IW_AUTH_CIPHER_WEP40) {
        return HLX_CIPHER_WEP40;
    }
    if (value & IW_AUTH_CIPHER_WEP104) {
        return HLX_CIPHER_WEP104;
    }
    if (value & IW_AUTH_CIPHER_TKIP) {
        return HLX_CIPHER_TKIP;
    }
    if (value & IW_AUTH_CIPHER_CCMP) {
        return HLX_CIPHER_CCMP;
    }
    if (value & IW_AUTH_CIPHER_NONE) {
        return HLX_CIPHER_NONE;
    }
    return 0;
}

int set_wpa_version(struct ieee80211_if_data *sdata, u32 value)
{
    // Only the three defined bits are accepted, and "disabled" may not be combined with WPA or
    // WPA2. For example, 0x6 gives WPA|RSN, while 0x1 alone stores version 0.
    if (value > 7) {
        return -1;
    }
    const bool disabled = value & IW_AUTH_WPA_VERSION_DISABLED;
    if (disabled && (value & (IW_AUTH_WPA_VERSION_WPA | IW_AUTH_WPA_VERSION_WPA2))) {
        return -1;
    }
    u32 version = 0;
    if (value & IW_AUTH_WPA_VERSION_WPA) {
        version |= HLX_WPA_VERSION_WPA;
    }
    if (value & IW_AUTH_WPA_VERSION_WPA2) {
        version |= HLX_WPA_VERSION_RSN;
    }
    sdata->wpa_version = version;
    return 0;
}

// Driver cipher of an add_key algorithm and key length, or 0 when refused.
u32 cipher_of_key(u32 alg, u32 key_len)
{
    switch (alg) {
    case IW_KEY_ALG_WEP:
        // WEP is decided by key length alone, and any other length is refused. TKIP and CCMP are
        // accepted here without a length check.
        if (key_len == HLX_KEY_LEN_WEP40) {
            return HLX_CIPHER_WEP40;
        }
        return key_len == HLX_KEY_LEN_WEP104 ? HLX_CIPHER_WEP104 : 0;
    case IW_KEY_ALG_TKIP:
        return HLX_CIPHER_TKIP;
    case IW_KEY_ALG_CCMP:
        return HLX_CIPHER_CCMP;
    default:
        return 0;
    }
}

// The soft AP's first WEP key (4-7) becomes the default and is installed for
// a new client. Called under key_sem.
void install_softap_wep_for(struct ieee80211_if_data *sdata, struct sta_info *sta)
{
    // Scans slots 4 to HLX_KEY_IF_SLOTS-1 and uses only the first filled one, marking it the
    // default key.
    for (int i = 4; i < HLX_KEY_IF_SLOTS; ++i) {
        struct ieee80211_key *key = sdata->keys[i];
        if (!key) {
            continue;
        }
        key->default_key = true;
        // The engine takes a client's WEP key through the station's slot;
        // the interface key itself stays a group key where it was.
        const bool was_pairwise = key->conf.pairwise;
        const int was_hw_idx = key->conf.hw_key_idx;
        key->conf.pairwise = true;
        hlx_wl_hw_set_key(sdata, key, sta);
        // Restoring pairwise and hw_key_idx after the call undoes whatever the hardware call set
        // on the shared key record.
        key->conf.pairwise = was_pairwise;
        key->conf.hw_key_idx = was_hw_idx;
        return;
    }
}

u32 supp_rates_of(const struct ieee80211_if_data *sdata, const u8 *rates, u32 n)
{
    // Falls back to band_2GHz when no band is configured. At most 32 band entries are checked so
    // the result fits a u32 mask.
    const struct ieee80211_supported_band *band = sdata->conf.sband ? sdata->conf.sband : &band_2GHz;
    const int limit = band->n_bitrates < 32 ? band->n_bitrates : 32;
    u32 set = 0;
    for (u32 i = 0; rates && i < n; ++i) {
        // Masking with 0x7F drops the basic bit, and multiplying by 5 matches the band's bitrate
        // units. For example, 0x96 gives 22 and then 110, which sets bit j for a band entry of
        // 110. Rates with no match add no bit.
        const int rate = (rates[i] & 0x7F) * 5;
        for (int j = 0; j < limit; ++j) {
            if (band->bitrates[j].bitrate == rate) {
                set |= 1u << j;
            }
        }
    }
    return set;
}

void free_beacon(struct beacon_data *b)
{
    // A null record is accepted and ignored.
    if (b) {
        mem_free_debug(b->head);
        mem_free_debug(b->tail);
        mem_free_debug(b);
    }
}

// A copy of the caller's beacon, or null when memory ran out.
struct beacon_data *copy_beacon(const struct beacon_parameters *p)
{
    struct beacon_data *b = static_cast<struct beacon_data *>(mem_alloc_debug(sizeof(struct beacon_data)));
    if (!b) {
        return nullptr;
    }
    memset(b, 0, sizeof(*b));
    b->head = static_cast<u8 *>(mem_alloc_debug(p->head_len));
    // An empty tail is stored as null rather than allocated.
    b->tail = p->tail_len ? static_cast<u8 *>(mem_alloc_debug(p->tail_len)) : nullptr;
    // If either allocation fails, the partial record is freed through free_beacon and nothing is
    // returned.
    if (!b->head || (p->tail_len && !b->tail)) {
        free_beacon(b);
        return nullptr;
    }
    memcpy(b->head, p->head, p->head_len);
    if (p->tail_len) {
        memcpy(b->tail, p->tail, p->tail_len);
    }
    b->head_len = p->head_len;
    b->tail_len = p->tail_len;
    // Safe to index because set_beacon requires head_len of at least 24. The sequence-control byte
    // is zeroed in the copy, not in the caller's buffer.
    b->head[kSeqCtrlLowByte] = 0;
    b->dtim_period = u8(p->dtim_period);
    return b;
}

// Replaces the beacon record whole under hw_sem, under which the hardware
// side reads it; returns the old one for the caller to free.
struct beacon_data *swap_beacon(struct ieee80211_if_data *sdata, struct beacon_data *b)
{
    // The pointer is replaced in one step under hw_sem, so the hardware side sees either the old
    // record or the new one, never a mix.
    hlx_os_sem_acquire(sdata->hw_sem, HLX_OS_WAIT_FOREVER);
    struct beacon_data *old = sdata->ap.beacon;
    sdata->ap.beacon = b;
    hlx_os_sem_release(sdata->hw_sem);
    return old;
}

}  // namespace

extern "C" {

int hlx_wl_if_set_auth(struct hlx_wif *wif, u32 flag, u32 value, int mode)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    // Only the low 12 bits of flag select the parameter.
    switch (flag & 0xFFFu) {
    case IW_AUTH_WPA_VERSION:
        return set_wpa_version(sdata, value);
    case IW_AUTH_CIPHER_PAIRWISE:
    case IW_AUTH_CIPHER_GROUP: {
        const u32 cipher = cipher_of_auth_value(value);
        if (!cipher) {
            return -1;
        }
        // In AP mode the ciphers go to the *2 fields, so soft-AP and station settings are kept
        // apart.
        const bool softap = mode == IEEE80211_MODE_AP;
        const bool pairwise = (flag & 0xFFFu) == IW_AUTH_CIPHER_PAIRWISE;
        u32 *field = pairwise ? (softap ? &sdata->pairwise_cipher2 : &sdata->pairwise_cipher)
                              : (softap ? &sdata->group_cipher2 : &sdata->group_cipher);
        *field = cipher;
        return 0;
    }
    case IW_AUTH_80211_AUTH_ALG:
        // Value 2 also sets the managed auth_algs. Any value other than 1 or 2 resets auth_alg to
        // 0.
        if (value == 1) {
            sdata->auth_alg = 1;
        } else if (value == 2) {
            sdata->auth_alg = 2;
            sdata->mgd.auth_algs = 2;
        } else {
            sdata->auth_alg = 0;
        }
        return 0;
    case IW_AUTH_PRIVACY_INVOKED:
        sdata->conf.privacy = u8(value);
        return 0;
    // Key management is accepted with 0 but stores nothing.
    case IW_AUTH_KEY_MGMT:
        return 0;
    default:
        return -1;
    }
}

int hlx_wl_if_add_key(struct hlx_wif *wif, const struct iw_key_params *params)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !params || params->key_len > HLX_KEY_MAX_LEN) {
        return -1;
    }
    // ALG_NONE becomes a removal with cipher index 0, which remove_key maps to HLX_CIPHER_NONE.
    if (params->alg == IW_KEY_ALG_NONE) {
        return hlx_wl_if_remove_key(wif, 0, params->key_idx, params->pairwise, params->addr);
    }
    const u32 cipher = cipher_of_key(params->alg, params->key_len);
    if (!cipher) {
        return -1;
    }
    const bool broadcast = memcmp(params->addr, kBroadcast, 6) == 0;
    // A pairwise key aimed at the broadcast address is refused.
    if (params->pairwise && broadcast) {
        return -1;
    }
    // WEP keys are installed without a station, whatever the address.
    if (is_wep(cipher)) {
        return ieee80211_add_key(sdata, params, cipher, nullptr);
    }
    struct sta_info *sta = broadcast ? nullptr : sta_info_get(sdata, params->addr);
    const int r = ieee80211_add_key(sdata, params, cipher, sta);
    // A non-WEP key that installs for a known station also authorises that station.
    if (r == 0 && sta) {
        sta->flags |= WLAN_STA_AUTHORIZED;
    }
    sta_info_put(sta);
    return r;
}

int hlx_wl_if_remove_key(struct hlx_wif *wif, u32 cipher, int key_idx, int pairwise, const u8 *addr)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    static const u32 kCiphers[4] = {HLX_CIPHER_NONE, HLX_CIPHER_WEP104, HLX_CIPHER_TKIP, HLX_CIPHER_CCMP};
    // cipher is an index into kCiphers rather than a cipher value. For example, 2 selects TKIP,
    // and anything above 3 is refused.
    if (!sdata || cipher > 3) {
        return -1;
    }
    // A missing or broadcast address removes the key without a station.
    struct sta_info *sta = addr && memcmp(addr, kBroadcast, 6) != 0 ? sta_info_get(sdata, addr) : nullptr;
    const int r = ieee80211_del_key(sdata, kCiphers[cipher], key_idx, pairwise, sta);
    sta_info_put(sta);
    return r;
}

int hlx_wl_if_sta_add(struct hlx_wif *wif, const struct iw_sta_add_params *params)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !params || (params->supp_rates_len && !params->supp_rates)) {
        return -1;
    }
    struct sta_info *sta = sta_info_add_with_mode(sdata, params->addr, params->mode);
    if (!sta) {
        return -1;
    }
    // last_rx starts at now, so hlx_wl_if_get_inact_sec reports 0 for a new client.
    sta->last_rx = hlx_os_get_time();
    sta->aid = params->aid;
    sta->listen_interval = params->listen_interval;
    sta->flags |= WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED;
    sta->supp_rates = supp_rates_of(sdata, params->supp_rates, params->supp_rates_len);
    // When the soft-AP pairwise cipher is WEP, the interface WEP key is pushed for this client
    // under key_sem.
    if (is_wep(sdata->pairwise_cipher2)) {
        hlx_os_sem_acquire(sdata->key_sem, HLX_OS_WAIT_FOREVER);
        install_softap_wep_for(sdata, sta);
        hlx_os_sem_release(sdata->key_sem);
    }
    // Rate control is initialised last, after the supported-rate mask is in place.
    ieee80211_rate_control_init(sdata, sta);
    return 0;
}

int hlx_wl_if_sta_remove(struct hlx_wif *wif, const u8 *addr)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !addr) {
        return -1;
    }
    struct sta_info *sta = sta_info_get(sdata, addr);
    if (!sta) {
        return -1;
    }
    // The reference from sta_info_get is dropped before the entry is freed.
    sta_info_put(sta);
    sta_info_free(sta);  // takes sta_list_sem itself
    return 0;
}

int hlx_wl_if_set_beacon(struct hlx_wif *wif, const struct beacon_parameters *params)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !params || !params->head || params->head_len < HLX_WL_BEACON_MIN_HEAD_LEN) {
        return -1;
    }
    // The tail is checked against the maximum first, so HLX_WL_BEACON_MAX_LEN - tail_len cannot
    // wrap. For example, a tail of 400 allows a head of at most 80, so a head of 100 is refused.
    if ((params->tail_len && !params->tail) || params->tail_len > HLX_WL_BEACON_MAX_LEN ||
        params->head_len > HLX_WL_BEACON_MAX_LEN - params->tail_len) {
        return -1;  // the built frame would not fit the beacon buffer
    }
    struct beacon_data *b = copy_beacon(params);
    if (!b) {
        return -1;
    }
    // Only a positive interval is used, and it is truncated to 16 bits.
    if (params->interval > 0 && u32(params->interval) != sdata->bss_conf.beacon_int) {
        sdata->bss_conf.beacon_int = u16(params->interval);
    }
    // The old record is freed only after the swap, so the hardware side never reads a freed
    // beacon.
    struct beacon_data *old = swap_beacon(sdata, b);
    free_beacon(old);
    sdata->bss_conf.dtim_period = b->dtim_period;
    ieee80211_bss_info_change_notify(sdata, BSS_CHANGED_BEACON | BSS_CHANGED_BEACON_ENABLED);
    return 0;
}

int hlx_wl_if_del_beacon(struct hlx_wif *wif)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    // Returns -1 when there is no beacon to delete. Otherwise only the beacon-enabled change is
    // announced.
    if (!sdata || !sdata->ap.beacon) {
        return -1;
    }
    free_beacon(swap_beacon(sdata, nullptr));
    ieee80211_bss_info_change_notify(sdata, BSS_CHANGED_BEACON_ENABLED);
    return 0;
}

}  // extern "C"
