// Rate control: the chip table, power calibration, station lists, the RSSI
// thresholds of the first rate, the retry series and the descriptor helpers.
// Each test builds its own interface and station records; the band is the
// chip's 2.4 GHz band with its twelve legacy rates.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_sim.h"
#include "hlx_param.h"
#include "hlx_wl_rc.h"
#include "sim.h"

// Both helpers are defined in the C source built from the same rate-control header, so they are
// declared with C linkage here for the linker to match their unmangled names.
extern "C" int rc_c_api_row_count(void);
extern "C" u32 rc_c_api_descriptor_rate(u32 kbps);

namespace {

// The band's legacy rates in 100 kb/s, in the band's order.
struct ieee80211_rate g_band_rates[12] = {
    {10, 0x02, 0},  {20, 0x04, 0},  {55, 0x0B, 0},  {110, 0x16, 0}, {60, 0x0C, 0},  {90, 0x12, 0},
    {120, 0x18, 0}, {180, 0x24, 0}, {240, 0x30, 0}, {360, 0x48, 0}, {480, 0x60, 0}, {540, 0x6C, 0},
};

// Band rate indexes as supp_rates bits.
constexpr u32 kCckRates = 0x00F;        // 1, 2, 5.5, 11
// Bit n stands for band rate n of g_band_rates, so twelve set bits cover every legacy rate from 1
// to 54 Mb/s.
constexpr u32 kAllLegacy = 0xFFF;       // 1 ... 54
// Clearing bit 1 drops 2 Mb/s, the second band rate, which gives the station lists a visible gap
// at table row 1.
constexpr u32 kNo2M = kAllLegacy & ~2u;  // 1, 5.5, 11, 6 ... 54
// Bits 4 to 11 are the eight OFDM rates from 6 to 54 Mb/s; the four CCK bits are clear.
constexpr u32 kOfdmOnly = 0xFF0;        // 6 ... 54

// Shared fixture for the rate-control tests. bgn_ratetable is a global that calibration and
// descriptor tests overwrite, so SetUp keeps a copy and TearDown writes it back. Loops that need a
// fresh interface and station per case call SetUp again themselves.
class RateControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        hlx_sim::reset();
        // Snapshot taken before any test touches the global powers; TearDown restores it so later
        // tests see the default table.
        saved_table_ = bgn_ratetable;
        memset(&sdata_, 0, sizeof(sdata_));
        memset(&band_, 0, sizeof(band_));
        band_.bitrates = g_band_rates;
        // Twelve entries, matching g_band_rates; the supp_rates bit masks above index into this
        // band.
        band_.n_bitrates = 12;
        sdata_.conf.sband = &band_;
        // With no station, a frame gets one series whose count is this value, as the group-frame
        // test checks with 10.
        sdata_.conf.max_rate_tries = 10;
        // A fixed rate uses this long retry count for its only series, which the fixed-rate test
        // expects as 7.
        sdata_.conf.retry_long = 7;
        // -1 means no fixed rate, so the series come from the RSSI rules.
        sdata_.fixed_tx_rate_idx = -1;
        // 19 is large enough that the HT20 and HT40 lists below are not shortened; tests lower it
        // to see the cut.
        sdata_.max_rate_idx = 19;
        sdata_.rate_mode = RC_MODE_11BG;
        // Value-initialising the station and buffer matters when a loop calls SetUp again, so no
        // list or series from an earlier case survives.
        sta_ = sta_info{};
        txbuf_ = hlx_wl_txbuf{};
    }
    void TearDown() override
    {
        bgn_ratetable = saved_table_;
        hlx_sim::reset();
    }

    // A non-HT station with the given band rates, set up as at association.
    void associate_legacy(u32 supp_rates, int rssi)
    {
        sta_.supp_rates = supp_rates;
        sta_.last_rssi = rssi;
        // Builds the station's rate lists from supp_rates and its HT capabilities. As the tests
        // show, this also writes sdata_.rate_mode and the response-frame rate register.
        ieee80211_rate_control_init(&sdata_, &sta_);
    }

    // An HT station with MCS 0-7 (and the 40 MHz / short GI capabilities of cap).
    void associate_ht(u32 supp_rates, u16 cap, int rssi)
    {
        sta_.supp_rates = supp_rates;
        sta_.ht_cap.ht_supported = true;
        sta_.ht_cap.cap = cap;
        // One bit per MCS, so 0xFF in the first byte offers MCS 0 to 7.
        sta_.ht_cap.mcs.rx_mask[0] = 0xFF;
        sta_.last_rssi = rssi;
        ieee80211_rate_control_init(&sdata_, &sta_);
    }

    // valid_rate_index holds table rows plus one, so one is subtracted to compare with table row
    // numbers.
    std::vector<int> valid_rows() const
    {
        std::vector<int> rows;
        for (int i = 0; i < sta_.sta_rc.valid_rate_cnt; ++i) {
            rows.push_back(sta_.sta_rc.valid_rate_index[i] - 1);
        }
        return rows;
    }

    // Unused series keep idx -1, so a single-try frame shows as {row, -1, -1, -1}.
    std::vector<int> series_rows() const
    {
        std::vector<int> rows;
        for (const ieee80211_tx_rate &r : txbuf_.rates) {
            rows.push_back(r.idx);
        }
        return rows;
    }

    // Clearing the buffer first keeps series and flags from an earlier call out of the result.
    void set_rate(int rssi)
    {
        sta_.last_rssi = rssi;
        txbuf_ = hlx_wl_txbuf{};
        ieee80211_set_rate(&sdata_, &sta_, &txbuf_);
    }

    ieee80211_rate_table saved_table_{};
    ieee80211_if_data sdata_{};
    ieee80211_supported_band band_{};
    sta_info sta_{};
    hlx_wl_txbuf txbuf_{};
};

