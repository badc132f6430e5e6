// Hardware access and radio start-up on the simulated chip: golden
// register-write traces of start-up with calibration values stored, partly
// stored and absent; the key tables byte by byte and through the engine;
// slot exhaustion and reuse; and the mended faults (beacon length, key
// index range, unset-slot deletion, free-slot matches, SPI bound, HT40 on
// channel 14, stored IQ values applied).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "chip_sim.h"
#include "hlx_keys.h"
#include "hlx_param.h"
#include "hlx_wl_core.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_rf.h"
#include "hlx_wl_util.h"
#include "sim.h"

// Stand-ins for the transmitter calibrations (their own objects): they leave
// fixed results where the real runs leave theirs, and count the runs.
namespace {
int g_lo_runs;
int g_iq_runs;
}  // namespace

// Counts the run, checks that start-up asks for method 1, step 4 and 2 averages, and leaves the
// trim word 0x7C7A at RF_REG_LO_TRIM of the 20 MHz common data. That is the LO value the
// absent-calibration case then expects stored and on the radio.
extern "C" int rf_loleakage_cal(int method, int step, int averages)
{
    ++g_lo_runs;
    EXPECT_EQ(method, 1);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(averages, 2);
    rf_set_chan_common_data_20m[RF_REG_LO_TRIM] = RF_REG_WORD(RF_REG_LO_TRIM, 0x7C7A);
    return 0;
}

// Counts the run, checks the 2 averages, and writes a gain field into the IQ control register,
// keeping its other bits, plus a phase word. The test can then see that results left in hardware
// are read back and stored.
extern "C" int tx_iqmismatch(int averages)
{
    ++g_iq_runs;
    EXPECT_EQ(averages, 2);
    HR_WRITE(HR_BBP_IQ_ADJ_CTRL, (HR_READ(HR_BBP_IQ_ADJ_CTRL) & ~BBP_IQ_GAIN_MASK) | (0x123u << 11));
    HR_WRITE(HR_BBP_TX_PHASE, 0x1FFE055);
    return 0;
}

// Critical-section depth seen by every register write (the test binary is
// linked with --wrap for these three calls).
namespace {
// Incremented on entering and decremented on leaving every critical section, so a write seen at
// depth 0 happened outside any section.
int g_critical_depth;
// Non-null only while a test wants the depths recorded; the write wrapper appends one entry per
// register write.
std::vector<int> *g_write_depths;
}  // namespace

extern "C" {
u32 __real_hlx_os_set_critical(void);
void __real_hlx_os_release_critical(u32 saved);
void __real_hlx_chip_reg_write(u32 address, u32 value);

// The linker routes calls of the wrapped name here; the real call still runs after the depth is
// counted, so the driver behaves as it would unwrapped.
u32 __wrap_hlx_os_set_critical(void)
{
    ++g_critical_depth;
    return __real_hlx_os_set_critical();
}

void __wrap_hlx_os_release_critical(u32 saved)
{
    // The depth drops before the real release, mirroring the order in the set wrapper.
    --g_critical_depth;
    __real_hlx_os_release_critical(saved);
}

void __wrap_hlx_chip_reg_write(u32 address, u32 value)
{
    // Recording happens before the real write, so every write is counted whatever the simulated
    // chip does with it.
    if (g_write_depths) {
        g_write_depths->push_back(g_critical_depth);
    }
    __real_hlx_chip_reg_write(address, value);
}
}  // extern "C"

namespace {

// Own address given to the driver at init; some key tests reuse it, with a changed last byte, as a
// client address.
const u8 kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// Address of the joined AP in the key tests; the MAC-slot checks compare its six bytes one by one.
const u8 kAp[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};

void in_fresh_process(const std::function<void()> &scenario)
{
    // Resetting in the parent too means the state the child inherits through fork carries nothing
    // an earlier test left.
    hlx_sim::reset();
    // Output still buffered at fork time would otherwise be printed once by each process.
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child resets again and zeroes the calibration counters, so each scenario starts from
        // the same state whatever ran before it.
        hlx_sim::reset();
        g_lo_runs = g_iq_runs = 0;
        scenario();
        hlx_sim::reset();
        std::fflush(stdout);
        // _exit skips the inherited test-framework teardown; the exit status is the only way the
        // child's failures reach the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // The parent blocks until the child ends; a crash shows up as an abnormal exit and fails the
    // expectation below.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "scenario failed (see output above)";
}

struct ieee80211_if_data *start_driver()
{
    // Running the simulator until idle lets the start-up work that init queued finish before the
    // test looks at registers.
    struct hlx_wif *wif = hlx_wl_init(nullptr, kMac, 0);
    EXPECT_NE(wif, nullptr);
    hlx_sim::run_until_idle();
    // Returns null when init failed, so callers can stop with ASSERT_NE.
    return wif ? wif->priv : nullptr;
}

std::string trace_text()
{
    std::ostringstream out;
    // The longest line, "w32 " plus two 8-digit hex words, a space and a newline, is 23
    // characters, well inside 48.
    char line[48];
    for (const auto &w : hlx_chip_sim::writes()) {
        // Width 1 is shown as an 8-bit write and every other width as a 32-bit write, one line per
        // write in the order made.
        std::snprintf(line, sizeof(line), "%s %08X %08X\n", w.width == 1 ? "w8" : "w32", w.address, w.value);
        out << line;
    }
    return out.str();
}

// Compares with tests/driver/golden/<name>.txt; TORVIX_UPDATE_GOLDEN=1
// rewrites the file instead.
void expect_golden(const std::string &name, const std::string &text)
{
    const char *src = std::getenv("TORVIX_SOURCE_DIR");
    // The golden directory is found only through this variable; without it the comparison cannot
    // run.
    ASSERT_NE(src, nullptr);
    std::string path = std::string(src) + "/tests/driver/golden/" + name + ".txt";
    // Any value of the update variable, not only 1, rewrites the file and skips the comparison.
    if (std::getenv("TORVIX_UPDATE_GOLDEN")) {
        std::ofstream(path) << text;
        return;
    }
    std::ifstream in(path);
    // A missing golden file fails with its path rather than being compared as empty text.
    ASSERT_TRUE(in.good()) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str()) << "register writes differ from " << path;
}

