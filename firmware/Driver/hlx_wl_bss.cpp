// BSS table: one reference-counted entry per BSSID heard, filled from
// beacons and probe responses, found by BSSID (256 buckets on the last byte)
// or by what a join asks for, and aged out by the BSS management task.
//
// Memory stays bounded whatever the air sends: the table keeps at most
// IEEE80211_BSS_MAX_ENTRIES entries (a new BSSID evicts the longest-silent
// entry nobody holds) and each copy of the elements is capped at
// IEEE80211_BSS_MAX_IE_LEN bytes of whole elements.
//
// An entry's element copy is only replaced under the list lock and only while
// no one but the table and the updating task holds the entry; a reader that
// holds a reference therefore reads a buffer that stays put until it returns
// the reference.
#include "hlx_wl_bss.h"

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"

#include <string.h>

#include <stddef.h>

// The entry's fields in the order the other objects and the supplicant share.
static_assert(offsetof(ieee80211_bss, list) == 0, "list link first");
static_assert(offsetof(ieee80211_bss, hnext) < offsetof(ieee80211_bss, ref) &&
                  offsetof(ieee80211_bss, ref) < offsetof(ieee80211_bss, channel) &&
                  offsetof(ieee80211_bss, sdata) < offsetof(ieee80211_bss, hold) &&
                  offsetof(ieee80211_bss, hold) < offsetof(ieee80211_bss, bssid) &&
                  offsetof(ieee80211_bss, tsf) < offsetof(ieee80211_bss, ts) &&
                  offsetof(ieee80211_bss, supp_rates_len) < offsetof(ieee80211_bss, ssid_len) &&
                  offsetof(ieee80211_bss, ssid) < offsetof(ieee80211_bss, dtim_period) &&
                  offsetof(ieee80211_bss, last_probe_resp) < offsetof(ieee80211_bss, information_elements) &&
                  offsetof(ieee80211_bss, len_information_elements) < offsetof(ieee80211_bss, is_protected),
              "entry fields in their fixed order");
static_assert(sizeof(ieee80211_bss{}.supp_rates) == 32 && sizeof(ieee80211_bss{}.ssid) == 32, "fixed arrays");

