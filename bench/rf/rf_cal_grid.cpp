// Transmitter calibration over a grid of front-end errors and noise: the
// start-up runs (LO leakage: correlation, step 4, 2 averages; IQ mismatch:
// correlation, 2 averages) on the simulated loopback. Prints a markdown
// table: image rejection and LO suppression before and after, the codes
// found against the codes that cancel the errors, the phase entry found
// against the best run of entries (the word that leaves the least image in
// the noise-free model at the gain found) with the entries between them,
// and the captures used.
// usage: rf_cal_grid [lo-step [once | seeds N]]
// "seeds N" repeats the three gain/phase errors (leakage 0.05/-0.03) with
// noise 2 and 4 over noise seeds 1..N and prints how many runs ended how
// many table entries from the best run, and how many ended on a gain code
// other than the one nearest to balance. "once" runs a single start-up calibration (leakage 0.05/-0.03, gain
// error 0.04, phase error 1.5 degrees, noise 2) and prints nothing: the run
// the instruction count of docs/performance.md measures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../tests/rf/cal_fixture.h"
#include "hlx_wl_rf.h"
#include "sim.h"

namespace {

const double kIqErrors[][2] = {{-0.05, -2.0}, {0, 0.5}, {0.04, 1.5}};

// Entries between the phase found and the best run after the start-up
// calibrations on a front end with errors e (-1 when they failed); gain_off
// is set when the gain code is not the one nearest to balance.
int calibrate_phase_off(const rfcal::Errors &e, int step, uint32_t seed, bool *gain_off)
{
    hlx_sim::reset();
    hlx_chip_sim::set_frontend(rfcal::params(e, seed));
    rfcal::neutral_trims();
    if (rf_loleakage_cal(1, step, 2) != 0 || tx_iqmismatch(2) != 0) {
        return -1;
    }
    *gain_off = std::fabs(rfcal::gain_code() - rfcal::optimum_gain(e)) > 0.5;
    return rfcal::run_gap(rfcal::word_run(rfcal::phase_index()), rfcal::best_phase_run());
}

int seed_sweep(int step, int seeds)
{
    std::printf("| noise | runs | phase 0 entries off | 1 | 2 | 3 or more / failed | gain not the nearest code |\n"
                "|---|---|---|---|---|---|---|\n");
    for (double noise : {2.0, 4.0}) {
        int count[4] = {};
        int gain_off = 0;
        for (int seed = 1; seed <= seeds; ++seed) {
            for (auto &q : kIqErrors) {
                bool off_gain = false;
                int off = calibrate_phase_off({0.05, -0.03, q[0], q[1], noise}, step, uint32_t(seed), &off_gain);
                ++count[off < 0 || off > 2 ? 3 : off];
                gain_off += off_gain;
            }
        }
        std::printf("| %.0f | %d | %d | %d | %d | %d | %d |\n", noise, 3 * seeds, count[0], count[1], count[2],
                    count[3], gain_off);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int step = argc > 1 ? std::atoi(argv[1]) : 4;
    if (argc > 3 && std::strcmp(argv[2], "seeds") == 0) {
        return seed_sweep(step, std::atoi(argv[3]));
    }
    if (argc > 2) {
        hlx_sim::reset();
        hlx_chip_sim::set_frontend(rfcal::params({0.05, -0.03, 0.04, 1.5, 2}, 11));
        rfcal::neutral_trims();
        return rf_loleakage_cal(1, step, 2) != 0 || tx_iqmismatch(2) != 0;
    }
    const double leaks[][2] = {{0, 0}, {0.05, -0.03}, {-0.1, 0.08}, {0.02, 0.12}};
    const double noises[] = {0, 2, 4};
    std::printf("| leak I/Q | gain err | phase err | noise | IRR dB before -> after | LO dB before -> after |"
                " LO codes (optimum) | gain (optimum) | phase idx (best) | entries off | captures |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (auto &l : leaks) {
        for (auto &q : kIqErrors) {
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
                rfcal::PhaseRun best = rfcal::best_phase_run();
                rfcal::PhaseRun found = rfcal::word_run(rfcal::phase_index());
                char best_text[16];
                std::snprintf(best_text, sizeof(best_text), best.first == best.last ? "%d" : "%d-%d", best.first,
                              best.last);
                std::printf("| %.2f/%.2f | %+.2f | %+.1f deg | %.0f | %.1f -> %.1f | %.1f -> %.1f | %d,%d (%.1f,%.1f)%s |"
                            " %d (%.1f) | %d (%s)%s | %d | %u |\n",
                            e.leak_i, e.leak_q, e.gain_error, e.phase_deg, e.noise, before.image_rejection_db,
                            after.image_rejection_db, before.lo_suppression_db, after.lo_suppression_db,
                            rfcal::lo_code_i(w), rfcal::lo_code_q(w), rfcal::optimum_lo_i(e), rfcal::optimum_lo_q(e),
                            lo ? " FAILED" : "", rfcal::gain_code(), rfcal::optimum_gain(e), rfcal::phase_index(), best_text,
                            iqr ? " FAILED" : "", rfcal::run_gap(found, best), hlx_chip_sim::frontend_captures());
            }
        }
    }
    return 0;
}
