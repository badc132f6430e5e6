// IQ-mismatch calibration: gain search over the IQ-adjust gain codes, then
// two phase walks over the angle table from the neutral word.
#include "hlx_rf_tx_iq.h"

#include <stdio.h>

#include "hlx_chip.h"
#include "hlx_wl_rf.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr double taylor(double x, bool sine)
{
    double term = sine ? x : 1.0;
    double sum = term;
    for (int i = 1; i < 12; ++i) {
        int a = sine ? 2 * i : 2 * i - 1;
        term *= -x * x / double(a * (a + 1));
        sum += term;
    }
    return sum;
}

constexpr long floor_int(double v)
{
    long t = long(v);
    return double(t) > v ? t - 1 : t;
}

struct AngleTable {
    u32 v[IQ_ANGLE_ENTRIES];
};

constexpr AngleTable make_angles()
{
    AngleTable t{};
    for (int i = 0; i < IQ_ANGLE_ENTRIES; ++i) {
        double theta = (i - IQ_ANGLE_NEUTRAL) * 0.01 * kPi / 180.0;
        long c = floor_int(4096.0 * taylor(theta, false));
        long s = floor_int(4096.0 * taylor(theta, true));
        t.v[i] = (u32(c > 4095 ? 4095 : c) << 13) | (u32(s) & 0x1FFFu);
    }
    return t;
}

constexpr AngleTable kAngles = make_angles();
static_assert(kAngles.v[IQ_ANGLE_NEUTRAL] == 0x1FFE000u, "neutral phase word");
static_assert(kAngles.v[0] == 0x1FF5F29u && kAngles.v[600] == 0x1FF40D6u, "phase table ends");

const u32 kPhaseNeutral = 0x1FFE000u;
const u32 kIqAdjCal = 0x640202u;
const u32 kLoopbackSettleUs = 150;
const int kImageBin = 32;
const int kToneBin = 16;

void set_gain(u32 code)
{
    HR_WRITE(HR_BBP_IQ_ADJ_CTRL,
             (HR_READ(HR_BBP_IQ_ADJ_CTRL) & ~BBP_IQ_GAIN_MASK) | ((code << IQ_GAIN_SHIFT) & BBP_IQ_GAIN_MASK));
}

// A probe: set the register under test, then measure. Any failed capture
// sticks in failed; the searches stop at their next step.
struct IqProbe {
    int averages;
    bool failed;
};

u64 probe_gain(IqProbe *p, u32 code)
{
    set_gain(code);
    u64 power = 0;
    if (IQ_mismatch_power_cal(&power, p->averages, 1) != 0) {
        p->failed = true;
    }
    return power;
}

u64 probe_phase(IqProbe *p, int index)
{
    HR_WRITE(HR_BBP_TX_PHASE, angel[index]);
    u64 power = 0;
    if (IQ_mismatch_power_cal(&power, p->averages, 1) != 0) {
        p->failed = true;
    }
    return power;
}

// The gain walk visits every second code: the codes either side of the best
// one (whose power is best_pwr) decide the last code, which is set.
u32 finish_gain(IqProbe *p, u32 best, u64 best_pwr)
{
    const u32 centre = best;
    const int sides[2] = {-1, 1};
    for (int d : sides) {
        int code = int(centre) + d;
        if (p->failed || code <= 0 || code >= 511) {
            continue;
        }
        u64 power = probe_gain(p, u32(code));
        if (power < best_pwr) {
            best = u32(code);
            best_pwr = power;
        }
    }
    set_gain(best);
    return best;
}

u32 gain_search(IqProbe *p)
{
    HR_WRITE(HR_BBP_TX_PHASE, kPhaseNeutral);
    u64 low = 0;
    u64 high = 0;
    for (u32 code = 120; code <= 136 && !p->failed; code += 2) {
        u64 power = probe_gain(p, code);
        if (code < IQ_GAIN_NEUTRAL) {
            low += power;
        } else if (code > IQ_GAIN_NEUTRAL) {
            high += power;
        }
    }
    bool up = high < low;
    u32 best = IQ_GAIN_NEUTRAL;
    u64 best_pwr = 0;
    u64 prev = 0;
    bool first = true;
    for (int code = IQ_GAIN_NEUTRAL; !p->failed && (up ? code < 255 : code > 0); code += up ? 2 : -2) {
        u64 power = probe_gain(p, u32(code));
        if (first || power < best_pwr) {
            best = u32(code);
            best_pwr = power;
        }
        if (!first && power > prev) {
            break;
        }
        first = false;
        prev = power;
    }
    best = finish_gain(p, best, best_pwr);
    gauiqpwr[0] = s64(best_pwr);
    return best;
}

