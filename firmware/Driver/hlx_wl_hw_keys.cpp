// Security engine key storage: the MAC address table, pairwise and group
// key tables, key-info words, the control register and the slot map. Every
// index and slot is checked before a table is written.
#include <string.h>

#include "hlx_wl_hw.h"
#include "hlx_wl_hw_internal.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_util.h"

namespace {

using hlx_hw_detail::Critical;

// ANDed into a key-info word before each cipher update, to drop the old cipher bits of both
// halves.
const u32 kKeyInfoCipherClear = 0xF9FFF9FFu;
const u32 kKeyInfoWepLong = 0x08000800u;

u32 mac_slot_byte_addr(int slot, int k)
{
    u32 i = (u32)slot;
    // Byte k of every slot's address lies in row k * 16. Slots 0-15 sit at column i, slots 16-31
    // at 0x60 + (i - 16). For example, slot 3 byte 2 is base + 35, and slot 20 byte 0 is base +
    // 0x64.
    return HR_SEC_MAC_TABLE_ADDR + (u32)k * 16 + (i < 16 ? i : 0x60 + (i - 16));
}

u32 key_info_addr(int slot)
{
    return HR_SEC_KEY_CTRL_BASE_ADDR + 4u * (u32)slot;
}

bool valid_slot(int slot)
{
    return slot >= 0 && slot < (int)SEC_MAC_TABLE_SLOTS;
}

// 16 key bytes reversed into a table entry of entry_size bytes (the rest
// zeroed).
void write_reversed_key(u32 entry, const u8 *key, u32 entry_size)
{
    for (u32 j = 0; j < entry_size; ++j) {
        // The engine takes key bytes in reverse: entry byte 0 gets key[15], and byte 15 gets
        // key[0]. Bytes 16 and up are zeroed, so only the first 16 key bytes land in the table.
        HR_WRITE8(entry + j, j < 16 ? key[15 - j] : 0);
    }
}

void zero_entry(u32 entry, u32 size)
{
    for (u32 j = 0; j < size; ++j) {
        HR_WRITE8(entry + j, 0);
    }
}

bool slot_holds(struct ieee80211_if_data *sdata, int slot, const u8 *addr)
{
    // A slot counts only while its bit in key_map is set. This way a freed slot whose address
    // bytes are still present matches nothing.
    if (!valid_slot(slot) || !(sdata->key_map & (1u << slot))) {
        return false;
    }
    for (int k = 0; k < 6; ++k) {
        if (HR_READ8(mac_slot_byte_addr(slot, k)) != addr[k]) {
            return false;
        }
    }
    return true;
}

void release_slot(struct ieee80211_if_data *sdata, int slot)
{
    pax_sec_clr_mac_addr(slot);
    HR_WRITE(key_info_addr(slot), 0);
    // Clears the MAC bytes, the key-info word and the map bit. The key tables themselves are left
    // as they are.
    sdata->key_map &= ~(1u << slot);
}

// ---- Key-info words ------------------------------------------------------------

// WEP key idx (0-7) in the key-info word of slot.
void set_wep_key_info(int slot, int idx, u32 keylen)
{
    static const u32 kSet[8] = {0x000000A0u, 0x00000120u, 0x00A10000u, 0x01210000u,
                                0x000010A2u, 0x00001122u, 0x20A30000u, 0x21230000u};
    // idx must be 0-7, since it indexes both tables directly. Callers pass 0-3 for slot 0 and 4-7
    // for a soft-AP client slot.
    static const u32 kClear[8] = {1u << 12, 1u << 12, 1u << 29, 1u << 29, 0, 0, 0, 0};
    u32 word = HR_READ(key_info_addr(slot)) & kKeyInfoCipherClear;
    word = (word & ~kClear[idx]) | kSet[idx];
    if (keylen == HLX_KEY_LEN_WEP40) {
        // The long-key bit follows the key length: cleared for 40-bit WEP, set otherwise.
        word &= ~kKeyInfoWepLong;
    } else {
        word |= kKeyInfoWepLong;
    }
    HR_WRITE(key_info_addr(slot), word);
}

// TKIP/CCMP key idx (0 or 1) of slot.
void set_pairwise_key_info(int slot, int idx, bool ccmp)
{
    u32 word = HR_READ(key_info_addr(slot)) & kKeyInfoCipherClear;
    u32 cipher = ccmp ? SEC_KEYINFO_CCMP : SEC_KEYINFO_TKIP;
    if (idx == 0) {
        // Index 0 uses the low half of the word, with the cipher, the slot as location and the
        // valid bit. Index 1 puts the same fields in the high half, shifted 16, and also ORs the
        // cipher into the low half.
        word = (word & ~SEC_KEYINFO_LOCATION_MASK) | cipher | (u32)slot | SEC_KEYINFO_VALID;
    } else {
        word = (word & ~(SEC_KEYINFO_LOCATION_MASK << 16)) | cipher | cipher << 16 | (u32)slot << 16 |
               SEC_KEYINFO_VALID << 16;
    }
    HR_WRITE(key_info_addr(slot), word);
}

void set_ctrl_reg(struct ieee80211_if_data *sdata, const struct ieee80211_key *key)
{
    u32 ctrl = HR_READ(HR_SEC_CTRL_0) & ~SEC_CTRL_ENC_TYPE_MASK;
    int idx = key->conf.keyidx;
    u32 valid;
    if (key->conf.cipher == HLX_CIPHER_WEP40 || key->conf.cipher == HLX_CIPHER_WEP104) {
        ctrl = key->conf.keylen == HLX_KEY_LEN_WEP40 ? ctrl & ~SEC_CTRL_WEP_128 : ctrl | SEC_CTRL_WEP_128;
        // Valid bits are ORed into the register and never cleared here, so bits of earlier keys
        // stay set.
        valid = 1u << idx;
    } else {
        // Encryption type 1 for TKIP, 2 otherwise (CCMP).
        u32 type = key->conf.cipher == HLX_CIPHER_TKIP ? 1u : 2u;
        ctrl |= type << SEC_CTRL_ENC_TYPE_SHIFT;
        // Index 2 sets bit 0, matching group_entry, which places index 2 in entry 0.
        valid = idx < 2 ? 1u << idx : 1u;
    }
    // The IBSS key-type bit follows the current mode on every key install.
    ctrl = (sdata->mode & IEEE80211_MODE_IBSS) ? ctrl | SEC_CTRL_IBSS_KEY_TYPE : ctrl & ~SEC_CTRL_IBSS_KEY_TYPE;
    HR_WRITE(HR_SEC_CTRL_0, ctrl | valid);
}

// ---- Key installation -----------------------------------------------------------

bool is_wep(u32 cipher)
{
    return cipher == HLX_CIPHER_WEP40 || cipher == HLX_CIPHER_WEP104;
}

int set_wep_pairwise(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta)
{
    if (!sta) {
        return -1;
    }
    int slot;
    int first_key;
    // A joined AP always takes slot 0 and marks it used without a search. Soft-AP clients search
    // from slot 1, so slot 0 stays free for the AP.
    if (sta->mode == STA_INFO_MODE_JOINED_AP) {
        slot = 0;
        sdata->key_map |= 1u;
        first_key = 0;
    } else if (sta->mode == STA_INFO_MODE_SOFTAP_CLIENT) {
        slot = pax_get_key_table_idx(sdata, 1);
        first_key = 4;
    } else {
        return -1;
    }
    if (slot < 0) {
        return -1;
    }
    pax_sec_set_mac_addr(sta->addr, slot);
    // The key-info word is rebuilt from every WEP key installed in the station's range: 0-3 for
    // the AP, 4-7 for a client. The key bytes themselves come from set_wep_group.
    for (int i = first_key; i < first_key + 4; ++i) {
        if (sdata->keys[i]) {
            set_wep_key_info(slot, i, sdata->keys[i]->conf.keylen);
        }
    }
    sta->hw_key_mac_idx = slot;
    sta->cipher = key->conf.cipher;
    key->conf.hw_key_idx = slot;
    return 0;
}

int set_wep_group(struct ieee80211_if_data *sdata, struct ieee80211_key *key)
{
    int idx = key->conf.keyidx;
    // The length bound keeps the copy below inside one entry of the group table.
    if (idx < 0 || idx >= HLX_KEY_IF_SLOTS || key->conf.keylen > SEC_WEP_KEY_ENTRY_SIZE) {
        return -1;
    }
    u32 entry = HR_SEC_MUL_KEY_TBL_ADDR + (u32)idx * SEC_WEP_KEY_ENTRY_SIZE;
    for (u32 j = 0; j < SEC_WEP_KEY_ENTRY_SIZE; ++j) {
        // WEP key bytes are stored in order and zero-padded, unlike the reversed TKIP/CCMP
        // entries.
        HR_WRITE8(entry + j, j < key->conf.keylen ? key->conf.key[j] : 0);
    }
    // Only indexes 0-3 update slot 0's key-info and the control register. Indexes 4 and up only
    // record the second default and broadcast keys.
    if (idx < 4) {
        set_wep_key_info(0, idx, key->conf.keylen);
        set_ctrl_reg(sdata, key);
        if (key->default_key) {
            sdata->default_key = key;
            sdata->broadcast_key = key;
        }
    } else if (key->default_key) {
        sdata->default_key2 = key;
        sdata->broadcast_key2 = key;
    }
    // Two indexes share one reported location. For example, idx 5 gives 32 + 2 = 34.
    key->conf.hw_key_idx = HLX_HW_GROUP_KEY_BASE + idx / 2;
    return 0;
}

int set_tkip_ccmp_pairwise(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta)
{
    int idx = key->conf.keyidx;
    if (!sta || idx < 0 || idx > 1) {
        return -1;
    }
    // Pairwise keys search from slot 0. On a soft AP, slot 0 may already be held by the joined
    // AP's WEP entry.
    int slot = pax_get_key_table_idx(sdata, 0);
    if (slot < 0) {
        return -1;
    }
    pax_sec_set_mac_addr(sta->addr, slot);
    write_reversed_key(HR_SEC_UNI_KEY_TBL_ADDR + (u32)slot * SEC_UNI_KEY_ENTRY_SIZE, key->conf.key,
                       SEC_UNI_KEY_ENTRY_SIZE);
    set_pairwise_key_info(slot, idx, key->conf.cipher == HLX_CIPHER_CCMP);
    sta->hw_key_mac_idx = slot;
    sta->cipher = key->conf.cipher;
    key->conf.hw_key_idx = slot;
    return 0;
}

// Group entry of a TKIP/CCMP group key index: 0-2 the station's keys (2
// shares entry 0), 3 and up the soft AP's (3 in entry 3, others in 2).
int group_entry(int idx)
{
    if (idx < 3) {
        // Examples: 0 maps to 0, 1 to 1, 2 to 0, 3 to 3, and 4 or any higher index to 2.
        return idx == 2 ? 0 : idx;
    }
    return idx == 3 ? 3 : 2;
}

int set_tkip_ccmp_group(struct ieee80211_if_data *sdata, struct ieee80211_key *key)
{
    int idx = key->conf.keyidx;
    if (idx < 0 || idx >= HLX_KEY_IF_SLOTS) {
        return -1;
    }
    int entry = group_entry(idx);
    // Station group keys (0-2) also update the control register. Soft-AP group keys (3 and up)
    // only set broadcast_key2.
    if (idx < 3) {
        sdata->broadcast_key = key;
        set_ctrl_reg(sdata, key);
    } else {
        sdata->broadcast_key2 = key;
    }
    write_reversed_key(HR_SEC_MUL_KEY_TBL_ADDR + (u32)entry * SEC_GROUP_KEY_ENTRY_SIZE, key->conf.key,
                       SEC_GROUP_KEY_ENTRY_SIZE);
    key->conf.hw_key_idx = HLX_HW_GROUP_KEY_BASE + entry;
    return 0;
}

// Fragments received under a key must not be joined with fragments under its
// successor: a pairwise key drops what its station's fragments left in the
// receive cache, any other key (group, WEP default) everything held.
void forget_fragments(struct ieee80211_if_data *sdata, const struct ieee80211_key *key, const struct sta_info *sta)
{
    // Without an explicit station, the key's own station decides which cache entries to drop.
    if (!sta && key) {
        sta = key->sta;
    }
    bool pairwise = !key || key->conf.pairwise;
    // A null key counts as pairwise, so deleting a WEP station's slot drops only that station's
    // fragments.
    ieee80211_rx_key_changed(sdata, pairwise && sta ? sta->addr : nullptr);
}

}  // namespace

