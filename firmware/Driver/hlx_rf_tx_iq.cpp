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

// ---- Phase fit ------------------------------------------------------------
//
// The image the self-mixing detector sees at twice the tone frequency is a
// vector: with V = C + jS (the correlations with the 16-sample cosine and
// sine), V is proportional to the modulator's image coefficient, whose
// in-phase part is the I/Q gain balance and whose quadrature part is the
// phase balance. Both are linear in the phase word's fields: the sine field
// s moves V along one direction U, the cosine field c along jU (the same
// length, in quadrature), so that V = V0 + U (s + jc). A complex
// least-squares line through the probes' vectors gives V0 and U; the image
// left by any table entry is then |V0 + U z| with z = s + jc of its word,
// and the entry with the least predicted image wins. Unlike the power
// S^2 + C^2, each probe's vector is linear in the phase error, so the
// probes near the optimum count as much as those far from it, and the
// staircases of both fields (neighbouring entries often share a sine value,
// the cosine field steps every few dozen entries) are taken word by word.

// 2 kFitHalf + 1 probes, kFitStep entries apart (+-0.6 degree).
const int kFitHalf = 6;
const int kFitStep = 10;
const s64 kFitN = 2 * kFitHalf + 1;
// Captures per fit probe: the fit is the last measurement, and its noise
// decides how close to the best word the result lands (the error falls with
// the square root of the captures).
const int kFitCaptures = 12;
const int kFitCapturesMax = 64;  // keeps the fit's sums within 64 bits
// Fixed-point fraction of the predicted zero: 1/64 of a field unit.
const s64 kFitScale = 64;
// Rounds that settle the gain code and the word together.
const int kFitRounds = 3;

struct Cplx {
    s64 re, im;
};

Cplx word_fields(int index)
{
    u32 w = angel[index];
    s64 s = s64(w & 0x1FFFu);
    return {s & 0x1000 ? s - 0x2000 : s, s64((w >> 13) & 0xFFFu)};
}

// Sums of the complex line fit; z relative to the fit's centre word.
struct LineFit {
    Cplx ref;     // z of the centre word
    Cplx sum_z;   // sum z
    Cplx sum_v;   // sum V
    Cplx sum_zv;  // sum conj(z) V
    s64 sum_zz;   // sum |z|^2
};

void fit_add(LineFit *f, int index, s64 c, s64 s)
{
    Cplx z = word_fields(index);
    z.re -= f->ref.re;
    z.im -= f->ref.im;
    f->sum_z.re += z.re;
    f->sum_z.im += z.im;
    f->sum_v.re += c;
    f->sum_v.im += s;
    f->sum_zv.re += z.re * c + z.im * s;
    f->sum_zv.im += z.re * s - z.im * c;
    f->sum_zz += z.re * z.re + z.im * z.im;
}

s64 abs64(s64 v)
{
    return v < 0 ? -v : v;
}

// The zero of the fitted line, z0 = -V0 / U, in 1/64 field units (z0.re
// the sine field, z0.im the cosine field that would cancel the image with
// the gain code the probes ran at). False when the probes show no slope to
// go by (or one so flat that the zero lies far outside the table).
// Out of line (as is fit_phase): the fit's 64-bit temporaries would
// otherwise widen the search's own stack frame on the whole start-up path.
__attribute__((noinline)) bool fit_zero(const LineFit &f, Cplx *z0)
{
    // With w = N z - sum z: U = (N sum conj(z)V - conj(sum z) sum V) / D,
    // D = N sum |z|^2 - |sum z|^2, V(w) = (sum V + U w) / N, so the zero is
    // at w0 = -sum V / U = -(sum V D) / (U D).
    const Cplx &z = f.sum_z;
    const Cplx &v = f.sum_v;
    Cplx b = {kFitN * f.sum_zv.re - (z.re * v.re + z.im * v.im), kFitN * f.sum_zv.im - (z.re * v.im - z.im * v.re)};
    s64 d = kFitN * f.sum_zz - (z.re * z.re + z.im * z.im);
    if (d <= 0 || (b.re == 0 && b.im == 0)) {
        return false;
    }
    // a = sum V x D; scale a and b alike until b's larger part lies in
    // [2^22, 2^23), so that a conj(b) and |b|^2 fit in 64 bits.
    Cplx a = {v.re * d, v.im * d};
    const s64 top = s64(1) << 23;
    while (abs64(b.re) >= top || abs64(b.im) >= top) {
        b.re /= 2;
        b.im /= 2;
        a.re /= 2;
        a.im /= 2;
    }
    const s64 limit = s64(1) << 37;  // |w0| below 2^15: far beyond the table
    while (abs64(b.re) < top / 2 && abs64(b.im) < top / 2 && abs64(a.re) < limit && abs64(a.im) < limit) {
        b.re *= 2;
        b.im *= 2;
        a.re *= 2;
        a.im *= 2;
    }
    if (abs64(a.re) >= limit || abs64(a.im) >= limit) {
        return false;
    }
    s64 den = (b.re * b.re + b.im * b.im) / kFitScale;
    s64 w0_re = -(a.re * b.re + a.im * b.im) / den;
    s64 w0_im = -(a.im * b.re - a.re * b.im) / den;
    z0->re = f.ref.re * kFitScale + (w0_re + z.re * kFitScale) / kFitN;
    z0->im = f.ref.im * kFitScale + (w0_im + z.im * kFitScale) / kFitN;
    return true;
}