// One phase walk from the neutral index by dir (+1 or -1) in steps of 2.
struct Walk {
    int turn;        // turning point, or the end of the range
    int lowest;      // index of the lowest four-probe average
};

Walk phase_walk(IqProbe *p, int dir)
{
    Walk w = {dir > 0 ? IQ_ANGLE_ENTRIES - 1 : 0, IQ_ANGLE_NEUTRAL};
    s64 history[4] = {};
    s64 lowest_avg = 0;
    int probes = 0;
    int pushed = 0;
    for (int i = IQ_ANGLE_NEUTRAL; !p->failed && (dir > 0 ? i < IQ_ANGLE_ENTRIES - 1 : i > 0); i += 2 * dir) {
        history[probes % 4] = s64(probe_phase(p, i));
        if (++probes < 4) {
            continue;
        }
        s64 avg = (history[0] + history[1] + history[2] + history[3]) / 4;
        if (pushed == 0 || avg < lowest_avg) {
            lowest_avg = avg;
            w.lowest = i;
        }
        for (int k = 0; k < 5; ++k) {
            gauiqpwr[k] = gauiqpwr[k + 1];
        }
        gauiqpwr[5] = avg;
        if (++pushed >= 6 && gauiqpwr[0] + gauiqpwr[1] + gauiqpwr[2] < gauiqpwr[3] + gauiqpwr[4] + gauiqpwr[5]) {
            w.turn = i - 4 * dir;
            break;
        }
    }
    return w;
}