extern "C" {

// ---- MAC table and slots --------------------------------------------------------------------

int pax_get_key_table_idx(struct ieee80211_if_data *sdata, int start)
{
    // A full map returns at once. Otherwise the search is first-fit from start, with a negative
    // start treated as 0. The slot it returns is already marked used, so the caller owns it even
    // if it then fails.
    if (sdata->key_map == 0xFFFFFFFFu) {
        return -1;
    }
    for (int i = start < 0 ? 0 : start; i < (int)SEC_MAC_TABLE_SLOTS; ++i) {
        if (!(sdata->key_map & (1u << i))) {
            sdata->key_map |= 1u << i;
            return i;
        }
    }
    return -1;
}

void pax_sec_set_mac_addr(const u8 *addr, int slot)
{
    if (!valid_slot(slot) || !addr) {
        return;
    }
    for (int k = 0; k < 6; ++k) {
        HR_WRITE8(mac_slot_byte_addr(slot, k), addr[k]);
    }
}

void pax_sec_clr_mac_addr(int slot)
{
    if (!valid_slot(slot)) {
        return;
    }
    for (int k = 0; k < 6; ++k) {
        HR_WRITE8(mac_slot_byte_addr(slot, k), 0);
    }
}

int hlx_sec_find_hw_idx(const u8 *addr)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || !addr) {
        return HLX_HW_NO_SLOT;
    }
    // Only slots in use: a free slot's stale or zero address matches nothing.
    for (int slot = 0; slot < (int)SEC_MAC_TABLE_SLOTS; ++slot) {
        // Returns the lowest used slot holding all six bytes, so a duplicate address in a higher
        // slot is never found.
        if (slot_holds(sdata, slot, addr)) {
            return slot;
        }
    }
    return HLX_HW_NO_SLOT;
}

