// Driver core on the host platform and the simulated chip: buffer layout,
// start-up and its failures, interrupt handlers, power save and standby.
//
// The driver starts once per process, so every scenario runs in a process of
// its own (forked while no task thread exists).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_irq.h"
#include "hlx_mem.h"
#include "hlx_param.h"
#include "hlx_wl_core.h"
#include "hlx_wl_core_fakes.h"
#include "sim.h"

namespace {

// Runs the scenario in a forked child and fails the calling test unless the child exits with
// status 0. Only the calling thread survives fork, so a task thread still alive in the parent
// would leave the child with copied state and no thread to drive it.
void in_fresh_process(const std::function<void()> &scenario)
{
    hlx_sim::reset();  // ends every task thread before forking
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Gives the child a fresh simulated platform before the scenario touches the driver.
        hlx_sim::reset();
        scenario();
        hlx_sim::reset();  // ends the tasks and removes the storage folder
        std::fflush(stdout);
        // _exit skips atexit handlers and stdio flushing, so output is flushed by hand first. The
        // exit code is the only way a gtest failure recorded in the child reaches the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // waitpid blocks until the child ends. A child killed by a signal fails WIFEXITED, so a crash
    // also fails the test.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "scenario failed (see output above)";
}

// Station address passed to every start; DriverInit checks that it lands unchanged in sdata->addr.
const u8 kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Starts the driver and returns its interface data, or null after a failed expectation. The fake
// ops are attached before run_until_idle lets the new tasks run, so their start-up events land in
// g_fake. DriverInit finds the third init argument, 0x5A, as the only entry of hw_init_calls.
struct ieee80211_if_data *start_driver()
{
    struct hlx_wif *wif = hlx_wl_init(nullptr, kMac, 0x5A);
    EXPECT_NE(wif, nullptr);
    if (!wif) {
        return nullptr;
    }
    wif->ops = &g_fake_ops;
    hlx_sim::run_until_idle();
    return wif->priv;
}

// ---- Layout -----------------------------------------------------------------

struct Area {
    // Each row pairs one layout global with its expected value; the name only labels a failing
    // expectation.
    const char *name;
    u32 *variable;
    u32 expected;
};

TEST(DriverLayout, DefaultCountsFromTheDefaultStartGiveTheDocumentedLayout)
{
    in_fresh_process([] {
        // With 7 transmit and 7 receive buffers from 0x2003C000, each transmit buffer takes 1624 +
        // 24 + 80 + 1624 = 3352 bytes. Each receive buffer takes 1624 + 1624 = 3248 bytes, and the
        // fixed areas 512 + 800 + 48 + 360 + 640 = 2360. So 0x2003C000 + 2360 + 7*3352 + 7*3248 =
        // 0x20047DB0, where the write-back area ends.
        ASSERT_EQ(hlx_wifi_mem_cfg(0x2003C000, 7, 7), 0);
        // Expected addresses are written as running sums, so each area starts where the one before
        // ends. For example, 7 * 1728 + 800 skips the seven 1728-byte security transmit sets and
        // the 800 bytes of management buffers.
        const Area areas[] = {
            {"beacon", &BEACON_BUF_ADDR, 0x2003C000},
            {"beacon end", &BEACON_BUF_END_ADDR, 0x2003C1FF},
            {"sec tx buffers", &SEC_TXBUF_BASE_ADDR, 0x2003C200},
            {"sec tx descriptors", &SEC_TX_DESC_BASE_ADDR, 0x2003C200 + 7 * 1624},
            {"tx frame headers", &SEC_TX_FRM_HDR_BASE_ADDR, 0x2003C200 + 7 * (1624 + 24)},
            {"mgmt tx buffers", &MGMT_TX_FRM_HDR_BASE_ADDR, 0x2003C200 + 7 * (1624 + 24 + 80)},
            {"mgmt tx descriptors", &MGMT_TX_DESC_BASE_ADDR, 0x2003C200 + 7 * 1728 + 800},
            {"sec rx buffers", &SEC_RXBUF_BASE_ADDR, 0x2003C200 + 7 * 1728 + 848},
            {"sec rx descriptors", &SEC_RX_DESC_BASE_ADDR, 0x2003C200 + 7 * 1728 + 848 + 7 * 1624},
            {"mac tx buffers", &MAC_TXBUF_BASE_ADDR, 0x2003C200 + 7 * 1728 + 848 + 7 * 1624 + 360},
            {"mac rx buffers", &MAC_RXBUF_BASE_ADDR, 0x2003C200 + 7 * 1728 + 848 + 7 * 1624 + 360 + 7 * 1624},
            {"mac rx end", &MAC_RXBUF_END_ADDR, 0x20047DB0 - 640 - 1},
            {"write-back", &MAC_TX_WB_BD_BUFFER_ADDR, 0x20047DB0 - 640},
            {"write-back end", &MAC_TX_WB_BD_BUFFER_END_ADDR, 0x20047DB0 - 1},
            {"sec tx total", &SEC_TXBUF_TOTAL_SIZE, 7 * 1624},
            {"sec tx desc total", &SEC_TX_DESC_TOTAL_SIZE, 7 * 24},
            {"frame header total", &SEC_TX_FRM_HDR_TOTAL_SIZE, 7 * 80},
            {"sec rx total", &SEC_RXBUF_TOTAL_SIZE, 7 * 1624},
            {"tx count", &MAC_MAX_TXBUF_CNT, 7},
            {"sec tx count", &SEC_TXBUF_NUM, 7},
            {"sec tx desc count", &SEC_TX_DESC_NUM, 7},
            {"rx count", &MAC_MAX_RXBUF_CNT, 7},
            {"sec rx count", &SEC_RXBUF_NUM, 7},
        };
        // EXPECT keeps going after a mismatch, so one run reports every wrong area by name.
        for (const Area &a : areas) {
            EXPECT_EQ(*a.variable, a.expected) << a.name;
        }
    });
}

TEST(DriverLayout, ArgumentsAndTheEndOfChipMemoryAreChecked)
{
    in_fresh_process([] {
        // Fixed areas: beacon, management buffers, management descriptors, receive descriptors and
        // write-back, 2360 bytes in all.
        const u64 fixed = 512 + 800 + 48 + 360 + 640;
        // The size is computed in 64 bits and narrowed at the end, so the table's own expectations
        // never wrap.
        auto size = [&](u32 tx, u32 rx) { return u32(fixed + u64(tx) * 3352 + u64(rx) * 3248); };
        // A 4/4 layout needs 2360 + 4*3352 + 4*3248 = 28760 bytes, so this start ends it exactly
        // at 0x20048000. The rows one and four bytes higher overrun it and get -2.
        const u32 exact_start = 0x20048000 - size(4, 4);
        // Expected results: 0 accepted, -1 arguments rejected, -2 the layout does not fit. The
        // rows show the bounds: no transmit buffer is rejected, two receive buffers are rejected
        // but three are accepted, a start just below 0x20028000 is rejected, and an unaligned
        // start is rejected even when it would fit.
        struct Case {
            const char *what;
            u32 start, tx, rx;
            int expected;
        } const cases[] = {
            {"start below chip buffer memory", 0x20027FFC, 7, 7, -1},
            {"no transmit buffer", 0x2003C000, 0, 7, -1},
            {"two receive buffers", 0x2003C000, 7, 2, -1},
            {"three receive buffers", 0x2003C000, 1, 3, 0},
            {"layout ends exactly at the end", exact_start, 4, 4, 0},
            {"layout one byte past the end", exact_start + 1, 4, 4, -2},
            {"layout four bytes past the end", exact_start + 4, 4, 4, -2},
            {"count that would wrap 32 bits", 0x20028000, 0x00138E39, 3, -2},
            {"largest count", 0x20028000, 0xFFFFFFFF, 0xFFFFFFFF, -2},
            {"start near the top of the address space", 0xFFFFF000, 1, 3, -2},
            {"unaligned start that fits", 0x2003C001, 7, 7, -1},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(hlx_wifi_mem_cfg(c.start, c.tx, c.rx), c.expected) << c.what << " " << std::hex << c.start;
        }
    });
}

TEST(DriverLayout, AFailedConfigurationLeavesTheCurrentLayoutAndMemoryUntouched)
{
    in_fresh_process([] {
        // Sets a known layout, 4 transmit and 5 receive buffers at 0x20030000, that every failed
        // call below must leave in place.
        ASSERT_EQ(hlx_wifi_mem_cfg(0x20030000, 4, 5), 0);
        const u32 wb = MAC_TX_WB_BD_BUFFER_ADDR;
        const size_t heap_before = hlx_sim::heap_stats().in_use;
        EXPECT_EQ(hlx_wifi_mem_cfg(0x2003C000, 7, 2), -1);
        EXPECT_EQ(hlx_wifi_mem_cfg(0x20040000, 7, 7), -2);
        // Failing the first allocation of a call gives -3, and failing the second gives -4. The
        // unchanged heap use checked below shows the first block is released again in that case.
        hlx_sim::heap_fail_nth(1);
        EXPECT_EQ(hlx_wifi_mem_cfg(0x2003C000, 7, 7), -3);
        hlx_sim::heap_fail_nth(2);
        EXPECT_EQ(hlx_wifi_mem_cfg(0x2003C000, 7, 7), -4);
        // Neither the addresses nor the counts moved, and heap use matches what it was before the
        // failed calls.
        EXPECT_EQ(BEACON_BUF_ADDR, 0x20030000u);
        EXPECT_EQ(MAC_TX_WB_BD_BUFFER_ADDR, wb);
        EXPECT_EQ(MAC_MAX_TXBUF_CNT, 4u);
        EXPECT_EQ(MAC_MAX_RXBUF_CNT, 5u);
        EXPECT_EQ(hlx_sim::heap_stats().in_use, heap_before);

        // Counts that fit only from a lower start keep their layout when the
        // default start is asked for.
        ASSERT_EQ(hlx_wifi_mem_cfg(0x20028000, 12, 12), 0);
        // 12 + 12 buffers need 2360 + 12*6600 = 81560 bytes, more than the 49152 between
        // 0x2003C000 and 0x20048000. The default request therefore keeps the layout at 0x20028000.
        hlx_wl_mem_default();
        EXPECT_EQ(BEACON_BUF_ADDR, 0x20028000u);
        ASSERT_EQ(hlx_wifi_mem_cfg(0x20028000, 2, 3), 0);
        // 2 transmit and 3 receive buffers fit from 0x2003C000, so the default request moves the
        // layout there with its counts kept.
        hlx_wl_mem_default();
        EXPECT_EQ(BEACON_BUF_ADDR, 0x2003C000u);
        EXPECT_EQ(MAC_MAX_TXBUF_CNT, 2u);
    });
}

// ---- Start-up ------------------------------------------------------------------

TEST(DriverInit, BuildsTheInterfaceStartsTasksAndInterruptsOnce)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        struct hlx_wif *wif = hlx_get_wif_data();
        EXPECT_EQ(hlx_get_ieee80211_if_data(), sdata);
        EXPECT_EQ(wif->priv, sdata);
        EXPECT_EQ(sdata->wif, wif);
        EXPECT_EQ(std::memcmp(sdata->addr, kMac, 6), 0);
        // Hardware init ran once, with the value given to the start.
        EXPECT_EQ(g_fake.hw_init_calls, std::vector<u32>{0x5A});
        EXPECT_EQ(g_fake.mlme_inits, 1);

