// BSS table update path over any frame: the input's first byte picks the
// flags (scanning, beacon or probe response, hold the entry, age the table),
// the rest is the frame from its header on, of any length, handed to the
// table as the receive path does (elements parsed by the driver's parser from
// byte 36). The table lives across inputs, so updates meet earlier entries,
// held entries and a full table. Nothing may crash, the table stays within
// its bounds and every element copy is whole elements within its cap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hlx_wl_bss.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

constexpr u32 kIeOffset = 36;

struct ieee80211_if_data g_sdata;
struct ieee80211_bss *g_held;

void check_table()
{
    if (g_sdata.num_bss < 0 || static_cast<u32>(g_sdata.num_bss) > IEEE80211_BSS_MAX_ENTRIES ||
        list_count(&g_sdata.bss_list) != static_cast<u32>(g_sdata.num_bss)) {
        abort();
    }
    struct list_head *pos;
    list_for_each(pos, &g_sdata.bss_list)
    {
        const ieee80211_bss *bss = list_entry(pos, struct ieee80211_bss, list);
        if (bss->len_information_elements > IEEE80211_BSS_MAX_IE_LEN || bss->ssid_len > 32 ||
            bss->supp_rates_len > 32) {
            abort();
        }
        u32 at = 0;
        while (at < bss->len_information_elements) {
            at += 2u + bss->information_elements[at + 1];
        }
        if (at != bss->len_information_elements) {
            abort();
        }
    }
}

void start()
{
    hlx_sim::reset();
    std::atexit([] { hlx_sim::reset(); });
    if (hlx_os_sem_create(&g_sdata.bss_mgmt_task_sem, 0) != 0 || ieee80211_bss_list_init(&g_sdata) != 0) {
        abort();
    }
}

void update(const uint8_t *data, size_t size)
{
    const u8 flags = data[0];
    // A heap block of exactly the frame's length: a read past it is caught.
    std::vector<u8> frame(data + 1, data + size);
    ieee802_11_elems elems;
    const u32 len = static_cast<u32>(frame.size());
    ieee802_11_parse_elems(len > kIeOffset ? frame.data() + kIeOffset : nullptr,
                           len > kIeOffset ? len - kIeOffset : 0, &elems);
    g_sdata.scanning = (flags & 1) != 0;
    ieee80211_bss_info_update(&g_sdata, frame.empty() ? nullptr : frame.data(), len, &elems, nullptr,
                              (flags & 2) ? 1 : 0, -static_cast<int>(flags >> 4));
    if ((flags & 4) && len >= 22) {
        ieee80211_bss_put(g_held);
        g_held = ieee80211_bss_get(&g_sdata, frame.data() + 16);
    }
    if (flags & 8) {
        ieee80211_bss_flush_by_age(&g_sdata, flags >> 4);
    }
    check_table();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = (start(), true);
    (void)started;
    if (size == 0) {
        return 0;
    }
    // No task of the kernel runs here, so the table's lock is always free
    // and the calls return without a task switch.
    update(data, size);
    return 0;
}
