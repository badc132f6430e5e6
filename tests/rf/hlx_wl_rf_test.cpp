// Radio front end on the simulated chip, without the driver: register words
// over the SPI port, tuning of 20 and 40 MHz channels with their filter
// sequences, the test tone and the ADC dump.
#include <gtest/gtest.h>

#include <vector>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_wl_rf.h"
#include "sim.h"

namespace {

class Rf : public ::testing::Test {
protected:
    void SetUp() override { hlx_sim::reset(); }
    void TearDown() override { hlx_sim::reset(); }
};

// For 40 MHz the synthesizer row is the channel plus 2 for type 3 and the channel minus 2 for type
// 2, e.g. 7/3 uses row 9 and 7/2 uses row 5.
TEST_F(Rf, TuningWritesTheSynthesizerPairThenTheFilterSequence)
{
    struct Case {
        u32 channel;
        int type;
        u32 row;
        const u32 *filter;
        int tuned_type;  // the sideband the MAC ends up with
    } const cases[] = {
        {1, 0, 1, rf_filter_20m, 0},   {14, 1, 14, rf_filter_20m, 1}, {1, 3, 3, rf_filter_40m, 3},
        {13, 2, 11, rf_filter_40m, 2}, {7, 3, 9, rf_filter_40m, 3},   {7, 2, 5, rf_filter_40m, 2},
        // No 40 MHz channel below 2 or above 12: the one holding them, other sideband.
        {2, 2, 4, rf_filter_40m, 3},   {12, 3, 10, rf_filter_40m, 2},
    };
    for (const auto &c : cases) {
        hlx_chip_sim::clear_radio_writes();
        ASSERT_EQ(nv_rf_set_channel(c.channel, c.type), 0) << c.channel << "/" << c.type;
        // The radio must receive exactly the two synthesizer words followed by the filter
        // sequence, with nothing before, between or after.
        std::vector<u32> want = {rf_chan24g_20m[c.row][0], rf_chan24g_20m[c.row][1]};
        want.insert(want.end(), c.filter, c.filter + RF_FILTER_SEQ_LEN);
        EXPECT_EQ(hlx_chip_sim::radio_writes(), want) << c.channel << "/" << c.type;
        EXPECT_EQ(pax_rf_current_channel, int(c.channel));
        EXPECT_EQ(pax_rf_chan_type, unsigned(c.tuned_type));
        hlx_chip_sim::Tuning t = hlx_chip_sim::tuned();
        EXPECT_EQ(t.channel, int(c.channel)) << c.channel << "/" << c.type;
        // The simulator reports type 0 for both 20 MHz types and reports 40 MHz types as they are.
        EXPECT_EQ(t.channel_type, c.tuned_type < 2 ? 0 : c.tuned_type) << c.channel << "/" << c.type;
    }
}

TEST_F(Rf, SynthesizerWordsAreTheRadiosForEveryChannel)
{
    EXPECT_EQ(rf_chan24g_20m[1][0], 0x2A203u);
    EXPECT_EQ(rf_chan24g_20m[1][1], 0x43333u);
    EXPECT_EQ(rf_chan24g_20m[14][0], 0x2A606u);
    EXPECT_EQ(rf_chan24g_20m[14][1], 0x46666u);
    for (int ch = 1; ch <= 14; ++ch) {
        // Channel 14 sits at 2484 MHz, off the 5 MHz grid; other channels are 2407 + 5 ch, so
        // channel 6 is 2437 MHz.
        auto w = hlx_chip_sim::synth_words(ch == 14 ? 2484 : 2407 + 5 * ch);
        EXPECT_EQ(rf_chan24g_20m[ch][0], RF_REG_WORD(1, w.first)) << ch;
        EXPECT_EQ(rf_chan24g_20m[ch][1], RF_REG_WORD(2, w.second)) << ch;
    }
}

TEST_F(Rf, RefusedChannelsLeaveTheRadioAlone)
{
    // Channel 6 is tuned first so the refused calls below have a known channel that must stay in
    // place.
    ASSERT_EQ(nv_rf_set_channel(6, 0), 0);
    hlx_chip_sim::clear_radio_writes();
    // The refused cases are channel 14 with either 40 MHz type, channels 0 and 15, and types 4 and
    // -1.
    for (auto c : {std::pair<u32, int>{14, 2}, {14, 3}, {0, 0}, {15, 1}, {6, 4}, {6, -1}}) {
        EXPECT_EQ(nv_rf_set_channel(c.first, c.second), -1) << c.first << "/" << c.second;
    }
    EXPECT_TRUE(hlx_chip_sim::radio_writes().empty());
    EXPECT_EQ(pax_rf_current_channel, 6);
}

TEST_F(Rf, TheToneFillsItsMemoryShiftedAndAnUnknownTypeOnlyStops)
{
    ASSERT_EQ(hlx_tx_wave_start(5, 1), 0);
    for (u32 i = 0; i < 8; ++i) {
        u32 v = HR_READ(HLX_CHIP_TONE_MEM + 4 * i);
        // Sign-extends a 10-bit field: 0x3FF gives -1 and 0x200 gives -512.
        auto s10 = [](u32 x) { int s = int(x & 0x3FF); return s & 0x200 ? s - 0x400 : s; };
        // Each word holds two 10-bit samples, in bits 0-9 and 10-19, and each is the table sample
        // arithmetically shifted right by 1, the requested shift.
        EXPECT_EQ(s10(v), s10(cos_5M[i]) >> 1) << i;
        EXPECT_EQ(s10(v >> 10), s10(cos_5M[i] >> 10) >> 1) << i;
    }
    // Bit 26 is clear while the tone runs and set once it is stopped.
    EXPECT_EQ(HR_READ(HR_BBP_CAL_TEST) & (1u << 26), 0u);  // running
    EXPECT_EQ(HR_READ(HR_MAC_RF_CTRL) & 0x1FF, 0x19Bu);
    EXPECT_EQ(cos_1M[39], 0x1CDu);
    // A marker placed in the tone memory shows that the unknown type does not rewrite it.
    HR_WRITE(HLX_CHIP_TONE_MEM, 0x12345);
    EXPECT_EQ(hlx_tx_wave_start(3, 0), RF_TONE_UNKNOWN);
    EXPECT_EQ(HR_READ(HLX_CHIP_TONE_MEM), 0x12345u);          // memory untouched
    EXPECT_TRUE(HR_READ(HR_BBP_CAL_TEST) & (1u << 26));       // the tone was stopped
    EXPECT_EQ(HR_READ(HR_MAC_RF_CTRL) & 0x1FF, 0x190u);
    EXPECT_EQ(hlx_tx_wave_start(1, 16), 0);
    // A shift of 16 moves every bit of a 10-bit sample out, so even the nonzero entry 39 (0x1CD)
    // stores 0.
    EXPECT_EQ(HR_READ(HLX_CHIP_TONE_MEM + 4 * 39), 0u);       // shift 16: silence
    EXPECT_EQ(hlx_tx_wave_stop(), 0);
}

TEST_F(Rf, TheAdcDumpPrintsSignedSamplesAndRestoresThePath)
{
    // The ADC captures I = -1, Q = 5, then zeros.
    hlx_chip_sim::set_capture_source([](unsigned k) { return k == 0 ? 0x3FFu | 5u << 10 : 0u; });
    // Bits 27-28 are set before the dump so the final check can show they are put back afterwards.
    HR_WRITE(HR_BBP_ANALOG_CTRL, 3u << 27);
    hlx_os_task_t t = hlx_sim::spawn("adc", 5, [] {
        // Stdout is captured inside the simulator task, the same task that calls the dump.
        testing::internal::CaptureStdout();
        hlx_rx_data_from_adc(2);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "-1 5\n0 0\n");
    });
    (void)t;
    hlx_sim::run_for(1'000'000);
    EXPECT_EQ(HR_READ(HR_BBP_ANALOG_CTRL) & (3u << 27), 3u << 27);
    // The dump leaves the low five bits of the MAC RF control register at 0x10.
    EXPECT_EQ(HR_READ(HR_MAC_RF_CTRL) & 0x1F, 0x10u);
}

}  // namespace
