// Transmitter front end seen through the chip's own loopback.
//
// The tone memory plays cyclically (its period is the number of words
// written since word 0 was last written). Each sample x = (I + jQ) / 512
// passes the baseband IQ correction (gain code a = HR_BBP_IQ_ADJ_CTRL bits
// 11-19 / 128; phase word c = bits 13-24 / 4096, s = bits 0-12 (13-bit
// two's complement) / 4096):
//     I1 = a I,  Q1 = c Q + s I
// then the modulator with its true gain error g and phase error t and the
// LO leakage D, which the radio's register-13 codes trim by k per code:
//     I2 = (1 + g) I1 + Li + k (codeI - 63)
//     Q2 = cos t Q1 + sin t I1 + Lq + k (codeQ - 63)
// A self-mixing detector squares the envelope, d = I2^2 + Q2^2: LO leakage
// beats with the tone at the tone frequency, the image at twice it. The
// detector is AC-coupled (the mean over one tone period removed), amplified
// by G, noise n is added, and a 10-bit ADC rounds (floor(v + 0.5)) and
// clips to -512..511 into the I field of the capture memory (Q field 0).
// Noise: sigma * sqrt(3) * (u1 + u2 + u3 + u4 - 2), u from a 32-bit
// xorshift (seeded per test) divided by 2^32, so that a model in another
// language reproduces every capture bit for bit.
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "chip_internal.h"
#include "chip_sim.h"
#include "hlx_chip.h"