// ---- Start-up traces ----------------------------------------------------------

struct Stored {
    // Base name of the golden file for the case.
    const char *name;
    int lo, gain, phase;  // -1: not stored
    // How many times each calibration routine must run during start-up for the case.
    int lo_runs, iq_runs;
};

TEST(HwStartup, GoldenTracesWithCalibrationStoredPartlyAndAbsent)
{
    // All three stored: no calibration runs. Phase missing: only the IQ calibration runs. Nothing
    // stored: both run.
    const Stored cases[] = {
        {"startup_cal_stored", 0x7E40, 0x5A800, 0x1FFE000, 0, 0},
        {"startup_cal_partly", 0x7E40, 0x5A800, -1, 0, 1},
        {"startup_cal_absent", -1, -1, -1, 1, 1},
    };
    for (const auto &c : cases) {
        // Each case runs in its own child, so stored calibration values and the counters of one
        // case cannot leak into the next.
        in_fresh_process([&] {
            if (c.lo != -1) hlx_set_tx_lo(c.lo);
            if (c.gain != -1) hlx_set_tx_iq_gain(c.gain);
            if (c.phase != -1) hlx_set_tx_iq_phase(c.phase);
            // Writes made while storing the values are dropped, so the trace holds only start-up.
            hlx_chip_sim::clear_writes();
            struct ieee80211_if_data *sdata = start_driver();
            ASSERT_NE(sdata, nullptr);
            EXPECT_EQ(g_lo_runs, c.lo_runs) << c.name;
            EXPECT_EQ(g_iq_runs, c.iq_runs) << c.name;
            expect_golden(c.name, trace_text());
            // Whatever ran is stored; whatever was stored reaches the hardware.
            int lo = -1, gain = -1, phase = -1;
            hlx_get_tx_lo(&lo);
            hlx_get_tx_iq_gain(&gain);
            hlx_get_tx_iq_phase(&phase);
            // With LO stored, the stored value must survive start-up; otherwise it is the 0x7C7A
            // left by the LO routine above.
            EXPECT_EQ(lo, c.lo != -1 ? c.lo : 0x7C7A) << c.name;
            EXPECT_EQ(hlx_chip_sim::radio_reg(RF_REG_LO_TRIM), u16(lo)) << c.name;
            EXPECT_EQ(HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK, u32(gain)) << c.name;
            EXPECT_EQ(HR_READ(HR_BBP_TX_PHASE), u32(phase)) << c.name;
            // Start-up must leave the radio on channel 1, with the baseband initialised exactly
            // once and the interface asleep.
            EXPECT_EQ(hlx_chip_sim::tuned().channel, 1) << c.name;
            EXPECT_EQ(hlx_chip_sim::bbp_init_count(), 1u);
            EXPECT_TRUE(sdata->hw_asleep);
        });
    }
}

// The gain table starts empty and is filled by the platform; only a filled
// table sets the rates' powers (an empty one would set them all to 0).
TEST(HwStartup, PowersComeFromTheGainTableOnceItIsFilled)
{
    in_fresh_process([] {
        // Read before start-up, so the check below shows that start-up with an empty gain table
        // leaves the rate table's power untouched.
        u8 default_power = bgn_ratetable.info[0].power1;
        start_driver();
        EXPECT_EQ(bgn_ratetable.info[0].power1, default_power);
        // A zero default would let the first check pass even if an empty table had been applied.
        EXPECT_NE(default_power, 0);
    });
    in_fresh_process([] {
        u8 *gain = ieee80211_get_tx_gain();
        // Entry i becomes 0x40 plus i modulo 28, so entries 0 and 4 hold 0x40 and 0x44.
        for (int i = 0; i < RC_GAIN_TABLE_LEN; ++i) {
            gain[i] = u8(0x40 + (i % 28));
        }
        start_driver();
        EXPECT_EQ(bgn_ratetable.info[0].power1, 0x40);
        EXPECT_EQ(bgn_ratetable.info[4].power1, 0x44);
        // The response-frame power register is expected to hold 0x44 and 0x40 as its two low
        // bytes.
        EXPECT_EQ(HR_READ(HR_MAC_RSP_FRM_PWR), 0x4440u);
    });
}

