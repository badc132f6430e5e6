// Key list of the interface (driver library code that ships beside the
// driver objects, with the station table). Changes run under key_sem; the
// pointers readers follow (places, interface key pointers, the list) change
// inside critical sections so a reader in another task sees a key either
// whole or not at all.
#include "hlx_keys.h"

#include <string.h>

#include "hlx_list.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"

// The hardware-access object is optional at link time.
#pragma weak hlx_wl_hw_set_key
#pragma weak hlx_wl_hw_del_key

namespace {

bool is_wep(u32 cipher)
{
    return cipher == HLX_CIPHER_WEP40 || cipher == HLX_CIPHER_WEP104;
}

// Key length the cipher requires, 0 for an unknown cipher.
u32 key_len_of(u32 cipher)
{
    switch (cipher) {
    case HLX_CIPHER_WEP40:
        return HLX_KEY_LEN_WEP40;
    case HLX_CIPHER_WEP104:
        return HLX_KEY_LEN_WEP104;
    case HLX_CIPHER_TKIP:
        return HLX_KEY_LEN_TKIP;
    case HLX_CIPHER_CCMP:
        return HLX_KEY_LEN_CCMP;
    default:
        return 0;
    }
}

void set_header_lengths(struct ieee80211_key_conf *conf)
{
    if (conf->cipher == HLX_CIPHER_TKIP) {
        conf->iv_len = 8;  // IV and extended IV
        conf->icv_len = 4;
    } else if (conf->cipher == HLX_CIPHER_CCMP) {
        conf->iv_len = 8;  // CCMP header
        conf->icv_len = 8; // MIC
    } else {
        conf->iv_len = 4;
        conf->icv_len = 4;
    }
}

// Starts the receive counter from the sequence the supplicant gave.
void set_rx_counter(struct ieee80211_key *key, const struct iw_key_params *params)
{
    u8 seq[6] = {0, 0, 0, 0, 0, 0};
    memcpy(seq, params->seq, params->seq_len < 6 ? params->seq_len : 6);
    if (key->conf.cipher == HLX_CIPHER_TKIP) {
        key->u.tkip.rx.iv16 = (u16)(seq[0] | (seq[1] << 8));
        key->u.tkip.rx.iv32 = (u32)seq[2] | ((u32)seq[3] << 8) | ((u32)seq[4] << 16) | ((u32)seq[5] << 24);
    } else if (key->conf.cipher == HLX_CIPHER_CCMP) {
        memcpy(key->u.ccmp.rx_pn, seq, 6);
    }
}

// Where a key of this kind lives, or null when the index has no place.
struct ieee80211_key **place_of(struct ieee80211_if_data *sdata, struct sta_info *sta, bool pairwise, int idx)
{
    if (pairwise) {
        return (sta && idx >= 0 && idx < 4) ? &sta->ptk : nullptr;
    }
    if (sta) {
        return (idx >= 0 && idx < HLX_KEY_STA_GTK_SLOTS) ? &sta->gtk[idx] : nullptr;
    }
    return (idx >= 0 && idx < HLX_KEY_IF_SLOTS) ? &sdata->keys[idx] : nullptr;
}

int count_locked(struct ieee80211_if_data *sdata)
{
    return (int)list_count(&sdata->key_list);
}

void clear_if_same(struct ieee80211_key **pointer, const struct ieee80211_key *key)
{
    if (*pointer == key) {
        *pointer = nullptr;
    }
}

// Unhooks the key from its place, the interface pointers and the list.
void unlink_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key)
{
    u32 saved = hlx_os_set_critical();
    struct ieee80211_key **place = place_of(sdata, key->sta, key->conf.pairwise, key->conf.keyidx);
    if (place) {
        clear_if_same(place, key);
    }
    clear_if_same(&sdata->broadcast_key, key);
    clear_if_same(&sdata->default_key, key);
    clear_if_same(&sdata->broadcast_key2, key);
    clear_if_same(&sdata->default_key2, key);
    list_del(&key->list);
    hlx_os_release_critical(saved);
}

// Takes the key out of the hardware and the list and frees it; caller holds
// key_sem. Returns the hardware's result.
int remove_key_locked(struct ieee80211_if_data *sdata, struct ieee80211_key *key)
{
    int result = 0;
    if ((key->flags & HLX_KEY_FLAG_IN_HW) && hlx_wl_hw_del_key) {
        result = hlx_wl_hw_del_key(sdata, key, key->sta);
        if (result == 0 && key->conf.pairwise && key->sta) {
            key->sta->hw_key_mac_idx = -1;  // the slot may now serve another station
        }
    }
    unlink_key(sdata, key);
    mem_free_debug(key);
    return result;
}