// The entry whose word lies nearest to z0 (1/64 units): the one the fitted
// line predicts to leave the least image (the first of equals).
int nearest_entry(const Cplx &z0)
{
    int best = 0;
    s64 best_dist = -1;
    for (int i = 0; i < IQ_ANGLE_ENTRIES; ++i) {
        Cplx z = word_fields(i);
        s64 dr = z.re * kFitScale - z0.re;
        s64 di = z.im * kFitScale - z0.im;
        s64 dist = dr * dr + di * di;
        if (best_dist < 0 || dist < best_dist) {
            best = i;
            best_dist = dist;
        }
    }
    return best;
}

// The gain code that balances I and Q for the cosine field c of a word,
// from the zero z0 fitted at gain code g: the balancing cosine field grows
// in proportion to the gain code (z0.im at g), so c needs g c / z0.im,
// rounded to the nearer code and kept to the walk's range.
u32 balancing_gain(const Cplx &z0, u32 g, s64 c)
{
    if (z0.im <= 0) {
        return g;
    }
    s64 code = (2 * kFitScale * s64(g) * c + z0.im) / (2 * z0.im);
    return code < 1 ? 1u : code > 254 ? 254u : u32(code);
}

// Probes 2 kFitHalf + 1 words around centre, kFitCaptures captures each (or
// the walks' averages when more, up to kFitCapturesMax), correlated over
// their sum without the per-sample division of an averaged measurement.
// The result: the gain code nearest to balance for the word found, and the
// entry of least predicted image at that gain (both phase fields' zeros
// scale with the gain code, so the line fitted at one gain serves the
// next). Without a usable fit the centre and the gain stay.
struct PhaseFit {
    int index;
    u32 gain;
};

__attribute__((noinline)) PhaseFit fit_phase(IqProbe *p, int centre, u32 gain)
{
    const int span = kFitHalf * kFitStep;
    int mid = centre < span ? span : centre > IQ_ANGLE_ENTRIES - 1 - span ? IQ_ANGLE_ENTRIES - 1 - span : centre;
    const int captures = p->averages > kFitCapturesMax ? kFitCapturesMax
                         : p->averages > kFitCaptures   ? p->averages
                                                        : kFitCaptures;
    LineFit f = {word_fields(mid), {0, 0}, {0, 0}, {0, 0}, 0};
    for (int k = -kFitHalf; k <= kFitHalf && !p->failed; ++k) {
        int index = mid + k * kFitStep;
        HR_WRITE(HR_BBP_TX_PHASE, angel[index]);
        s64 s = 0;
        s64 c = 0;
        if (rf_data_sample_correlation_sum(&s, &c, captures, 1) != 0) {
            p->failed = true;
        }
        fit_add(&f, index, c, s);
    }
    Cplx z0;
    if (p->failed || !fit_zero(f, &z0)) {
        return {centre, gain};
    }
    // The gain balances the word's cosine field, and the word is the best at
    // that gain: a few rounds settle both (the cosine field steps only every
    // few dozen entries).
    u32 balanced = gain;
    int index = nearest_entry(z0);
    for (int round = 0; round < kFitRounds; ++round) {
        u32 next = balancing_gain(z0, gain, word_fields(index).im);
        if (next == balanced) {
            break;
        }
        balanced = next;
        index = nearest_entry({z0.re * s64(balanced) / s64(gain), z0.im * s64(balanced) / s64(gain)});
    }
    return {index, balanced};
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
    // The fit around the walks' phase settles the phase word and the gain
    // code together.
    PhaseFit fit = fit_phase(&p, clamp_index(choose_phase(up, down)), gain);
    if (p.failed) {
        return 1;
    }
    HR_WRITE(HR_BBP_TX_PHASE, angel[fit.index]);
    set_gain(fit.gain);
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
