// Key list without the hardware-access object linked: keys are kept in
// software only, marked as not in the hardware, and still leave with their
// station.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "hlx_keys.h"
#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

TEST(KeysWithoutHardware, KeysAreKeptInSoftwareAndLeaveWithTheirStation)
{
    hlx_sim::reset();
    auto sdata = std::make_unique<ieee80211_if_data>();
    ASSERT_EQ(hlx_os_sem_create(&sdata->key_sem, 1), 0);
    ASSERT_EQ(sta_info_init(sdata.get()), 0);  // key_list left zeroed: treated as empty
    const u8 ap_addr[6] = {0, 1, 2, 3, 4, 5};
    sta_info *ap = sta_info_add_with_mode(sdata.get(), ap_addr, STA_INFO_MODE_JOINED_AP);

    iw_key_params p;
    std::memset(&p, 0, sizeof(p));
    p.pairwise = 1;
    p.key_len = HLX_KEY_LEN_CCMP;
    ASSERT_EQ(ieee80211_add_key(sdata.get(), &p, HLX_CIPHER_CCMP, ap), 0);
    ASSERT_NE(ap->ptk, nullptr);
    EXPECT_EQ(ap->ptk->flags & HLX_KEY_FLAG_IN_HW, 0u);
    EXPECT_EQ(ap->ptk->conf.hw_key_idx, HLX_KEY_NO_HW_IDX);

    size_t blocks = hlx_sim::heap_stats().live_blocks;
    EXPECT_EQ(sta_info_flush(sdata.get(), 0xFF), 1);
    EXPECT_EQ(ieee80211_key_count(sdata.get()), 0);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks - 2);
    hlx_sim::reset();
}

}  // namespace
