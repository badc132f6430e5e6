// Key list: places of pairwise and group keys, replacement without leaking
// hardware slots, refusals that change nothing, the list bound, removal with
// dangling interface pointers cleared, and keys leaving with their station.
//
// The hardware-access object is replaced by a small model of the security
// engine's slot map that records every call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hlx_keys.h"
#include "hlx_scan.h"
#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"
#include "sim.h"

// Returns the size or offset chosen by which, as compiled in C; KeyRecords compares each value
// with the C++ view of the same records.
extern "C" size_t records_c_layout(int which);

namespace {

// Bit i of key_map set means pairwise slot i is taken; refuse makes every set fail; calls logs set
// and del requests in order.
struct FakeHw {
    u32 key_map = 0;
    bool refuse = false;
    std::vector<std::string> calls;
};
// Global because the extern "C" hooks receive no test context; SetUp replaces it before each test.
FakeHw g_hw;

// Returns the lowest clear bit among 32; a map of 0b0111 gives 3, and a full map gives -1.
int lowest_free_slot()
{
    for (int i = 0; i < 32; ++i) {
        if (!(g_hw.key_map & (1u << i))) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// Slot allocation as the engine does it; group keys become broadcast_key.
// Deletion deliberately leaves broadcast_key alone: the key list must not
// rely on the hardware layer to clear it.
extern "C" int hlx_wl_hw_set_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta)
{
    // The call is logged before any refusal, so a refused request still shows up in calls.
    g_hw.calls.push_back("set " + std::to_string(key->conf.keyidx) + (key->conf.pairwise ? " pairwise" : " group"));
    if (g_hw.refuse) {
        return -1;
    }
    if (key->conf.pairwise) {
        // Pairwise keys need both a station and a free slot; the slot is stored on the key and on
        // the station, together with the cipher.
        int slot = lowest_free_slot();
        if (slot < 0 || !sta) {
            return -1;
        }
        g_hw.key_map |= 1u << slot;
        key->conf.hw_key_idx = slot;
        sta->hw_key_mac_idx = slot;
        sta->cipher = key->conf.cipher;
    } else {
        // Group keys sit outside the pairwise range 0 to 31: keyidx 1 maps to 33.
        key->conf.hw_key_idx = 32 + key->conf.keyidx;
        sdata->broadcast_key = key;
        if (key->default_key) {
            sdata->default_key = key;
        }
    }
    return 0;
}

extern "C" int hlx_wl_hw_del_key(struct ieee80211_if_data *, struct ieee80211_key *key, struct sta_info *wep_sta)
{
    // A null key stands for a WEP station programmed without a key record; its slot comes from the
    // station.
    if (!key) {
        g_hw.calls.push_back("del wep station");
        g_hw.key_map &= ~(1u << wep_sta->hw_key_mac_idx);
        return 0;
    }
    g_hw.calls.push_back("del " + std::to_string(key->conf.keyidx) + (key->conf.pairwise ? " pairwise" : " group"));
    // Only pairwise deletes clear a bit, since group keys never took one.
    if (key->conf.pairwise) {
        g_hw.key_map &= ~(1u << key->conf.hw_key_idx);
    }
    return 0;
}

namespace {

const u8 kAp[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const u8 kClient[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
// Group requests carry the broadcast address; one test also uses it as a client's address.
const u8 kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Zero-filled, then key byte i is fill plus i, so fill 0x10 with 32 bytes ends in 0x2F.
iw_key_params key_params(u32 len, int idx, bool pairwise, u8 fill, bool set_tx = false)
{
    iw_key_params p;
    std::memset(&p, 0, sizeof(p));
    std::memcpy(p.addr, pairwise ? kAp : kBroadcast, 6);
    p.key_idx = idx;
    p.pairwise = pairwise;
    p.set_tx = set_tx;
    p.key_len = len;
    for (u32 i = 0; i < len; ++i) {
        p.key[i] = (u8)(fill + i);
    }
    return p;
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        hlx_sim::reset();
        g_hw = FakeHw();
        sdata_ = std::make_unique<ieee80211_if_data>();
        ASSERT_EQ(hlx_os_sem_create(&sdata_->key_sem, 1), 0);
        // Making the list head point to itself marks the list as empty.
        sdata_->key_list.next = sdata_->key_list.prev = &sdata_->key_list;
        ASSERT_EQ(sta_info_init(sdata()), 0);
        // Every test starts with this joined AP station, which has no keys yet.
        ap_ = sta_info_add_with_mode(sdata(), kAp, STA_INFO_MODE_JOINED_AP);
        ASSERT_NE(ap_, nullptr);
    }
    void TearDown() override { hlx_sim::reset(); }
    ieee80211_if_data *sdata() { return sdata_.get(); }
    // Counts live heap blocks, used to check that failures and deletes leave no leak.
    size_t live_blocks() { return hlx_sim::heap_stats().live_blocks; }

    std::unique_ptr<ieee80211_if_data> sdata_;
    sta_info *ap_ = nullptr;
};

TEST(KeyRecords, HaveTheSameLayoutInC)
{
    EXPECT_EQ(records_c_layout(0), sizeof(ieee80211_key));
    EXPECT_EQ(records_c_layout(1), offsetof(ieee80211_key, conf));
    EXPECT_EQ(records_c_layout(2), sizeof(iw_key_params));
    EXPECT_EQ(records_c_layout(3), offsetof(iw_key_params, key));
    EXPECT_EQ(records_c_layout(4), sizeof(hlx_scan_request));
    EXPECT_EQ(records_c_layout(5), offsetof(ieee80211_key_conf, hw_key_idx));
}

TEST_F(Keys, PairwiseAndGroupKeysTakeTheirPlacesAndRekeyingReusesTheHardwareSlot)
{
    iw_key_params ptk = key_params(HLX_KEY_LEN_TKIP, 0, true, 0x10);
    const u8 seq[6] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
    std::memcpy(ptk.seq, seq, 6);
    ptk.seq_len = 6;
    ASSERT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_TKIP, ap_), 0);
    ieee80211_key *first = ap_->ptk;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sta, ap_);
    EXPECT_TRUE(first->conf.pairwise);
    EXPECT_EQ(first->conf.cipher, HLX_CIPHER_TKIP);
    EXPECT_EQ(first->conf.keylen, 32);
    // Byte 31 holds 0x10 plus 31, so the MIC part at HLX_KEY_TKIP_RX_MIC_OFFSET plus 7 is still
    // the final byte of the 32.
    EXPECT_EQ(first->conf.key[HLX_KEY_TKIP_RX_MIC_OFFSET + 7], 0x10 + 31);  // Michael keys stay with the key
    EXPECT_EQ(first->conf.iv_len, 8);
    EXPECT_EQ(first->conf.icv_len, 4);
    // The sequence is read little-endian: bytes 0 and 1 give iv16 0x1234, and bytes 2 to 5 give
    // iv32 0x12345678.
    EXPECT_EQ(first->u.tkip.rx.iv16, 0x1234);
    EXPECT_EQ(first->u.tkip.rx.iv32, 0x12345678u);
    // Slot 0 is the lowest free bit in an empty map.
    EXPECT_EQ(first->conf.hw_key_idx, 0);
    EXPECT_TRUE(first->flags & HLX_KEY_FLAG_IN_HW);

    iw_key_params gtk = key_params(HLX_KEY_LEN_CCMP, 1, false, 0x80, true);
    // set_tx makes the group key the default key; the model also makes it broadcast_key.
    ASSERT_EQ(ieee80211_add_key(sdata(), &gtk, HLX_CIPHER_CCMP, nullptr), 0);
    EXPECT_EQ(sdata()->keys[1], sdata()->broadcast_key);
    EXPECT_TRUE(sdata()->keys[1]->default_key);
    EXPECT_EQ(sdata()->keys[1]->conf.icv_len, 8);
    EXPECT_EQ(ieee80211_key_count(sdata()), 2);

    // Rekey: the old key leaves the hardware before the new one takes a slot.
    g_hw.calls.clear();
    ptk.key[0] = 0xEE;
    ASSERT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_TKIP, ap_), 0);
    // Replacement deletes first, so slot 0 is free again and the new key takes it, leaving key_map
    // at 1 and the count at 2.
    EXPECT_EQ(g_hw.calls, (std::vector<std::string>{"del 0 pairwise", "set 0 pairwise"}));
    EXPECT_EQ(ap_->ptk->conf.key[0], 0xEE);
    EXPECT_EQ(ap_->ptk->conf.hw_key_idx, 0);
    EXPECT_EQ(g_hw.key_map, 1u);
    EXPECT_EQ(ieee80211_key_count(sdata()), 2);
}