// ---- Table ---------------------------------------------------------------------

TEST_F(RateControl, ChipTableRowsCarryTheirRateCodesSpeedsAndUsability)
{
    // One expected table row: valid and phy as stored, the chip rate code, speed in kb/s, the rate
    // in 500 kb/s units or the MCS number, and the default power shared by all three power fields.
    struct Row {
        int row;
        u8 valid, phy, ratecode;
        u32 kbps;
        u8 dot11rate, power;
    } const rows[] = {
        {0, 1, 1, 0x02, 1000, 2, 118},      {1, 0, 1, 0x04, 2000, 4, 104},      {2, 1, 1, 0x0B, 5500, 11, 116},
        {3, 1, 1, 0x16, 11000, 22, 96},     {4, 1, 0, 0x0C, 6000, 12, 116},     {5, 1, 0, 0x12, 9000, 18, 116},
        {8, 1, 0, 0x30, 24000, 48, 116},    {11, 1, 0, 0x6C, 54000, 108, 116},  {12, 2, 2, 0x80, 6500, 0, 116},
        {17, 2, 2, 0x85, 52000, 5, 116},    {18, 0, 2, 0x86, 58500, 6, 116},    {19, 0, 2, 0x87, 65000, 7, 116},
        {20, 4, 4, 0x80, 13500, 0, 116},    {25, 4, 4, 0x85, 108000, 5, 116},   {26, 0, 4, 0x86, 121500, 6, 116},
        {27, 0, 4, 0x87, 135000, 7, 116},   {28, 0, 8, 0xA0, 6000, 32, 116},
    };
    // 29 rows: twelve legacy, MCS 0-7 at 20 MHz in rows 12-19, MCS 0-7 at 40 MHz in rows 20-27,
    // and MCS32 in row 28.
    EXPECT_EQ(bgn_ratetable.rate_cnt, 29);
    for (const Row &r : rows) {
        const ieee80211_rate_info &info = bgn_ratetable.info[r.row];
        EXPECT_EQ(info.valid, r.valid) << "row " << r.row;
        EXPECT_EQ(info.phy, r.phy) << "row " << r.row;
        EXPECT_EQ(info.ratecode, r.ratecode) << "row " << r.row;
        EXPECT_EQ(info.ratekbps, r.kbps) << "row " << r.row;
        EXPECT_EQ(info.dot11rate, r.dot11rate) << "row " << r.row;
        EXPECT_EQ(info.power1, r.power) << "row " << r.row;
        EXPECT_EQ(info.power2, r.power) << "row " << r.row;
        EXPECT_EQ(info.power3, r.power) << "row " << r.row;
    }
}

// Mode 99 is outside the named modes, yet it still gets the same table.
TEST_F(RateControl, EveryRateModeGetsTheOneChipTable)
{
    for (u32 mode : {0u, 1u, 2u, 3u, 99u}) {
        EXPECT_EQ(rc_get_rate_table(mode), &bgn_ratetable) << "mode " << mode;
    }
}

// The gain table is laid out in three blocks of 28 per-row values: power1 at gain[row], power2 at
// gain[28 + row] and power3 at gain[56 + row]. Filling it with its own indexes makes each result
// show where it came from. For example, row 0's power2 becomes 28 and row 27's power3 becomes 56 +
// 27 = 83.
TEST_F(RateControl, CalibrationSetsThreePowersPerRowKeepsFfAndCopiesMcs32FromRow20)
{
    u8 gain[RC_GAIN_TABLE_LEN];
    for (int i = 0; i < RC_GAIN_TABLE_LEN; ++i) {
        gain[i] = u8(i);
    }
    gain[0] = 0xFF;                    // 1 Mb/s power1 keeps 118
    gain[28 + 3] = 0xFF;               // 11 Mb/s power2 keeps 96
    gain[56 + 20] = RC_GAIN_KEEP;      // MCS0/40 power3 keeps 116
    // Without calibration, row 28 (MCS32) would keep its defaults; here it copies row 20, giving
    // power1 20 and power2 48, and power3 stays 116 because row 20's value was kept.
    hlx_wl_rc_init(&sdata_, gain, nullptr);

    EXPECT_EQ(bgn_ratetable.info[0].power1, 118);
    EXPECT_EQ(bgn_ratetable.info[0].power2, 28);
    EXPECT_EQ(bgn_ratetable.info[0].power3, 56);
    EXPECT_EQ(bgn_ratetable.info[3].power1, 3);
    EXPECT_EQ(bgn_ratetable.info[3].power2, 96);
    EXPECT_EQ(bgn_ratetable.info[27].power1, 27);
    EXPECT_EQ(bgn_ratetable.info[27].power3, 83);
    EXPECT_EQ(bgn_ratetable.info[20].power3, 116);
    EXPECT_EQ(bgn_ratetable.info[28].power1, 20);
    EXPECT_EQ(bgn_ratetable.info[28].power2, 48);
    EXPECT_EQ(bgn_ratetable.info[28].power3, 116);
    // Response frames: 6 Mb/s power in the high byte, 1 Mb/s (kept) in the low.
    EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_RSP_FRM_PWR), (4u << 8) | 118u);
}