// ---- Keys ----------------------------------------------------------------------------------

int hlx_wl_hw_set_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta)
{
    if (!sdata || !key) {
        return -1;
    }
    // The receive cache is cleared before the key is checked, so even a refused key drops held
    // fragments.
    forget_fragments(sdata, key, sta);
    u32 cipher = key->conf.cipher;
    if (is_wep(cipher)) {
        // The length must match the cipher exactly, for example 104-bit WEP with 40-bit key data
        // is refused. The pairwise flag then picks between a station's slot and the group table.
        if (key->conf.keylen != (cipher == HLX_CIPHER_WEP40 ? HLX_KEY_LEN_WEP40 : HLX_KEY_LEN_WEP104)) {
            return -1;
        }
        return key->conf.pairwise ? set_wep_pairwise(sdata, key, sta) : set_wep_group(sdata, key);
    }
    if (cipher != HLX_CIPHER_TKIP && cipher != HLX_CIPHER_CCMP) {
        return -1;
    }
    if (key->conf.keylen != (cipher == HLX_CIPHER_TKIP ? HLX_KEY_LEN_TKIP : HLX_KEY_LEN_CCMP)) {
        return -1;
    }
    return key->conf.pairwise ? set_tkip_ccmp_pairwise(sdata, key, sta) : set_tkip_ccmp_group(sdata, key);
}