TEST_F(Keys, BadRequestsAreRefusedAndChangeNothing)
{
    struct Case {
        const char *what;
        iw_key_params params;
        u32 cipher;
        bool with_station;
    };
    iw_key_params long_seq = key_params(HLX_KEY_LEN_CCMP, 0, true, 1);
    // Nine sequence bytes overflow the seq field.
    long_seq.seq_len = 9;
    iw_key_params too_long = key_params(HLX_KEY_LEN_CCMP, 0, true, 1);
    too_long.key_len = HLX_KEY_MAX_LEN + 1;
    const Case cases[] = {
        {"TKIP of 16 bytes", key_params(16, 0, true, 1), HLX_CIPHER_TKIP, true},
        {"CCMP of 32 bytes", key_params(32, 0, true, 1), HLX_CIPHER_CCMP, true},
        {"WEP-40 of 13 bytes", key_params(13, 0, false, 1), HLX_CIPHER_WEP40, false},
        {"WEP-104 of 5 bytes", key_params(5, 0, false, 1), HLX_CIPHER_WEP104, false},
        {"key longer than the record", too_long, HLX_CIPHER_CCMP, true},
        {"unknown cipher", key_params(16, 0, true, 1), 1, true},
        {"pairwise without a station", key_params(HLX_KEY_LEN_CCMP, 0, true, 1), HLX_CIPHER_CCMP, false},
        {"interface key index 8", key_params(HLX_KEY_LEN_CCMP, 8, false, 1), HLX_CIPHER_CCMP, false},
        {"station group key index 4", key_params(HLX_KEY_LEN_CCMP, 4, false, 1), HLX_CIPHER_CCMP, true},
        {"negative index", key_params(HLX_KEY_LEN_CCMP, -1, false, 1), HLX_CIPHER_CCMP, false},
        {"sequence longer than its field", long_seq, HLX_CIPHER_CCMP, true},
    };
    // After every refusal the list, the heap, the model's call log and ap_->ptk must all be as
    // they were.
    size_t blocks = live_blocks();
    for (const Case &c : cases) {
        EXPECT_EQ(ieee80211_add_key(sdata(), &c.params, c.cipher, c.with_station ? ap_ : nullptr), -1) << c.what;
    }
    EXPECT_EQ(ieee80211_add_key(sdata(), nullptr, HLX_CIPHER_CCMP, ap_), -1);
    EXPECT_EQ(ieee80211_key_count(sdata()), 0);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_TRUE(g_hw.calls.empty());
    EXPECT_EQ(ap_->ptk, nullptr);
}

