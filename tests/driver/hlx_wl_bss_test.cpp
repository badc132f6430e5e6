// BSS table in the virtual-time kernel: what a beacon or probe response
// leaves in an entry, updates of a known BSSID, the bounds a flood of
// BSSIDs meets (entries, element bytes, heap), element copies that stay put
// while a reader holds the entry, ageing by the BSS management task across
// the tick counter's wrap, and the choice of a network to join.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hlx_wl_bss.h"
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

using Bytes = std::vector<u8>;

// One driver tick lasts 2000 µs, so one second is 500 ticks. AgeingAcrossTickWrap uses this to
// find when the 32-bit tick counter wraps.
constexpr u64 kUsPerTick = 2000;
constexpr u64 kSecond = 1'000'000;

ieee80211_if_data g_sdata;
// Stack for the BSS management task; sizeof passes 1024 bytes.
u32 g_age_stack[256];
// Every entry passed to update_stat, in the order it was reported.
std::vector<const ieee80211_bss *> g_reported;

void record_update(hlx_wif *, void *info)
{
    g_reported.push_back(static_cast<const ieee80211_bss *>(info));
}

hlx_wl_event_ops g_ops;
hlx_wif g_wif;

// Builds id, length, body: element(1, {0x82}) gives {1, 1, 0x82}. A body over 255 bytes would wrap
// the length byte.
Bytes element(u8 id, const Bytes &body)
{
    Bytes e{id, static_cast<u8>(body.size())};
    e.insert(e.end(), body.begin(), body.end());
    return e;
}

Bytes ssid_element(const std::string &ssid)
{
    return element(WLAN_EID_SSID, Bytes(ssid.begin(), ssid.end()));
}

// Builds a management frame: a 36-byte fixed part followed by the raw elements in ies.
struct Frame {
    u8 bssid[6] = {0x02, 0xaa, 0xbb, 0xcc, 0x00, 0x01};
    bool beacon = true;
    bool protect = false;
    u64 tsf = 0x0102030405060708ull;
    u16 interval = 100;
    u16 capability = 0x0411;
    Bytes ies;

    Bytes bytes() const
    {
        Bytes f(36, 0);
        // Frame control 0x80 is a beacon and 0x50 a probe response; 0x40 in the second byte sets
        // the Protected Frame bit.
        f[0] = beacon ? 0x80 : 0x50;
        f[1] = protect ? 0x40 : 0x00;
        // addr1 is broadcast, addr2 and addr3 are the BSSID, and bytes 24 to 35 hold the
        // timestamp, interval and capability, each little-endian.
        memset(&f[4], 0xff, 6);
        memcpy(&f[10], bssid, 6);
        memcpy(&f[16], bssid, 6);
        for (int i = 0; i < 8; ++i) {
            // The default tsf 0x0102030405060708 puts 0x08 at byte 24 and 0x01 at byte 31.
            f[24 + i] = static_cast<u8>(tsf >> (8 * i));
        }
        f[32] = static_cast<u8>(interval);
        f[33] = static_cast<u8>(interval >> 8);
        f[34] = static_cast<u8>(capability);
        f[35] = static_cast<u8>(capability >> 8);
        f.insert(f.end(), ies.begin(), ies.end());
        return f;
    }
};

// Runs body as a task of the kernel (priority 5) until it and what it woke
// are done.
void in_task(const std::function<void()> &body)
{
    hlx_sim::spawn("test", 5, body);
    hlx_sim::run_until_idle();
}

// From inside a task: one frame through the parser into the table (the
// frame is a heap block of exactly its length, so a read past it is seen).
void record_in_task(const Frame &frame, int rssi = -50)
{
    Bytes f = frame.bytes();
    ieee802_11_elems elems;
    // Parses only the bytes after the 36-byte fixed part and passes the whole frame with a beacon
    // flag of 1 or 0.
    ieee802_11_parse_elems(f.data() + 36, static_cast<u32>(f.size() - 36), &elems);
    ieee80211_bss_info_update(&g_sdata, f.data(), static_cast<u32>(f.size()), &elems, nullptr, frame.beacon ? 1 : 0,
                              rssi);
}

void record(const Frame &frame, int rssi = -50)
{
    in_task([&] { record_in_task(frame, rssi); });
}

// Returns an entry holding a reference, or null when the BSSID is unknown; a non-null result must
// be released through put.
ieee80211_bss *lookup(const u8 *bssid)
{
    ieee80211_bss *bss = nullptr;
    in_task([&] { bss = ieee80211_bss_get(&g_sdata, bssid); });
    return bss;
}