TEST(HwStartup, StoredValuesWriteTheBaseRegistersOnce)
{
    in_fresh_process([] {
        hlx_set_tx_lo(0x7E40);
        hlx_set_tx_iq_gain(0x5A800);
        hlx_set_tx_iq_phase(0x1FFE000);
        start_driver();
        int base_writes = 0;
        // Each recorded radio word is compared with common-data word 21; with stored values that
        // word must go out once and not again.
        for (u32 w : hlx_chip_sim::radio_writes()) {
            base_writes += w == rf_set_chan_common_data_20m[21];
        }
        EXPECT_EQ(base_writes, 1);
    });
}

// ---- Sleep, wake, channels, beacon ----------------------------------------------

TEST(HwPower, SleepNeedsThePmuAcknowledgeAndWakeRestores)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        // Wake first, so the refused sleep below has an awake state to keep.
        hlx_wl_hw_wake_up(sdata);
        EXPECT_FALSE(sdata->hw_asleep);
        EXPECT_TRUE(HR_READ(HR_MAC_CTRL) & PAX_MAC_TX_EN);
        // While the PMU refuses, sleep must leave both the flag and the transmit enable as they
        // were.
        hlx_chip_sim::pmu_refuse_sleep(true);
        hlx_wl_hw_sleep(sdata);
        EXPECT_FALSE(sdata->hw_asleep);
        EXPECT_TRUE(HR_READ(HR_MAC_CTRL) & PAX_MAC_TX_EN);
        hlx_chip_sim::pmu_refuse_sleep(false);
        hlx_wl_hw_sleep(sdata);
        EXPECT_TRUE(sdata->hw_asleep);
        EXPECT_FALSE(HR_READ(HR_MAC_CTRL) & PAX_MAC_TX_EN);
        // After an acknowledged sleep the watchdog configuration holds 3000.
        EXPECT_EQ(HR_READ(HR_MAC_WATCHDOG_CFG), 3000u);
    });
}

// Sleep and wake are called from tasks and from the wake-up timer callback:
// each of their register writes happens inside the one critical section
// around the test of hw_asleep, so the two never interleave.
TEST(HwPower, SleepAndWakeWriteOnlyInsideTheirCriticalSection)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        // Recording starts after start-up, so only the wake and sleep writes are checked.
        std::vector<int> depths;
        g_write_depths = &depths;
        hlx_wl_hw_wake_up(sdata);
        hlx_wl_hw_sleep(sdata);
        g_write_depths = nullptr;
        // At least 14 writes are required, so an empty or short record cannot pass the loop
        // trivially.
        ASSERT_GE(depths.size(), 14u);
        for (size_t i = 0; i < depths.size(); ++i) {
            // Depth 1 or more means the write happened inside a critical section.
            EXPECT_GE(depths[i], 1) << "write " << i;
        }
    });
}

TEST(HwChannels, ChangesTuneTheRadioAndRefuseWhatHasNoWords)
{
    in_fresh_process([] {
        start_driver();
        struct {
            u32 chanid, type;
            int channel, channel_type;
        } const cases[] = {
            {13, 0, 14, 0},  // channel 14 at 2,484 MHz
            {0, 3, 1, 3},    // channel 1 HT40 plus: words of index 3
            {12, 2, 13, 2},  // channel 13 HT40 minus: words of index 11
            {13, 2, 13, 2},  // HT40 on channel 14 has no words: radio stays
            {14, 0, 13, 2},  // no such row
        };
        // Cases run in order and each starts from the tuning the previous one left. A refused
        // change therefore shows up as channel 13 HT40 minus from the third case staying in place.
        for (const auto &c : cases) {
            hlx_wl_change_channel_info(c.chanid, c.type);
            hlx_chip_sim::Tuning t = hlx_chip_sim::tuned();
            EXPECT_EQ(t.channel, c.channel) << c.chanid << "/" << c.type;
            EXPECT_EQ(t.channel_type, c.channel_type) << c.chanid << "/" << c.type;
        }
        // The channel number is checked directly: 14 with type 3, and channels 0 and 15, have no
        // words and return -1.
        EXPECT_EQ(nv_rf_set_channel(14, 3), -1);
        EXPECT_EQ(nv_rf_set_channel(0, 0), -1);
        EXPECT_EQ(nv_rf_set_channel(15, 0), -1);
    });
}

TEST(HwRadio, StuckSpiPortEndsTheTransferWithAnError)
{
    in_fresh_process([] {
        // With the port stuck, a write returns -1 and a read returns RF_SPI_READ_FAILED instead of
        // waiting without end.
        hlx_chip_sim::spi_stuck(true);
        EXPECT_EQ(rf_spi_write(RF_REG_WORD(3, 0x1234)), -1);
        EXPECT_EQ(rf_spi_read(3), RF_SPI_READ_FAILED);
        hlx_chip_sim::spi_stuck(false);
        // After release, register 3 round-trips 0x1234, showing the port works again.
        EXPECT_EQ(rf_spi_write(RF_REG_WORD(3, 0x1234)), 0);
        EXPECT_EQ(rf_spi_read(3), 0x1234u);
    });
}