        // Defaults.
        EXPECT_EQ(sdata->flags, IEEE80211_HW_SPECTRUM_MGMT | IEEE80211_HW_AMPDU_AGGREGATION);
        EXPECT_EQ(sdata->conf.sband, &band_2GHz);
        EXPECT_EQ(sdata->conf.listen_interval, 3);
        EXPECT_EQ(sdata->conf.frag_threshold, 2352u);
        EXPECT_EQ(sdata->conf.rts_threshold, 2353u);
        EXPECT_EQ(sdata->conf.flags, 0x200u);
        EXPECT_EQ(sdata->bss_conf.beacon_int, 100);
        EXPECT_EQ(sdata->fixed_tx_rate_idx, -1);
        EXPECT_TRUE(sdata->mic_verify_en);
        EXPECT_TRUE(sdata->roam_enable);
        EXPECT_TRUE(sdata->user_auto_bssid);
        EXPECT_EQ(sdata->desired_phy_type, 2);
        EXPECT_EQ(band_2GHz.ht_cap.cap, 0x117E);
        EXPECT_EQ(band_2GHz.ht_cap.ampdu_density, 6);
        EXPECT_EQ(band_2GHz.ht_cap.mcs.rx_mask[0], 0xFF);
        EXPECT_EQ(band_2GHz.ht_cap.mcs.rx_mask[4], 0x01);