void put(ieee80211_bss *bss)
{
    in_task([&] { ieee80211_bss_put(bss); });
}

// Puts the low 24 bits of n into the last three BSSID bytes: 1'000'001 (0x0F4241) gives
// 02:aa:bb:0f:42:41. Every numbered frame has SSID "net", and the BSSIDs differ for n below 2^24.
Frame numbered(u32 n)
{
    Frame f;
    f.bssid[3] = static_cast<u8>(n >> 16);
    f.bssid[4] = static_cast<u8>(n >> 8);
    f.bssid[5] = static_cast<u8>(n);
    f.ies = ssid_element("net");
    return f;
}

class BssTable : public ::testing::Test {
protected:
    // Resets the simulator at the chosen start time, clears the globals, then sets up the
    // semaphore and the list before the management task is created with g_sdata. The final run
    // lets the new task run until idle.
    void start(u64 start_us = 0)
    {
        hlx_sim::ResetOptions options;
        options.start_us = start_us;
        hlx_sim::reset(options);
        memset(&g_sdata, 0, sizeof(g_sdata));
        g_reported.clear();
        // Only update_stat is set; every other event slot stays empty.
        g_ops = hlx_wl_event_ops{};
        g_ops.update_stat = record_update;
        g_wif = hlx_wif{};
        g_wif.ops = &g_ops;
        g_sdata.wif = &g_wif;
        ASSERT_EQ(hlx_os_sem_create(&g_sdata.bss_mgmt_task_sem, 0), 0);
        ASSERT_EQ(ieee80211_bss_list_init(&g_sdata), 0);
        ASSERT_EQ(hlx_os_task_create(nullptr, "bss_mgmt", hlx_wl_bss_mgmt_task, &g_sdata, g_age_stack,
                                     sizeof(g_age_stack), 10, 0),
                  0);
        hlx_sim::run_until_idle();
    }
    void SetUp() override { start(); }
    void TearDown() override
    {
        // Flushing inside a task frees the entries before the simulator reset, so no heap block
        // outlives the test.
        in_task([] { ieee80211_bss_flush(&g_sdata); });
        hlx_sim::reset();
    }
};

TEST_F(BssTable, BeaconFillsTheEntry)
{
    Frame f;
    f.protect = true;
    // WMM parameter element: OUI 00:50:f2, type 2, subtype 1, version 1, and QoS info 0x80, whose
    // top bit advertises U-APSD. The body is padded with zeros to 24 bytes.
    Bytes wmm_param{0x00, 0x50, 0xf2, 0x02, 0x01, 0x01, 0x80};
    wmm_param.resize(24, 0);
    // 30 extended rates plus the 4 basic rates make 34, which exceeds the record's 32.
    Bytes ext(30, 0x30);
    // The TIM body holds DTIM count 0, DTIM period 3, bitmap control 0 and one bitmap byte, so the
    // entry gets dtim_period 3.
    for (const Bytes &e : {ssid_element("home"), element(WLAN_EID_SUPP_RATES, {0x82, 0x84, 0x8b, 0x96}),
                           element(WLAN_EID_DS_PARAMS, {6}), element(WLAN_EID_TIM, {0, 3, 0, 0}),
                           element(WLAN_EID_ERP_INFO, {0x04}), element(WLAN_EID_EXT_SUPP_RATES, ext),
                           element(WLAN_EID_VENDOR_SPECIFIC, wmm_param)}) {
        f.ies.insert(f.ies.end(), e.begin(), e.end());
    }
    // Three seconds (1500 ticks) pass first, so the entry's timestamp is non-zero and can be told
    // apart from an unset one.
    hlx_sim::run_for(3 * kSecond);
    record(f, -61);

    ieee80211_bss *bss = lookup(f.bssid);
    ASSERT_NE(bss, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bss->ssid), bss->ssid_len), "home");
    EXPECT_EQ(bss->capability, 0x0411);
    EXPECT_EQ(bss->beacon_interval, 100);
    EXPECT_EQ(bss->tsf, 0x0102030405060708ull);
    EXPECT_EQ(bss->rssi, -61);
    EXPECT_EQ(bss->dtim_period, 3);
    EXPECT_TRUE(bss->has_erp_value);
    EXPECT_EQ(bss->erp_value, 0x04);
    EXPECT_EQ(bss->is_protected, 1u);
    EXPECT_TRUE(bss->wmm_used);
    EXPECT_TRUE(bss->uapsd_supported);
    ASSERT_EQ(bss->supp_rates_len, 32u);  // 4 + 30 cut to the record's 32
    EXPECT_EQ(bss->supp_rates[0], 0x82);
    EXPECT_EQ(bss->supp_rates[4], 0x30);
    EXPECT_EQ(bss->ts, hlx_sim::driver_ticks());
    EXPECT_EQ(bss->last_probe_resp, 0u);  // a beacon
    EXPECT_EQ(Bytes(bss->information_elements, bss->information_elements + bss->len_information_elements), f.ies);
    EXPECT_EQ(g_sdata.num_bss, 1);
    // Exactly one update is reported, and it points at the entry itself.
    EXPECT_EQ(g_reported, std::vector<const ieee80211_bss *>{bss});
    put(bss);
}