TEST(HwRadio, StartUpEndsWhenTheCalibrationOrThePortNeverFinishes)
{
    in_fresh_process([] {
        // All three values are stored, so start-up skips the transmitter calibrations and only the
        // DC calibration and SPI transfers are exercised.
        hlx_set_tx_lo(0x7E40);
        hlx_set_tx_iq_gain(0x5A800);
        hlx_set_tx_iq_phase(0x1FFE000);
        hlx_chip_sim::dc_cal_stuck(true);
        // 0x190 is 400, the value the RF control register must hold again after the stuck
        // calibration is abandoned.
        HR_WRITE(HR_MAC_RF_CTRL, 0x190);
        nv_rf_init();
        EXPECT_EQ(HR_READ(HR_BBP_DC_CAL_CTRL), 0x2D024u);  // calibration stopped again
        EXPECT_EQ(HR_READ(HR_MAC_RF_CTRL), 400u);          // restored to the power-up value
        hlx_chip_sim::dc_cal_stuck(false);
        hlx_chip_sim::spi_stuck(true);
        // Virtual time moving on shows each stuck transfer waited before giving up; the call
        // returning at all shows the wait is bounded.
        uint64_t before = hlx_sim::now_us();
        nv_rf_init();  // every transfer gives up after its bounded wait
        EXPECT_GT(hlx_sim::now_us(), before);
    });
}

TEST(HwBeacon, LongBeaconsAreRefusedAndSlotTimeWrittenOnce)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        // Frame control 0x80 0x00 marks a beacon; the rest of the 481 bytes is zero.
        u8 frame[481] = {0x80, 0x00};
        // 481 bytes are one more than the 480 accepted, and a zero length is refused too.
        EXPECT_EQ(hlx_wl_hw_set_beacon(sdata, frame, 481), -1);
        EXPECT_EQ(hlx_wl_hw_set_beacon(sdata, frame, 0), -1);
        EXPECT_EQ(hlx_wl_hw_set_beacon(sdata, frame, 480), 0);
        const u8 *desc = hlx_chip_mem(BEACON_BUF_ADDR, 32);
        // The second descriptor word is 0x30000004 plus the frame length and the third is
        // 0x20180000 plus it, so 480 gives 0x300001E4 and 0x201801E0.
        EXPECT_EQ(hlx_chip_get_le32(desc + 4), 480u + 0x30000004u);
        EXPECT_EQ(hlx_chip_get_le32(desc + 8), 480u + 0x20180000u);
        EXPECT_EQ(hlx_chip_get_le32(desc + 24) & 0xFF, 0x02u);  // 1 Mb/s
        sdata->bss_conf.use_short_slot = 1;
        hlx_wl_hw_bss_info_changed(sdata, BSS_CHANGED_ERP_SLOT);
        // Bits 8 to 15 of timer control hold the slot time, 9 with short slots.
        EXPECT_EQ((HR_READ(HR_MAC_TIMER_CTRL_0) >> 8) & 0xFF, 9u);
        // A second report of the same slot setting must not touch the registers.
        hlx_chip_sim::clear_writes();
        hlx_wl_hw_bss_info_changed(sdata, BSS_CHANGED_ERP_SLOT);
        EXPECT_TRUE(hlx_chip_sim::writes().empty());
    });
}