        // Tasks, stacks and priorities.
        struct Expected {
            const char *name;
            unsigned prio;
            const void *stack;
            u32 size;
        } const expected[] = {{"scan", 5, scan_task_stk, 800},
                              {"mlme", 4, mlme_task_stk, 1200},
                              {"rx", 7, rx_task_stk, 1600},
                              {"bss_mgmt", 10, bss_mgmt_task_stk, 512}};
        auto tasks = hlx_sim::tasks();
        ASSERT_EQ(tasks.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(tasks[i].name, expected[i].name);
            EXPECT_EQ(tasks[i].prio, expected[i].prio) << expected[i].name;
            EXPECT_EQ(tasks[i].stack, expected[i].stack) << expected[i].name;
            EXPECT_EQ(tasks[i].stack_size, expected[i].size) << expected[i].name;
        }
        std::vector<std::string> enables;
        // Collects the IRQ number after "irq " from each trace line that enables an interrupt, in
        // order, so both the set and the sequence of enables are checked.
        for (const std::string &line : hlx_sim::trace()) {
            if (line.find(" enable irq ") != std::string::npos) {
                enables.push_back(line.substr(line.find("irq ") + 4));
            }
        }
        EXPECT_EQ(enables, (std::vector<std::string>{"4", "8", "7", "6", "10", "11"}));
        EXPECT_EQ(HR_READ(HR_MAC_INT_MASK) & 0x6u, 0u);
        EXPECT_EQ(g_fake.rx_enables, 1);
        // The driver ends start-up with the hardware marked asleep; the PMU tests below rely on
        // that.
        EXPECT_TRUE(sdata->hw_asleep);

        // Semaphores start as documented: hw_sem and tx_sem are free, the
        // task semaphores empty (their tasks still wait).
        EXPECT_EQ(hlx_os_sem_acquire(sdata->hw_sem, 1), 0);
        EXPECT_EQ(hlx_os_sem_acquire(sdata->key_sem, 1), 0);
        EXPECT_EQ(hlx_os_sem_acquire(sdata->tx_sem, 1), 0);
        EXPECT_EQ(hlx_os_sem_acquire(sdata->txmgmt_cmpt_sem, 1), HLX_OS_TIMEOUT);
        EXPECT_EQ(g_fake.rx_task_wakes + g_fake.mlme_task_wakes + g_fake.scan_task_wakes + g_fake.bss_task_wakes, 0);

        // A second init returns the same wif, creates no tasks and does not init the hardware
        // again, so its third argument 1 goes unused.
        EXPECT_EQ(hlx_wl_init(nullptr, kMac, 1), wif);
        EXPECT_EQ(hlx_sim::tasks().size(), 4u);
        EXPECT_EQ(g_fake.hw_init_calls.size(), 1u);
    });
}

TEST(DriverInit, RunsOutOfMemoryCleanlyAtEveryAllocation)
{
    // Each run fails a different one of the first four allocations, each in a process of its own.
    for (unsigned nth = 1; nth <= 4; ++nth) {
        in_fresh_process([nth] {
            hlx_sim::heap_fail_nth(nth);
            EXPECT_EQ(hlx_wl_init(nullptr, kMac, 0), nullptr) << "allocation " << nth;
            EXPECT_EQ(hlx_get_wif_data(), nullptr);
            EXPECT_EQ(hlx_get_ieee80211_if_data(), nullptr);
            // Heap use of 0 shows that every allocation made before the failing one was released
            // again.
            EXPECT_EQ(hlx_sim::heap_stats().in_use, 0u) << "allocation " << nth;
            EXPECT_TRUE(hlx_sim::tasks().empty());
            // The MAC interrupt is never left enabled by a start that failed.
            EXPECT_FALSE(hlx_sim::irq_enabled(MAC_IRQn));
            // Memory back: the next start succeeds.
            EXPECT_NE(start_driver(), nullptr);
            EXPECT_EQ(hlx_sim::tasks().size(), 4u);
        });
    }
}

TEST(DriverInit, NoFreeHardwareTimerFailsTheStartCleanly)
{
    in_fresh_process([] {
        // Takes every free hardware timer by creating timers until creation fails; the callback
        // does nothing because these timers only need to occupy slots.
        hlx_timer_cfg cfg{};
        cfg.unit = HLX_TIMER_UNIT_MS;
        cfg.timeout = 1;
        cfg.callback = [](void *) {};
        while (hlx_timer_create(&cfg) >= 0) {
        }
        // With no timer left, init fails and leaves no heap block, task or interface data behind.
        EXPECT_EQ(hlx_wl_init(nullptr, kMac, 0), nullptr);
        EXPECT_EQ(hlx_get_wif_data(), nullptr);
        EXPECT_EQ(hlx_sim::heap_stats().in_use, 0u);
        EXPECT_TRUE(hlx_sim::tasks().empty());
    });
}