TEST_F(RateControl, CalibrationWithoutAGainTableChangesNothing)
{
    // A null gain table must leave the whole table as saved, so the check compares every byte with
    // the snapshot.
    hlx_wl_rc_init(&sdata_, nullptr, nullptr);
    EXPECT_EQ(memcmp(&bgn_ratetable, &saved_table_, sizeof(bgn_ratetable)), 0);
}

// ---- Station set-up ----------------------------------------------------------------

TEST_F(RateControl, StationSetUpPicksModeResponseRateAndValidRows)
{
    // One association case: the station's band rates and HT capability, then the expected rate
    // mode, response-frame register value, list rows and stored HT capability value.
    struct Case {
        const char *name;
        u32 supp_rates;
        bool ht;
        u16 cap;
        u32 mode;
        u32 rsp_rate;
        std::vector<int> rows;
        u8 ht_cap;
    } const cases[] = {
        {"11b station", kCckRates, false, 0, 0, 5, {0, 1, 2, 3}, 0},
        {"11g station", kNo2M, false, 0, 1, 77, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
        {"OFDM only", kOfdmOnly, false, 0, 1, 77, {4, 5, 6, 7, 8, 9, 10, 11}, 0},
        {"HT20 station", kNo2M, true, 0x0000, 2, 77, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 8},
        {"HT40 station", kNo2M, true, 0x0042, 3, 77, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 23, 24, 25}, 14},
    };
    // SetUp is called again for each case so the mode, register and lists start fresh.
    for (const Case &c : cases) {
        SetUp();
        sta_.ht_cap.ht_supported = c.ht;
        sta_.ht_cap.cap = c.cap;
        // associate_legacy sets only the rates and RSSI, so the HT fields set here decide whether
        // the station is HT.
        sta_.ht_cap.mcs.rx_mask[0] = c.ht ? 0xFF : 0;
        associate_legacy(c.supp_rates, -40);
        EXPECT_EQ(sdata_.rate_mode, c.mode) << c.name;
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_RSP_FRM_RATE), c.rsp_rate) << c.name;
        EXPECT_EQ(valid_rows(), c.rows) << c.name;
        EXPECT_EQ(sta_.sta_rc.ht_cap, c.ht_cap) << c.name;
        EXPECT_EQ(sta_.rate_table, &bgn_ratetable) << c.name;
        // Only the HT lists are longer than the twelve legacy rows, so more than twelve entries
        // means is_11n_only should be set.
        EXPECT_EQ(sta_.is_11n_only, c.rows.size() > 12) << c.name;
    }
}

// rs_rates holds the legacy rates in 500 kb/s units, so 1, 5.5 and 54 Mb/s appear as 2, 11 and
// 108. ht_rs_rates holds the MCS numbers from rx_mask, eight per byte.
TEST_F(RateControl, StationListsHoldLegacyRatesInHalfMegabitsAndMcsNumbers)
{
    sta_.ht_cap.ht_supported = true;
    // Bits 0 and 7 of byte 0 are MCS 0 and 7.
    sta_.ht_cap.mcs.rx_mask[0] = 0x81;  // MCS 0 and 7
    sta_.ht_cap.mcs.rx_mask[4] = 0x01;  // MCS 32
    sta_.ht_cap.mcs.rx_mask[9] = 0x1F;  // MCS 72-76; the bits above 76 are not MCS numbers
    // These high bits would stand for 77-79; the expected list ends at 76, so they must be
    // dropped.
    sta_.ht_cap.mcs.rx_mask[9] |= 0xE0;
    associate_legacy(0x805, -40);  // 1, 5.5 and 54 Mb/s
    const ieee80211_sta_rc &rc = sta_.sta_rc;
    ASSERT_EQ(rc.rs_nrates, 3);
    EXPECT_EQ(rc.rs_rates[0], 2);
    EXPECT_EQ(rc.rs_rates[1], 11);
    EXPECT_EQ(rc.rs_rates[2], 108);
    const std::vector<int> mcs(rc.ht_rs_rates, rc.ht_rs_rates + rc.ht_rs_nrates);
    EXPECT_EQ(mcs, (std::vector<int>{0, 7, 32, 72, 73, 74, 75, 76}));
}