TEST(HwBeacon, TheSoftApBeaconIsInstalledWithItsBssidOrRefusedWhenTooLong)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        // Differs from the own address only in its last byte.
        const u8 own_ap[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x56};
        std::memcpy(sdata->addr2, own_ap, 6);
        sdata->mode = IEEE80211_MODE_AP;
        sdata->bss_conf.bssid = sdata->addr2;
        sdata->bss_conf.beacon_int = 200;
        // Static, so the beacon record can still point at them after the lambda returns. Head byte
        // i is i*3 and tail byte i is 0xA0+i, both truncated to 8 bits.
        static u8 head[600];
        static u8 tail[100];
        for (size_t i = 0; i < sizeof(head); ++i) {
            head[i] = u8(i * 3);
        }
        for (size_t i = 0; i < sizeof(tail); ++i) {
            tail[i] = u8(0xA0 + i);
        }
        // The hardware sends head then tail; the copy it is handed is freed.
        static beacon_data beacon = {head, tail, 90, 30, 2};
        sdata->ap.beacon = &beacon;
        // Live heap blocks before the change; every path below must end at this count again.
        const auto blocks = hlx_sim::heap_stats().live_blocks;
        // All ones makes every bit the change clears visible in the expected value.
        HR_WRITE(HR_MAC_CTRL, 0xFFFFFFFFu);
        hlx_wl_hw_bss_info_changed(sdata, BSS_CHANGED_BSSID | BSS_CHANGED_BEACON);
        EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);
        // The BSSID is written little-endian: 02 11 22 33 in the low word and 44 56 in the high
        // one.
        EXPECT_EQ(HR_READ(HR_MAC_BSSID_1_LOW), 0x33221102u);
        EXPECT_EQ(HR_READ(HR_MAC_BSSID_1_HI), 0x5644u);
        EXPECT_EQ(HR_READ(HR_MAC_BCN_BSSID_LOW), 0x33221102u);
        EXPECT_EQ(HR_READ(HR_MAC_BSSID_EN), 2u);
        // The send-beacon enable bit and the bits that are zero in 0xFEFDFFFC are cleared, and the
        // bits of 0x0200000E are set.
        EXPECT_EQ(HR_READ(HR_MAC_CTRL), (0xFFFFFFFFu & ~PAX_SEND_BEACON_EN & 0xFEFDFFFCu) | 0x0200000Eu);
        EXPECT_EQ(HR_READ(HR_MAC_BEACON_PERIOD), 200u);
        EXPECT_EQ(HR_READ(HR_MAC_BEACON_DESC_ADDR), BEACON_BUF_ADDR);
        // 90 head bytes plus 30 tail bytes give length 120 in the descriptor; head then tail
        // follow from offset 32.
        EXPECT_EQ(hlx_chip_get_le32(hlx_chip_mem(BEACON_BUF_ADDR + 4, 4)), 120u + 0x30000004u);
        EXPECT_EQ(std::memcmp(hlx_chip_mem(BEACON_BUF_ADDR + 32, 90), head, 90), 0);
        EXPECT_EQ(std::memcmp(hlx_chip_mem(BEACON_BUF_ADDR + 32 + 90, 30), tail, 30), 0);
        // A beacon longer than 480 bytes would run past the buffer: refused,
        // beacons stay off, the buffer keeps the previous one and the copy is
        // freed all the same.
        beacon.head_len = 451;
        // 451 + 30 = 481, one byte over the limit.
        hlx_wl_hw_bss_info_changed(sdata, BSS_CHANGED_BEACON);
        EXPECT_FALSE(HR_READ(HR_MAC_CTRL) & PAX_SEND_BEACON_EN);
        // The descriptor still reports 120, the length of the previous beacon.
        EXPECT_EQ(hlx_chip_get_le32(hlx_chip_mem(BEACON_BUF_ADDR + 4, 4)), 120u + 0x30000004u);
        EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);
        // Exactly 480 bytes fit.
        beacon.head_len = 450;
        // 450 + 30 = 480, so the tail starts at offset 32 + 450.
        hlx_wl_hw_bss_info_changed(sdata, BSS_CHANGED_BEACON);
        EXPECT_EQ(hlx_chip_get_le32(hlx_chip_mem(BEACON_BUF_ADDR + 4, 4)), 480u + 0x30000004u);
        EXPECT_EQ(std::memcmp(hlx_chip_mem(BEACON_BUF_ADDR + 32 + 450, 30), tail, 30), 0);
        EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);
        // No copy without memory: nothing installed, nothing leaked.
        const u32 installed = hlx_chip_get_le32(hlx_chip_mem(BEACON_BUF_ADDR + 4, 4));
        beacon.head_len = 40;
        // The next allocation fails, so the beacon is never copied.
        hlx_sim::heap_fail_nth(1);
        hlx_wl_hw_bss_info_changed(sdata, BSS_CHANGED_BEACON);
        EXPECT_EQ(hlx_chip_get_le32(hlx_chip_mem(BEACON_BUF_ADDR + 4, 4)), installed);
        EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);
    });
}

// ---- Keys ---------------------------------------------------------------------------

struct ieee80211_key make_key(u16 cipher, const char *bytes, u8 len, s8 idx, bool pairwise, struct sta_info *sta)
{
    // Zeroed first, so the fields not set here, such as hw_key_idx and default_key, start at 0 and
    // false.
    struct ieee80211_key key;
    std::memset(&key, 0, sizeof(key));
    // Only len bytes are copied; callers pass sources at least that long.
    std::memcpy(key.conf.key, bytes, len);
    key.conf.cipher = cipher;
    key.conf.keylen = len;
    key.conf.keyidx = idx;
    key.conf.pairwise = pairwise;
    key.sta = sta;
    return key;
}

struct sta_info make_sta(const u8 *addr, u8 mode)
{
    // Zeroing leaves hw_key_mac_idx and cipher at 0, which the unset-slot test relies on.
    struct sta_info sta;
    std::memset(&sta, 0, sizeof(sta));
    std::memcpy(sta.addr, addr, 6);
    sta.mode = mode;
    return sta;
}

// Arms the first n receive descriptors as the receive path would.
void arm_rx_ring(u32 n)
{
    // Each descriptor is 12 bytes: a valid flag, the address of its 1624-byte buffer and the
    // address of the next descriptor. The last one points back to the first.
    for (u32 i = 0; i < n; ++i) {
        u8 *d = hlx_chip_mem(SEC_RX_DESC_BASE_ADDR + 12 * i, 12);
        hlx_chip_put_le32(d, SEC_RXBD_VALID);
        hlx_chip_put_le32(d + 4, SEC_RXBUF_BASE_ADDR + 1624 * i);
        hlx_chip_put_le32(d + 8, SEC_RX_DESC_BASE_ADDR + 12 * ((i + 1) % n));
    }
}