TEST_F(Keys, AKeyTheHardwareRefusesOrThatFindsNoMemoryIsNotKept)
{
    size_t blocks = live_blocks();
    iw_key_params ptk = key_params(HLX_KEY_LEN_CCMP, 0, true, 1);
    g_hw.refuse = true;
    EXPECT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, ap_), -1);
    EXPECT_EQ(ap_->ptk, nullptr);
    g_hw.refuse = false;
    // The next allocation fails; the block count afterwards shows nothing is left behind from
    // either attempt.
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, ap_), -1);
    EXPECT_EQ(ap_->ptk, nullptr);
    EXPECT_EQ(ieee80211_key_count(sdata()), 0);
    EXPECT_EQ(live_blocks(), blocks);
}

TEST_F(Keys, TheListHoldsAtMostItsBoundButAReplacementAtTheBoundStillWorks)
{
    // Fills every interface group slot first, so the pairwise keys below push the list to its
    // bound.
    for (int idx = 0; idx < HLX_KEY_IF_SLOTS; ++idx) {
        iw_key_params gtk = key_params(HLX_KEY_LEN_CCMP, idx, false, (u8)idx);
        ASSERT_EQ(ieee80211_add_key(sdata(), &gtk, HLX_CIPHER_CCMP, nullptr), 0);
    }
    std::vector<sta_info *> stations{ap_};
    for (int i = 1; i < 33; ++i) {
        // Addresses 02:00:00:00:00:01 to 02:00:00:00:00:20, giving 33 stations in all with ap_.
        u8 addr[6] = {0x02, 0, 0, 0, (u8)(i >> 8), (u8)i};
        stations.push_back(sta_info_add_with_mode(sdata(), addr, STA_INFO_MODE_SOFTAP_CLIENT));
        ASSERT_NE(stations.back(), nullptr);
    }
    iw_key_params ptk = key_params(HLX_KEY_LEN_CCMP, 0, true, 7);
    // 32 pairwise keys use up all 32 model slots.
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, stations[i]), 0) << i;
    }
    EXPECT_EQ(ieee80211_key_count(sdata()), HLX_KEY_LIST_MAX);
    g_hw.calls.clear();
    EXPECT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, stations[32]), -1);
    EXPECT_TRUE(g_hw.calls.empty());  // refused before touching the hardware
    // Replacing the key of a station that already has one keeps the count at the bound and reuses
    // its slot.
    EXPECT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, stations[5]), 0);  // rekey at the bound
    EXPECT_EQ(ieee80211_key_count(sdata()), HLX_KEY_LIST_MAX);
    EXPECT_EQ(g_hw.key_map, 0xFFFFFFFFu);
}