TEST(DriverInit, StoredPhySettingChoosesRateModeAndBoundsTheHighestRate)
{
    // Row: the stored bg setting and highest rate, followed by the rate mode and highest rate
    // index the driver derives from them.
    struct Case {
        u8 bg, max_rate;
        u32 rate_mode;
        u8 max_rate_idx;
    } const cases[] = {
        {1, 2, 0, 2},   {1, 3, 0, 3},   {1, 4, 0, 3},   {1, 29, 0, 3},  {1, 255, 0, 3},
        {0, 9, 1, 9},   {0, 10, 1, 9},  {7, 5, 1, 5},   {2, 19, 2, 19}, {2, 20, 2, 19},
        {2, 29, 2, 19}, {2, 0, 2, 0},
    };
    // Reading the table: bg 1 gives mode 0 with the index capped at 3 (29 becomes 3), and bg 0
    // gives mode 1 capped at 9. bg 2 gives mode 2 capped at 19, with 0 staying 0. bg 7 falls to
    // mode 1 like 0 (5 stays 5).
    for (const Case &c : cases) {
        in_fresh_process([c] {
            // Stored before the driver starts, because the setting is read during init.
            hlx_param_wbgr wbgr{c.bg, c.max_rate, {0, 0}};
            ASSERT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, &wbgr, 0), 0);
            struct ieee80211_if_data *sdata = start_driver();
            ASSERT_NE(sdata, nullptr);
            EXPECT_EQ(sdata->rate_mode, c.rate_mode) << int(c.bg) << "/" << int(c.max_rate);
            EXPECT_EQ(sdata->max_rate_idx, c.max_rate_idx) << int(c.bg) << "/" << int(c.max_rate);
        });
    }
}

// ---- Interrupts -----------------------------------------------------------------

TEST(DriverInterrupts, ReceiveInterruptFromTheChipWakesTheReceiveTask)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // Raises the receive cause on the simulated chip; run_until_idle lets the handler and the
        // task it wakes finish.
        hlx_chip_sim::sec_raise(SEC_RX_INT);
        hlx_sim::run_until_idle();
        EXPECT_EQ(g_fake.rx_task_wakes, 1);
        // The handler counted one interrupt and cleared the security status register.
        EXPECT_EQ(hlx_wl_get_isr_count(), 1u);
        EXPECT_EQ(HR_READ(HR_SEC_INT_STATUS), 0u);
        EXPECT_EQ(g_fake.rf_test_tx_done, 0);
        // With the data transmit cause added, the same interrupt wakes the receive task again and
        // also calls the RF test hook once.
        hlx_chip_sim::sec_raise(SEC_RX_INT | SEC_DATA_TX_INT);
        hlx_sim::run_until_idle();
        EXPECT_EQ(g_fake.rx_task_wakes, 2);
        EXPECT_EQ(g_fake.rf_test_tx_done, 1);  // the RF test's transmit hook
        EXPECT_EQ(HR_READ(HR_SEC_INT_STATUS), 0u);
        EXPECT_EQ(g_fake.mlme_task_wakes, 0);
    });
}

// Places a 20-byte write-back record in a slot. Word 0 holds the tid in bits 0–3 and the packet
// number in bits 4–15 (tid 8 and packet 2 give 0x28). Word 4, at offset 16, holds the status
// flags, and the bytes between stay zero.
void put_writeback(unsigned slot, u32 tid, u32 packet_number, u32 word4)
{
    u8 bd[20] = {};
    hlx_chip_put_le32(bd, (tid & 0xF) | ((packet_number & 0xFFF) << 4));
    hlx_chip_put_le32(bd + 16, word4);
    hlx_chip_sim::tx_writeback(MAC_TX_WB_BD_BUFFER_ADDR, slot, bd);
}

TEST(DriverInterrupts, BeaconWriteBacksInApModeRaiseBeaconDoneAndReturnDescriptors)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        sdata->mode = IEEE80211_MODE_AP;
        // The bitmap is cleared first, so every bit found afterwards was set by the handler.
        hlx_chip_sim::set_reg(HR_MAC_TXBD_BITMAP, 0);
        // In AP mode, records with tid 8 raise beacon done, one per record, which gives the count
        // of 2 checked below.
        put_writeback(0, 8, 1, WB_W4_XMIT_OK);
        put_writeback(5, 8, 2, WB_W4_XMIT_OK);
        put_writeback(31, 3, 3, WB_W4_XMIT_OK);  // a data queue: returned, no event
        hlx_sim::run_until_idle();
        EXPECT_EQ(g_fake.beacon_done, 2);
        EXPECT_EQ(HR_READ(HR_MAC_TXBD_BITMAP_STATUS), 0u);
        // Each handled slot is set in the bitmap and cleared from the status: bits 0, 5 and 31
        // give 0x80000021.
        EXPECT_EQ(HR_READ(HR_MAC_TXBD_BITMAP), (1u << 0) | (1u << 5) | (1u << 31));
        EXPECT_EQ(HR_READ(HR_MAC_INT_SRC), 0u);

        // A watchdog cause on the same MAC interrupt reaches the fake's watchdog hook and is
        // acknowledged as well.
        hlx_chip_sim::mac_raise(MAC_INT_WATCHDOG);
        hlx_sim::run_until_idle();
        EXPECT_EQ(g_fake.mac_wdg, 1);
        EXPECT_EQ(HR_READ(HR_MAC_INT_SRC), 0u);
    });
}