u8 sec_byte(u32 offset)
{
    // Offsets are relative to the security block base and read one byte at a time, so byte order
    // can be checked.
    return HR_READ8(HR_SEC_BASE_ADDR + offset);
}

TEST(HwKeys, PairwiseAndGroupTablesByteByByte)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        struct sta_info ap = make_sta(kAp, STA_INFO_MODE_JOINED_AP);
        const char tk[] = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f";
        struct ieee80211_key ptk = make_key(HLX_CIPHER_CCMP, tk, 16, 0, true, &ap);
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &ptk, &ap), 0);
        // The first pairwise key gets slot 0 and hardware index 0.
        EXPECT_EQ(ptk.conf.hw_key_idx, 0);
        EXPECT_EQ(ap.hw_key_mac_idx, 0);
        EXPECT_EQ(ap.cipher, u32(HLX_CIPHER_CCMP));
        for (int k = 0; k < 6; ++k) {
            // Byte k of MAC slot s lies at offset 16*k + s, so slot 0 uses offsets 0, 16, ..., 80.
            EXPECT_EQ(sec_byte(u32(k) * 16), kAp[k]) << "MAC slot 0 byte " << k;
        }
        for (int j = 0; j < 16; ++j) {
            // The key bytes are 0 to 15, so expecting 15 - j at byte j means the entry holds the
            // key in reverse order.
            EXPECT_EQ(sec_byte(0x100 + u32(j)), u8(15 - j)) << "pairwise entry byte " << j;
        }
        EXPECT_EQ(HR_READ(HR_SEC_KEY_CTRL_BASE_ADDR), 0x00000500u);  // CCMP, valid, slot 0

        struct sta_info client = make_sta(kMac, STA_INFO_MODE_SOFTAP_CLIENT);
        // The client differs from the own address in its last byte, 0x99, which must appear at
        // 16*5 + 1.
        client.addr[5] = 0x99;
        struct ieee80211_key ptk2 = make_key(HLX_CIPHER_TKIP, "0123456789abcdef0123456789abcdef", 32, 1, true, &client);
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &ptk2, &client), 0);
        EXPECT_EQ(client.hw_key_mac_idx, 1);
        EXPECT_EQ(sec_byte(0 * 16 + 1), kMac[0]);
        EXPECT_EQ(sec_byte(5 * 16 + 1), 0x99);
        EXPECT_EQ(HR_READ(HR_SEC_KEY_CTRL_BASE_ADDR + 4), 0x03010200u);  // TKIP index 1 in slot 1
        // Slot 1's entry starts at 0x120 and, being reversed, begins with the last character of
        // the 32-byte key.
        EXPECT_EQ(sec_byte(0x120), u8('f'));

        struct ieee80211_key gtk = make_key(HLX_CIPHER_CCMP, tk, 16, 2, false, nullptr);
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &gtk, nullptr), 0);
        EXPECT_EQ(gtk.conf.hw_key_idx, 32);  // index 2 shares entry 0
        EXPECT_EQ(sdata->broadcast_key, &gtk);
        // The group entry at 0x500 is reversed like the pairwise one, beginning with key byte 15.
        EXPECT_EQ(sec_byte(0x500), 0x0F);
        EXPECT_EQ(HR_READ(HR_SEC_CTRL_0), 0x41u);  // CCMP, valid bit 0

        struct ieee80211_key wep = make_key(HLX_CIPHER_WEP104, "ABCDEFGHIJKLM", 13, 3, false, nullptr);
        wep.default_key = true;
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &wep, nullptr), 0);
        EXPECT_EQ(wep.conf.hw_key_idx, 33);
        // WEP bytes are not reversed: index 3's entry at 0x500 + 48 holds 'A' first and 'M' at
        // byte 12.
        EXPECT_EQ(sec_byte(0x500 + 3 * 16), u8('A'));
        EXPECT_EQ(sec_byte(0x500 + 3 * 16 + 12), u8('M'));
        EXPECT_EQ(HR_READ(HR_SEC_KEY_CTRL_BASE_ADDR) & 0xFFFF0000u, 0x09210000u);
        EXPECT_EQ(sdata->default_key, &wep);
    });
}

