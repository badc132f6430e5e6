/*
 * Hardware access, keys and the security engine.
 *
 * Contract:
 * - The only driver object that programs the MAC, security-engine, memory
 *   and clock registers for configuration: start-up (hlx_wl_hw_init, in a
 *   fixed order), sleep and wake, reception on/off, channel changes, BSS
 *   changes and the beacon, and the security engine's key tables. Register
 *   names and layouts are those of hlx_chip.h.
 * - Sleep and wake are called from tasks and from the hardware-timer
 *   callback; each runs its test of hw_asleep and its register writes inside
 *   one critical section, so the read-modify-writes never interleave.
 *   Sleep happens only when the PMU acknowledges (PMU_WLAN_SLEEP_ACK).
 * - Key installation runs under key_sem (taken by the key list, hlx_keys.h).
 *   Every key index and slot is range-checked before a table is written; a
 *   refused key writes nothing. A pairwise key records its MAC slot in the
 *   station (hw_key_mac_idx) and in conf.hw_key_idx; group keys record
 *   32 + group entry (WEP: 32 + key index / 2).
 * - It tunes and limits channels with the band tables of the core
 *   (band_2GHz, wl_channels, wl_rates, wl_region).
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_HW_H
#define HLX_WL_HW_H

#include "hlx_chip.h"
#include "hlx_keys.h"
#include "hlx_types.h"
#include "hlx_wl_core.h"

HLX_EXTERN_C_BEGIN

/* ---- Security engine ------------------------------------------------------- */

/* Key locations kept in conf.hw_key_idx of group keys. */
#define HLX_HW_GROUP_KEY_BASE 32
/* No MAC slot (hlx_sec_find_hw_idx: not found). */
#define HLX_HW_NO_SLOT 32

/* Multicast-receive key-info words. */
#define HLX_KEYINFO_MCAST_TKIP 0x03210320u
#define HLX_KEYINFO_MCAST_CCMP 0x05210520u

/* Longest beacon frame: the 512-byte buffer less its 32-byte descriptor. */
#define HLX_WL_BEACON_MAX_LEN 480u

/* PMU acknowledge polls before a sleep is given up. */
#define HLX_WL_SLEEP_ACK_POLLS 1000

/* Slot times written into HR_MAC_TIMER_CTRL_0 bits 8-15 (us). */
#define HLX_WL_SLOT_SHORT 9u
#define HLX_WL_SLOT_LONG 20u

/* ---- Operations (hlx_wl_core.h declares those the core calls) -------------- */

/* Channel change by row of wl_channels (0-13 = channel 1-14; others are
 * ignored), channel type none. */
void hlx_wl_change_chanel(u32 chanid);
/* The same with a channel type (0-3; others ignored). */
void hlx_wl_change_channel_info(u32 chanid, u32 channel_type);
/* The interface's channel setter (rf.set_channel): tunes the radio. */
void hlx_wl_rf_set_channel(u32 hw_value, int channel_type);
/* Zeroes the TSF. */
void hlx_wl_hw_reset_tsf(void);

/* Programs a key into the security engine: 0, or -1 (unknown cipher, wrong
 * key length, key index out of range, pairwise key without a station, no
 * free MAC slot); on -1 no table was written. */
int hlx_wl_hw_set_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta);
/* Removes a key; with no key, frees the WEP station's slot. 0 or -1 (slot or
 * index out of range, nothing to remove). */
int hlx_wl_hw_del_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *wep_sta);

/* MAC slot holding addr (all six bytes), or HLX_HW_NO_SLOT. */
int hlx_sec_find_hw_idx(const u8 *addr);
/* Writes addr into MAC slot (0-31; others ignored). */
void pax_sec_set_mac_addr(const u8 *addr, int slot);
/* Zeroes MAC slot (0-31; others ignored). */
void pax_sec_clr_mac_addr(int slot);

/* Soft AP: accept the group frames of peer addr with the group cipher in
 * use. Returns the slot, or -1 (cipher without a multicast key, no slot). */
int hlx_hw_set_multicast_key(const u8 *addr);
/* Drops the peer's multicast slot: 0, or -1 when addr holds none. */
int hlx_hw_del_multicast_key(const u8 *addr);

/* First free slot at or above start, marked used in key_map; -1 when none. */
int pax_get_key_table_idx(struct ieee80211_if_data *sdata, int start);

/* Writes a beacon frame (at most HLX_WL_BEACON_MAX_LEN bytes) and its
 * descriptor into the beacon buffer: 0, or -1 for a longer or empty frame
 * (nothing written). */
int hlx_wl_hw_set_beacon(struct ieee80211_if_data *sdata, const u8 *frame, u32 len);

HLX_EXTERN_C_END

#endif
