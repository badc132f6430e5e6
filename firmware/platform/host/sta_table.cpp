// Station table of the interface (driver library code that ships beside the
// driver objects). List and hash surgery runs in critical sections so that
// lookups from any task see a consistent table; adds and removals are also
// serialised by sta_list_sem.
#include "hlx_sta_table.h"

#include <string.h>

#include "hlx_keys.h"
#include "hlx_kref.h"
#include "hlx_list.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"

namespace {

unsigned bucket_of(const u8 *addr)
{
    return addr[5];
}

void release_entry(struct kref *ref)
{
    mem_free_debug(hlx_container_of(ref, struct sta_info, ref));
}

// Finds the listed entry of addr; caller holds a critical section.
struct sta_info *find_locked(struct ieee80211_if_data *sdata, const u8 *addr)
{
    for (struct sta_info *sta = sdata->sta_hash[bucket_of(addr)]; sta; sta = sta->hnext) {
        if (memcmp(sta->addr, addr, 6) == 0) {
            return sta;
        }
    }
    return nullptr;
}

// Removes the entry from list and hash; caller holds a critical section.
void unlink_locked(struct sta_info *sta)
{
    struct ieee80211_if_data *sdata = sta->sdata;
    struct sta_info **link = &sdata->sta_hash[bucket_of(sta->addr)];
    while (*link && *link != sta) {
        link = &(*link)->hnext;
    }
    if (*link != sta) {
        return;  // not listed (already removed)
    }
    *link = sta->hnext;
    sta->hnext = nullptr;
    list_del(&sta->list);
    --sdata->num_sta;
}

void lock_table(struct ieee80211_if_data *sdata)
{
    hlx_os_sem_acquire(sdata->sta_list_sem, HLX_OS_WAIT_FOREVER);
}

void unlock_table(struct ieee80211_if_data *sdata)
{
    hlx_os_sem_release(sdata->sta_list_sem);
}

}  // namespace

extern "C" {

int sta_info_init(struct ieee80211_if_data *sdata)
{
    if (hlx_os_sem_create(&sdata->sta_list_sem, 1) != 0) {
        return -1;
    }
    sdata->num_sta = 0;
    list_init(&sdata->sta_list);
    memset(sdata->sta_hash, 0, sizeof(sdata->sta_hash));
    return 0;
}

struct sta_info *sta_info_get(struct ieee80211_if_data *sdata, const u8 *addr)
{
    if (!sdata || !addr) {
        return nullptr;
    }
    u32 saved = hlx_os_set_critical();
    struct sta_info *sta = find_locked(sdata, addr);
    if (sta) {
        hlx_kref_get(&sta->ref);
    }
    hlx_os_release_critical(saved);
    return sta;
}

void sta_info_put(struct sta_info *sta)
{
    if (sta) {
        hlx_kref_put(&sta->ref, release_entry);
    }
}

struct sta_info *sta_info_add_with_mode(struct ieee80211_if_data *sdata, const u8 *addr, u8 mode)
{
    if (!sdata || !addr) {
        return nullptr;
    }
    lock_table(sdata);
    u32 saved = hlx_os_set_critical();
    struct sta_info *sta = find_locked(sdata, addr);
    hlx_os_release_critical(saved);
    if (!sta) {
        sta = static_cast<struct sta_info *>(mem_alloc_debug(sizeof(struct sta_info)));
        if (sta) {
            memset(sta, 0, sizeof(*sta));
            hlx_kref_set(&sta->ref, 1);  // the table's reference
            memcpy(sta->addr, addr, 6);
            sta->sdata = sdata;
            sta->mode = mode;
            sta->hw_key_mac_idx = -1;
            saved = hlx_os_set_critical();
            sta->hnext = sdata->sta_hash[bucket_of(addr)];
            sdata->sta_hash[bucket_of(addr)] = sta;
            list_add_tail(&sta->list, &sdata->sta_list);
            ++sdata->num_sta;
            hlx_os_release_critical(saved);
        }
    }
    unlock_table(sdata);
    return sta;
}

void sta_info_free(struct sta_info *sta)
{
    if (!sta || !sta->sdata) {
        return;
    }
    struct ieee80211_if_data *sdata = sta->sdata;
    lock_table(sdata);
    u32 saved = hlx_os_set_critical();
    bool listed = find_locked(sdata, sta->addr) == sta;
    if (listed) {
        unlink_locked(sta);
    }
    hlx_os_release_critical(saved);
    unlock_table(sdata);
    if (listed) {
        ieee80211_free_sta_keys(sdata, sta);
        sta_info_put(sta);  // the table's reference
    }
}

int sta_info_flush(struct ieee80211_if_data *sdata, u8 mode)
{
    if (!sdata) {
        return 0;
    }
    int removed = 0;
    for (;;) {
        struct sta_info *victim = nullptr;
        lock_table(sdata);
        u32 saved = hlx_os_set_critical();
        struct list_head *l;
        list_for_each(l, &sdata->sta_list) {
            struct sta_info *sta = list_entry(l, struct sta_info, list);
            if (sta->mode & mode) {
                victim = sta;
                unlink_locked(sta);
                break;
            }
        }
        hlx_os_release_critical(saved);
        unlock_table(sdata);
        if (!victim) {
            break;
        }
        // Keys go outside sta_list_sem: key_sem is never taken while the
        // table is locked.
        ieee80211_free_sta_keys(sdata, victim);
        sta_info_put(victim);
        ++removed;
    }
    return removed;
}

}  // extern "C"