TEST(HwKeys, EngineDecryptsWithTheInstalledPairwiseKey)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        hlx_wl_hw_wake_up(sdata);
        // Two armed descriptors: one for the decrypted frame and one for the frame injected after
        // the key is removed.
        arm_rx_ring(2);
        struct sta_info ap = make_sta(kAp, STA_INFO_MODE_JOINED_AP);
        const char tk[] = "\x10\x21\x32\x43\x54\x65\x76\x87\x98\xa9\xba\xcb\xdc\xed\xfe\x0f";
        struct ieee80211_key ptk = make_key(HLX_CIPHER_CCMP, tk, 16, 0, true, &ap);
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &ptk, &ap), 0);
        // Frame control 0x08 0x42 is a data frame from the distribution system with the protected
        // bit set, sent to the own address by the AP.
        std::vector<u8> mpdu = {0x08, 0x42, 0, 0};
        mpdu.insert(mpdu.end(), kMac, kMac + 6);
        mpdu.insert(mpdu.end(), kAp, kAp + 6);
        mpdu.insert(mpdu.end(), kAp, kAp + 6);
        // Sequence control, then an 8-byte CCMP header with packet number 1, key index 0 and the
        // extended-IV bit, then the payload.
        mpdu.insert(mpdu.end(), {0x10, 0x00, 0x01, 0x00, 0x00, 0x20, 0, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'});
        std::vector<u8> air = hlx_chip_sim::ccmp_encrypt(reinterpret_cast<const u8 *>(tk), mpdu, 24);
        ASSERT_EQ(hlx_chip_sim::inject_rx(air), hlx_chip_sim::RxResult::Filled);
        // Each buffer begins with a 24-byte status block; status word 4 is at offset 16.
        const u8 *buf = hlx_chip_mem(SEC_RXBUF_BASE_ADDR, 24 + u32(air.size()));
        u32 sts4 = hlx_chip_get_le32(buf + 16);
        EXPECT_EQ(sts4 & (RX_STS_4_DECRYPT_ERR | RX_STS_4_ENC_TYPE_MASK), 2u << RX_STS_4_ENC_TYPE_SHIFT);
        // The plaintext follows the 24-byte status block, the 24-byte header and the 8-byte CCMP
        // header.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf + 24 + 32), 5), "hello");
        // After the key leaves, the same frame no longer decrypts.
        ASSERT_EQ(hlx_wl_hw_del_key(sdata, &ptk, nullptr), 0);
        hlx_chip_sim::inject_rx(air);
        // The second frame lands in the second descriptor's buffer, 1624 bytes further on.
        const u8 *next = hlx_chip_mem(SEC_RXBUF_BASE_ADDR + 1624, 24);
        EXPECT_TRUE(hlx_chip_get_le32(next + 16) & RX_STS_4_DECRYPT_ERR);
    });
}

TEST(HwKeys, SlotsRunOutWithoutWritingAndFreedSlotsAreReused)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        // Static, so the 33 entries are not on the stack; the addresses differ only in their last
        // byte, 1 to 33.
        static struct sta_info stas[33];
        static struct ieee80211_key keys[33];
        for (int i = 0; i < 33; ++i) {
            u8 addr[6] = {0x02, 0, 0, 0, 1, u8(i + 1)};
            stas[i] = make_sta(addr, STA_INFO_MODE_SOFTAP_CLIENT);
            keys[i] = make_key(HLX_CIPHER_CCMP, "0123456789abcdef", 16, 0, true, &stas[i]);
        }
        for (int i = 0; i < 32; ++i) {
            ASSERT_EQ(hlx_wl_hw_set_key(sdata, &keys[i], &stas[i]), 0) << i;
            EXPECT_EQ(stas[i].hw_key_mac_idx, i);
        }
        // 32 slots, one bit each, all taken.
        EXPECT_EQ(sdata->key_map, 0xFFFFFFFFu);
        hlx_chip_sim::clear_writes();
        // Cleared, so the check below shows a refused install leaves it unset.
        stas[32].cipher = 0;
        EXPECT_EQ(hlx_wl_hw_set_key(sdata, &keys[32], &stas[32]), -1);
        EXPECT_TRUE(hlx_chip_sim::writes().empty());
        EXPECT_EQ(stas[32].cipher, 0u);  // no cipher without a slot
        ASSERT_EQ(hlx_wl_hw_del_key(sdata, &keys[7], nullptr), 0);
        // Deleting by key frees the slot, and its address no longer matches.
        EXPECT_EQ(hlx_sec_find_hw_idx(stas[7].addr), HLX_HW_NO_SLOT);
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &keys[32], &stas[32]), 0);
        // The lowest free slot, 7, is reused.
        EXPECT_EQ(stas[32].hw_key_mac_idx, 7);
        EXPECT_EQ(hlx_sec_find_hw_idx(stas[32].addr), 7);
    });
}

