// Shared by the calibration tests and the calibration bench: a front end
// with known errors and the codes that would cancel them.
#pragma once

#include <cmath>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_rf_tx_iq.h"
#include "lo_leak_cal.h"

namespace rfcal {

struct Errors {
    double leak_i, leak_q;   // tone units
    double gain_error;       // I path gain - 1
    double phase_deg;        // Q carrier phase error
    double noise;            // ADC codes
};

inline hlx_chip_sim::FrontEndParams params(const Errors &e, uint32_t seed = 7)
{
    hlx_chip_sim::FrontEndParams p;
    p.leak_i = e.leak_i;
    p.leak_q = e.leak_q;
    p.gain_error = e.gain_error;
    p.phase_error_rad = e.phase_deg * M_PI / 180.0;
    p.noise_sigma = e.noise;
    p.seed = seed;
    return p;
}

// Register-13 codes that cancel the leakage.
inline double optimum_lo_i(const Errors &e)
{
    return LO_CODE_NEUTRAL - e.leak_i / hlx_chip_sim::FrontEndParams{}.trim_per_code;
}
inline double optimum_lo_q(const Errors &e)
{
    return LO_CODE_NEUTRAL - e.leak_q / hlx_chip_sim::FrontEndParams{}.trim_per_code;
}
// Phase index whose sine part cancels the quadrature error with the gain
// code g: cos t s + sin t a = 0, s = -a tan t.
inline double optimum_phase_index(const Errors &e, double gain_code)
{
    double a = gain_code / 128.0;
    double s = -a * std::tan(e.phase_deg * M_PI / 180.0);
    return IQ_ANGLE_NEUTRAL + std::asin(s) * 180.0 / M_PI * 100.0;
}
// A run of table entries that hold one phase word (first..last index).
struct PhaseRun {
    int first, last;
};
inline PhaseRun word_run(int index)
{
    PhaseRun r{index, index};
    while (r.first > 0 && angel[r.first - 1] == angel[index]) {
        --r.first;
    }
    while (r.last < IQ_ANGLE_ENTRIES - 1 && angel[r.last + 1] == angel[index]) {
        ++r.last;
    }
    return r;
}
// The best entry: the run of entries whose word leaves the least image in
// the noise-free model with the gain code and LO codes in place. Leaves the
// phase register as it was.
inline PhaseRun best_phase_run()
{
    const uint32_t saved = HR_READ(HR_BBP_TX_PHASE);
    int best = 0;
    double best_irr = -1;
    for (int i = 0; i < IQ_ANGLE_ENTRIES; ++i) {
        HR_WRITE(HR_BBP_TX_PHASE, angel[i]);
        double irr = hlx_chip_sim::frontend_quality().image_rejection_db;
        if (irr > best_irr) {
            best = i;
            best_irr = irr;
        }
    }
    HR_WRITE(HR_BBP_TX_PHASE, saved);
    return word_run(best);
}
// Table entries between two runs: 0 when they overlap, 1 for the
// neighbouring word of a run.
inline int run_gap(const PhaseRun &a, const PhaseRun &b)
{
    return a.last < b.first ? b.first - a.last : b.last < a.first ? a.first - b.last : 0;
}

// Gain code that balances I against Q with the phase word in place:
// (1 + g) a = cos t c.
inline double optimum_gain(const Errors &e)
{
    double c = double((HR_READ(HR_BBP_TX_PHASE) >> 13) & 0xFFF) / 4096.0;
    return 128.0 * c * std::cos(e.phase_deg * M_PI / 180.0) / (1.0 + e.gain_error);
}

// The trims a radio has before any calibration: neutral LO codes, gain 128,
// phase 0.
inline void neutral_trims()
{
    hlx_chip_sim::set_radio_reg(13, uint16_t(LO_TRIM_WORD(LO_CODE_NEUTRAL, LO_CODE_NEUTRAL) & 0xFFFF));
    HR_WRITE(HR_BBP_IQ_ADJ_CTRL, 0x640200u);
    HR_WRITE(HR_BBP_TX_PHASE, angel[IQ_ANGLE_NEUTRAL]);
}

inline int lo_code_i(uint32_t word)
{
    return int((word >> 9) & 0x7F);
}
inline int lo_code_q(uint32_t word)
{
    return int((word >> 2) & 0x7F);
}
inline int gain_code()
{
    return int((HR_READ(HR_BBP_IQ_ADJ_CTRL) >> IQ_GAIN_SHIFT) & 0x1FF);
}
inline int phase_index()
{
    uint32_t w = HR_READ(HR_BBP_TX_PHASE);
    for (int i = 0; i < IQ_ANGLE_ENTRIES; ++i) {
        if (angel[i] == w) {
            return i;
        }
    }
    return -1;
}

}  // namespace rfcal