TEST(DriverInterrupts, WithoutPowerSaveOrApModeTheWriteBackBitmapIsLeftAlone)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        sdata->mode = IEEE80211_MODE_INFRA;
        // The bitmap is preset to 0x10 to show that, outside AP mode and without power save, the
        // handler neither adds slot 2 nor clears bit 4. Slot 2 also stays set in the status.
        hlx_chip_sim::set_reg(HR_MAC_TXBD_BITMAP, 0x10);
        put_writeback(2, 8, 1, WB_W4_XMIT_OK);
        hlx_sim::run_until_idle();
        EXPECT_EQ(g_fake.beacon_done, 0);
        EXPECT_EQ(HR_READ(HR_MAC_TXBD_BITMAP_STATUS), 1u << 2);
        EXPECT_EQ(HR_READ(HR_MAC_TXBD_BITMAP), 0x10u);
        EXPECT_EQ(HR_READ(HR_MAC_INT_SRC), 0u);  // still acknowledged
    });
}

TEST(DriverInterrupts, ManagementCompletionFreesBuffersUpToTheFirstStillOwnedByHardware)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // Both management buffers of the queue are taken: only those below
        // come back.
        list_init(&sdata->tx.mgmt_txbuf_list);
        // Two consecutive management descriptors 24 bytes apart and one in the security transmit
        // descriptor area. A valid word of 0 means the hardware is done with the descriptor.
        struct hlx_wl_txbuf bufs[3] = {};
        u32 desc_addr[3] = {MGMT_TX_DESC_BASE_ADDR, MGMT_TX_DESC_BASE_ADDR + 24, SEC_TX_DESC_BASE_ADDR};
        const u32 valid[3] = {0, TX_DESC_VALID, 0};
        for (int i = 0; i < 3; ++i) {
            bufs[i].tx_desc = reinterpret_cast<hlx_wl_sec_txbd *>(hlx_chip_mem(desc_addr[i], 24));
            hlx_chip_put_le32(hlx_chip_mem(desc_addr[i], 4), valid[i]);
            // Appends each buffer at the tail of mgmt_txq_list by hand, keeping the queue order
            // bufs[0], bufs[1], bufs[2].
            struct list_head *head = &sdata->tx.mgmt_txq_list;
            bufs[i].list.prev = head->prev;
            bufs[i].list.next = head;
            head->prev->next = &bufs[i].list;
            head->prev = &bufs[i].list;
        }
        hlx_chip_sim::sec_raise(SEC_MGMT_TX_INT);
        hlx_sim::run_until_idle();
        // Only bufs[0] moved to the free list. The walk stops at bufs[1], whose descriptor is
        // still valid, so bufs[2] stays queued even though its own descriptor is done.
        EXPECT_EQ(sdata->tx.mgmt_txbuf_list.next, &bufs[0].list);
        EXPECT_EQ(sdata->tx.mgmt_txbuf_list.prev, &bufs[0].list);
        EXPECT_EQ(sdata->tx.mgmt_txq_list.next, &bufs[1].list);
        EXPECT_EQ(sdata->tx.mgmt_txq_list.prev, &bufs[2].list);
        EXPECT_EQ(HR_READ(HR_SEC_INT_STATUS), 0u);
    });
}

TEST(DriverInterrupts, PmuInterruptAcknowledgesOneCauseAndMarksTheHardwareAwake)
{
    // Row: the causes raised, the causes still pending after one handler call, and the timer
    // register afterwards.
    struct Case {
        u32 src;
        u32 src_after;
        u32 timer0_after;
    } const cases[] = {
        {PMU_INT_SLEEP | PMU_INT_GPIO, PMU_INT_GPIO, 0x10005},
        {PMU_INT_GPIO, 0, 0x10005},
        {PMU_INT_TIMER0, 0, 0x5},  // disabling the timer withdraws its cause
    };
    for (const Case &c : cases) {
        in_fresh_process([c] {
            struct ieee80211_if_data *sdata = start_driver();
            ASSERT_NE(sdata, nullptr);
            ASSERT_TRUE(sdata->hw_asleep);
            // The timer is preset so each row can show whether the handler changed it.
            hlx_chip_sim::set_reg(HR_PMU_TIMER0, 0x10005);
            // Both PMU lines are disabled so the simulator does not deliver the raised causes by
            // itself; the handler is called directly, exactly once.
            hlx_irq_disable(PMU_SLP_INTVL_IRQn);
            hlx_irq_disable(PMU_GPIO_WAKE_IRQn);
            hlx_chip_sim::pmu_raise(c.src);
            hlx_wl_pm_isr(sdata);
            // One call acknowledges a single cause: with sleep and GPIO raised, GPIO is still
            // pending afterwards.
            EXPECT_EQ(hlx_chip_sim::reg(HR_PMU_INTERRUPT_SRC), c.src_after) << c.src;
            EXPECT_EQ(hlx_chip_sim::reg(HR_PMU_TIMER0), c.timer0_after) << c.src;
            // Whichever cause was handled, the hardware is marked awake.
            EXPECT_FALSE(sdata->hw_asleep);
        });
    }
}

// ---- Power save -----------------------------------------------------------------------

struct PsRun {
    // sleeps and timer_wakes count fake sleep and wake calls during the cycle. sleep_time_after is
    // ps_sleep_time once the task has run to idle. woken_at is the microseconds from the start to
    // the wake, or 0 without one.
    int sleeps = 0;
    int timer_wakes = 0;
    u32 sleep_time_after = 0;
    uint64_t woken_at = 0;
};

