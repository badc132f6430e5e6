// LO-leakage calibration: loopback, tone, captures, correlation (or FFT)
// power per probe, coarse lines then a refining walk per axis.
#include "lo_leak_cal.h"

#include "hlx_chip.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_wl_rf.h"

extern "C" {

// Samples per capture, correlation and transform; rf_cal_buffers_alloc sizes both buffers from it,
// so it must not change while they are held.
int sample_num = LO_SAMPLE_NUM;
int tx_rx = 0;
rf_fft_cell *FFT_Data;
s64 *tempRev;
u64 gauleakagepwrI[LO_PWR_ENTRIES];
u64 gauleakagepwrq[LO_PWR_ENTRIES];

#define RF_REF32 410, 402, 378, 341, 290, 228, 157, 80, 0, -80, -157, -228, -290, -341, -378, -402, \
                 -410, -402, -378, -341, -290, -228, -157, -80, 0, 80, 157, 228, 290, 341, 378, 402
// A quarter period ahead of sin132: cos132[k] equals sin132[k + 8], so both read 410 at their
// peaks, e.g. cos132[0] and sin132[8].
const s16 cos132[32] = {RF_REF32};
const s16 sin132[32] = {0,    80,   157,  228,  290,  341,  378,  402,  410,  402,  378,
                        341,  290,  228,  157,  80,   0,    -80,  -157, -228, -290, -341,
                        -378, -402, -410, -402, -378, -341, -290, -228, -157, -80};
const s16 cos16[32] = {410, 378, 290, 157, 0, -157, -290, -378, -410, -378, -290, -157, 0, 157, 290, 378,
                       410, 378, 290, 157, 0, -157, -290, -378, -410, -378, -290, -157, 0, 157, 290, 378};
const s16 sin16[32] = {0, 157, 290, 378, 410, 378, 290, 157, 0, -157, -290, -378, -410, -378, -290, -157,
                       0, 157, 290, 378, 410, 378, 290, 157, 0, -157, -290, -378, -410, -378, -290, -157};
#undef RF_REF32

// Written entry by entry by rf_cal_enter_loopback; each run stores its final trim word at
// RF_REG_LO_TRIM, so the next loopback starts from that trim.
u32 _set_chan_common_data_20mrf[RF_LOOPBACK_REGS] = {
    0x9000,   0x2A209,  0x4DDDD,  0x605E8,  0x82900,  0xA8884,  0xC8845,  0xE826E,  0x100FF0, 0x12A040, 0x146960,
    0x169D00, 0x188EE4, 0x1A7EFE, 0x1CE843, 0x1E33DC, 0x203FFE, 0x220000, 0x247DB4, 0x268DB6, 0x286C6C, 0x2AFFFF,
};

}  // extern "C"

