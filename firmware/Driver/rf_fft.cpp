// Fixed-point radix-2 transform of the calibration captures.
#include "lo_leak_cal.h"

namespace {

constexpr int kMaxPoints = 1024;
constexpr int kQuarter = kMaxPoints / 4;
// Twiddles are Q30, so 1 << 30 stands for 1.0; a Q30 factor times an s32 sample fits in s64.
constexpr int kTwiddleShift = 30;

// Twenty Taylor terms are used, and the table only asks for arguments up to pi/2 (j = 256), where
// the series has long converged.
constexpr double taylor_sin(double x)
{
    double term = x;
    double sum = x;
    for (int i = 1; i < 20; ++i) {
        term *= -x * x / double((2 * i) * (2 * i + 1));
        sum += term;
    }
    return sum;
}

struct QuarterSine {
    s32 v[kQuarter + 1];
};

constexpr QuarterSine make_quarter_sine()
{
    QuarterSine q{};
    const double pi = 3.14159265358979323846;
    for (int j = 0; j <= kQuarter; ++j) {
        double s = taylor_sin(2.0 * pi * j / kMaxPoints);
        double scaled = s * double(1 << kTwiddleShift);
        // Rounds half away from zero; sin(pi/2) becomes exactly 1 << 30 = 1073741824, which still
        // fits s32.
        q.v[j] = s32(scaled + (scaled >= 0 ? 0.5 : -0.5));
    }
    return q;
}

// sin(2 pi j / 1024) in Q30 for j = 0..256.
constexpr QuarterSine kSine = make_quarter_sine();

// cos and sin of 2 pi m / 1024 for m = 0..511.
void twiddle(int m, s64 *c, s64 *s)
{
    // Above a quarter turn, cos(t) = -sin(t - pi/2) and sin(t) = sin(pi - t); for m = 384 this
    // gives c = -kSine.v[128] and s = kSine.v[128].
    if (m <= kQuarter) {
        *c = kSine.v[kQuarter - m];
        *s = kSine.v[m];
    } else {
        *c = -s64(kSine.v[m - kQuarter]);
        *s = kSine.v[2 * kQuarter - m];
    }
}

bool power_of_two(int n)
{
    return n >= 2 && n <= kMaxPoints && (n & (n - 1)) == 0;
}

void bit_reverse(rf_fft_cell *data, int n)
{
    // j holds i bit-reversed and is stepped by adding one from the top bit; swapping only when i <
    // j exchanges each pair once, e.g. n = 8 swaps 1 with 4 and 3 with 6.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            rf_fft_cell t = data[i];
            data[i] = data[j];
            data[j] = t;
        }
    }
}

s32 round_q30(s64 v)
{
    return s32((v + (s64(1) << (kTwiddleShift - 1))) >> kTwiddleShift);
}

}  // namespace

extern "C" void fft(rf_fft_cell *data, int n, int k)
{
    (void)k;  // the whole spectrum is computed; see lo_leak_cal.h
    if (!data || !power_of_two(n)) {
        return;
    }
    bit_reverse(data, n);
    for (int len = 2; len <= n; len <<= 1) {
        int half = len / 2;
        // j * stride equals 1024 * j / len, so the angle is 2 pi j / len; for len = 8 the stride
        // is 128.
        int stride = kMaxPoints / len;
        for (int base = 0; base < n; base += len) {
            for (int j = 0; j < half; ++j) {
                s64 c;
                s64 s;
                twiddle(j * stride, &c, &s);
                rf_fft_cell &a = data[base + j];
                rf_fft_cell &b = data[base + j + half];
                // b * e^{-j theta}
                s32 tr = round_q30(c * b.re + s * b.im);
                s32 ti = round_q30(c * b.im - s * b.re);
                b.re = a.re - tr;
                b.im = a.im - ti;
                a.re += tr;
                a.im += ti;
            }
        }
    }
}