TEST_F(BssTable, ProbeResponseWithoutTimOrWmm)
{
    Frame f;
    f.beacon = false;
    f.ies = ssid_element("x");
    hlx_sim::run_for(kSecond);
    record(f);
    ieee80211_bss *bss = lookup(f.bssid);
    ASSERT_NE(bss, nullptr);
    // A probe response stamps last_probe_resp with the current tick, 500 after one second.
    EXPECT_EQ(bss->last_probe_resp, hlx_sim::driver_ticks());
    EXPECT_FALSE(bss->wmm_used);
    EXPECT_FALSE(bss->uapsd_supported);
    EXPECT_FALSE(bss->is_protected);
    put(bss);

    // The same BSSID arriving as a beacon updates the existing entry; without a TIM, the DTIM
    // period falls back to 1.
    f.beacon = true;
    record(f);
    bss = lookup(f.bssid);
    EXPECT_EQ(bss->dtim_period, 1);  // a beacon without TIM
    put(bss);
}

TEST_F(BssTable, FrameWithoutElementsIsIgnored)
{
    Frame f;
    // Only the 36-byte fixed part, with no elements: no entry and no report.
    record(f);
    EXPECT_EQ(g_sdata.num_bss, 0);
    EXPECT_TRUE(g_reported.empty());
}

// The parser never hands over a TIM shorter than its fixed fields; the table
// must not rely on that for the byte it reads.
TEST_F(BssTable, ShortTimIsNotRead)
{
    Frame f;
    f.ies = ssid_element("t");
    Bytes frame = f.bytes();
    ieee802_11_elems elems;
    ieee802_11_parse_elems(frame.data() + 36, static_cast<u32>(frame.size() - 36), &elems);
    // A single heap byte: reading the DTIM period at offset 1 would go past the end of the block.
    std::vector<u8> *tim = new std::vector<u8>{9};  // one byte on the heap
    elems.tim = tim->data();
    elems.tim_len = 1;
    in_task([&] {
        ieee80211_bss_info_update(&g_sdata, frame.data(), static_cast<u32>(frame.size()), &elems, nullptr, 1, -40);
    });
    // Freed right after the update, so the entry must not keep a pointer into it.
    delete tim;
    ieee80211_bss *bss = lookup(f.bssid);
    ASSERT_NE(bss, nullptr);
    EXPECT_EQ(bss->dtim_period, 1);
    put(bss);
}

TEST_F(BssTable, SecondFrameReplacesElementsOfOneEntry)
{
    Frame f;
    // SSID lengths of 5, 32 and 7 bytes make the element copy grow and then shrink within one
    // entry; each time the copy must match the latest frame.
    for (const std::string &ssid : {std::string("short"), std::string(32, 'L'), std::string("mid-len")}) {
        f.ies = ssid_element(ssid);
        record(f);
        ieee80211_bss *bss = lookup(f.bssid);
        ASSERT_NE(bss, nullptr);
        EXPECT_EQ(Bytes(bss->information_elements, bss->information_elements + bss->len_information_elements),
                  f.ies);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(bss->ssid), bss->ssid_len), ssid);
        put(bss);
    }
    EXPECT_EQ(g_sdata.num_bss, 1);
}

TEST_F(BssTable, RssiKeepsStrongestOnlyWhileScanning)
{
    Frame f;
    f.ies = ssid_element("r");
    struct Step {
        bool scanning;
        int rssi;
        int kept;
    } const steps[] = {{true, -70, -70}, {true, -50, -50}, {true, -80, -50}, {false, -80, -80}, {false, -60, -60}};
    for (const Step &s : steps) {
        g_sdata.scanning = s.scanning;
        record(f, s.rssi);
        ieee80211_bss *bss = lookup(f.bssid);
        EXPECT_EQ(bss->rssi, s.kept) << s.rssi;
        put(bss);
    }
}