// A station with a pairwise WEP key holds a MAC slot without a key record.
int release_wep_station_locked(struct ieee80211_if_data *sdata, struct sta_info *sta)
{
    if (!hlx_wl_hw_del_key || !is_wep(sta->cipher) || sta->hw_key_mac_idx < 0) {
        return -1;
    }
    int result = hlx_wl_hw_del_key(sdata, nullptr, sta);
    if (result == 0) {
        sta->hw_key_mac_idx = -1;  // released once only: the slot may serve another station next
    }
    return result;
}

struct ieee80211_key *new_key(const struct iw_key_params *params, u32 cipher, struct sta_info *sta)
{
    struct ieee80211_key *key = static_cast<struct ieee80211_key *>(mem_alloc_debug(sizeof(struct ieee80211_key)));
    if (!key) {
        return nullptr;
    }
    memset(key, 0, sizeof(*key));
    list_init(&key->list);
    key->sta = sta;
    key->conf.cipher = (u16)cipher;
    key->conf.pairwise = params->pairwise != 0;
    key->conf.keyidx = (s8)params->key_idx;
    key->conf.keylen = (u8)params->key_len;
    key->conf.hw_key_idx = HLX_KEY_NO_HW_IDX;
    memcpy(key->conf.key, params->key, params->key_len);
    key->default_key = !key->conf.pairwise && params->set_tx != 0;
    set_header_lengths(&key->conf);
    set_rx_counter(key, params);
    return key;
}

bool lock_keys(struct ieee80211_if_data *sdata)
{
    return hlx_os_sem_acquire(sdata->key_sem, HLX_OS_WAIT_FOREVER) == 0;
}

void unlock_keys(struct ieee80211_if_data *sdata)
{
    hlx_os_sem_release(sdata->key_sem);
}

}  // namespace

extern "C" {

int ieee80211_add_key(struct ieee80211_if_data *sdata, const struct iw_key_params *params, u32 cipher,
                      struct sta_info *sta)
{
    if (!sdata || !params || key_len_of(cipher) == 0 || params->key_len != key_len_of(cipher) ||
        params->seq_len > sizeof(params->seq)) {
        return -1;
    }
    bool pairwise = params->pairwise != 0;
    if (!place_of(sdata, sta, pairwise, params->key_idx)) {
        return -1;
    }
    struct ieee80211_key *key = new_key(params, cipher, sta);
    if (!key) {
        return -1;
    }
    if (!lock_keys(sdata)) {
        mem_free_debug(key);
        return -1;
    }
    if (!sdata->key_list.next) {
        list_init(&sdata->key_list);  // never initialised: empty
    }
    struct ieee80211_key **place = place_of(sdata, sta, pairwise, params->key_idx);
    if (*place) {
        remove_key_locked(sdata, *place);
    }
    // Link first: the hardware layer reads the interface keys present.
    bool linked = false;
    if (count_locked(sdata) < HLX_KEY_LIST_MAX) {
        u32 saved = hlx_os_set_critical();
        if (!sta || list_linked(&sta->list)) {
            *place = key;
            list_add_tail(&key->list, &sdata->key_list);
            linked = true;
        }
        hlx_os_release_critical(saved);
    }
    if (!linked) {
        unlock_keys(sdata);
        mem_free_debug(key);
        return -1;
    }
    if (hlx_wl_hw_set_key) {
        if (hlx_wl_hw_set_key(sdata, key, sta) != 0) {
            unlink_key(sdata, key);
            unlock_keys(sdata);
            mem_free_debug(key);
            return -1;
        }
        key->flags |= HLX_KEY_FLAG_IN_HW;
    }
    unlock_keys(sdata);
    return 0;
}

int ieee80211_del_key(struct ieee80211_if_data *sdata, u32 cipher, int key_idx, int pairwise, struct sta_info *sta)
{
    if (!sdata) {
        return -1;
    }
    struct ieee80211_key **place = place_of(sdata, sta, pairwise != 0, key_idx);
    if (!place || !lock_keys(sdata)) {
        return -1;
    }
    int result;
    if (*place) {
        result = remove_key_locked(sdata, *place);
    } else if (pairwise && is_wep(cipher)) {
        result = release_wep_station_locked(sdata, sta);
    } else {
        result = -1;
    }
    unlock_keys(sdata);
    return result;
}

void ieee80211_free_sta_keys(struct ieee80211_if_data *sdata, struct sta_info *sta)
{
    if (!sdata || !sta || !lock_keys(sdata)) {
        return;
    }
    if (sta->ptk) {
        remove_key_locked(sdata, sta->ptk);
    } else {
        release_wep_station_locked(sdata, sta);
    }
    for (struct ieee80211_key *&gtk : sta->gtk) {
        if (gtk) {
            remove_key_locked(sdata, gtk);
        }
    }
    unlock_keys(sdata);
}

int ieee80211_key_count(struct ieee80211_if_data *sdata)
{
    if (!sdata) {
        return 0;
    }
    u32 saved = hlx_os_set_critical();
    int n = count_locked(sdata);
    hlx_os_release_critical(saved);
    return n;
}

}  // extern "C"