int hlx_wl_hw_del_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *wep_sta)
{
    if (!sdata) {
        return -1;
    }
    forget_fragments(sdata, key, wep_sta);
    if (!key) {
        // A WEP station's slot: only when that slot really is the station's.
        if (!wep_sta || !slot_holds(sdata, wep_sta->hw_key_mac_idx, wep_sta->addr)) {
            return -1;
        }
        release_slot(sdata, wep_sta->hw_key_mac_idx);
        return 0;
    }
    int idx = key->conf.keyidx;
    if (idx < 0 || idx >= HLX_KEY_IF_SLOTS) {
        return -1;
    }
    if (is_wep(key->conf.cipher)) {
        // A WEP delete zeroes only the key bytes. The key-info words and the control register keep
        // their bits.
        zero_entry(HR_SEC_MUL_KEY_TBL_ADDR + (u32)idx * SEC_WEP_KEY_ENTRY_SIZE, SEC_WEP_KEY_ENTRY_SIZE);
        if (key->default_key && idx < 4) {
            // Default and broadcast pointers are cleared only when they still point at this key,
            // so a newer key installed at the same index stays in place.
            sdata->default_key = sdata->default_key == key ? nullptr : sdata->default_key;
            sdata->broadcast_key = sdata->broadcast_key == key ? nullptr : sdata->broadcast_key;
        } else if (key->default_key) {
            sdata->default_key2 = sdata->default_key2 == key ? nullptr : sdata->default_key2;
            sdata->broadcast_key2 = sdata->broadcast_key2 == key ? nullptr : sdata->broadcast_key2;
        }
        return 0;
    }
    if (key->conf.cipher != HLX_CIPHER_TKIP && key->conf.cipher != HLX_CIPHER_CCMP) {
        return -1;
    }
    if (key->conf.pairwise) {
        int slot = key->conf.hw_key_idx;
        const u8 *owner = key->sta ? key->sta->addr : nullptr;
        // The slot must be valid and in use. If the key has a station, the slot must also hold
        // that station's address. Any failure here leaves every table unchanged.
        if (!valid_slot(slot) || !(sdata->key_map & (1u << slot)) || (owner && !slot_holds(sdata, slot, owner))) {
            return -1;
        }
        if (idx <= 1) {
            // Clears the valid bit of the key's half of the key-info word: bit 0 of the location
            // for idx 0, shifted 16 for idx 1.
            HR_CLEAR_BITS(key_info_addr(slot), SEC_KEYINFO_VALID << (16 * idx));
        }
        zero_entry(HR_SEC_UNI_KEY_TBL_ADDR + (u32)slot * SEC_UNI_KEY_ENTRY_SIZE, SEC_UNI_KEY_ENTRY_SIZE);
        pax_sec_clr_mac_addr(slot);
        sdata->key_map &= ~(1u << slot);
        key->conf.hw_key_idx = HLX_KEY_NO_HW_IDX;
        return 0;
    }
    if (idx < 3) {
        sdata->broadcast_key = sdata->broadcast_key == key ? nullptr : sdata->broadcast_key;
    } else {
        sdata->broadcast_key2 = sdata->broadcast_key2 == key ? nullptr : sdata->broadcast_key2;
    }
    // Uses the same index-to-entry mapping as set_tkip_ccmp_group. Index 2 therefore clears entry
    // 0, which index 0 also uses.
    zero_entry(HR_SEC_MUL_KEY_TBL_ADDR + (u32)group_entry(idx) * SEC_GROUP_KEY_ENTRY_SIZE, SEC_GROUP_KEY_ENTRY_SIZE);
    return 0;
}