namespace {

// Management frame fixed part: header (24), timestamp (8), beacon interval
// (2), capability (2); the elements follow.
constexpr u32 kAddr3Offset = 16;
constexpr u32 kTimestampOffset = 24;
constexpr u32 kBeaconIntervalOffset = 32;
constexpr u32 kCapabilityOffset = 34;
constexpr u32 kIeOffset = 36;
constexpr u8 kFcProtected = 0x40;  // second frame-control byte
constexpr u8 kWmmQosInfoUapsd = 0x80;
constexpr u32 kWmmInfoLen = 7;
constexpr u32 kWmmParamLen = 24;
// References of an entry while only the table and the updating task hold it.
constexpr int kUnsharedRefs = 2;

u16 get_le16(const u8 *p)
{
    return static_cast<u16>(p[0] | (p[1] << 8));
}

u64 get_le64(const u8 *p)
{
    u64 v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void lock(struct ieee80211_if_data *sdata)
{
    hlx_os_sem_acquire(sdata->bss_list_sem, HLX_OS_WAIT_FOREVER);
}

void unlock(struct ieee80211_if_data *sdata)
{
    hlx_os_sem_release(sdata->bss_list_sem);
}

struct ieee80211_bss *bss_of_ref(struct kref *ref)
{
    return hlx_container_of(ref, struct ieee80211_bss, ref);
}

void bss_release(struct kref *ref)
{
    struct ieee80211_bss *bss = bss_of_ref(ref);
    mem_free_debug(bss->information_elements);
    mem_free_debug(bss);
}

int refcount(const struct ieee80211_bss *bss)
{
    u32 saved = hlx_os_set_critical();
    int n = bss->ref.refcount;
    hlx_os_release_critical(saved);
    return n;
}

// Length of the leading whole elements of ies that fit in the cap; stray or
// truncated bytes at the end are not copied.
u32 capped_ie_len(const u8 *ies, u32 len)
{
    u32 used = 0;
    while (len - used >= 2) {
        u32 next = used + 2 + ies[used + 1];
        if (next > len || next > IEEE80211_BSS_MAX_IE_LEN) {
            break;
        }
        used = next;
    }
    return used;
}

u8 *copy_ies(const u8 *ies, u32 len)
{
    if (len == 0) {
        return nullptr;
    }
    u8 *copy = static_cast<u8 *>(mem_alloc_debug(len));
    if (copy) {
        memcpy(copy, ies, len);
    }
    return copy;
}

struct ieee80211_bss *bucket_find(struct ieee80211_if_data *sdata, const u8 *bssid)
{
    for (struct ieee80211_bss *bss = sdata->bss_hash[bssid[5]]; bss; bss = bss->hnext) {
        if (memcmp(bss->bssid, bssid, 6) == 0) {
            return bss;
        }
    }
    return nullptr;
}

void bucket_unlink(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss)
{
    for (struct ieee80211_bss **link = &sdata->bss_hash[bss->bssid[5]]; *link; link = &(*link)->hnext) {
        if (*link == bss) {
            *link = bss->hnext;
            bss->hnext = nullptr;
            return;
        }
    }
}

// Under the list lock: the longest-silent entry nobody but the table holds
// and that is not the joined network, or null.
struct ieee80211_bss *eviction_victim(struct ieee80211_if_data *sdata)
{
    u32 now = hlx_os_get_time();
    struct ieee80211_bss *victim = nullptr;
    struct list_head *pos;
    list_for_each(pos, &sdata->bss_list)
    {
        struct ieee80211_bss *bss = list_entry(pos, struct ieee80211_bss, list);
        if (bss->hold || refcount(bss) > 1) {
            continue;
        }
        if (!victim || now - bss->ts > now - victim->ts) {
            victim = bss;
        }
    }
    return victim;
}

// Replaces the element copy of an existing entry with ies. The new buffer is
// made outside the lock and swapped in under it, and only while no reader
// holds the entry; otherwise the entry keeps its elements for this frame.
void replace_ies(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss, const u8 *ies, u32 len)
{
    u8 *fresh = nullptr;
    if (len > 0) {
        fresh = copy_ies(ies, len);
        if (!fresh) {
            return;
        }
    }
    u8 *old = fresh;
    lock(sdata);
    if (refcount(bss) <= kUnsharedRefs) {
        old = bss->information_elements;
        bss->information_elements = fresh;
        bss->len_information_elements = len;
    }
    unlock(sdata);
    mem_free_debug(old);
}

struct ieee80211_bss *new_entry(struct ieee80211_if_data *sdata, const u8 *bssid, const u8 *ies, u32 len)
{
    auto *bss = static_cast<struct ieee80211_bss *>(mem_alloc_debug(sizeof(struct ieee80211_bss)));
    if (!bss) {
        return nullptr;
    }
    memset(bss, 0, sizeof(*bss));
    u8 *copy = copy_ies(ies, len);
    if (len > 0 && !copy) {
        mem_free_debug(bss);
        return nullptr;
    }
    list_init(&bss->list);
    kref_init(&bss->ref);
    bss->sdata = sdata;
    memcpy(bss->bssid, bssid, 6);
    bss->information_elements = copy;
    bss->len_information_elements = len;
    return bss;
}

void store_rates(struct ieee80211_bss *bss, const struct ieee802_11_elems *elems)
{
    u32 n = 0;
    const struct {
        const u8 *body;
        u32 len;
    } parts[] = {{elems->supp_rates, elems->supp_rates_len}, {elems->ext_supp_rates, elems->ext_supp_rates_len}};
    for (const auto &part : parts) {
        if (!part.body) {
            continue;
        }
        u32 take = part.len < sizeof(bss->supp_rates) - n ? part.len : sizeof(bss->supp_rates) - n;
        memcpy(bss->supp_rates + n, part.body, take);
        n += take;
    }
    bss->supp_rates_len = n;
}

// The QoS-info byte of a WMM element of version 1 long enough to carry it.
bool wmm_uapsd(const u8 *body, u32 len, u32 needed)
{
    return body && len >= needed && body[5] == 1 && (body[6] & kWmmQosInfoUapsd) != 0;
}

void store_elements(struct ieee80211_bss *bss, const struct ieee802_11_elems *elems, bool beacon)
{
    if (elems->ssid && elems->ssid_len > 0) {
        u32 n = elems->ssid_len < sizeof(bss->ssid) ? elems->ssid_len : sizeof(bss->ssid);
        memcpy(bss->ssid, elems->ssid, n);
        bss->ssid_len = n;
    }
    if (elems->erp_info && elems->erp_info_len >= 1) {
        bss->erp_value = elems->erp_info[0];
        bss->has_erp_value = true;
    }
    if (elems->tim && elems->tim_len >= 2) {
        // DTIM period 0 is reserved; treat it as every beacon.
        bss->dtim_period = elems->tim[1] ? elems->tim[1] : 1;
    } else if (beacon) {
        bss->dtim_period = 1;
    }
    store_rates(bss, elems);
    bss->wmm_used = elems->wmm_info || elems->wmm_param;
    bss->uapsd_supported = wmm_uapsd(elems->wmm_info, elems->wmm_info_len, kWmmInfoLen) ||
                           wmm_uapsd(elems->wmm_param, elems->wmm_param_len, kWmmParamLen);
}

void store_frame(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss, const u8 *mgmt,
                 const struct ieee802_11_elems *elems, struct ieee80211_channel *channel, bool beacon,
                 int rssi, bool existing)
{
    bss->channel = channel;
    bss->rssi = existing && sdata->scanning && bss->rssi > rssi ? bss->rssi : rssi;
    bss->tsf = get_le64(mgmt + kTimestampOffset);
    bss->beacon_interval = get_le16(mgmt + kBeaconIntervalOffset);
    bss->capability = get_le16(mgmt + kCapabilityOffset);
    bss->is_protected = (mgmt[1] & kFcProtected) ? 1 : 0;
    store_elements(bss, elems, beacon);
    bss->ts = hlx_os_get_time();
    if (!beacon) {
        bss->last_probe_resp = bss->ts;
    }
}

void report(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss)
{
    struct hlx_wif *wif = sdata->wif;
    if (wif && wif->ops && wif->ops->update_stat) {
        wif->ops->update_stat(wif, bss);
    }
}

bool ssid_equal(const struct ieee80211_bss *bss, const u8 *ssid, u32 ssid_len)
{
    return bss->ssid_len == ssid_len && memcmp(bss->ssid, ssid, ssid_len) == 0;
}

bool matches(const struct ieee80211_bss *bss, const u8 *bssid, const u8 *ssid, u32 ssid_len, u16 capa_mask,
             u16 capa_val)
{
    return (bss->capability & capa_mask) == capa_val && (!bssid || memcmp(bss->bssid, bssid, 6) == 0) &&
           (!ssid || ssid_equal(bss, ssid, ssid_len));
}

}  // namespace

extern "C" {

struct ieee80211_bss *ieee80211_bss_get(struct ieee80211_if_data *sdata, const u8 *bssid)
{
    if (!sdata || !bssid) {
        return nullptr;
    }
    lock(sdata);
    struct ieee80211_bss *bss = bucket_find(sdata, bssid);
    if (bss) {
        kref_get(&bss->ref);
    }
    unlock(sdata);
    return bss;
}

void ieee80211_bss_put(struct ieee80211_bss *bss)
{
    if (bss) {
        kref_put(&bss->ref, bss_release);
    }
}

int ieee80211_bss_add(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss)
{
    struct ieee80211_bss *victim = nullptr;
    bool linked = false;
    lock(sdata);
    if (!bucket_find(sdata, bss->bssid)) {
        if (static_cast<u32>(sdata->num_bss) >= IEEE80211_BSS_MAX_ENTRIES) {
            victim = eviction_victim(sdata);
            if (victim) {
                ieee80211_bss_del(sdata, victim, 0);
            }
        }
        if (static_cast<u32>(sdata->num_bss) < IEEE80211_BSS_MAX_ENTRIES) {
            list_add_tail(&bss->list, &sdata->bss_list);
            bss->hnext = sdata->bss_hash[bss->bssid[5]];
            sdata->bss_hash[bss->bssid[5]] = bss;
            ++sdata->num_bss;
            linked = true;
        }
    }
    unlock(sdata);
    if (!linked) {
        ieee80211_bss_put(bss);
        return -1;
    }
    return 0;
}

void ieee80211_bss_del(struct ieee80211_if_data *sdata, struct ieee80211_bss *bss, int need_lock)
{
    if (need_lock) {
        lock(sdata);
    }
    bucket_unlink(sdata, bss);
    list_del(&bss->list);
    --sdata->num_bss;
    if (need_lock) {
        unlock(sdata);
    }
    ieee80211_bss_put(bss);
}

void ieee80211_bss_flush(struct ieee80211_if_data *sdata)
{
    lock(sdata);
    while (!list_empty(&sdata->bss_list)) {
        ieee80211_bss_del(sdata, list_entry(sdata->bss_list.next, struct ieee80211_bss, list), 0);
    }
    unlock(sdata);
}

void ieee80211_bss_flush_by_age(struct ieee80211_if_data *sdata, u32 age)
{
    u32 now = hlx_os_get_time();
    lock(sdata);
    struct list_head *pos = sdata->bss_list.next;
    while (pos != &sdata->bss_list) {
        struct ieee80211_bss *bss = list_entry(pos, struct ieee80211_bss, list);
        pos = pos->next;
        // Unsigned difference: correct across the tick counter's wrap.
        if (!bss->hold && now - bss->ts > age) {
            ieee80211_bss_del(sdata, bss, 0);
        }
    }
    unlock(sdata);
}

struct ieee80211_bss *ieee80211_get_match_bss(struct ieee80211_if_data *sdata, const u8 *bssid, const u8 *ssid,
                                              u32 ssid_len, u16 capa_mask, u16 capa_val)
{
    struct ieee80211_bss *found = nullptr;
    lock(sdata);
    struct list_head *pos;
    list_for_each(pos, &sdata->bss_list)
    {
        struct ieee80211_bss *bss = list_entry(pos, struct ieee80211_bss, list);
        if (matches(bss, bssid, ssid, ssid_len, capa_mask, capa_val)) {
            kref_get(&bss->ref);
            found = bss;
            break;
        }
    }
    unlock(sdata);
    return found;
}

const u8 *find_ie(u8 num, const u8 *ies, u32 len)
{
    u32 at = 0;
    while (ies && len - at >= 2) {
        u32 elen = ies[at + 1];
        if (elen > len - at - 2) {
            return nullptr;
        }
        if (ies[at] == num) {
            return ies + at;
        }
        at += 2 + elen;
    }
    return nullptr;
}

void ieee80211_bss_info_update(struct ieee80211_if_data *sdata, const u8 *mgmt, u32 len,
                               struct ieee802_11_elems *elems, struct ieee80211_channel *channel, int beacon,
                               int rssi)
{
    if (!sdata || !mgmt || !elems || len <= kIeOffset) {
        return;
    }
    const u8 *bssid = mgmt + kAddr3Offset;
    const u8 *ies = mgmt + kIeOffset;
    u32 ies_len = capped_ie_len(ies, len - kIeOffset);

    struct ieee80211_bss *bss = ieee80211_bss_get(sdata, bssid);
    bool existing = bss != nullptr;
    if (existing) {
        replace_ies(sdata, bss, ies, ies_len);
    } else {
        bss = new_entry(sdata, bssid, ies, ies_len);
        if (!bss) {
            return;
        }
    }
    store_frame(sdata, bss, mgmt, elems, channel, beacon != 0, rssi, existing);
    report(sdata, bss);
    if (existing) {
        ieee80211_bss_put(bss);
    } else {
        ieee80211_bss_add(sdata, bss);
    }
}

}  // extern "C"