// With the limit at 13, only MCS0 and MCS1 (rows 12 and 13) follow the eleven legacy rows. The
// station still counts as 11n-only.
TEST_F(RateControl, HtRowsStopAtTheInterfaceMaximumCount)
{
    sdata_.max_rate_idx = 13;
    associate_ht(kNo2M, 0, -40);
    EXPECT_EQ(valid_rows(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_TRUE(sta_.is_11n_only);
}

// With supp_rates 0 the list falls back to the table's usable legacy rows. Row 1 (2 Mb/s) is
// skipped, and nothing past 5 is taken.
TEST_F(RateControl, WithoutLegacyRatesTheUsableLegacyRowsAreTakenUpToTheMaximum)
{
    sdata_.max_rate_idx = 5;
    associate_legacy(0, -40);
    EXPECT_EQ(valid_rows(), (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(sdata_.rate_mode, RC_MODE_11BG);
}

// Each case gives a phy value, capability bits, whether the channel-width check is ignored, and
// the expected answer. For example, phy 4 fails with cap 8 unless the check is ignored, and passes
// with cap 10.
TEST_F(RateControl, PhyCheckRequiresTheMatchingCapabilities)
{
    struct Case {
        u32 phy, cap;
        bool ignore_cw, ok;
    } const cases[] = {
        {0, 0, false, true},  {1, 0, false, true},  {2, 0, false, false}, {2, 8, false, true},
        {3, 8, false, false}, {3, 9, false, true},  {4, 8, false, false}, {4, 8, true, true},
        {4, 10, false, true}, {6, 8, false, false}, {6, 12, false, true}, {9, 15, false, true},
        {9, 13, false, false}, {9, 13, true, true}, {8, 10, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rc_valid_phyrate(c.phy, c.cap, c.ignore_cw), c.ok)
            << "phy " << c.phy << " cap " << c.cap << " ignore " << c.ignore_cw;
    }
}

// ---- Interface maximum at association -----------------------------------------------

TEST_F(RateControl, JoinedApFixesTheInterfaceMaximumFromTheStoredSetting)
{
    // The stored setting holds the PHY mode and a configured maximum. Association to a joined AP
    // turns them into sdata_.max_rate_idx. From the cases: 11b with 11 becomes 3; HT40 with 28
    // drops to 27; HT40 with 12, 19 or 255 becomes 20, the first HT40 row.
    struct Case {
        u8 bg, max_rate;
        bool ht;
        int channel_type;
        u8 expected;
    } const cases[] = {
        {HLX_PARAM_PHY_11B, 2, false, IEEE80211_CHAN_NO_HT, 2},
        {HLX_PARAM_PHY_11B, 11, false, IEEE80211_CHAN_NO_HT, 3},
        {HLX_PARAM_PHY_11BG_MIXED, 9, false, IEEE80211_CHAN_NO_HT, 9},
        {HLX_PARAM_PHY_11BG_MIXED, 10, false, IEEE80211_CHAN_NO_HT, 9},
        {HLX_PARAM_PHY_11BGN_MIXED, 28, false, IEEE80211_CHAN_NO_HT, 28},
        {HLX_PARAM_PHY_11BGN_MIXED, 29, false, IEEE80211_CHAN_NO_HT, 19},
        {HLX_PARAM_PHY_11BGN_MIXED, 25, true, IEEE80211_CHAN_HT20, 19},
        {HLX_PARAM_PHY_11BGN_MIXED, 27, true, IEEE80211_CHAN_HT40PLUS, 27},
        {HLX_PARAM_PHY_11BGN_MIXED, 28, true, IEEE80211_CHAN_HT40MINUS, 27},
        {HLX_PARAM_PHY_11BGN_MIXED, 26, true, IEEE80211_CHAN_HT40PLUS, 26},
        {HLX_PARAM_PHY_11BGN_MIXED, 12, true, IEEE80211_CHAN_HT40PLUS, 20},
        {HLX_PARAM_PHY_11BGN_MIXED, 19, true, IEEE80211_CHAN_HT40PLUS, 20},
        {HLX_PARAM_PHY_11BGN_MIXED, 255, true, IEEE80211_CHAN_HT40PLUS, 20},
        // 11n-only AP with a configured maximum below 12: its highest list place.
        {HLX_PARAM_PHY_11BGN_MIXED, 11, true, IEEE80211_CHAN_HT20, 16},
    };
    for (const Case &c : cases) {
        SetUp();
        hlx_param_wbgr wbgr{c.bg, c.max_rate, {0, 0}};
        // Zero from hlx_param_set means the setting was stored, so rate control can read it during
        // association.
        ASSERT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, &wbgr, 0), 0);
        sdata_.conf.channel_type = c.channel_type;
        // Only the joined-AP mode applies the stored maximum; the SoftAP client test shows the
        // other mode leaves it alone.
        sta_.mode = STA_INFO_MODE_JOINED_AP;
        if (c.ht) {
            associate_ht(kNo2M, 0, -40);
        } else {
            associate_legacy(kNo2M, -40);
        }
        EXPECT_EQ(sdata_.max_rate_idx, c.expected) << int(c.bg) << "/" << int(c.max_rate) << "/" << c.channel_type;
    }
}

// The stored setting would lower the maximum, yet the result must be SetUp's 19.
TEST_F(RateControl, SoftApClientLeavesTheInterfaceMaximumAlone)
{
    hlx_param_wbgr wbgr{HLX_PARAM_PHY_11B, 1, {0, 0}};
    ASSERT_EQ(hlx_param_set(HLX_PARAM_ID_WBGR, &wbgr, 0), 0);
    sta_.mode = STA_INFO_MODE_SOFTAP_CLIENT;
    associate_legacy(kNo2M, -40);
    EXPECT_EQ(sdata_.max_rate_idx, 19);
}

// ---- First rate from the RSSI ----------------------------------------------------------

TEST_F(RateControl, FirstRateFollowsTheRssiThresholdsAtAndAroundTheirValues)
{
    // 11g list: 1, 5.5, 11, 6, 9, 12, 18, 24, 36, 48, 54 (rows 0, 2, 3, 4-11).
    struct Case {
        // With H the highest list place, the 11g cases show four bands. At -55 and above the first
        // rate is H (54). From -56 to -60 it is H-1 (48). From -61 to -66 it is H-3 (24). At -67
        // and below it is H-6 (9).
        int rssi;
        int row;
    } const g_cases[] = {
        {-20, 11}, {-55, 11}, {-56, 10}, {-60, 10}, {-61, 8}, {-66, 8}, {-67, 5}, {-95, 5},
    };
    associate_legacy(kNo2M, -40);
    for (const Case &c : g_cases) {
        sta_.last_rssi = c.rssi;
        EXPECT_EQ(rc_get_highest_rix(&sdata_, &sta_), c.row) << "11g rssi " << c.rssi;
    }

    // 11b list: 1, 2, 5.5, 11 (rows 0-3).
    const Case b_cases[] = {
        {-56, 3}, {-57, 2}, {-70, 2}, {-71, 1}, {-80, 1}, {-81, 0}, {-100, 0},
    };
    // In the 11b bands the steps are single places: at -56 and above it is H; from -57 to -70 it
    // is H-1; from -71 to -80 it is H-2; at -81 and below it is H-3.
    SetUp();
    associate_legacy(kCckRates, -40);
    ASSERT_EQ(sdata_.rate_mode, RC_MODE_11B);
    for (const Case &c : b_cases) {
        sta_.last_rssi = c.rssi;
        EXPECT_EQ(rc_get_highest_rix(&sdata_, &sta_), c.row) << "11b rssi " << c.rssi;
    }
}

// The list {1, 54} has H = 1. At -58, H-1 is place 0 (1 Mb/s). At -63 and -90, H-3 and H-6 fall
// below place 0, so the rate stays at the highest.
TEST_F(RateControl, ShortListsStayAtTheirHighestRate)
{
    // Two entries: H-1 fits, H-3 and H-6 do not.
    associate_legacy(0x801, -40);  // 1 and 54 Mb/s
    ASSERT_EQ(valid_rows(), (std::vector<int>{0, 11}));
    const struct {
        int rssi, row;
    } cases[] = {{-50, 11}, {-58, 0}, {-63, 11}, {-90, 11}};
    for (const auto &c : cases) {
        sta_.last_rssi = c.rssi;
        EXPECT_EQ(rc_get_highest_rix(&sdata_, &sta_), c.row) << c.rssi;
    }
}

TEST_F(RateControl, EmptyListHasNoFirstRate)
{
    // The station was never associated, so its list is empty and -1 signals that there is no first
    // rate.
    EXPECT_EQ(rc_get_highest_rix(&sdata_, &sta_), -1);
}

// ---- Series ------------------------------------------------------------------------------

TEST_F(RateControl, StrongElevenGStationStartsAt54AndEndsAt1)
{
    // At -50 the first rate is 54 Mb/s. Each following series is two list places lower (48 is
    // skipped, giving 36, then 24), and the last series is 1 Mb/s. Tries rise 1 to 4, and RTS/CTS
    // is set only on the retries.
    associate_legacy(kNo2M, -50);
    set_rate(-50);
    EXPECT_EQ(series_rows(), (std::vector<int>{11, 9, 7, 0}));
    const u8 tries[4] = {1, 2, 3, 4};
    const u8 codes[4] = {0x6C, 0x48, 0x24, 0x02};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(txbuf_.rates[s].count, tries[s]) << s;
        EXPECT_EQ(txbuf_.rates[s].ratecode, codes[s]) << s;
        EXPECT_EQ(txbuf_.rates[s].power, bgn_ratetable.info[txbuf_.rates[s].idx].power1) << s;
        EXPECT_EQ((txbuf_.rates[s].flags & IEEE80211_TX_RC_USE_RTS_CTS) != 0, s > 0) << s;
        EXPECT_EQ(txbuf_.rates[s].flags & IEEE80211_TX_RC_MCS, 0) << s;
    }
    // rts_cts_rate_idx carries a rate code, not a row: 0x16 is row 3's code, 11 Mb/s.
    EXPECT_EQ(txbuf_.rts_cts_rate_idx, s8(0x16));
}

// For each case, association and the series use the same RSSI, so the first rate comes from that
// RSSI band and the later series step down from it.
TEST_F(RateControl, SeriesStepDownPerRssiBandAndMode)
{
    struct Case {
        const char *name;
        u32 supp_rates;
        int rssi;
        std::vector<int> rows;
    } const cases[] = {
        {"11g -58", kNo2M, -58, {10, 8, 6, 0}},
        {"11g -63", kNo2M, -63, {8, 6, 4, 0}},
        // 9 Mb/s steps two places down to 11 Mb/s, a CCK rate: leaving the
        // OFDM family, the retry starts over at the first CCK rate, 1 Mb/s.
        {"11g -70", kNo2M, -70, {5, 0, 0, 0}},
        {"11b -40", kCckRates, -40, {3, 2, 0, 0}},  // 2 Mb/s goes as 1 Mb/s
        {"11b -60", kCckRates, -60, {2, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SetUp();
        associate_legacy(c.supp_rates, c.rssi);
        set_rate(c.rssi);
        EXPECT_EQ(series_rows(), c.rows) << c.name;
    }
}

// The 11b steps are one list place each. The list {1, 5.5, 11} gives 11, 5.5 and then 1 Mb/s
// twice.
TEST_F(RateControl, ElevenBStepsOnePlaceAndNeverSends2Megabits)
{
    // Without 2 Mb/s in the station's rates the 11b steps are visible.
    sdata_.rate_mode = RC_MODE_11B;
    associate_legacy(0x00D, -40);  // 1, 5.5, 11
    ASSERT_EQ(sdata_.rate_mode, RC_MODE_11B);
    set_rate(-40);
    EXPECT_EQ(series_rows(), (std::vector<int>{3, 2, 0, 0}));
}

// This sweeps every whole RSSI from -100 to -20 over four rate sets, including a 2 Mb/s-only
// station and {1, 2}. It checks that neither row 1 nor its code 0x04 ever reaches a series.
TEST_F(RateControl, TwoMegabitsIsNeverInAnySeries)
{
    const u32 rate_sets[] = {kCckRates, kAllLegacy, 0x002, 0x003};
    for (u32 rates : rate_sets) {
        for (int rssi = -100; rssi <= -20; rssi += 1) {
            SetUp();
            associate_legacy(rates, rssi);
            set_rate(rssi);
            for (const ieee80211_tx_rate &r : txbuf_.rates) {
                EXPECT_NE(r.idx, RC_ROW_2M) << rates << " " << rssi;
                EXPECT_NE(r.ratecode, 0x04) << rates << " " << rssi;
            }
        }
    }
}

// The HT40 list gives rows 25, 23 and 21, two places apart, then row 20, MCS0 at 40 MHz. Every
// series carries the MCS and 40 MHz flags. The short guard interval flag stays off because cap
// only sets the width bit.
TEST_F(RateControl, HtStationOnA40MhzChannelEndsAtItsLowestHtRate)
{
    sdata_.conf.channel_type = IEEE80211_CHAN_HT40PLUS;
    associate_ht(kNo2M, IEEE80211_HT_CAP_SUP_WIDTH_20_40, -40);
    set_rate(-40);
    EXPECT_EQ(series_rows(), (std::vector<int>{25, 23, 21, 20}));
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(txbuf_.rates[s].flags & (IEEE80211_TX_RC_MCS | IEEE80211_TX_RC_40_MHZ_WIDTH),
                  IEEE80211_TX_RC_MCS | IEEE80211_TX_RC_40_MHZ_WIDTH)
            << s;
        EXPECT_EQ(txbuf_.rates[s].flags & IEEE80211_TX_RC_SHORT_GI, 0) << s;
    }
    EXPECT_EQ(txbuf_.rates[3].ratecode, 0x80);
}

// On a 20 MHz channel the last series falls back to row 0 (1 Mb/s), which is sent without the MCS
// flag.
TEST_F(RateControl, HtStationOnA20MhzChannelEndsAt1Megabit)
{
    sdata_.conf.channel_type = IEEE80211_CHAN_HT20;
    associate_ht(kNo2M, 0, -40);
    set_rate(-40);
    EXPECT_EQ(series_rows(), (std::vector<int>{17, 15, 13, 0}));
    EXPECT_EQ(txbuf_.rates[0].flags & IEEE80211_TX_RC_MCS, IEEE80211_TX_RC_MCS);
    EXPECT_EQ(txbuf_.rates[0].flags & IEEE80211_TX_RC_40_MHZ_WIDTH, 0);
    EXPECT_EQ(txbuf_.rates[3].flags & IEEE80211_TX_RC_MCS, 0);
}

// Each set_rate call reuses the same association and only changes last_rssi before choosing the
// series.
TEST_F(RateControl, LowerRatesThatLeaveTheHtFamilyStartOverAtTheLowestRateOfTheirFamily)
{
    // HT20 list: 1, 5.5, 11, 6-54, MCS0-5. At -70 the first rate is six
    // places below MCS5: 54 Mb/s, another family than MCS5, so it becomes the
    // lowest OFDM rate the station has.
    sdata_.conf.channel_type = IEEE80211_CHAN_HT20;
    associate_ht(kNo2M, 0, -70);
    set_rate(-70);
    EXPECT_EQ(txbuf_.rates[0].idx, 4);
    // At -58 MCS4, then MCS2, then MCS0: all HT.
    set_rate(-58);
    EXPECT_EQ(series_rows(), (std::vector<int>{16, 14, 12, 0}));
    // At -63 MCS2, MCS0, then 48 Mb/s two places down: OFDM below HT starts
    // over at 6 Mb/s.
    set_rate(-63);
    EXPECT_EQ(series_rows(), (std::vector<int>{14, 12, 4, 0}));
}

// The frame's short_preamble and rts requests must appear as flags on all four series, not only
// the first.
TEST_F(RateControl, ShortPreambleAndFrameRtsReachEverySeries)
{
    associate_legacy(kNo2M, -50);
    txbuf_ = hlx_wl_txbuf{};
    txbuf_.short_preamble = true;
    txbuf_.rts = true;
    ieee80211_set_rate(&sdata_, &sta_, &txbuf_);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(txbuf_.rates[s].flags & (IEEE80211_TX_RC_USE_SHORT_PREAMBLE | IEEE80211_TX_RC_USE_RTS_CTS),
                  IEEE80211_TX_RC_USE_SHORT_PREAMBLE | IEEE80211_TX_RC_USE_RTS_CTS)
            << s;
    }
}

// Without BSS protection the RTS/CTS rate code is 11 Mb/s (0x16). With it, the code is 6 Mb/s OFDM
// (0x0C).
TEST_F(RateControl, ProtectionModeChoosesTheRtsCtsRate)
{
    associate_legacy(kNo2M, -50);
    sdata_.bss_conf.rts_cts = false;
    set_rate(-50);
    EXPECT_EQ(u8(txbuf_.rts_cts_rate_idx), 0x16);
    sdata_.bss_conf.rts_cts = true;  // OFDM protection
    set_rate(-50);
    EXPECT_EQ(u8(txbuf_.rts_cts_rate_idx), 0x0C);
}

// With no station, the frame gets one series at row 0 with max_rate_tries tries, row 0's code and
// its default power.
TEST_F(RateControl, GroupAndNoAckFramesGoOnceAtTheLowestSupportedRate)
{
    // No station: 1 Mb/s, max_rate_tries (an acknowledged frame).
    ieee80211_set_rate(&sdata_, nullptr, &txbuf_);
    EXPECT_EQ(series_rows(), (std::vector<int>{0, -1, -1, -1}));
    EXPECT_EQ(txbuf_.rates[0].count, 10);
    EXPECT_EQ(txbuf_.rates[0].ratecode, 0x02);
    EXPECT_EQ(txbuf_.rates[0].power, 118);

    // No acknowledgement: one try, at the station's first supported band rate.
    const struct {
        u32 supp_rates;
        int row;
    } cases[] = {{kNo2M, 0}, {kOfdmOnly, 4}, {0x002, 0}, {0x404, 2}};
    for (const auto &c : cases) {
        SetUp();
        associate_legacy(c.supp_rates, -30);
        txbuf_ = hlx_wl_txbuf{};
        txbuf_.flags = IEEE80211_TX_CTL_NO_ACK;
        EXPECT_EQ(rate_control_send_low(&sdata_, &sta_, nullptr, &txbuf_), 1);
        EXPECT_EQ(txbuf_.rates[0].idx, c.row) << c.supp_rates;
        EXPECT_EQ(txbuf_.rates[0].count, 1) << c.supp_rates;
        EXPECT_EQ(txbuf_.rates[0].ratecode, bgn_ratetable.info[c.row].ratecode) << c.supp_rates;
    }
    // An acknowledged frame to a known station is not sent low.
    txbuf_ = hlx_wl_txbuf{};
    // A return of 0 means nothing was chosen, so the series stay cleared with count 0.
    EXPECT_EQ(rate_control_send_low(&sdata_, &sta_, nullptr, &txbuf_), 0);
    EXPECT_EQ(txbuf_.rates[0].count, 0);
}

// valid_rate_cnt is still zero, so the series falls back to the lowest supported rate, row 4, with
// max_rate_tries tries.
TEST_F(RateControl, StationWithoutValidRatesFallsBackToItsLowestRate)
{
    sta_.supp_rates = kOfdmOnly;  // lists never built
    set_rate(-30);
    EXPECT_EQ(series_rows(), (std::vector<int>{4, -1, -1, -1}));
    EXPECT_EQ(txbuf_.rates[0].count, 10);
}

// A fixed rate gives one series using retry_long tries. In 11b/g an HT row (12 or 19) becomes 54
// Mb/s, and the stored fixed index is rewritten to 11. 11b row 1 is sent as row 0 but remains
// stored as 1.
TEST_F(RateControl, FixedRateUsesTheLongRetryCountAndFitsTheRateMode)
{
    struct Case {
        u32 mode;
        int fixed;
        int row;
        int stored;
    } const cases[] = {
        {RC_MODE_11BG, 19, 11, 11},  // MCS7 in 11b/g becomes 54 Mb/s, and stays so
        {RC_MODE_11BG, 12, 11, 11},
        {RC_MODE_11BG, 8, 8, 8},
        {RC_MODE_11N_HT20, 19, 19, 19},
        {RC_MODE_11B, 1, 0, 1},  // 2 Mb/s is sent as 1 Mb/s
    };
    for (const Case &c : cases) {
        SetUp();
        associate_legacy(kNo2M, -90);
        sdata_.rate_mode = c.mode;
        sdata_.fixed_tx_rate_idx = c.fixed;
        set_rate(-90);
        EXPECT_EQ(series_rows(), (std::vector<int>{c.row, -1, -1, -1})) << c.fixed;
        EXPECT_EQ(txbuf_.rates[0].count, 7) << c.fixed;
        EXPECT_EQ(txbuf_.rates[0].ratecode, bgn_ratetable.info[c.row].ratecode) << c.fixed;
        EXPECT_EQ(sdata_.fixed_tx_rate_idx, c.stored) << c.fixed;
    }
}

// Indexes from rate_cnt (29) upward are ignored, leaving the normal RSSI series for -50.
TEST_F(RateControl, FixedRatePastTheTableIsIgnored)
{
    associate_legacy(kNo2M, -50);
    for (int fixed : {29, 31, 32, 200}) {
        sdata_.fixed_tx_rate_idx = fixed;
        set_rate(-50);
        EXPECT_EQ(series_rows(), (std::vector<int>{11, 9, 7, 0})) << fixed;
    }
}

// A count of 200 and entries of 0xEE must still produce only rows from -1 to 28.
TEST_F(RateControl, CorruptListEntriesNeverIndexPastTheTable)
{
    associate_legacy(kNo2M, -50);
    sta_.sta_rc.valid_rate_cnt = 200;
    for (u8 &entry : sta_.sta_rc.valid_rate_index) {
        entry = 0xEE;
    }
    set_rate(-50);
    for (const ieee80211_tx_rate &r : txbuf_.rates) {
        EXPECT_GE(r.idx, -1);
        EXPECT_LT(r.idx, bgn_ratetable.rate_cnt);
    }

    // A damaged highest entry above usable ones: the family check must not
    // look it up (the sanitizer build catches the read).
    const u8 mixed[] = {1, 5, 10, 12, 0xEE};
    memcpy(sta_.sta_rc.valid_rate_index, mixed, sizeof(mixed));
    sta_.sta_rc.valid_rate_cnt = sizeof(mixed);
    set_rate(-58);
    // At -58 the rate is one place below the damaged top entry, which is entry 12, row 11.
    EXPECT_EQ(txbuf_.rates[0].idx, 11);
    for (const ieee80211_tx_rate &r : txbuf_.rates) {
        EXPECT_GE(r.idx, 0);
        EXPECT_LT(r.idx, bgn_ratetable.rate_cnt);
    }
}

// ---- Descriptor helpers -------------------------------------------------------------------

TEST_F(RateControl, DescriptorGetsRateCodeAndPowerByRateOrRow)
{
    // Changing row 4's power1 shows that the descriptor power is read from the live table.
    bgn_ratetable.info[4].power1 = 77;
    struct Case {
        u32 kbps;
        u32 code, power;
    } const by_rate[] = {
        {1000, 0x02, 118}, {2000, 0x02, 118}, {6000, 0x0C, 77}, {54000, 0x6C, 116}, {65000, 0x87, 116},
        {7777, 0x02, 118},
    };
    for (const Case &c : by_rate) {
        hlx_wl_mac_txbd txbd{};
        txbd.ctrl5 = 0x12345678;
        hw_set_tx_rate_and_power(&sdata_, &txbd, c.kbps);
        const u8 *bytes = reinterpret_cast<const u8 *>(&txbd);
        // Bytes 24 and 28 of the descriptor hold the rate code and the power as little-endian
        // words. ctrl5 keeps its pattern, so nothing else is overwritten.
        EXPECT_EQ(hlx_chip_get_le32(bytes + 24), c.code) << c.kbps;
        EXPECT_EQ(hlx_chip_get_le32(bytes + 28), c.power) << c.kbps;
        EXPECT_EQ(txbd.ctrl5, 0x12345678u);
    }
    const struct {
        int row;
        u32 code;
    } by_row[] = {{0, 0x02}, {1, 0x02}, {11, 0x6C}, {20, 0x80}, {28, 0xA0}, {29, 0x02}, {-1, 0x02}, {1000, 0x02}};
    for (const auto &c : by_row) {
        hlx_wl_mac_txbd txbd{};
        hw_set_tx_rate_and_power2(&sdata_, &txbd, c.row, 42);
        const u8 *bytes = reinterpret_cast<const u8 *>(&txbd);
        EXPECT_EQ(hlx_chip_get_le32(bytes + 24), c.code) << c.row;
        EXPECT_EQ(hlx_chip_get_le32(bytes + 28), 42u) << c.row;
    }
}

TEST_F(RateControl, HeaderServesCCallers)
{
    // Through the C wrappers the table has 29 rows, and 11 Mb/s maps to code 0x16.
    EXPECT_EQ(rc_c_api_row_count(), 29);
    EXPECT_EQ(rc_c_api_descriptor_rate(11000), 0x16u);
}

TEST_F(RateControl, RateSupportFollowsTheStationBitSet)
{
    // A null station counts every rate as supported. Otherwise bit n of supp_rates decides, and
    // indexes outside 0 to 31 are reported unsupported.
    EXPECT_TRUE(rate_supported(nullptr, 5));
    sta_.supp_rates = 0x80000001u;
    EXPECT_TRUE(rate_supported(&sta_, 0));
    EXPECT_FALSE(rate_supported(&sta_, 1));
    EXPECT_TRUE(rate_supported(&sta_, 31));
    EXPECT_FALSE(rate_supported(&sta_, 32));
    EXPECT_FALSE(rate_supported(&sta_, -1));
}

}  // namespace