namespace {

const u32 kAfeCfgAddr = 0x40000A30u;
const u32 kAfeCtrlCal = 63;
const u32 kAfeCfgCal = 0x10D1180u;
const u32 kPhaseNeutral = 0x1FFE000u;
const u32 kLoIqAdj = 0x640200u;
const u32 kCalKeep = 0xC0000000u;
const u32 kCalLoopTone = 0xC000000u;
const u32 kCalIdle = 0x4000000u;
// data_acquire_once clears this bit and kCalArm, sets kCalArm, then sets this bit, with a delay
// before each set.
const u32 kCalStart = 1u << 26;
const u32 kCalArm = 1u << 28;
// Scales the tone bin to the capture length: 512 samples give bin 512 * 16 / 512 = 16, and 1024
// would give 32.
const int kLoFftBinDivisor = 512;

int signed10(u32 v)
{
    // Sign-extends the low 10 bits: 0x3FF gives -1, 0x1FF gives 511, 0x200 gives -512.
    int s = int(v & 0x3FFu);
    return (s & 0x200) ? s - 0x400 : s;
}

s32 shifted(int v, int shift)
{
    // Shift counts outside 0..31 yield 0 instead of an undefined shift.
    if (shift < 0 || shift >= 32) {
        return 0;
    }
    // The shift is done on the unsigned value so a negative sample shifts without undefined
    // behaviour; the cast back keeps the two's-complement result.
    return s32(u32(v) << shift);
}

int clamp_step(int step)
{
    // Examples: 0 becomes 1 and 20 becomes LO_STEP_MAX (12).
    return step < 1 ? 1 : step > LO_STEP_MAX ? LO_STEP_MAX : step;
}

// ---- The search shared by both methods ------------------------------------

// Measures the leakage power of the radio's current register-13 word.
typedef int (*LoMeasure)(u64 *power, int arg);

struct LoProbe {
    LoMeasure measure;
    int arg;
    bool failed;
};

u64 probe_codes(LoProbe *p, int code_i, int code_q)
{
    rf_spi_write(LO_TRIM_WORD(code_i, code_q));
    u64 power = 0;
    // A failure is sticky: every later probe_codes still writes its word, but the loops test
    // failed and stop, and lo_search then returns LO_CAL_FAILED.
    if (p->measure(&power, p->arg) != 0) {
        p->failed = true;
    }
    return power;
}

struct Axis {
    u64 *line;     // coarse powers
    bool down;     // refine towards lower codes
    u64 figure;    // the smaller side sum
    int best;      // best code so far
    u64 best_pwr;  // its power
};

void coarse_line(LoProbe *p, Axis *a, bool is_i, int step)
{
    for (int k = 0; k < LO_COARSE_PROBES && !p->failed; ++k) {
        // k runs 0..10, so with step 4 the codes are 43, 47, ..., 83, and k = 5 is the neutral
        // code 63.
        int code = LO_CODE_NEUTRAL - 5 * step + k * step;
        a->line[k] = is_i ? probe_codes(p, code, LO_CODE_NEUTRAL) : probe_codes(p, LO_CODE_NEUTRAL, code);
    }
    u64 low = 0;
    u64 high = 0;
    for (int k = 0; k < 5; ++k) {
        low += a->line[k];
        high += a->line[6 + k];
    }
    // Example: if the five probes below 63 sum to 900 and the five above to 1200, the lower side
    // leaks less, so down is set and figure becomes 900.
    a->down = low < high;
    a->figure = low < high ? low : high;
    a->best = LO_CODE_NEUTRAL;
    // The centre probe starts as the best; refine only replaces it with a strictly lower power.
    a->best_pwr = a->line[5];
}

// Walks from the centre by step until the power rises; the centre (whose
// power the caller knows) competes for the best code.
void refine(LoProbe *p, Axis *a, bool is_i, int other, int step)
{
    // Probing starts one step from the centre because the centre's power is already in best_pwr.
    int code = a->down ? LO_CODE_NEUTRAL - step : LO_CODE_NEUTRAL + step;
    bool first = true;
    u64 prev = 0;
    // The bounds keep every probe inside the 7-bit code range; a walk down from 63 by 4 stops
    // before reaching 0.
    while (!p->failed && (a->down ? code > 0 : code < 128)) {
        u64 power = is_i ? probe_codes(p, code, other) : probe_codes(p, other, code);
        if (power < a->best_pwr) {
            a->best = code;
            a->best_pwr = power;
        }
        // The first probe never stops the walk, since there is no earlier probe to compare;
        // afterwards the walk stops at the first rise, e.g. powers 50, 40, 45 stop at the third
        // probe with the second code kept.
        if (!first && power > prev) {
            break;
        }
        first = false;
        prev = power;
        code += a->down ? -step : step;
    }
}

u64 probe_axis(LoProbe *p, bool is_i, int code, int other)
{
    return is_i ? probe_codes(p, code, other) : probe_codes(p, other, code);
}

// The walk by step leaves an axis on the nearest of the codes 63 + k step,
// up to step / 2 codes from its optimum. This finish measures the best code
// again with the other axis at its final code, then the codes either side;
// from the lower side it walks on by one code while the power keeps falling,
// at most step - 1 codes.
void finish_axis(LoProbe *p, Axis *a, bool is_i, int other, int step)
{
    if (p->failed) {
        return;
    }
    u64 best_pwr = probe_axis(p, is_i, a->best, other);
    int dir = 0;
    const int sides[2] = {-1, 1};
    // Both neighbours are probed before moving, so dir ends as the side with the lower power, and
    // stays 0 when neither beats the re-measured best.
    for (int d : sides) {
        int code = a->best + d;
        if (p->failed || code < 1 || code > 127) {
            continue;
        }
        u64 power = probe_axis(p, is_i, code, other);
        if (power < best_pwr) {
            best_pwr = power;
            dir = d;
        }
    }
    if (dir == 0 || p->failed) {
        return;
    }
    a->best += dir;
    // Together with the first move this allows at most step - 1 moves: with step 4 and best 59
    // falling to 58, codes 57 and 56 are tried and the walk stops there.
    for (int moved = 1; moved < step - 1 && !p->failed; ++moved) {
        int code = a->best + dir;
        if (code < 1 || code > 127) {
            break;
        }
        u64 power = probe_axis(p, is_i, code, other);
        // Equal power also stops the walk, so a flat stretch leaves the code nearest the starting
        // point.
        if (power >= best_pwr) {
            break;
        }
        best_pwr = power;
        a->best = code;
    }
}

u32 lo_search(LoMeasure measure, int arg, int step)
{
    step = clamp_step(step);
    LoProbe p = {measure, arg, false};
    // The Axis arrays receive the coarse powers; best and best_pwr are overwritten by coarse_line
    // before use.
    Axis ai = {gauleakagepwrI, false, 0, LO_CODE_NEUTRAL, 0};
    Axis aq = {gauleakagepwrq, false, 0, LO_CODE_NEUTRAL, 0};
    coarse_line(&p, &ai, true, step);
    coarse_line(&p, &aq, false, step);
    // The axis whose better side leaked less is refined first, with the other axis held at the
    // neutral code.
    bool i_first = ai.figure < aq.figure;
    Axis *first = i_first ? &ai : &aq;
    Axis *second = i_first ? &aq : &ai;
    refine(&p, first, i_first, LO_CODE_NEUTRAL, step);
    // The second axis's centre is the first axis's best probe.
    second->best_pwr = first->best_pwr;
    refine(&p, second, !i_first, first->best, step);
    // A step of 1 already visits neighbouring codes, so no finish runs.
    if (step > 1 && !p.failed) {
        finish_axis(&p, first, i_first, second->best, step);
        finish_axis(&p, second, !i_first, first->best, step);
    }
    if (p.failed) {
        return LO_CAL_FAILED;
    }
    return LO_TRIM_WORD(ai.best, aq.best);
}

int measure_correlation(u64 *power, int averages)
{
    s64 s = 0;
    s64 c = 0;
    if (rf_data_sample_correlation_cal(&s, &c, averages, 0) != 0) {
        return 1;
    }
    *power = u64(s) * u64(s) + u64(c) * u64(c);
    return 0;
}

int measure_fft(u64 *power, int k)
{
    if (rf_data_sample_fft_cal(k) != 0) {
        return 1;
    }
    *power = u64(rf_fft_bin_power(k));
    return 0;
}

void set_rf_ctrl(u32 value)
{
    u32 saved = hlx_os_set_critical();
    HR_WRITE(HR_MAC_RF_CTRL, value);
    hlx_os_release_critical(saved);
}

// Clears tempRev and adds the I values of n captures into it: 0, or 1 when
// a capture does not finish.
int accumulate_captures(int n)
{
    for (int k = 0; k < sample_num; ++k) {
        // Cleared first because the capture values are added into it.
        tempRev[k] = 0;
    }
    for (int a = 0; a < n; ++a) {
        if (data_acquire_once() != 0) {
            return 1;
        }
        read_IQ_data(0);
        for (int k = 0; k < sample_num; ++k) {
            // Only the real part is summed; entries beyond the words read_IQ_data fills keep what
            // FFT_Data held before.
            tempRev[k] += FFT_Data[k].re;
        }
    }
    return 0;
}

// Divides the accumulated samples by divisor (kept in place; 1 leaves them)
// and adds their correlations with the reference sine and cosine.
void correlate_accumulated(s64 *sin_sum, s64 *cos_sum, int divisor, int table_choice)
{
    const s16 *sine = table_choice == 0 ? sin132 : sin16;
    const s16 *cosine = table_choice == 0 ? cos132 : cos16;
    // sin16 and cos16 hold their 16-sample period twice, so k % 16 and k % 32 read the same values
    // from them.
    int period = table_choice == 0 ? 32 : 16;
    for (int k = 0; k < sample_num; ++k) {
        if (divisor > 1) {
            // Integer division turns the sum of n captures into their average and truncates toward
            // zero; rf_data_sample_correlation_sum passes 1 to keep the full sum.
            tempRev[k] /= divisor;
        }
        *sin_sum += s64(sine[k % period]) * tempRev[k];
        *cos_sum += s64(cosine[k % period]) * tempRev[k];
    }
}

}  // namespace

