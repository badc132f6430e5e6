// Radio start-up with the real transmitter calibrations on the simulated
// front end: golden register traces with calibration values stored, partly
// stored and absent, and a calibration that cannot measure (nothing stored,
// run again at the next start-up).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cal_fixture.h"
#include "hlx_param.h"
#include "hlx_wl_rf.h"
#include "sim.h"

namespace {

const u32 kBaseLoTrim = 0x1A7EFE;

class RfStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        hlx_sim::reset();
        // The trims of earlier runs live in the objects' tables.
        rf_set_chan_common_data_20m[RF_REG_LO_TRIM] = kBaseLoTrim;
        _set_chan_common_data_20mrf[RF_REG_LO_TRIM] = kBaseLoTrim;
        pax_rf_current_channel = 0;
        pax_rf_chan_type = 0;
        hlx_chip_sim::set_frontend(rfcal::params({0.05, -0.03, 0.04, 1.5, 2}, 3));
    }
    void TearDown() override { hlx_sim::reset(); }
};

// Register writes with the SPI port's transfers shown as radio words.
std::string trace_text()
{
    std::ostringstream out;
    char line[48];
    for (const auto &w : hlx_chip_sim::writes()) {
        if (w.address == HR_RF_NEW_SPI_RF_CFG || w.address == HR_RF_NEW_SPI_CLK_CFG) {
            continue;
        }
        if (w.address == HR_RF_NEW_SPI_TX_DATA) {
            if (w.value & RF_SPI_READ_FLAG) {
                std::snprintf(line, sizeof(line), "rf-read %u\n", unsigned(w.value >> 27));
            } else {
                std::snprintf(line, sizeof(line), "rf %06X\n", unsigned(w.value >> RF_SPI_WORD_SHIFT));
            }
        } else {
            std::snprintf(line, sizeof(line), "w32 %08X %08X\n", w.address, w.value);
        }
        out << line;
    }
    return out.str();
}

// Compares with tests/rf/golden/<name>.txt; TORVIX_UPDATE_GOLDEN=1 rewrites
// the file instead.
void expect_golden(const std::string &name, const std::string &text)
{
    const char *src = std::getenv("TORVIX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::string path = std::string(src) + "/tests/rf/golden/" + name + ".txt";
    if (std::getenv("TORVIX_UPDATE_GOLDEN")) {
        std::ofstream(path) << text;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str()) << "register writes differ from " << path;
}

struct Stored {
    int lo, gain, phase;
};

Stored stored()
{
    Stored s{-1, -1, -1};
    hlx_get_tx_lo(&s.lo);
    hlx_get_tx_iq_gain(&s.gain);
    hlx_get_tx_iq_phase(&s.phase);
    return s;
}

TEST_F(RfStartup, GoldenTracesWithCalibrationStoredPartlyStoredAndAbsent)
{
    struct Case {
        const char *name;
        Stored before;
        bool lo_runs, iq_runs;
    } const cases[] = {
        {"startup_real_cal_stored", {0x8E1E, 0x5A800, 0x1FFDFA4}, false, false},
        {"startup_real_cal_partly", {0x8E1E, -1, -1}, false, true},
        {"startup_real_cal_absent", {-1, -1, -1}, true, true},
    };
    for (const auto &c : cases) {
        SetUp();
        if (c.before.lo != -1) hlx_set_tx_lo(c.before.lo);
        if (c.before.gain != -1) hlx_set_tx_iq_gain(c.before.gain);
        if (c.before.phase != -1) hlx_set_tx_iq_phase(c.before.phase);
        hlx_chip_sim::clear_writes();
        hlx_chip_sim::clear_radio_writes();
        nv_rf_init();
        expect_golden(c.name, trace_text());
        Stored after = stored();
        EXPECT_NE(after.lo, -1) << c.name;
        EXPECT_NE(after.gain, -1) << c.name;
        EXPECT_NE(after.phase, -1) << c.name;
        if (!c.lo_runs) {
            EXPECT_EQ(after.lo, c.before.lo) << c.name;
        }
        if (!c.iq_runs) {
            EXPECT_EQ(after.gain, c.before.gain) << c.name;
            EXPECT_EQ(after.phase, c.before.phase) << c.name;
            EXPECT_EQ(hlx_chip_sim::frontend_captures(), 0u) << c.name;
        }
        // What is stored is what the radio and the baseband run with.
        EXPECT_EQ(hlx_chip_sim::radio_reg(RF_REG_LO_TRIM), u32(after.lo)) << c.name;
        EXPECT_EQ(HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK, u32(after.gain)) << c.name;
        EXPECT_EQ(HR_READ(HR_BBP_TX_PHASE), u32(after.phase)) << c.name;
        if (c.lo_runs) {
            // A calibrated trim: within one code of the codes that cancel
            // the leakage.
            rfcal::Errors e{0.05, -0.03, 0.04, 1.5, 2};
            EXPECT_LE(std::fabs(rfcal::lo_code_i(u32(after.lo)) - rfcal::optimum_lo_i(e)), 1.0);
            EXPECT_LE(std::fabs(rfcal::lo_code_q(u32(after.lo)) - rfcal::optimum_lo_q(e)), 1.0);
        }
        TearDown();
    }
}

TEST_F(RfStartup, AFailedCalibrationIsNotStoredAndRunsAgainAtTheNextStart)
{
    hlx_chip_sim::frontend_fail_captures_after(10);
    hlx_chip_sim::clear_writes();
    nv_rf_init();
    expect_golden("startup_real_cal_failed", trace_text());
    Stored after = stored();
    EXPECT_EQ(after.lo, -1);
    EXPECT_EQ(after.gain, -1);
    EXPECT_EQ(after.phase, -1);
    // The radio keeps the base trim, not a failure code.
    EXPECT_EQ(hlx_chip_sim::radio_reg(RF_REG_LO_TRIM), kBaseLoTrim & 0xFFFF);
    EXPECT_EQ(rf_set_chan_common_data_20m[RF_REG_LO_TRIM], kBaseLoTrim);

    // Next start-up, the front end captures again: both calibrate and store.
    hlx_chip_sim::frontend_fail_captures_after(~0u);
    unsigned before = hlx_chip_sim::frontend_captures();
    hlx_chip_sim::clear_writes();
    nv_rf_init();
    expect_golden("startup_real_cal_retried", trace_text());
    EXPECT_GT(hlx_chip_sim::frontend_captures(), before + 40);
    after = stored();
    EXPECT_NE(after.lo, -1);
    EXPECT_NE(after.lo, LO_CAL_FAILED);
    EXPECT_NE(after.gain, -1);
    EXPECT_NE(after.phase, -1);

    // And the one after that restores without measuring.
    before = hlx_chip_sim::frontend_captures();
    nv_rf_init();
    EXPECT_EQ(hlx_chip_sim::frontend_captures(), before);
}

}  // namespace