namespace hlx_chip_sim {
namespace {

using detail::raw;

constexpr uint32_t kCalCaptureArm = 1u << 28;
constexpr uint32_t kCalCaptureStart = 1u << 26;

struct FrontEnd {
    FrontEndParams params;
    uint32_t rng = 1;
    unsigned tone_words = 0;
    unsigned captures = 0;
    uint32_t last_cal_test = 0;
    unsigned fail_after = ~0u;  // captures that succeed before the port fails
    std::function<uint32_t(unsigned)> source;  // replaces the model when set
    uint32_t *capture_words[HLX_CHIP_CAPTURE_WORDS] = {};  // register cells, found once per reset
};

FrontEnd &fe()
{
    static FrontEnd f;
    return f;
}

int signed_field(uint32_t v, unsigned bits)
{
    int s = int(v & ((1u << bits) - 1));
    return (s & (1 << (bits - 1))) ? s - (1 << bits) : s;
}

double next_uniform()
{
    uint32_t &x = fe().rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return double(x) / 4294967296.0;
}

double next_noise()
{
    double sum = next_uniform() + next_uniform() + next_uniform() + next_uniform();
    return std::sqrt(3.0) * (sum - 2.0);
}

struct Correction {
    double a, c, s, dc_i, dc_q;
};

Correction current_correction()
{
    const FrontEndParams &p = fe().params;
    uint32_t adj = raw(HR_BBP_IQ_ADJ_CTRL);
    uint32_t phase = raw(HR_BBP_TX_PHASE);
    uint16_t r13 = radio_reg(13);
    Correction k;
    k.a = double((adj >> 11) & 0x1FF) / 128.0;
    k.c = double((phase >> 13) & 0xFFF) / 4096.0;
    k.s = double(signed_field(phase, 13)) / 4096.0;
    k.dc_i = p.leak_i + p.trim_per_code * (double((r13 >> 9) & 0x7F) - 63.0);
    k.dc_q = p.leak_q + p.trim_per_code * (double((r13 >> 2) & 0x7F) - 63.0);
    return k;
}

// Detector output of one tone sample.
double detect(uint32_t word, const Correction &k)
{
    const FrontEndParams &p = fe().params;
    double i = signed_field(word, 10) / 512.0;
    double q = signed_field(word >> 10, 10) / 512.0;
    double i1 = k.a * i;
    double q1 = k.c * q + k.s * i;
    double i2 = (1.0 + p.gain_error) * i1 + k.dc_i;
    double q2 = std::cos(p.phase_error_rad) * q1 + std::sin(p.phase_error_rad) * i1 + k.dc_q;
    return i2 * i2 + q2 * q2;
}

uint32_t &capture_word(unsigned n)
{
    uint32_t *&cell = fe().capture_words[n];
    if (!cell) {
        cell = &raw(HLX_CHIP_CAPTURE_MEM + 4 * n);
    }
    return *cell;
}

void capture()
{
    FrontEnd &f = fe();
    ++f.captures;
    if (f.source) {
        for (unsigned n = 0; n < HLX_CHIP_CAPTURE_WORDS; ++n) {
            capture_word(n) = f.source(n) & 0xFFFFFu;
        }
        return;
    }
    unsigned period = f.tone_words ? f.tone_words : 1;
    Correction k = current_correction();
    double det[HLX_CHIP_TONE_WORDS];
    double mean = 0;
    for (unsigned n = 0; n < period; ++n) {
        det[n] = detect(raw(HLX_CHIP_TONE_MEM + 4 * n), k);
        mean += det[n];
    }
    mean /= period;
    for (unsigned n = 0; n < HLX_CHIP_CAPTURE_WORDS; ++n) {
        double v = f.params.detector_gain * (det[n % period] - mean) + f.params.noise_sigma * next_noise();
        double r = std::floor(v + 0.5);
        int code = r > 511 ? 511 : r < -512 ? -512 : int(r);
        capture_word(n) = uint32_t(code) & 0x3FFu;
    }
}

}  // namespace

namespace detail {

void frontend_reset()
{
    fe() = FrontEnd{};
}

void frontend_on_write(uint32_t address, uint32_t value)
{
    FrontEnd &f = fe();
    if (address >= HLX_CHIP_TONE_MEM && address < HLX_CHIP_TONE_MEM + 4 * HLX_CHIP_TONE_WORDS) {
        unsigned word = (address - HLX_CHIP_TONE_MEM) / 4;
        f.tone_words = word == 0 ? 1 : (word + 1 > f.tone_words ? word + 1 : f.tone_words);
        return;
    }
    if (address != HR_BBP_CAL_TEST) {
        return;
    }
    bool started = (value & kCalCaptureStart) && !(f.last_cal_test & kCalCaptureStart);
    f.last_cal_test = value;
    // The done bit is the chip's: what the firmware writes into it is
    // ignored; it is set when a capture completes and cleared with the start
    // bit.
    bool done = (value & kCalCaptureStart) && (raw(HR_BBP_CAL_TEST) & BBP_CAL_CAPTURE_DONE);
    if (started && (value & kCalCaptureArm) && f.captures < f.fail_after) {
        capture();  // a failed capture leaves the memory as it was
        done = true;
    }
    raw(HR_BBP_CAL_TEST) = (value & ~BBP_CAL_CAPTURE_DONE) | (done ? BBP_CAL_CAPTURE_DONE : 0);
}

}  // namespace detail

void set_frontend(const FrontEndParams &params)
{
    fe().params = params;
    fe().rng = params.seed ? params.seed : 1;
}

const FrontEndParams &frontend()
{
    return fe().params;
}

unsigned frontend_captures()
{
    return fe().captures;
}

void set_capture_source(std::function<uint32_t(unsigned)> source)
{
    fe().source = std::move(source);
}

void frontend_fail_captures_after(unsigned captures)
{
    fe().fail_after = captures;
}

FrontEndQuality frontend_quality()
{
    const FrontEndParams &p = fe().params;
    Correction k = current_correction();
    // Output = alpha x + beta conj(x) + D for x = I + jQ: with
    // I2 = m11 I + m12 Q, Q2 = m21 I + m22 Q,
    // alpha = ((m11 + m22) + j (m21 - m12)) / 2,
    // beta  = ((m11 - m22) + j (m21 + m12)) / 2.
    double m11 = (1.0 + p.gain_error) * k.a;
    double m12 = 0.0;
    double m21 = std::cos(p.phase_error_rad) * k.s + std::sin(p.phase_error_rad) * k.a;
    double m22 = std::cos(p.phase_error_rad) * k.c;
    double alpha = std::hypot((m11 + m22) / 2, (m21 - m12) / 2);
    double beta = std::hypot((m11 - m22) / 2, (m21 + m12) / 2);
    double dc = std::hypot(k.dc_i, k.dc_q);
    // Tone amplitude of the calibration tone (410 of 512).
    double tone = alpha * 410.0 / 512.0;
    FrontEndQuality q;
    q.image_rejection_db = beta > 0 ? 20.0 * std::log10(alpha / beta) : 200.0;
    q.lo_suppression_db = dc > 0 ? 20.0 * std::log10(tone / dc) : 200.0;
    return q;
}

}  // namespace hlx_chip_sim