TEST_F(BssTable, ElementCopyIsCappedAtWholeElements)
{
    Frame f;
    f.ies = ssid_element("big");
    // The SSID element is 5 bytes and each vendor element 202, so the loop stops at 5 + 10 * 202 =
    // 2025 bytes, and the stray byte makes 2026.
    while (f.ies.size() < 2000) {
        Bytes e = element(WLAN_EID_VENDOR_SPECIFIC, Bytes(200, 0x5a));
        f.ies.insert(f.ies.end(), e.begin(), e.end());
    }
    f.ies.push_back(0xdd);  // a stray byte
    record(f);
    ieee80211_bss *bss = lookup(f.bssid);
    ASSERT_NE(bss, nullptr);
    EXPECT_LE(bss->len_information_elements, IEEE80211_BSS_MAX_IE_LEN);
    // The copy stops at the last element that fits whole within the limit, never cutting one in
    // the middle.
    EXPECT_EQ(bss->len_information_elements, 5u + 2 * 202u);  // SSID and two whole vendor elements
    EXPECT_EQ(Bytes(bss->information_elements, bss->information_elements + bss->len_information_elements),
              Bytes(f.ies.begin(), f.ies.begin() + bss->len_information_elements));
    put(bss);
}

TEST_F(BssTable, FloodStaysCappedAndHeapSteady)
{
    // Held by a reader and joined: both outlive the flood.
    Frame held = numbered(1'000'000);
    Frame joined = numbered(1'000'001);
    // held keeps the reference taken by lookup; joined is marked hold and its reference dropped,
    // so each is protected in a different way.
    record(held);
    record(joined);
    ieee80211_bss *reader = lookup(held.bssid);
    ieee80211_bss *joined_bss = lookup(joined.bssid);
    joined_bss->hold = true;
    put(joined_bss);

    size_t in_use_at_cap = 0;
    size_t blocks_at_cap = 0;
    in_task([&] {
        // Ten thousand new BSSIDs. The heap is sampled once n reaches twice the entry cap, when
        // the table is full and replacing entries; after that, neither the bytes in use nor the
        // block count may grow.
        for (u32 n = 0; n < 10'000; ++n) {
            record_in_task(numbered(n));
            if (n == 2 * IEEE80211_BSS_MAX_ENTRIES) {
                in_use_at_cap = hlx_sim::heap_stats().in_use;
                blocks_at_cap = hlx_sim::heap_stats().live_blocks;
            }
        }
    });
    hlx_sim::HeapStats heap = hlx_sim::heap_stats();
    // The two protected entries count within the cap.
    EXPECT_EQ(static_cast<u32>(g_sdata.num_bss), IEEE80211_BSS_MAX_ENTRIES);
    EXPECT_EQ(list_count(&g_sdata.bss_list), IEEE80211_BSS_MAX_ENTRIES);
    EXPECT_EQ(heap.in_use, in_use_at_cap);
    EXPECT_EQ(heap.live_blocks, blocks_at_cap);
    EXPECT_EQ(heap.failures, 0u);

    // The newest BSSIDs are there, the oldest unheld ones went.
    Frame last = numbered(9'999);
    ieee80211_bss *newest = lookup(last.bssid);
    EXPECT_NE(newest, nullptr);
    put(newest);
    Frame first = numbered(0);
    // A null result needs no put.
    EXPECT_EQ(lookup(first.bssid), nullptr);
    ieee80211_bss *still = lookup(joined.bssid);
    EXPECT_NE(still, nullptr);
    put(still);
    still = lookup(held.bssid);
    // The held entry is the same object as before the flood.
    EXPECT_EQ(still, reader);
    put(still);
    // Two puts: one for the lookup just made, and one for the reference held since the start.
    put(reader);
}

TEST_F(BssTable, FullTableOfHeldEntriesRecordsNothingNew)
{
    std::vector<ieee80211_bss *> readers;
    // Fills the table to its cap and keeps a lookup reference on every entry, so none can be
    // evicted.
    for (u32 n = 0; n < IEEE80211_BSS_MAX_ENTRIES; ++n) {
        record(numbered(n));
        readers.push_back(lookup(numbered(n).bssid));
    }
    size_t in_use = hlx_sim::heap_stats().in_use;
    // With every entry referenced, the new BSSID is dropped and no heap is taken for it.
    record(numbered(500));
    EXPECT_EQ(lookup(numbered(500).bssid), nullptr);
    EXPECT_EQ(static_cast<u32>(g_sdata.num_bss), IEEE80211_BSS_MAX_ENTRIES);
    EXPECT_EQ(hlx_sim::heap_stats().in_use, in_use);
    for (ieee80211_bss *bss : readers) {
        put(bss);
    }
}

TEST_F(BssTable, ElementsStayPutWhileAReaderHoldsTheEntry)
{
    Frame f;
    f.ies = ssid_element("a");
    record(f);
    ieee80211_bss *reader = lookup(f.bssid);
    // The reader keeps this pointer; a later update that needs a larger buffer must neither move
    // it nor change its bytes.
    const u8 *seen = reader->information_elements;
    Bytes before(seen, seen + reader->len_information_elements);

    f.ies = ssid_element(std::string(30, 'b'));  // needs a larger buffer
    record(f);
    EXPECT_EQ(reader->information_elements, seen);
    EXPECT_EQ(Bytes(seen, seen + reader->len_information_elements), before);
    put(reader);

    // With the reader gone, the same frame again replaces the elements.
    record(f);
    ieee80211_bss *bss = lookup(f.bssid);
    EXPECT_EQ(Bytes(bss->information_elements, bss->information_elements + bss->len_information_elements), f.ies);
    put(bss);
}

TEST_F(BssTable, AllocationFailuresLeaveTheTableSound)
{
    Frame f;
    f.ies = ssid_element("a");
    // heap_fail_nth(n) fails the nth allocation of the next record. Failing the entry, or its
    // element copy, must leave no entry and no live block.
    hlx_sim::heap_fail_nth(1);  // the entry
    record(f);
    EXPECT_EQ(g_sdata.num_bss, 0);
    hlx_sim::heap_fail_nth(2);  // the element copy
    record(f);
    EXPECT_EQ(g_sdata.num_bss, 0);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, 0u);

    record(f);
    f.ies = ssid_element("longer");
    // Failing the larger copy for a known entry keeps its old "a" elements intact.
    hlx_sim::heap_fail_nth(1);  // the new element copy
    record(f);
    ieee80211_bss *bss = lookup(f.bssid);
    ASSERT_NE(bss, nullptr);
    EXPECT_EQ(Bytes(bss->information_elements, bss->information_elements + bss->len_information_elements),
              ssid_element("a"));
    put(bss);
}