// Runs one power-save cycle from a task at 'now' with the given plan and
// reports what happened over the next second.
PsRun power_save_cycle(struct ieee80211_if_data *sdata, u32 sleep_ticks, u32 started_ticks_ago, bool acked)
{
    // Sets up what hlx_wl_power_save reads: infra mode, power save on, whether the null frame was
    // acknowledged, and a plan that began started_ticks_ago ticks before now.
    sdata->mode = IEEE80211_MODE_INFRA;
    sdata->powersave = 1;
    sdata->ps_null_snd = acked;
    sdata->ps_sleep_time = sleep_ticks;
    sdata->ps_start_time = hlx_os_get_time() - started_ticks_ago;
    int sleeps_before = g_fake.sleeps;
    int wakes_before = g_fake.wakes;
    uint64_t start = hlx_sim::now_us();
    // Runs in a spawned task of priority 3, because the call waits and sleeps in task context.
    hlx_sim::spawn("beacon", 3, [sdata] { hlx_wl_power_save(sdata, nullptr); });
    PsRun run;
    hlx_sim::run_until_idle();
    run.sleep_time_after = sdata->ps_sleep_time;
    // Advances in 500 us steps for at most 2000 steps, one simulated second, and stops at the
    // first wake, so woken_at is exact to 500 us.
    for (int i = 0; i < 2000 && g_fake.wakes == wakes_before; ++i) {
        hlx_sim::run_for(500);
    }
    run.sleeps = g_fake.sleeps - sleeps_before;
    run.timer_wakes = g_fake.wakes - wakes_before;
    run.woken_at = run.timer_wakes ? hlx_sim::now_us() - start : 0;
    return run;
}

TEST(DriverPowerSave, SleepsForWhatIsLeftOfThePlanAndWakesOnTheTimer)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // Plan of 100 ticks that began 10 ticks ago, with the null frame acknowledged.
        PsRun run = power_save_cycle(sdata, 100, 10, true);
        EXPECT_EQ(run.sleeps, 1);
        EXPECT_EQ(run.sleep_time_after, 88u);  // 100 - 10 - 2
        EXPECT_EQ(run.timer_wakes, 1);
        EXPECT_EQ(run.woken_at, 176'000u);  // 88 ticks of 2 ms
        EXPECT_FALSE(sdata->hw_asleep);
    });
}

TEST(DriverPowerSave, RemainingTimeFollowsTheClockChangeAcrossTheSleepCall)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // The sleep call halves the CPU clock.
        int reads = 0;
        // Only the second clock read returns half the rate. The 100 ticks left (102 - 0 - 2) at
        // the first rate become 50, and the wake comes after 50 ticks of 2 ms, that is 100 ms.
        hlx_sim::set_cpu_clock_hook([&reads](uint32_t hz) { return ++reads == 2 ? hz / 2 : hz; });
        PsRun run = power_save_cycle(sdata, 102, 0, true);
        EXPECT_EQ(run.sleep_time_after, 50u);
        EXPECT_EQ(run.woken_at, 100'000u);
    });
}

TEST(DriverPowerSave, NothingLeftOrNoAcknowledgementMeansNoSleep)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        struct Case {
            const char *what;
            u32 sleep, ago;
            bool acked;
        } const cases[] = {
            {"planned sleep of zero (DTIM period or beacon interval 0)", 0, 0, true},
            {"plan already over", 20, 30, true},
            {"exactly the two-tick margin left", 12, 10, true},
            {"null frame not acknowledged", 500, 0, false},
        };
        // All rows reuse one started driver. Each cycle waits up to one simulated second and must
        // neither sleep nor change the plan. 12 - 10 leaves exactly the two-tick margin, which is
        // not enough, and 20 - 30 is already past.
        for (const Case &c : cases) {
            PsRun run = power_save_cycle(sdata, c.sleep, c.ago, c.acked);
            EXPECT_EQ(run.sleeps, 0) << c.what;
            EXPECT_EQ(run.timer_wakes, 0) << c.what;
            EXPECT_EQ(run.sleep_time_after, c.sleep) << c.what;
        }
    });
}

TEST(DriverPowerSave, GivenUpNullFrameClearsTheSequenceButKeepsTheHardwareAwake)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        sdata->mode = IEEE80211_MODE_INFRA;
        sdata->powersave = 1;
        sdata->ps_null_snd = 0;
        sdata->ps_null_seq_num = 0x123;
        // A tid 0 write-back with the awaited number 0x123 reporting ack timeout and retry limit
        // gives up on the null frame. The number is cleared but ps_null_snd stays 0, so the next
        // cycle does not sleep.
        put_writeback(4, 0, 0x123, WB_W4_ACK_TIMEOUT | WB_W4_RETRY_OVLMT);
        hlx_sim::run_until_idle();
        EXPECT_EQ(sdata->ps_null_seq_num, 0u);
        EXPECT_EQ(sdata->ps_null_snd, 0u);
        PsRun run = power_save_cycle(sdata, 100, 0, false);
        EXPECT_EQ(run.sleeps, 0);

        // An acknowledged null frame with the matching number arms the sleep.
        sdata->ps_null_seq_num = 0x124;
        put_writeback(6, 0, 0x777, WB_W4_XMIT_OK);  // another frame: ignored
        hlx_sim::run_until_idle();
        EXPECT_EQ(sdata->ps_null_seq_num, 0x124u);
        // The matching number with XMIT_OK clears the awaited number and sets ps_null_snd.
        put_writeback(7, 0, 0x124, WB_W4_XMIT_OK);
        hlx_sim::run_until_idle();
        EXPECT_EQ(sdata->ps_null_seq_num, 0u);
        EXPECT_EQ(sdata->ps_null_snd, 1u);
    });
}

TEST(DriverPowerSave, AcknowledgementArrivingDuringTheTwoTickWaitIsSeen)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // The acknowledgement is set 3 ms into the cycle. Two ticks of 2 ms take 4 ms, so it
        // arrives during the wait and is seen afterwards, which gives one sleep.
        hlx_sim::at(hlx_sim::now_us() + 3000, [sdata] { sdata->ps_null_snd = 1; });
        PsRun run = power_save_cycle(sdata, 100, 0, false);
        EXPECT_EQ(run.sleeps, 1);
    });
}