int floor_half(int v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

int choose_phase(const Walk &up, const Walk &down)
{
    int u = up.turn - IQ_ANGLE_NEUTRAL;
    int d = IQ_ANGLE_NEUTRAL - down.turn;
    if (d >= 20 && 2 * u <= d) {
        return down.turn;
    }
    if (u >= 2 * d && u >= 30) {
        return up.turn;
    }
    int s = up.turn + down.turn;
    if (s >= 620 || s <= 581) {
        return d < u ? IQ_ANGLE_NEUTRAL + floor_half(up.turn - down.turn)
                     : IQ_ANGLE_NEUTRAL + floor_half(down.turn - up.turn);
    }
    int mean = floor_half(up.lowest + down.lowest);
    return mean > s / 2 ? s / 2 : mean;
}

int clamp_index(int i)
{
    return i < 0 ? 0 : i >= IQ_ANGLE_ENTRIES ? IQ_ANGLE_ENTRIES - 1 : i;
}

// The phase fit: 2 kFitHalf + 1 probes, kFitStep entries apart (+-0.6
// degree, where the image still grows with the square of the phase offset).
const int kFitHalf = 6;
const int kFitStep = 10;
constexpr s64 kFitN = 2 * kFitHalf + 1;
constexpr s64 kFitK2 = s64(kFitHalf) * (kFitHalf + 1) * (2 * kFitHalf + 1) / 3;  // sum of k^2
constexpr s64 kFitK4 =
    s64(kFitHalf) * (kFitHalf + 1) * (2 * kFitHalf + 1) * (3 * kFitHalf * kFitHalf + 3 * kFitHalf - 1) / 15;
constexpr s64 kFitDet = kFitN * kFitK4 - kFitK2 * kFitK2;

// Least-squares parabola through the fit's probes around centre: its vertex.
// Near the minimum the image the gain code leaves dominates the power and the
// power's jitter hides the small phase term, so the walks end several
// entries off; away from it the phase term grows with the square of the
// distance, and a fit across the wider span finds the vertex.
int fit_phase(IqProbe *p, int centre)
{
    const int span = kFitHalf * kFitStep;
    int mid = centre < span ? span : centre > IQ_ANGLE_ENTRIES - 1 - span ? IQ_ANGLE_ENTRIES - 1 - span : centre;
    s64 sum_ky = 0;  // sum k y: the slope
    s64 sum_wy = 0;  // sum (n k^2 - sum k^2) y: the curvature
    for (int k = -kFitHalf; k <= kFitHalf && !p->failed; ++k) {
        s64 y = s64(probe_phase(p, mid + k * kFitStep) >> 16);
        sum_ky += k * y;
        sum_wy += (kFitN * k * k - kFitK2) * y;
    }
    if (p->failed || sum_wy <= 0) {
        return centre;  // no curvature to go by
    }
    // y = A k^2 + B k + C: B = sum_ky / K2, A = sum_wy / det; vertex -B / 2A.
    s64 offset = -(sum_ky / kFitK2) * kFitDet * kFitStep / (2 * sum_wy);
    if (offset > span) {
        offset = span;
    } else if (offset < -span) {
        offset = -span;
    }
    return clamp_index(mid + int(offset));
}

// ---- FFT method -------------------------------------------------------------

s64 fft_power(bool *failed, int bin)
{
    if (rf_data_sample_fft_cal(bin) != 0) {
        *failed = true;
        return 0;
    }
    return rf_fft_bin_power(bin);
}

// Quotient for the traces; a zero divisor shows as 0.
s64 trace_ratio(s64 num, s64 den)
{
    return den != 0 ? num / den : 0;
}

u32 fft_gain_search(bool *failed)
{
    HR_WRITE(HR_BBP_TX_PHASE, kPhaseNeutral);
    s64 low = 0;
    s64 high = 0;
    int n = 0;
    for (u32 code = 112; code <= 144 && !*failed; code += 4) {
        set_gain(code);
        s64 power = fft_power(failed, kImageBin);
        gauiqpwr[n++] = power;
        if (code < IQ_GAIN_NEUTRAL) {
            low += power;
        } else if (code > IQ_GAIN_NEUTRAL) {
            high += power;
        }
    }
    bool up = high < low;
    u32 best = IQ_GAIN_NEUTRAL;
    s64 best_pwr = 0;
    s64 prev = 0;
    bool first = true;
    for (int code = IQ_GAIN_NEUTRAL; !*failed && (up ? code < 255 : code > 0); code += up ? 4 : -4) {
        set_gain(u32(code));
        s64 power = fft_power(failed, kImageBin);
        if (n < IQ_PWR_ENTRIES) {
            gauiqpwr[n++] = power;
        }
        // A power of 0 is a perfect probe, not "none yet".
        if (first || power < best_pwr) {
            best = u32(code);
            best_pwr = power;
        }
        if (!first && power > prev) {
            break;
        }
        first = false;
        prev = power;
    }
    return best;
}

int fft_phase_walk(bool *failed)
{
    s64 low = 0;
    s64 high = 0;
    for (int i = 250; i <= 350 && !*failed; i += 10) {
        HR_WRITE(HR_BBP_TX_PHASE, angel[i]);
        s64 power = fft_power(failed, kImageBin);
        if (i < IQ_ANGLE_NEUTRAL) {
            low += power;
        } else if (i > IQ_ANGLE_NEUTRAL) {
            high += power;
        }
    }
    printf("tmppwr:%lld,%lld, %lld, %lld\n", (long long)low, (long long)high, (long long)trace_ratio(low, high),
           (long long)trace_ratio(high, low));
    int dir = high < low ? 1 : -1;
    s64 history[4] = {};
    int probes = 0;
    int stored = 0;
    int best = IQ_ANGLE_NEUTRAL;
    s64 best_avg = -1;  // none yet
    for (int i = IQ_ANGLE_NEUTRAL; !*failed && (dir > 0 ? i < IQ_ANGLE_ENTRIES - 1 : i > 0); i += 2 * dir) {
        HR_WRITE(HR_BBP_TX_PHASE, angel[i]);
        s64 p = fft_power(failed, kImageBin);
        s64 q = fft_power(failed, kToneBin);
        history[probes % 4] = p;
        if (++probes < 4) {
            continue;
        }
        s64 a = (history[0] + history[1] + history[2] + history[3]) / 4;
        if (best_avg < 0 || a < best_avg) {
            best_avg = a;
            best = i;
        }
        printf("i:%d, sum/sum1:%lld\n", i, (long long)trace_ratio(q * 10, a));
        if (stored < IQ_PWR_ENTRIES) {
            gauiqpwr[stored++] = a;
        }
        if (stored >= 6) {
            const s64 *g = &gauiqpwr[stored - 6];
            if (g[0] + g[1] + g[2] < g[3] + g[4] + g[5]) {
                printf("reverse point :%d\n", i);
                break;
            }
        }
    }
    return best;
}

void fft_closing_trace(int best, bool *failed)
{
    printf("ZERO:\n");
    HR_WRITE(HR_BBP_TX_PHASE, angel[IQ_ANGLE_NEUTRAL]);
    fft_power(failed, kImageBin);
    printf("COMP:\n");
    const int indexes[3] = {best, 0, IQ_ANGLE_ENTRIES - 1};
    for (int i : indexes) {
        HR_WRITE(HR_BBP_TX_PHASE, angel[i]);
        fft_power(failed, kImageBin);
    }
    HR_WRITE(HR_BBP_TX_PHASE, angel[best]);
}

}  // namespace