extern "C" {

int rf_cal_buffers_alloc(void)
{
    // A non-positive sample_num requests empty buffers.
    u32 cells = u32(sample_num > 0 ? sample_num : 0);
    FFT_Data = static_cast<rf_fft_cell *>(mem_alloc_debug(cells * sizeof(rf_fft_cell)));
    tempRev = static_cast<s64 *>(mem_alloc_debug(cells * sizeof(s64)));
    if (!FFT_Data || !tempRev) {
        // A partial allocation is released so both pointers end null together.
        rf_cal_buffers_free();
        return -1;
    }
    for (u32 k = 0; k < cells; ++k) {
        FFT_Data[k].re = 0;
        FFT_Data[k].im = 0;
        tempRev[k] = 0;
    }
    return 0;
}

void rf_cal_buffers_free(void)
{
    mem_free_debug(FFT_Data);
    mem_free_debug(tempRev);
    FFT_Data = nullptr;
    tempRev = nullptr;
}

u32 rf_cal_enter_loopback(const u32 *loopback_regs, u32 settle_us, u32 iq_adj)
{
    // The value read before any change is returned so rf_cal_leave_loopback can restore it.
    u32 saved = HR_READ(HR_MAC_RF_CTRL);
    set_rf_ctrl((saved & ~0xFu) | 0x1Au);
    for (u32 i = 0; i < RF_LOOPBACK_REGS; ++i) {
        rf_spi_write(loopback_regs[i]);
        // A settle_us of 0 waits 20 µs after each register write; otherwise a single settle_us
        // delay follows the whole set.
        if (!settle_us) {
            delay_us(20);
        }
    }
    if (settle_us) {
        delay_us(settle_us);
    }
    // Only a tuned channel has synthesizer words to restore.
    if (pax_rf_current_channel >= 1 && pax_rf_current_channel < RF_NUM_CHAN_ROWS) {
        rf_spi_write(rf_chan24g_20m[pax_rf_current_channel][0]);
        rf_spi_write(rf_chan24g_20m[pax_rf_current_channel][1]);
        if (settle_us) {
            delay_us(200);
        }
    }
    HR_WRITE(HR_BBP_TX_PHASE, kPhaseNeutral);
    HR_WRITE(HR_BBP_IQ_ADJ_CTRL, iq_adj);
    // Only the top two bits of the calibration register are kept; the rest take the loopback-tone
    // setting.
    HR_WRITE(HR_BBP_CAL_TEST, (HR_READ(HR_BBP_CAL_TEST) & kCalKeep) | kCalLoopTone);
    prepare_IQ_data(0);
    return saved;
}

void rf_cal_leave_loopback(u32 saved_rf_ctrl, u32 iq_adj_clear)
{
    HR_WRITE(HR_BBP_IQ_ADJ_CTRL, (HR_READ(HR_BBP_IQ_ADJ_CTRL) & ~iq_adj_clear) | 0x200000u);
    HR_WRITE(HR_BBP_CAL_TEST, (HR_READ(HR_BBP_CAL_TEST) & kCalKeep) | kCalIdle);
    set_rf_ctrl(saved_rf_ctrl);
}

void prepare_IQ_data(int table_choice)
{
    for (u32 k = 0; k < 32; ++k) {
        s16 c = table_choice == 0 ? cos132[k] : cos16[k % 16];
        s16 s = table_choice == 0 ? sin132[k] : sin16[k % 16];
        // Each entry packs cosine in bits 0..9 and sine in bits 10..19 as 10-bit two's complement,
        // e.g. -410 & 0x3FF = 614.
        HR_WRITE(HLX_CHIP_TONE_MEM + 4 * k, (u32(c) & 0x3FFu) | (u32(s) & 0x3FFu) << 10);
    }
}

void prepare_IQ_data_fft(int table_choice)
{
    for (u32 k = 0; k < 32; ++k) {
        s16 s = table_choice == 0 ? sin132[k] : sin16[k % 16];
        // Bits 0..9 stay 0, so the tone carries the sine only.
        HR_WRITE(HLX_CHIP_TONE_MEM + 4 * k, (u32(s) & 0x3FFu) << 10);
    }
}

int data_acquire_once(void)
{
    HR_WRITE(HR_BBP_CAL_TEST, HR_READ(HR_BBP_CAL_TEST) & ~(kCalStart | kCalArm));
    delay_us(20);
    HR_SET_BITS(HR_BBP_CAL_TEST, kCalArm);
    delay_us(100);
    HR_SET_BITS(HR_BBP_CAL_TEST, kCalStart);
    // The capture is polled up to LO_CAPTURE_POLLS times with 1 µs between reads, so about 100 µs
    // pass before it counts as unfinished.
    for (int i = 0; i < LO_CAPTURE_POLLS; ++i) {
        if (HR_READ(HR_BBP_CAL_TEST) & BBP_CAL_CAPTURE_DONE) {
            return 0;
        }
        delay_us(1);
    }
    return 1;
}

void read_IQ_data(int shift)
{
    // Reads no more words than the capture memory holds, even if sample_num is larger.
    int n = sample_num < int(HLX_CHIP_CAPTURE_WORDS) ? sample_num : int(HLX_CHIP_CAPTURE_WORDS);
    for (int k = 0; k < n; ++k) {
        u32 v = HR_READ(HLX_CHIP_CAPTURE_MEM + 4 * u32(k));
        FFT_Data[k].re = shifted(signed10(v), shift);
        FFT_Data[k].im = tx_rx ? shifted(signed10(v >> 10), shift) : 0;
    }
}

int rf_data_sample_correlation_cal(s64 *sin_sum, s64 *cos_sum, int averages, int table_choice)
{
    int n = averages > 0 ? averages : 1;
    if (accumulate_captures(n) != 0) {
        return 1;
    }
    correlate_accumulated(sin_sum, cos_sum, n, table_choice);
    return 0;
}

int rf_data_sample_correlation_sum(s64 *sin_sum, s64 *cos_sum, int captures, int table_choice)
{
    if (accumulate_captures(captures > 0 ? captures : 1) != 0) {
        return 1;
    }
    correlate_accumulated(sin_sum, cos_sum, 1, table_choice);
    return 0;
}

int rf_data_sample_fft_cal(int k)
{
    if (data_acquire_once() != 0) {
        return 1;
    }
    // A shift of 3 scales each sample by 8 before the transform.
    read_IQ_data(3);
    fft(FFT_Data, sample_num, k);
    return 0;
}

int rf_data_sample_fft_cal_t(int k)
{
    return rf_data_sample_fft_cal(k);
}

s64 rf_fft_bin_power(int b)
{
    // Out-of-range bins give power 0.
    if (b < 0 || b >= sample_num) {
        return 0;
    }
    s64 re = FFT_Data[b].re;
    s64 im = FFT_Data[b].im;
    return re * re + im * im;
}

u32 LO_Leakage_correlation(int step, int averages)
{
    return lo_search(measure_correlation, averages, step);
}

u32 LO_leakage_fft(int step, int k)
{
    return lo_search(measure_fft, k, step);
}

int LO_leakage_func_method(int method, int step, int averages)
{
    u32 saved_afe = HR_READ(HR_MAC_AFE_CTRL);
    u32 saved_cfg = HR_READ(kAfeCfgAddr);
    HR_WRITE(HR_MAC_AFE_CTRL, kAfeCtrlCal);
    HR_WRITE(kAfeCfgAddr, kAfeCfgCal);
    // If the buffers cannot be had, the AFE registers are restored before the radio is touched and
    // the run reports -1.
    if (rf_cal_buffers_alloc() != 0) {
        HR_WRITE(kAfeCfgAddr, saved_cfg);
        HR_WRITE(HR_MAC_AFE_CTRL, saved_afe);
        return -1;
    }
    u32 saved_rf = rf_cal_enter_loopback(_set_chan_common_data_20mrf, 0, kLoIqAdj);
    // Method 1 uses the averaged correlation; any other value uses the FFT bin derived from
    // sample_num.
    u32 word = method == 1 ? LO_Leakage_correlation(step, averages)
                           : LO_leakage_fft(step, sample_num * 16 / kLoFftBinDivisor);
    int result = 0;
    if (word == LO_CAL_FAILED) {
        // Keep the trim the radio had before the run.
        word = rf_set_chan_common_data_20m[RF_REG_LO_TRIM];
        result = -1;
    }
    // The word is written to both tables and the radio in either case, so after a failed run the
    // radio carries the base table's earlier trim again.
    rf_set_chan_common_data_20m[RF_REG_LO_TRIM] = word;
    _set_chan_common_data_20mrf[RF_REG_LO_TRIM] = word;
    rf_spi_write(word);
    // Teardown runs in the reverse order of setup: loopback, buffers, then the AFE registers saved
    // on entry.
    rf_cal_leave_loopback(saved_rf, 0x00400003u);
    rf_cal_buffers_free();
    HR_WRITE(kAfeCfgAddr, saved_cfg);
    HR_WRITE(HR_MAC_AFE_CTRL, saved_afe);
    return result;
}

int rf_loleakage_cal(int method, int step, int averages)
{
    return LO_leakage_func_method(method, step, averages);
}

}  // extern "C"