TEST_F(Keys, DeletingAKeyFreesItsSlotAndClearsEveryPointerToIt)
{
    iw_key_params ptk = key_params(HLX_KEY_LEN_CCMP, 0, true, 1);
    iw_key_params gtk = key_params(HLX_KEY_LEN_TKIP, 2, false, 2, true);
    ASSERT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, ap_), 0);
    ASSERT_EQ(ieee80211_add_key(sdata(), &gtk, HLX_CIPHER_TKIP, nullptr), 0);
    ASSERT_NE(sdata()->broadcast_key, nullptr);
    size_t blocks = live_blocks();

    // The arguments are cipher, index, pairwise flag and station; deleting group key 2 must clear
    // broadcast_key and default_key as well.
    EXPECT_EQ(ieee80211_del_key(sdata(), HLX_CIPHER_TKIP, 2, 0, nullptr), 0);
    EXPECT_EQ(sdata()->keys[2], nullptr);
    EXPECT_EQ(sdata()->broadcast_key, nullptr);  // the hardware model left it set
    EXPECT_EQ(sdata()->default_key, nullptr);
    EXPECT_EQ(ieee80211_del_key(sdata(), HLX_CIPHER_CCMP, 0, 1, ap_), 0);
    EXPECT_EQ(ap_->ptk, nullptr);
    // The station's slot number goes back to -1 once its key is removed.
    EXPECT_EQ(ap_->hw_key_mac_idx, -1);
    EXPECT_EQ(g_hw.key_map, 0u);
    // Each deleted key frees exactly one block.
    EXPECT_EQ(live_blocks(), blocks - 2);
    EXPECT_EQ(ieee80211_key_count(sdata()), 0);

    EXPECT_EQ(ieee80211_del_key(sdata(), HLX_CIPHER_CCMP, 0, 1, ap_), -1);       // nothing left
    EXPECT_EQ(ieee80211_del_key(sdata(), HLX_CIPHER_CCMP, 0, 1, nullptr), -1);   // no place
    EXPECT_EQ(ieee80211_del_key(sdata(), HLX_CIPHER_CCMP, 9, 0, nullptr), -1);
    EXPECT_EQ(ieee80211_del_key(nullptr, HLX_CIPHER_CCMP, 0, 0, nullptr), -1);
}

TEST_F(Keys, AWepStationsHardwareSlotIsReleasedExactlyOnce)
{
    // The hardware layer programs a pairwise WEP station without a key record.
    ap_->cipher = HLX_CIPHER_WEP40;
    ap_->hw_key_mac_idx = 3;
    g_hw.key_map = 1u << 3;
    EXPECT_EQ(ieee80211_del_key(sdata(), HLX_CIPHER_WEP40, 0, 1, ap_), 0);
    EXPECT_EQ(g_hw.key_map, 0u);
    EXPECT_EQ(ap_->hw_key_mac_idx, -1);
    g_hw.key_map = 1u << 3;  // the slot now serves someone else
    // The slot number is -1 after the first delete, so the second is refused and the reused bit 3
    // is left untouched.
    EXPECT_EQ(ieee80211_del_key(sdata(), HLX_CIPHER_WEP40, 0, 1, ap_), -1);
    sta_info_flush(sdata(), 0xFF);
    EXPECT_EQ(g_hw.key_map, 1u << 3);
    EXPECT_EQ(g_hw.calls, (std::vector<std::string>{"del wep station"}));
}