int hlx_hw_set_multicast_key(const u8 *addr)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || !addr) {
        return -1;
    }
    // In AP mode the soft AP's group cipher (group_cipher2) is used, otherwise the station's.
    u32 cipher = (sdata->mode & IEEE80211_MODE_AP) ? sdata->group_cipher2 : sdata->group_cipher;
    u32 word;
    if (cipher == HLX_CIPHER_TKIP) {
        word = HLX_KEYINFO_MCAST_TKIP;
    } else if (cipher == HLX_CIPHER_CCMP) {
        word = HLX_KEYINFO_MCAST_CCMP;
    } else if (is_wep(cipher)) {
        // WEP copies slot 0's key-info word, which set_wep_group builds for group indexes 0-3.
        word = HR_READ(key_info_addr(0));
    } else {
        return -1;
    }
    // Each call takes a fresh slot, even when addr already holds one. A second call for the same
    // peer uses a second slot.
    int slot = pax_get_key_table_idx(sdata, 0);
    if (slot < 0) {
        return -1;
    }
    pax_sec_set_mac_addr(addr, slot);
    HR_WRITE(key_info_addr(slot), word);
    return slot;
}

int hlx_hw_del_multicast_key(const u8 *addr)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    // hlx_sec_find_hw_idx returns the lowest used slot with this address, so each call frees one
    // slot.
    int slot = hlx_sec_find_hw_idx(addr);
    if (!sdata || slot == HLX_HW_NO_SLOT) {
        return -1;
    }
    release_slot(sdata, slot);
    return 0;
}

}  // extern "C"