TEST(HwKeys, RefusalsAndUnsetSlotsLeaveTheTablesAlone)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        struct sta_info ap = make_sta(kAp, STA_INFO_MODE_JOINED_AP);
        struct ieee80211_key ptk = make_key(HLX_CIPHER_CCMP, "0123456789abcdef", 16, 0, true, &ap);
        // The AP holds slot 0; the refusals below must write nothing over it.
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &ptk, &ap), 0);
        hlx_chip_sim::clear_writes();
        struct {
            u16 cipher;
            u8 len;
            s8 idx;
            bool pairwise;
        } const refused[] = {
            {HLX_CIPHER_TKIP, 16, 0, false}, {HLX_CIPHER_CCMP, 32, 0, false}, {HLX_CIPHER_CCMP, 16, 8, false},
            {HLX_CIPHER_CCMP, 16, -1, false}, {HLX_CIPHER_WEP40, 5, 9, false}, {HLX_CIPHER_WEP40, 13, 0, false},
            {HLX_CIPHER_CCMP, 16, 2, true},   {99, 16, 0, false},
        };
        for (const auto &r : refused) {
            // TKIP with 16 bytes, CCMP with 32, group indexes 8, -1 and 9, a 13-byte WEP40 key, a
            // pairwise key at index 2 and cipher 99 must all return -1. The 32-byte source covers
            // every length.
            struct ieee80211_key k = make_key(r.cipher, "0123456789abcdef0123456789abcdef", r.len, r.idx, r.pairwise, &ap);
            EXPECT_EQ(hlx_wl_hw_set_key(sdata, &k, &ap), -1) << r.cipher << " len " << int(r.len) << " idx " << int(r.idx);
        }
        // A station that never got a slot (hw_key_mac_idx 0 as zeroed) does
        // not wipe slot 0, which belongs to the AP.
        struct sta_info stranger = make_sta(kMac, STA_INFO_MODE_SOFTAP_CLIENT);
        // Deleting by station, with a null key.
        EXPECT_EQ(hlx_wl_hw_del_key(sdata, nullptr, &stranger), -1);
        EXPECT_TRUE(hlx_chip_sim::writes().empty());
        EXPECT_EQ(hlx_sec_find_hw_idx(kAp), 0);
        // A free slot's zero address matches nothing.
        const u8 zero[6] = {};
        EXPECT_EQ(hlx_sec_find_hw_idx(zero), HLX_HW_NO_SLOT);
        // Deleting a multicast key by the zero address is refused too.
        EXPECT_EQ(hlx_hw_del_multicast_key(zero), -1);
    });
}

TEST(HwKeys, WepSoftApClientsTakeSlotsFromOneAndFreeExactlyTheirs)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        struct ieee80211_key wep4 = make_key(HLX_CIPHER_WEP40, "abcde", 5, 4, false, nullptr);
        // Listed in the interface's key array at index 4 as the soft AP's group key.
        sdata->keys[4] = &wep4;
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &wep4, nullptr), 0);
        // Group index 4 maps to hardware index 34.
        EXPECT_EQ(wep4.conf.hw_key_idx, 34);
        u8 a[6] = {0x02, 0, 0, 0, 0, 1};
        u8 b[6] = {0x02, 0, 0, 0, 0, 2};
        struct sta_info ca = make_sta(a, STA_INFO_MODE_SOFTAP_CLIENT);
        struct sta_info cb = make_sta(b, STA_INFO_MODE_SOFTAP_CLIENT);
        struct ieee80211_key pa = make_key(HLX_CIPHER_WEP40, "abcde", 5, 4, true, &ca);
        struct ieee80211_key pb = make_key(HLX_CIPHER_WEP40, "abcde", 5, 4, true, &cb);
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &pa, &ca), 0);
        ASSERT_EQ(hlx_wl_hw_set_key(sdata, &pb, &cb), 0);
        // Slot 0 is passed over; the clients get 1 and 2 in the order added.
        EXPECT_EQ(ca.hw_key_mac_idx, 1);
        EXPECT_EQ(cb.hw_key_mac_idx, 2);
        // Key control word of slot 2 for WEP index 4 with a 5-byte key.
        EXPECT_EQ(HR_READ(HR_SEC_KEY_CTRL_BASE_ADDR + 8), 0x000010A2u);  // WEP 4, 5-byte key
        EXPECT_EQ(hlx_wl_hw_del_key(sdata, nullptr, &ca), 0);
        // Only client b's slot bit remains: a's bit 1 is cleared and bit 0 was never set.
        EXPECT_EQ(sdata->key_map, 1u << 2);
        EXPECT_EQ(hlx_sec_find_hw_idx(b), 2);
        // Slot 1's key control word is cleared too.
        EXPECT_EQ(HR_READ(HR_SEC_KEY_CTRL_BASE_ADDR + 4), 0u);
        EXPECT_EQ(hlx_wl_hw_del_key(sdata, nullptr, &ca), -1);  // already gone
    });
}

TEST(HwKeys, MulticastReceiveSlotsFollowTheGroupCipher)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_driver();
        sdata->mode = IEEE80211_MODE_AP;
        sdata->group_cipher2 = HLX_CIPHER_CCMP;
        // Needs an AP-mode interface with a group cipher; CCMP gives slot 0.
        int slot = hlx_hw_set_multicast_key(kAp);
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(HR_READ(HR_SEC_KEY_CTRL_BASE_ADDR), HLX_KEYINFO_MCAST_CCMP);
        EXPECT_EQ(hlx_sec_find_hw_idx(kAp), 0);
        EXPECT_EQ(hlx_hw_del_multicast_key(kAp), 0);
        EXPECT_EQ(HR_READ(HR_SEC_KEY_CTRL_BASE_ADDR), 0u);
        EXPECT_EQ(sdata->key_map, 0u);
        sdata->group_cipher2 = 0;
        // Without a group cipher nothing is installed.
        EXPECT_EQ(hlx_hw_set_multicast_key(kAp), -1);
    });
}

}  // namespace