TEST_F(Keys, StationsLeaveTheTableWithTheirKeys)
{
    sta_info *client = sta_info_add_with_mode(sdata(), kClient, STA_INFO_MODE_SOFTAP_CLIENT);
    // A second client whose slot 20 is taken with no key record, as WEP stations are.
    sta_info *wep_client = sta_info_add_with_mode(sdata(), kBroadcast, STA_INFO_MODE_SOFTAP_CLIENT);
    wep_client->cipher = HLX_CIPHER_WEP104;
    wep_client->hw_key_mac_idx = 20;
    g_hw.key_map = 1u << 20;
    iw_key_params ptk = key_params(HLX_KEY_LEN_CCMP, 0, true, 1);
    iw_key_params peer_gtk = key_params(HLX_KEY_LEN_CCMP, 1, false, 2);
    iw_key_params if_gtk = key_params(HLX_KEY_LEN_CCMP, 2, false, 3);
    ASSERT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, ap_), 0);
    ASSERT_EQ(ieee80211_add_key(sdata(), &peer_gtk, HLX_CIPHER_CCMP, ap_), 0);
    // A group key given for the AP station goes to its gtk array and also becomes broadcast_key.
    ASSERT_EQ(ap_->gtk[1], sdata()->broadcast_key);
    ASSERT_EQ(ieee80211_add_key(sdata(), &if_gtk, HLX_CIPHER_CCMP, nullptr), 0);
    ASSERT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, client), 0);
    EXPECT_EQ(ieee80211_key_count(sdata()), 4);

    // Takes a reference, returned by sta_info_put below, so the record outlives its removal from
    // the table.
    sta_info *held = sta_info_get(sdata(), kClient);  // a reader still holds the client
    sta_info_free(client);
    // Freeing the station removes its key at once, even while a reference is still held.
    EXPECT_EQ(held->ptk, nullptr);
    EXPECT_EQ(ieee80211_key_count(sdata()), 3);
    // A key for a station that has left the table has nowhere to live.
    EXPECT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, held), -1);
    sta_info_put(held);

    size_t blocks = live_blocks();
    // Flushes ap_ and the WEP client; the client had already left the table.
    EXPECT_EQ(sta_info_flush(sdata(), 0xFF), 2);
    EXPECT_EQ(ieee80211_key_count(sdata()), 1);  // the interface's own group key stays
    EXPECT_EQ(sdata()->keys[2]->conf.keyidx, 2);
    EXPECT_EQ(g_hw.key_map, 0u);                 // pairwise and WEP slots released
    EXPECT_EQ(live_blocks(), blocks - 4);        // two stations, their two keys
}

}  // namespace

namespace {

// A task that holds key_sem and then adds a station must not deadlock with a
// flush that is removing a station's keys.
TEST_F(Keys, FlushAndAKeyHolderThatAddsAStationBothFinish)
{
    // The AP's pairwise key is the only key, and the flush must remove it while the holder has
    // key_sem.
    iw_key_params ptk = key_params(HLX_KEY_LEN_CCMP, 0, true, 1);
    ASSERT_EQ(ieee80211_add_key(sdata(), &ptk, HLX_CIPHER_CCMP, ap_), 0);
    bool holder_done = false, flush_done = false;
    hlx_sim::spawn("holder", 6, [&] {
        hlx_os_sem_acquire(sdata()->key_sem, HLX_OS_WAIT_FOREVER);
        // The holder is more urgent (6 versus 7), so this delay is what lets the flush start while
        // key_sem is held.
        hlx_os_time_delay(1);  // the flush starts meanwhile
        sta_info_add_with_mode(sdata(), kClient, STA_INFO_MODE_SOFTAP_CLIENT);
        hlx_os_sem_release(sdata()->key_sem);
        holder_done = true;
    });
    hlx_sim::spawn("flush", 7, [&] {
        sta_info_flush(sdata(), STA_INFO_MODE_JOINED_AP);
        flush_done = true;
    });
    hlx_sim::run_for(100000);
    EXPECT_TRUE(holder_done);
    EXPECT_TRUE(flush_done);
    EXPECT_EQ(ieee80211_key_count(sdata()), 0);
    // The client the holder added remains, while the joined AP has been flushed.
    EXPECT_EQ(sdata()->num_sta, 1);
}

}  // namespace