// ---- Standby ------------------------------------------------------------------------

TEST(DriverStandby, WakeTimeBecomesWholeSecondsOfThePmuTimerClampedTo16Bits)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        struct Case {
            u32 wake_type, wake_ms;
            bool enters;
            u32 timer0;
        } const cases[] = {
            {1, 400, true, 0x10001},         {1, 0, true, 0x10001},           {1, 1999, true, 0x10001},
            {1, 3000, true, 0x10003},        {1, 65535000, true, 0x1FFFF},    {1, 65536000, true, 0x1FFFF},
            {1, 0xFFFFFFFF, true, 0x1FFFF},  {0, 5000, true, 0},              {2, 5000, false, 0},
        };
        // Wake type 1 turns milliseconds into whole seconds with a minimum of one: 0, 400 and 1999
        // give 1, 3000 gives 3, and 65536000 or more clamps to 0xFFFF. Type 0 enters standby with
        // the timer left at 0, and type 2 does not enter at all.
        for (const Case &c : cases) {
            // Cleared before each row so the recorded value comes from this row alone.
            hlx_chip_sim::set_reg(HR_PMU_TIMER0, 0);
            size_t entries = hlx_chip_sim::standby_entries().size();
            sdata->wake_type = c.wake_type;
            sdata->wake_time = c.wake_ms;
            // Calls the timer callback directly instead of waiting for the timer to fire.
            standby_timeout(sdata->wakeup_timer, sdata);
            EXPECT_EQ(hlx_chip_sim::standby_entries().size(), entries + (c.enters ? 1 : 0)) << c.wake_ms;
            if (c.enters) {
                EXPECT_EQ(hlx_chip_sim::standby_entries().back().pmu_timer0, c.timer0) << c.wake_ms;
            }
        }
    });
}

TEST(DriverStandby, WakeupTimerEntersStandbyAndThePmuTimerWakesTheChip)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        sdata->wake_type = 1;
        sdata->wake_time = 2500;
        uint64_t armed_at = hlx_sim::now_us();
        // 100 ticks of 2 ms: standby must not begin by 199999 us and must begin at exactly 200000
        // us.
        ASSERT_EQ(hlx_os_timer_change(sdata->wakeup_timer, 100), 0);
        hlx_sim::run_for(199'999);
        EXPECT_TRUE(hlx_chip_sim::standby_entries().empty());
        hlx_sim::run_for(1);
        ASSERT_EQ(hlx_chip_sim::standby_entries().size(), 1u);
        EXPECT_EQ(hlx_chip_sim::standby_entries()[0].time_us, armed_at + 200'000);
        // 2500 ms truncates to 2 whole seconds.
        EXPECT_EQ(HR_READ(HR_PMU_TIMER0), 0x10002u);
        EXPECT_TRUE(sdata->hw_asleep);
        hlx_sim::run_for(2'000'000);
        EXPECT_FALSE(sdata->hw_asleep);  // the PMU interrupt marked it awake
        EXPECT_EQ(HR_READ(HR_PMU_TIMER0) & PMU_TIMER0_EN, 0u);
    });
}

// ---- Configuration forwarding ----------------------------------------------------

TEST(DriverConfig, ModeChangeSetsTheMacRoleBits)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // Presets both role bits together with transmit enable and beacon sync, so the mode change
        // shows which bits it keeps.
        HR_WRITE(HR_MAC_CTRL, PAX_IBSS_TYPE | PAX_AP_TYPE | PAX_MAC_TX_EN | PAX_BEACON_SYNC_EN);
        // Infra clears both role bits, keeps transmit enable and beacon sync, adds beacon receive
        // and sets the TBTT offset to 160.
        EXPECT_EQ(ieee80211_change_iface(sdata, IEEE80211_MODE_INFRA), 0);
        EXPECT_EQ(HR_READ(HR_MAC_CTRL), PAX_MAC_TX_EN | PAX_BEACON_SYNC_EN | PAX_BEACON_RECV_EN);
        EXPECT_EQ(HR_READ(HR_MAC_TBTT_OFFSET), 160u);
        // AP keeps only transmit enable and drops beacon sync and beacon receive.
        EXPECT_EQ(ieee80211_change_iface(sdata, IEEE80211_MODE_AP), 0);
        EXPECT_EQ(HR_READ(HR_MAC_CTRL), PAX_MAC_TX_EN);
        EXPECT_EQ(sdata->mode, 5u);
        sdata->bss_conf.use_cts_prot = 1;
        sdata->bss_conf.use_short_preamble = 1;
        // The ERP reset returns 6 and clears both flags.
        EXPECT_EQ(ieee80211_reset_erp_info(sdata), 6u);
        EXPECT_FALSE(sdata->bss_conf.use_cts_prot);
        EXPECT_FALSE(sdata->bss_conf.use_short_preamble);
    });
}