// The ageing timer runs every 15 s; an entry silent for more than 15 s goes
// at the next pass, the joined one never; the tick counter wraps between.
TEST_F(BssTable, AgeingAcrossTickWrap)
{
    // 2^32 ticks of 2000 µs each; the test starts 10 s before that point.
    const u64 wrap_us = (u64{1} << 32) * kUsPerTick;
    start(wrap_us - 10 * kSecond);  // the counter wraps 10 s in
    Frame quiet = numbered(1);
    Frame joined = numbered(2);
    Frame fresh = numbered(3);
    record(quiet);
    record(joined);
    ieee80211_bss *j = lookup(joined.bssid);
    j->hold = true;
    put(j);

    hlx_sim::run_for(14 * kSecond);  // past the wrap, before the first pass
    // Four seconds past the wrap, the counter is back near 2000 ticks.
    EXPECT_LT(hlx_sim::driver_ticks(), 10'000u);
    hlx_sim::run_for(2 * kSecond);  // first pass at 15 s: quiet is exactly 15 s old
    EXPECT_EQ(g_sdata.num_bss, 2);
    record(fresh);
    // At 30 s quiet is 30 s old and goes; fresh, recorded at about 16 s, is 14 s old and stays.
    hlx_sim::run_for(15 * kSecond);  // second pass at 30 s
    EXPECT_EQ(lookup(quiet.bssid), nullptr);
    ieee80211_bss *f = lookup(fresh.bssid);
    EXPECT_NE(f, nullptr);
    put(f);

    // A minute with no frames removes fresh, and the held joined entry is the only one left.
    hlx_sim::run_for(60 * kSecond);
    EXPECT_EQ(lookup(fresh.bssid), nullptr);
    j = lookup(joined.bssid);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(g_sdata.num_bss, 1);
    put(j);
}

TEST_F(BssTable, FlushByAgeCountsAcrossWrap)
{
    Frame f = numbered(7);
    record(f);
    ieee80211_bss *bss = lookup(f.bssid);
    const u32 now = hlx_sim::driver_ticks();
    struct Case {
        u32 ts;
        bool kept;
    } const cases[] = {{now - 10, true}, {now - 100, true}, {now - 101, false}, {now + 0x80000000u, false}};
    put(bss);
    for (const Case &c : cases) {
        // Each case re-records the frame so the entry exists again, then overwrites its timestamp.
        record(f);
        bss = lookup(f.bssid);
        ASSERT_NE(bss, nullptr);
        bss->ts = c.ts;
        put(bss);
        in_task([] { ieee80211_bss_flush_by_age(&g_sdata, 100); });
        bss = lookup(f.bssid);
        EXPECT_EQ(bss != nullptr, c.kept) << c.ts;
        put(bss);
    }
}

TEST_F(BssTable, MatchTakesTheEarliestFitting)
{
    struct Net {
        u32 n;
        std::string ssid;
        u16 capability;
    } const nets[] = {{1, "abcd", 0x0011}, {2, "abc", 0x0001}, {3, "abc", 0x0011}, {4, "abcde", 0x0011}};
    for (const Net &net : nets) {
        Frame f = numbered(net.n);
        f.ies = ssid_element(net.ssid);
        f.capability = net.capability;
        record(f);
    }
    struct Case {
        const char *ssid;
        int bssid_n;  // -1: any
        u16 mask, val;
        int expect;  // -1: none
    } const cases[] = {
        {"abc", -1, 0, 0, 2},     {"abc", -1, 0x0010, 0x0010, 3}, {"abcd", -1, 0, 0, 1},
        {"ab", -1, 0, 0, -1},     {nullptr, -1, 0, 0, 1},         {nullptr, 4, 0, 0, 4},
        {"abc", 1, 0, 0, -1},     {"abcdef", -1, 0, 0, -1},       {nullptr, -1, 0x0002, 0x0002, -1},
    };
    for (const Case &c : cases) {
        // When bssid_n is -1, want is unused and null is passed instead.
        Frame want = numbered(c.bssid_n < 0 ? 0 : static_cast<u32>(c.bssid_n));
        ieee80211_bss *got = nullptr;
        in_task([&] {
            got = ieee80211_get_match_bss(&g_sdata, c.bssid_n < 0 ? nullptr : want.bssid,
                                          reinterpret_cast<const u8 *>(c.ssid), c.ssid ? strlen(c.ssid) : 0, c.mask,
                                          c.val);
        });
        if (c.expect < 0) {
            EXPECT_EQ(got, nullptr) << (c.ssid ? c.ssid : "-");
            continue;
        }
        ASSERT_NE(got, nullptr) << (c.ssid ? c.ssid : "-");
        // The last BSSID byte is the low byte of n, which identifies the net.
        EXPECT_EQ(got->bssid[5], c.expect) << (c.ssid ? c.ssid : "-");
        put(got);
    }
}

TEST(BssFindIe, WalksWholeElements)
{
    // SSID "hi" at offset 0, id 1 at 4, id 5 with a 4-byte body at 7 (ending at 13), then id 7
    // claiming 9 bytes with only 1 left. id 7 is therefore not whole. Limits of 10 and 6 cut
    // elements 5 and 1, and length 1 does not even cover a header. 9 appears only as a body byte
    // and must not match.
    const Bytes ies{0, 2, 'h', 'i', 1, 1, 0x82, 5, 4, 0, 1, 0, 0, 7, 9, 1};
    struct Case {
        u8 id;
        u32 len;
        int at;  // -1: null
    } const cases[] = {{0, 16, 0}, {1, 16, 4}, {5, 16, 7}, {7, 16, -1}, {5, 10, -1}, {1, 6, -1}, {0, 1, -1}, {9, 16, -1}};
    for (const Case &c : cases) {
        const u8 *p = find_ie(c.id, ies.data(), c.len);
        if (c.at < 0) {
            EXPECT_EQ(p, nullptr) << int(c.id) << "/" << c.len;
        } else {
            EXPECT_EQ(p, ies.data() + c.at) << int(c.id) << "/" << c.len;
        }
    }
    // A null buffer with zero length finds nothing.
    EXPECT_EQ(find_ie(0, nullptr, 0), nullptr);
}

}  // namespace
