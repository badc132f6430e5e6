// Captures of the simulated front end for the Python model
// (tools/rf/frontend_model.py): for a set of front-end errors and trims,
// one line per capture with the parameters, the registers the model reads,
// the tone memory, the 1024 captured words and the transform the
// calibration computes of the first 512 (read with shift 3).
#include <cstdio>

#include "cal_fixture.h"
#include "hlx_wl_rf.h"
#include "sim.h"

namespace {

void dump_capture(const hlx_chip_sim::FrontEndParams &p)
{
    if (data_acquire_once() != 0) {
        std::printf("capture failed\n");
        return;
    }
    std::printf("{\"leak_i\":%.17g,\"leak_q\":%.17g,\"gain_error\":%.17g,\"phase_error_rad\":%.17g,"
                "\"trim_per_code\":%.17g,\"detector_gain\":%.17g,\"noise_sigma\":%.17g,\"seed\":%u,",
                p.leak_i, p.leak_q, p.gain_error, p.phase_error_rad, p.trim_per_code, p.detector_gain, p.noise_sigma,
                p.seed);
    std::printf("\"capture_index\":%u,\"reg13\":%u,\"iq_adj\":%u,\"tx_phase\":%u,\"tone\":[",
                hlx_chip_sim::frontend_captures() - 1, unsigned(hlx_chip_sim::radio_reg(13)),
                unsigned(HR_READ(HR_BBP_IQ_ADJ_CTRL)), unsigned(HR_READ(HR_BBP_TX_PHASE)));
    for (u32 k = 0; k < 32; ++k) {
        std::printf("%s%u", k ? "," : "", unsigned(HR_READ(HLX_CHIP_TONE_MEM + 4 * k)));
    }
    std::printf("],\"capture\":[");
    for (u32 k = 0; k < HLX_CHIP_CAPTURE_WORDS; ++k) {
        std::printf("%s%u", k ? "," : "", unsigned(HR_READ(HLX_CHIP_CAPTURE_MEM + 4 * k)));
    }
    read_IQ_data(3);
    fft(FFT_Data, sample_num, 16);
    std::printf("],\"fft\":[");
    for (int b = 0; b < sample_num; ++b) {
        std::printf("%s[%d,%d]", b ? "," : "", int(FFT_Data[b].re), int(FFT_Data[b].im));
    }
    std::printf("]}\n");
}

}  // namespace

int main()
{
    const rfcal::Errors errors[] = {{0, 0, 0, 0, 0}, {0.05, -0.03, 0.04, 1.5, 0}, {-0.1, 0.08, -0.05, -2, 3}};
    const u32 trims[][4] = {
        // I code, Q code, gain code, phase index
        {63, 63, 128, 300}, {51, 71, 122, 152}, {88, 43, 134, 510}, {0, 127, 255, 0},
    };
    for (const auto &e : errors) {
        hlx_sim::reset();
        auto p = rfcal::params(e, 99);
        hlx_chip_sim::set_frontend(p);
        if (rf_cal_buffers_alloc() != 0) {
            return 1;
        }
        for (int table : {0, 1}) {
            prepare_IQ_data(table);
            for (const auto &t : trims) {
                rf_spi_write(LO_TRIM_WORD(t[0], t[1]));
                HR_WRITE(HR_BBP_IQ_ADJ_CTRL, (0x640200u & ~BBP_IQ_GAIN_MASK) | (t[2] << IQ_GAIN_SHIFT));
                HR_WRITE(HR_BBP_TX_PHASE, angel[t[3]]);
                HR_WRITE(HR_BBP_CAL_TEST, 0xC000000u);
                dump_capture(p);
            }
        }
        rf_cal_buffers_free();
    }
    return 0;
}
