// Station table: lookup by address through the hash, references, removal
// while a reference is held, flush by mode, out of memory.
#include <gtest/gtest.h>

#include <memory>

#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

class StaTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        hlx_sim::reset();
        sdata_ = std::make_unique<ieee80211_if_data>();
        // Each test gets fresh interface data; the unique_ptr frees it after TearDown has run.
        ASSERT_EQ(sta_info_init(sdata_.get()), 0);
    }
    void TearDown() override { hlx_sim::reset(); }
    ieee80211_if_data *sdata() { return sdata_.get(); }
    std::unique_ptr<ieee80211_if_data> sdata_;
};

const u8 kAp[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x07};
const u8 kClientA[6] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x07};  // same bucket as kAp
const u8 kClientB[6] = {0x02, 0x00, 0x00, 0x00, 0x02, 0x42};

TEST_F(StaTable, EntriesAreFoundByAddressEvenWhenTheyShareABucket)
{
    // The table's own reference leaves a new entry with a refcount of 1, as the later checks show.
    sta_info *ap = sta_info_add_with_mode(sdata(), kAp, STA_INFO_MODE_JOINED_AP);
    sta_info *a = sta_info_add_with_mode(sdata(), kClientA, STA_INFO_MODE_SOFTAP_CLIENT);
    ASSERT_NE(ap, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(sdata()->num_sta, 2);
    // Adding an address that is already present returns the existing entry and counts nothing new.
    EXPECT_EQ(sta_info_add_with_mode(sdata(), kAp, STA_INFO_MODE_JOINED_AP), ap);  // no duplicate
    EXPECT_EQ(sdata()->num_sta, 2);

    // A lookup takes a reference, raising the refcount from 1 to 2, and sta_info_put gives it
    // back.
    sta_info *found = sta_info_get(sdata(), kAp);
    EXPECT_EQ(found, ap);
    EXPECT_EQ(ap->ref.refcount, 2);
    sta_info_put(found);
    EXPECT_EQ(ap->ref.refcount, 1);
    EXPECT_EQ(sta_info_get(sdata(), kClientA), a);
    sta_info_put(a);
    EXPECT_EQ(sta_info_get(sdata(), kClientB), nullptr);
    EXPECT_EQ(ap->mode, STA_INFO_MODE_JOINED_AP);
    EXPECT_EQ(ap->sdata, sdata());
}

TEST_F(StaTable, AnEntryRemovedWhileReferencedLivesUntilTheLastPut)
{
    sta_info *ap = sta_info_add_with_mode(sdata(), kAp, STA_INFO_MODE_JOINED_AP);
    // The number of live heap blocks is recorded after the add, so the checks below count only the
    // entry itself.
    size_t blocks = hlx_sim::heap_stats().live_blocks;
    sta_info *held = sta_info_get(sdata(), kAp);
    // Freeing the entry unlinks it from the lookup and the count, but its memory stays while the
    // reference from the get is still held.
    sta_info_free(ap);
    EXPECT_EQ(sta_info_get(sdata(), kAp), nullptr);
    EXPECT_EQ(sdata()->num_sta, 0);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);  // still held
    EXPECT_EQ(held->addr[5], 0x07);
    sta_info_free(held);  // already removed: nothing more happens
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);
    sta_info_put(held);
    // The last put releases exactly one block, the entry.
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks - 1);
}

TEST_F(StaTable, FlushRemovesOnlyTheEntriesOfTheGivenMode)
{
    sta_info_add_with_mode(sdata(), kAp, STA_INFO_MODE_JOINED_AP);
    sta_info_add_with_mode(sdata(), kClientA, STA_INFO_MODE_SOFTAP_CLIENT);
    sta_info_add_with_mode(sdata(), kClientB, STA_INFO_MODE_SOFTAP_CLIENT);
    // The flush returns how many entries it removed; here that is the two soft-AP clients, which
    // leaves the AP in place.
    EXPECT_EQ(sta_info_flush(sdata(), STA_INFO_MODE_SOFTAP_CLIENT), 2);
    EXPECT_EQ(sdata()->num_sta, 1);
    EXPECT_NE(sta_info_get(sdata(), kAp), nullptr);
    EXPECT_EQ(sta_info_get(sdata(), kClientB), nullptr);
    // A flush with mode 0xFF removes the one entry left, the joined AP.
    EXPECT_EQ(sta_info_flush(sdata(), 0xFF), 1);
    EXPECT_EQ(sdata()->num_sta, 0);
    // A list head that points back to itself is the empty circular list.
    EXPECT_EQ(sdata()->sta_list.next, &sdata()->sta_list);
}

TEST_F(StaTable, OutOfMemoryAddsNothing)
{
    // The first allocation fails, so the add must return null and leave the count at zero.
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(sta_info_add_with_mode(sdata(), kAp, STA_INFO_MODE_JOINED_AP), nullptr);
    EXPECT_EQ(sdata()->num_sta, 0);
    EXPECT_EQ(sta_info_get(sdata(), kAp), nullptr);
    // A null interface, a null address, and put or free on null are all handled without touching
    // any entry.
    EXPECT_EQ(sta_info_get(nullptr, kAp), nullptr);
    EXPECT_EQ(sta_info_add_with_mode(sdata(), nullptr, 1), nullptr);
    sta_info_put(nullptr);
    sta_info_free(nullptr);
}

}  // namespace
