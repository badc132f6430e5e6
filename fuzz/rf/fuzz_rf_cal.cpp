// The transmitter calibrations over captures the ADC could deliver: any
// sample values, the LO and IQ searches of both methods with the steps and
// averages the input picks. The searches must end, probe only 7-bit LO codes
// and leave a register-13 word and a phase word of the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_rf_tx_iq.h"
#include "hlx_wl_rf.h"
#include "lo_leak_cal.h"
#include "sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    static bool world = false;
    if (!world) {
        hlx_sim::reset();
        world = true;
    }
    int method = data[0] & 1;
    int step = int(int8_t(data[1]));
    int averages = data[2] % 4;
    unsigned fail_after = data[3] < 8 ? data[3] * 7u : ~0u;
    std::vector<uint8_t> samples(data + 4, data + size);
    if (samples.empty()) {
        samples.push_back(0);
    }
    unsigned capture = 0;
    hlx_chip_sim::set_capture_source([&](unsigned k) {
        size_t at = (size_t(capture) * 131 + 2 * k) % samples.size();
        uint32_t v = samples[at] | uint32_t(samples[(at + 1) % samples.size()]) << 8;
        if (k == HLX_CHIP_CAPTURE_WORDS - 1) {
            ++capture;
        }
        return v * 0x401u;  // I and Q both from the input
    });
    hlx_chip_sim::frontend_fail_captures_after(hlx_chip_sim::frontend_captures() + fail_after);
    hlx_chip_sim::clear_radio_writes();
    rf_loleakage_cal(method, step, averages);
    IQ_Mismatch_method(method == 0 ? 0 : 1, averages);
    for (uint32_t w : hlx_chip_sim::radio_writes()) {
        if (((w >> 17) & 0x1F) == RF_REG_LO_TRIM && (w & 3u) != 2u) {
            std::abort();  // not a register-13 word
        }
    }
    uint32_t phase = HR_READ(HR_BBP_TX_PHASE);
    bool in_table = false;
    for (int i = 0; i < IQ_ANGLE_ENTRIES; ++i) {
        in_table = in_table || angel[i] == phase;
    }
    if (!in_table && phase != 0) {
        std::abort();
    }
    hlx_chip_sim::set_capture_source(nullptr);
    return 0;
}