TEST(DriverConfig, BssChangesAreFilteredByModeBeforeReachingTheHardware)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // Static storage keeps the beacon that ap.beacon points at alive across all rows.
        static u8 frame[64];
        static beacon_data beacon = {frame, nullptr, sizeof(frame), 0, 1};
        struct Case {
            u32 mode;
            bool scanning, beacon_installed;
            u32 changed, forwarded;
            int enable_beacon;  // -1: untouched
        } const cases[] = {
            {4, false, true, 0x200, 0x200, 1},  {4, false, false, 0x200, 0x200, 0}, {5, true, true, 0x200, 0x200, 0},
            {2, false, true, 0x200, 0x200, -1}, {1, false, true, 0x200, 0, -1},     {1, false, true, 0x300, 0x300, -1},
            {1, false, true, 0x201, 0x1, -1},   {4, false, true, 0x0, 0, -1},
        };
        // In modes 4 and 5 the change is forwarded, and enable_beacon becomes 1 only with a beacon
        // installed and no scan running. Mode 2 forwards and leaves enable_beacon alone. In mode
        // 1, 0x200 alone is dropped, 0x300 passes whole and 0x201 passes only 0x1. No changed bits
        // means no call.
        for (const Case &c : cases) {
            g_fake.bss_changes.clear();
            sdata->mode = c.mode;
            sdata->scanning = c.scanning;
            sdata->ap.beacon = c.beacon_installed ? &beacon : nullptr;
            // A boolean result can never be 0x7, so a 0x7 still present shows that the call left
            // enable_beacon untouched.
            sdata->bss_conf.enable_beacon = 0x7;  // marker
            // Cleared so the AP check below sees a bssid set by this call.
            sdata->bss_conf.bssid = nullptr;
            ieee80211_bss_info_change_notify(sdata, c.changed);
            if (c.forwarded) {
                EXPECT_EQ(g_fake.bss_changes, std::vector<u32>{c.forwarded}) << c.mode << "/" << c.changed;
            } else {
                EXPECT_TRUE(g_fake.bss_changes.empty()) << c.mode << "/" << c.changed;
            }
            if (c.enable_beacon >= 0) {
                EXPECT_EQ(sdata->bss_conf.enable_beacon, c.enable_beacon != 0) << c.mode;
            }
            if (c.changed && (c.mode & IEEE80211_MODE_AP)) {
                EXPECT_EQ(sdata->bss_conf.bssid, sdata->addr2);
            }
        }
    });
}

TEST(DriverConfig, ChannelBookkeepingReportsAChangeOnlyWhenTheChannelMoves)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        ASSERT_NE(sdata, nullptr);
        // Static so the channel pointers stored in sdata stay valid for the whole scenario.
        static struct ieee80211_channel ch1{2412, 1, 0, 20, {}}, ch6{2437, 6, 0, 20, {}};
        sdata->channel = &ch1;
        sdata->channel_type = IEEE80211_CHAN_HT20;
        // The first call after a channel move reports change 16 to the hardware even though the
        // caller passed 0.
        EXPECT_EQ(ieee80211_hw_config(sdata, 0), 0);
        EXPECT_EQ(g_fake.hw_config_changes, std::vector<u32>{16});
        EXPECT_EQ(ieee80211_hw_config(sdata, 0), 0);  // nothing changed: no call
        EXPECT_EQ(g_fake.hw_config_changes.size(), 1u);
        // While scanning, the scan channel replaces the configured one and forces NO_HT, which is
        // again reported as 16.
        sdata->scanning = 1;
        sdata->scan_channel = &ch6;
        ieee80211_hw_config(sdata, 0);
        EXPECT_EQ(sdata->conf.channel, &ch6);
        EXPECT_EQ(sdata->conf.channel_type, IEEE80211_CHAN_NO_HT);
        // With the channel unchanged, only the passed 0x4 reaches the hardware.
        ieee80211_hw_config(sdata, 0x4);
        EXPECT_EQ(g_fake.hw_config_changes, (std::vector<u32>{16, 16, 4}));
    });
}

// ---- Layout change while running ------------------------------------------------------

TEST(DriverReinit, NewLayoutTakesEffectAndTheConnectionIsDropped)
{
    // Row: the station and soft-AP states the fakes report, the supplicant events expected in
    // order, and the number of events already posted at each soft-AP teardown.
    struct Case {
        int sta, softap;
        std::vector<std::string> events;
        std::vector<size_t> softap_destroys;
    } const cases[] = {
        {3, 3, {"disconnect_network"}, {0}},  // soft AP torn down first
        {3, 0, {"disconnect_network"}, {}},
        {0, 3, {"failed_softap"}, {}},
        {0, 0, {}, {}},
    };
    for (const Case &c : cases) {
        // Capturing c by reference is valid because the child runs the scenario on its own copy of
        // the table before the loop moves on.
        in_fresh_process([&c] {
            struct ieee80211_if_data *sdata = start_driver();
            ASSERT_NE(sdata, nullptr);
            struct hlx_wl_txbuf *old_tx = sdata->tx.txbufs;
            size_t blocks = hlx_sim::heap_stats().live_blocks;
            // Configuring while running allocates the new records (2 more live blocks) but leaves
            // the running queues on the old ones.
            ASSERT_EQ(hlx_wifi_mem_cfg(0x20030000, 10, 8), 0);
            // The running queues keep their records until the re-init.
            EXPECT_EQ(sdata->tx.txbufs, old_tx);
            EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks + 2);
            g_fake.sta_state = c.sta;
            g_fake.softap_state = c.softap;
            // After the re-init the old blocks are freed, hardware init runs again with 0, receive
            // is disabled once and enabled again, and the MAC interrupt is back on. When both
            // states are 3, the teardown is recorded with 0 events posted, so it comes before the
            // disconnect.
            hlx_wl_mem_reinit();
            hlx_sim::run_until_idle();
            EXPECT_NE(sdata->tx.txbufs, old_tx);
            EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);
            EXPECT_EQ(g_fake.hw_init_calls, (std::vector<u32>{0x5A, 0}));
            EXPECT_EQ(g_fake.rx_disables, 1);
            EXPECT_EQ(g_fake.rx_enables, 2);
            EXPECT_TRUE(hlx_sim::irq_enabled(MAC_IRQn));
            EXPECT_EQ(HR_READ(HR_MAC_INT_MASK) & 0x6u, 0u);
            EXPECT_EQ(hlx_sim::supplicant_events(), c.events);
            EXPECT_EQ(g_fake.softap_destroys, c.softap_destroys);
            // The receive path still works on the new layout.
            hlx_chip_sim::sec_raise(SEC_RX_INT);
            hlx_sim::run_until_idle();
            EXPECT_EQ(g_fake.rx_task_wakes, 1);
        });
    }
}

}  // namespace
