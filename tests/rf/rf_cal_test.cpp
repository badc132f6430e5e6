// Transmitter calibrations against the simulated front end: convergence
// over a grid of errors and noise, the FFT methods, the mended faults
// (step sizes, captures that fail, untuned channel, a phase walk that never
// turns), and radio start-up traces with the real calibrations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cal_fixture.h"
#include "hlx_param.h"
#include "hlx_wl_rf.h"
#include "sim.h"

namespace {

using rfcal::Errors;

class RfCal : public ::testing::Test {
protected:
    void SetUp() override { hlx_sim::reset(); }
    void TearDown() override { hlx_sim::reset(); }

    void start(const Errors &e, uint32_t seed = 7)
    {
        hlx_sim::reset();
        hlx_chip_sim::set_frontend(rfcal::params(e, seed));
        rfcal::neutral_trims();
    }
};

struct Result {
    int lo_i, lo_q, gain, phase;
    double gain_opt;
    double irr_before, irr_after, lo_before, lo_after;
};

Result calibrate(const Errors &e, int step, uint32_t seed)
{
    hlx_sim::reset();
    hlx_chip_sim::set_frontend(rfcal::params(e, seed));
    rfcal::neutral_trims();
    auto before = hlx_chip_sim::frontend_quality();
    EXPECT_EQ(rf_loleakage_cal(1, step, 2), 0);
    EXPECT_EQ(tx_iqmismatch(2), 0);
    auto after = hlx_chip_sim::frontend_quality();
    u32 w = rf_set_chan_common_data_20m[RF_REG_LO_TRIM];
    return {rfcal::lo_code_i(w), rfcal::lo_code_q(w), rfcal::gain_code(), rfcal::phase_index(), rfcal::optimum_gain(e),
            before.image_rejection_db, after.image_rejection_db, before.lo_suppression_db, after.lo_suppression_db};
}

std::string describe(const Errors &e)
{
    char buf[128];
    std::snprintf(buf, sizeof(buf), "leak %.3f/%.3f gain %+.3f phase %+.2f deg noise %.0f", e.leak_i, e.leak_q,
                  e.gain_error, e.phase_deg, e.noise);
    return buf;
}

// Every combination of gain error, phase error and noise for one leakage.
const double kLeaks[][2] = {{0, 0}, {0.05, -0.03}, {-0.1, 0.08}, {0.02, 0.12}};

std::vector<Errors> error_grid(int leak)
{
    const double gains[] = {-0.05, 0, 0.04};
    const double phases[] = {-2.0, 0.5, 1.5};
    const double noises[] = {0, 2, 4};
    std::vector<Errors> grid;
    for (double g : gains)
        for (double p : phases)
            for (double n : noises)
                grid.push_back({kLeaks[leak][0], kLeaks[leak][1], g, p, n});
    return grid;
}

void expect_convergence(int leak)
{
    for (const Errors &e : error_grid(leak)) {
        for (int step : {1, 4}) {
            Result r = calibrate(e, step, 11);
            // Step 1 reaches every code by itself; step 4 walks the codes
            // 63 + 4 m and finishes by one code: within one code either way.
            EXPECT_LE(std::fabs(r.lo_i - rfcal::optimum_lo_i(e)), 1.0) << describe(e) << " step " << step;
            EXPECT_LE(std::fabs(r.lo_q - rfcal::optimum_lo_q(e)), 1.0) << describe(e) << " step " << step;
            // The gain walk visits even codes and finishes on the nearer one.
            EXPECT_LE(std::fabs(r.gain - r.gain_opt), 0.5) << describe(e) << " gain " << r.gain << " opt " << r.gain_opt;
            // The phase lands on the best run of entries (the word that
            // leaves the least image at the gain found) or on a neighbouring
            // entry: entries 0.01 degree apart often share a word, whose
            // sine field counts 1/4096 rad.
            rfcal::PhaseRun best = rfcal::best_phase_run();
            EXPECT_LE(rfcal::run_gap(rfcal::word_run(r.phase), best), 1)
                << describe(e) << " index " << r.phase << " best " << best.first << "-" << best.last << " step "
                << step << " gain " << r.gain;
            EXPECT_GE(r.irr_after, 50.0) << describe(e);
            EXPECT_GE(r.lo_after, 40.0) << describe(e) << " step " << step;
        }
    }
}

// The grid of leakage, gain and phase errors and noise levels, one test per
// leakage.
TEST_F(RfCal, ConvergesWithoutLeakage) { expect_convergence(0); }
TEST_F(RfCal, ConvergesWithSmallLeakage) { expect_convergence(1); }
TEST_F(RfCal, ConvergesWithLargeLeakage) { expect_convergence(2); }
TEST_F(RfCal, ConvergesWithLeakageMostlyOnQ) { expect_convergence(3); }

TEST_F(RfCal, FftMethodsConvergeToo)
{
    Errors e{0.05, -0.03, 0.04, 1.5, 1};
    start(e);
    ASSERT_EQ(rf_loleakage_cal(0, 1, 1), 0);
    u32 w = rf_set_chan_common_data_20m[RF_REG_LO_TRIM];
    EXPECT_LE(std::fabs(rfcal::lo_code_i(w) - rfcal::optimum_lo_i(e)), 1.0);
    EXPECT_LE(std::fabs(rfcal::lo_code_q(w) - rfcal::optimum_lo_q(e)), 1.0);
    ASSERT_EQ(IQ_Mismatch_method(0, 1), 0);
    // The FFT gain search steps by 4.
    EXPECT_LE(std::fabs(rfcal::gain_code() - rfcal::optimum_gain(e)), 2.0);
    // The best four-probe average lags the walk: 0.2 degree.
    EXPECT_LE(std::fabs(rfcal::phase_index() - rfcal::optimum_phase_index(e, rfcal::gain_code())), 20.0);
}

TEST_F(RfCal, TransformMatchesTheDirectSumOfAToneAndItsImage)
{
    std::vector<rf_fft_cell> cells(512);
    for (int n = 0; n < 512; ++n) {
        double t = 2 * M_PI * n / 512;
        cells[n].re = s32(std::lround(3000 * std::cos(16 * t) + 800 * std::cos(32 * t + 0.3)));
        cells[n].im = 0;
    }
    std::vector<rf_fft_cell> in = cells;
    fft(cells.data(), 512, 16);
    for (int b : {0, 5, 16, 32, 100, 496}) {
        double re = 0, im = 0;
        for (int n = 0; n < 512; ++n) {
            re += in[n].re * std::cos(2 * M_PI * b * n / 512);
            im -= in[n].re * std::sin(2 * M_PI * b * n / 512);
        }
        EXPECT_NEAR(cells[b].re, re, 4.0) << b;
        EXPECT_NEAR(cells[b].im, im, 4.0) << b;
    }
    // Lengths that are not powers of two are left alone.
    std::vector<rf_fft_cell> odd = in;
    fft(odd.data(), 500, 0);
    EXPECT_EQ(odd[7].re, in[7].re);
}

// LO codes of every register-13 word the radio received after the
// loopback set (whose entry 13 is the last result).
std::vector<std::pair<int, int>> lo_probes()
{
    std::vector<std::pair<int, int>> codes;
    bool loopback_word = true;
    for (u32 w : hlx_chip_sim::radio_writes()) {
        if (((w >> 17) & 0x1F) == RF_REG_LO_TRIM) {
            if (!loopback_word) {
                codes.push_back({rfcal::lo_code_i(w), rfcal::lo_code_q(w)});
            }
            loopback_word = false;
        }
    }
    return codes;
}

TEST_F(RfCal, StepSizesOutsideOneToTwelveAreClampedAndEveryProbeIsASevenBitCode)
{
    struct Case {
        int step;
        int coarse_low;  // first code of a coarse line
    } const cases[] = {{0, 58}, {-3, 58}, {12, 3}, {13, 3}, {100, 3}};
    for (const auto &c : cases) {
        start({0.05, -0.03, 0, 0, 0});
        hlx_chip_sim::clear_radio_writes();
        ASSERT_EQ(rf_loleakage_cal(1, c.step, 1), 0) << c.step;
        auto codes = lo_probes();
        ASSERT_GE(codes.size(), 22u);
        EXPECT_EQ(codes[0].first, c.coarse_low) << c.step;
        for (auto code : codes) {
            // The register fields are 7 bits: anything else would wrap.
            EXPECT_GT(code.first, 0) << c.step;
            EXPECT_LT(code.first, 128) << c.step;
        }
    }
}

TEST_F(RfCal, CoarseLinesWithStepFourSpan43To83AndAnUpwardWalkStartsAt67)
{
    start({-0.1, 0, 0, 0, 0});  // optimum I code 88: upwards
    hlx_chip_sim::clear_radio_writes();
    ASSERT_EQ(rf_loleakage_cal(1, 4, 2), 0);
    auto codes = lo_probes();
    ASSERT_GT(codes.size(), 23u);
    EXPECT_EQ(codes[0], std::make_pair(43, 63));
    EXPECT_EQ(codes[10], std::make_pair(83, 63));
    EXPECT_EQ(codes[11], std::make_pair(63, 43));
    EXPECT_EQ(codes[21], std::make_pair(63, 83));
    EXPECT_EQ(codes[22], std::make_pair(67, 63));  // I has the smaller figure
    // The walk by 4 stops on 87; the finish by one code reaches 88.
    EXPECT_EQ(rfcal::lo_code_i(rf_set_chan_common_data_20m[RF_REG_LO_TRIM]), 88);
    EXPECT_EQ(rfcal::lo_code_q(rf_set_chan_common_data_20m[RF_REG_LO_TRIM]), 63);
}

TEST_F(RfCal, ACaptureThatFailsLeavesTheTrimsAndReportsFailure)
{
    for (unsigned ok_captures : {0u, 5u, 45u}) {
        start({0.05, -0.03, 0.04, 1.5, 0});
        u32 entry13 = rf_set_chan_common_data_20m[RF_REG_LO_TRIM];
        hlx_chip_sim::frontend_fail_captures_after(ok_captures);
        EXPECT_EQ(rf_loleakage_cal(1, 4, 2), -1) << ok_captures;
        EXPECT_EQ(rf_set_chan_common_data_20m[RF_REG_LO_TRIM], entry13);
        EXPECT_EQ(hlx_chip_sim::radio_reg(RF_REG_LO_TRIM), entry13 & 0xFFFF);
        EXPECT_NE(rf_set_chan_common_data_20m[RF_REG_LO_TRIM], u32(LO_CAL_FAILED));

        u32 gain_before = HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK;
        u32 phase_before = HR_READ(HR_BBP_TX_PHASE);
        EXPECT_EQ(tx_iqmismatch(2), -1);
        EXPECT_EQ(HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK, gain_before);
        EXPECT_EQ(HR_READ(HR_BBP_TX_PHASE), phase_before);
    }
}

TEST_F(RfCal, ACaptureThatFailsDuringThePhaseFitLeavesTheIqTrims)
{
    // The fit takes the run's last 13 x 12 captures: fail within them.
    const Errors e{0, 0, 0.04, 1.5, 2};
    start(e);
    ASSERT_EQ(tx_iqmismatch(2), 0);
    const unsigned all = hlx_chip_sim::frontend_captures();
    start(e);
    u32 gain_before = HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK;
    u32 phase_before = HR_READ(HR_BBP_TX_PHASE);
    hlx_chip_sim::frontend_fail_captures_after(all - 100);
    EXPECT_EQ(tx_iqmismatch(2), -1);
    EXPECT_EQ(HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK, gain_before);
    EXPECT_EQ(HR_READ(HR_BBP_TX_PHASE), phase_before);
}

TEST_F(RfCal, TheIqRunRewritesOnlyATunedChannelsSynthesizer)
{
    start({0, 0, 0.02, 0.5, 0});
    ASSERT_EQ(pax_rf_current_channel, 0);
    hlx_chip_sim::clear_radio_writes();
    ASSERT_EQ(tx_iqmismatch(1), 0);
    for (u32 w : hlx_chip_sim::radio_writes()) {
        EXPECT_NE(w, 0u) << "row 0 of the synthesizer table written";
    }
    ASSERT_EQ(nv_rf_set_channel(6, 0), 0);
    hlx_chip_sim::clear_radio_writes();
    ASSERT_EQ(tx_iqmismatch(1), 0);
    const auto &w = hlx_chip_sim::radio_writes();
    ASSERT_GE(w.size(), 24u);
    EXPECT_EQ(w[22], rf_chan24g_20m[6][0]);
    EXPECT_EQ(w[23], rf_chan24g_20m[6][1]);
    // The run ends with the LO trim of the base table.
    EXPECT_EQ(w.back(), rf_set_chan_common_data_20m[RF_REG_LO_TRIM]);
}

TEST_F(RfCal, APhaseWalkThatNeverTurnsEndsAtTheEndOfTheTable)
{
    // The error is beyond the table (3 degrees): the upward walk never turns
    // and the best reachable word is the last one, not index 0.
    start({0, 0, 0, -3.5, 0});
    ASSERT_EQ(tx_iqmismatch(2), 0);
    EXPECT_GE(rfcal::phase_index(), 590);
    start({0, 0, 0, 3.5, 0});
    ASSERT_EQ(tx_iqmismatch(2), 0);
    EXPECT_LE(rfcal::phase_index(), 10);
}

TEST_F(RfCal, FftIqSearchOnAPerfectFrontEndTracesWithoutDividingByZero)
{
    // No image at all: every bin-32 power and both side sums are 0.
    start({0, 0, 0, 0, 0});
    ASSERT_EQ(IQ_Mismatch_method(0, 1), 0);
    EXPECT_EQ(rfcal::gain_code(), IQ_GAIN_NEUTRAL);
    EXPECT_NEAR(rfcal::phase_index(), IQ_ANGLE_NEUTRAL, 10);
}

TEST_F(RfCal, AveragesZeroOrOneMeasureASingleCapture)
{
    for (int n : {0, 1, 3}) {
        start({0.05, 0, 0, 0, 2});
        ASSERT_EQ(rf_cal_buffers_alloc(), 0);
        prepare_IQ_data(0);
        HR_WRITE(HR_BBP_CAL_TEST, 0xC000000u);
        unsigned before = hlx_chip_sim::frontend_captures();
        s64 s = 0, c = 0;
        ASSERT_EQ(rf_data_sample_correlation_cal(&s, &c, n, 0), 0);
        EXPECT_EQ(hlx_chip_sim::frontend_captures() - before, unsigned(n ? n : 1));
        if (n <= 1) {
            // The average of one capture is that capture.
            for (int k = 0; k < sample_num; ++k) {
                u32 v = HR_READ(HLX_CHIP_CAPTURE_MEM + 4 * k);
                int i = int(v & 0x3FF);
                EXPECT_EQ(tempRev[k], i & 0x200 ? i - 0x400 : i) << k;
            }
        }
        rf_cal_buffers_free();
    }
}

TEST_F(RfCal, TheSummedCorrelationKeepsWhatAveragingRoundsAway)
{
    // Three noisy captures: the correlation of their sum is the sum of the
    // three single-capture correlations, exactly; the averaged measurement
    // divides each summed sample by 3 and rounds.
    const Errors e{0.05, 0, 0.02, 1.0, 3};
    auto measure = [&](auto &&how) {
        start(e, 5);
        EXPECT_EQ(rf_cal_buffers_alloc(), 0);
        prepare_IQ_data(0);
        HR_WRITE(HR_BBP_CAL_TEST, 0xC000000u);
        s64 s = 0, c = 0;
        unsigned before = hlx_chip_sim::frontend_captures();
        how(&s, &c);
        EXPECT_EQ(hlx_chip_sim::frontend_captures() - before, 3u);
        rf_cal_buffers_free();
        return std::make_pair(s, c);
    };
    auto summed = measure([](s64 *s, s64 *c) { ASSERT_EQ(rf_data_sample_correlation_sum(s, c, 3, 1), 0); });
    auto singles = measure([](s64 *s, s64 *c) {
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(rf_data_sample_correlation_cal(s, c, 1, 1), 0);
        }
    });
    auto averaged = measure([](s64 *s, s64 *c) { ASSERT_EQ(rf_data_sample_correlation_cal(s, c, 3, 1), 0); });
    EXPECT_EQ(summed, singles);
    EXPECT_NE(summed.first, 3 * averaged.first);
    // A capture that does not finish is reported.
    start(e);
    ASSERT_EQ(rf_cal_buffers_alloc(), 0);
    hlx_chip_sim::frontend_fail_captures_after(hlx_chip_sim::frontend_captures() + 1);
    s64 s = 0, c = 0;
    EXPECT_EQ(rf_data_sample_correlation_sum(&s, &c, 3, 1), 1);
    rf_cal_buffers_free();
}

}  // namespace
