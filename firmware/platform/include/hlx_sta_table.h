/* Station table: the peers of the interface (the AP it joined, the clients
 * of its soft AP), found by address through sdata->sta_hash (256 buckets,
 * by the last address byte) and listed in sdata->sta_list.
 *
 * Entries are reference-counted: the table holds one reference while an
 * entry is listed; sta_info_get takes another for the caller, which drops it
 * with sta_info_put. An entry is freed when its last reference goes.
 * Compiles as C and C++. */
#ifndef HLX_STA_TABLE_H
#define HLX_STA_TABLE_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

struct ieee80211_if_data;
struct sta_info;

/* Empties the table and creates sta_list_sem. 0, or -1 without memory. */
int sta_info_init(struct ieee80211_if_data *sdata);
/* The entry of addr with a reference taken for the caller, or null. */
struct sta_info *sta_info_get(struct ieee80211_if_data *sdata, const u8 *addr);
/* Drops a reference taken by sta_info_get; null is ignored. */
void sta_info_put(struct sta_info *sta);
/* Lists a new zeroed entry for addr with the given mode (1 the joined AP,
 * 4 a soft-AP client) and returns it; an entry already listed for addr is
 * returned as it is. The pointer stays valid while the entry is listed. Null
 * when memory runs out. */
struct sta_info *sta_info_add_with_mode(struct ieee80211_if_data *sdata, const u8 *addr, u8 mode);
/* Unlists the entry, removes its keys (hlx_keys.h) and drops the table's
 * reference. */
void sta_info_free(struct sta_info *sta);
/* Unlists every entry whose mode has a bit of mode (0xFF: all), with its
 * keys. Returns how many were removed. */
int sta_info_flush(struct ieee80211_if_data *sdata, u8 mode);

HLX_EXTERN_C_END

#endif
