// Transmitter calibration over a grid of front-end errors and noise: the
// start-up runs (LO leakage: correlation, step 4, 2 averages; IQ mismatch:
// correlation, 2 averages) on the simulated loopback. Prints a markdown
// table: image rejection and LO suppression before and after, the codes
// found against the codes that cancel the errors, and the captures used.
// usage: rf_cal_grid [lo-step [once]]
// "once" runs a single start-up calibration (leakage 0.05/-0.03, gain
// error 0.04, phase error 1.5 degrees, noise 2) and prints nothing: the run
// the instruction count of docs/performance.md measures.
#include <cstdio>
#include <cstdlib>

#include "../../tests/rf/cal_fixture.h"
#include "hlx_wl_rf.h"
#include "sim.h"

int main(int argc, char **argv)
{
    int step = argc > 1 ? std::atoi(argv[1]) : 4;
    if (argc > 2) {
        hlx_sim::reset();
        hlx_chip_sim::set_frontend(rfcal::params({0.05, -0.03, 0.04, 1.5, 2}, 11));
        rfcal::neutral_trims();
        return rf_loleakage_cal(1, step, 2) != 0 || tx_iqmismatch(2) != 0;
    }
    const double leaks[][2] = {{0, 0}, {0.05, -0.03}, {-0.1, 0.08}, {0.02, 0.12}};
    const double iq[][2] = {{-0.05, -2.0}, {0, 0.5}, {0.04, 1.5}};
    const double noises[] = {0, 2, 4};
    std::printf("| leak I/Q | gain err | phase err | noise | IRR dB before -> after | LO dB before -> after |"
                " LO codes (optimum) | gain (optimum) | phase idx (optimum) | captures |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (auto &l : leaks) {
        for (auto &q : iq) {
            for (double n : noises) {
                rfcal::Errors e{l[0], l[1], q[0], q[1], n};
                hlx_sim::reset();
                hlx_chip_sim::set_frontend(rfcal::params(e, 11));
                rfcal::neutral_trims();
                auto before = hlx_chip_sim::frontend_quality();
                int lo = rf_loleakage_cal(1, step, 2);
                int iqr = tx_iqmismatch(2);
                auto after = hlx_chip_sim::frontend_quality();
                u32 w = rf_set_chan_common_data_20m[RF_REG_LO_TRIM];
                std::printf("| %.2f/%.2f | %+.2f | %+.1f deg | %.0f | %.1f -> %.1f | %.1f -> %.1f | %d,%d (%.1f,%.1f)%s |"
                            " %d (%.1f) | %d (%.1f)%s | %u |\n",
                            e.leak_i, e.leak_q, e.gain_error, e.phase_deg, e.noise, before.image_rejection_db,
                            after.image_rejection_db, before.lo_suppression_db, after.lo_suppression_db,
                            rfcal::lo_code_i(w), rfcal::lo_code_q(w), rfcal::optimum_lo_i(e), rfcal::optimum_lo_q(e),
                            lo ? " FAILED" : "", rfcal::gain_code(), rfcal::optimum_gain(e), rfcal::phase_index(),
                            rfcal::optimum_phase_index(e, rfcal::gain_code()), iqr ? " FAILED" : "",
                            hlx_chip_sim::frontend_captures());
            }
        }
    }
    return 0;
}