extern "C" {

const u32 angel[IQ_ANGLE_ENTRIES] = {
#define A10(b) kAngles.v[b], kAngles.v[b + 1], kAngles.v[b + 2], kAngles.v[b + 3], kAngles.v[b + 4], \
               kAngles.v[b + 5], kAngles.v[b + 6], kAngles.v[b + 7], kAngles.v[b + 8], kAngles.v[b + 9]
#define A100(b) A10(b), A10(b + 10), A10(b + 20), A10(b + 30), A10(b + 40), A10(b + 50), A10(b + 60), \
                A10(b + 70), A10(b + 80), A10(b + 90)
    A100(0), A100(100), A100(200), A100(300), A100(400), A100(500), kAngles.v[600],
#undef A100
#undef A10
};

s64 gauiqpwr[IQ_PWR_ENTRIES];

u32 _set_chan_common_iqmismatch_20mrf[RF_LOOPBACK_REGS] = {
    0x9000,   0x2A209,  0x4DDDD,  0x605E8,  0x82900,  0xA8884,  0xC8845,  0xE826E,  0x100FF0, 0x12A040, 0x146960,
    0x169D00, 0x188EE4, 0x1A7EFE, 0x1CE843, 0x1E33DC, 0x203FFE, 0x220000, 0x247DB4, 0x268DB6, 0x286C6C, 0x2AFFFF,
};

int IQ_mismatch_power_cal(u64 *power, int averages, int table_choice)
{
    s64 s = 0;
    s64 c = 0;
    if (rf_data_sample_correlation_cal(&s, &c, averages, table_choice) != 0) {
        return 1;
    }
    *power = u64(s) * u64(s) + u64(c) * u64(c);
    return 0;
}

int IQ_mismatch_correlation_method(int averages)
{
    IqProbe p = {averages, false};
    u32 gain = gain_search(&p);
    Walk up = phase_walk(&p, 1);
    Walk down = phase_walk(&p, -1);
    if (p.failed) {
        return 1;
    }
    // The walks' turning points, then a fit across them; the gain, searched
    // at the neutral phase, is finished again at the phase found, and the
    // phase fitted again when that moved it.
    int result = fit_phase(&p, clamp_index(choose_phase(up, down)));
    HR_WRITE(HR_BBP_TX_PHASE, angel[result]);
    set_gain(gain);
    u32 refined = finish_gain(&p, gain, probe_gain(&p, gain));
    if (refined != gain) {
        gain = refined;
        result = fit_phase(&p, result);
    }
    if (p.failed) {
        return 1;
    }
    HR_WRITE(HR_BBP_TX_PHASE, angel[result]);
    set_gain(gain);
    return 0;
}

int IQ_mismatch_phase_adjust_fft(int averages)
{
    (void)averages;  // one capture per measurement
    bool failed = false;
    u32 gain = fft_gain_search(&failed);
    set_gain(IQ_GAIN_NEUTRAL);
    int best = fft_phase_walk(&failed);
    if (failed) {
        return 1;
    }
    HR_WRITE(HR_BBP_TX_PHASE, angel[best]);
    set_gain(gain);
    printf("AT+&REGW=40000b00,%x,%x\n", (unsigned)((HR_READ(HR_BBP_IQ_ADJ_CTRL) & 0xFFFFFu) | 0x200000u),
           (unsigned)angel[best]);
    fft_closing_trace(best, &failed);
    return failed ? 1 : 0;
}

int IQ_Mismatch_method(int method, int averages)
{
    u32 saved_phase = HR_READ(HR_BBP_TX_PHASE);
    u32 saved_gain = HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK;
    if (rf_cal_buffers_alloc() != 0) {
        return -1;
    }
    u32 saved_rf = rf_cal_enter_loopback(_set_chan_common_iqmismatch_20mrf, kLoopbackSettleUs, kIqAdjCal);
    int failed = method == 0 ? IQ_mismatch_phase_adjust_fft(averages) : IQ_mismatch_correlation_method(averages);
    if (failed) {
        HR_WRITE(HR_BBP_TX_PHASE, saved_phase);
        set_gain(saved_gain >> IQ_GAIN_SHIFT);
    }
    rf_cal_leave_loopback(saved_rf, 0x400000u);
    rf_cal_buffers_free();
    return failed ? -1 : 0;
}

int tx_iqmismatch(int averages)
{
    int result = IQ_Mismatch_method(1, averages);
    rf_spi_write(rf_set_chan_common_data_20m[RF_REG_LO_TRIM]);
    return result;
}

}  // extern "C"
