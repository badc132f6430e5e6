#!/usr/bin/python3
"""The transmitter front end in loopback, written from its equations, checks
the captures of the simulated chip and the calibration's transform.

Model (per tone sample, x = (I + jQ) / 512 from the 10-bit fields):
  baseband correction   I1 = a I,  Q1 = c Q + s I
     a = IQ-adjust bits 11-19 / 128; c = phase word bits 13-24 / 4096;
     s = phase word bits 0-12 (13-bit two's complement) / 4096
  modulator             I2 = (1 + g) I1 + Li + k (codeI - 63)
                        Q2 = cos t Q1 + sin t I1 + Lq + k (codeQ - 63)
     codeI = register 13 bits 9-15, codeQ = bits 2-8
  self-mixing detector  d = I2^2 + Q2^2, AC-coupled (mean over one tone
                        period removed), times G
  noise                 sigma sqrt(3) (u1 + u2 + u3 + u4 - 2), u from a
                        32-bit xorshift (13, 17, 5) divided by 2^32
  ADC                   floor(v + 0.5) clipped to -512..511, I field only

usage: frontend_model.py DUMP_PROGRAM
Runs the program, reads one JSON capture per line, recomputes every capture
and the 512-point spectrum of its first 512 samples (numpy's FFT) and
compares. Exit status 0 when they agree.
"""
import json
import math
import subprocess
import sys

import numpy as np


def signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


class Noise:
    def __init__(self, seed):
        self.x = seed or 1

    def uniform(self):
        x = self.x
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.x = x
        return x / 4294967296.0

    def sample(self):
        total = self.uniform() + self.uniform() + self.uniform() + self.uniform()
        return math.sqrt(3.0) * (total - 2.0)


def tone_period(tone):
    return len(tone)


def capture(p, noise):
    a = ((p["iq_adj"] >> 11) & 0x1FF) / 128.0
    c = ((p["tx_phase"] >> 13) & 0xFFF) / 4096.0
    s = signed(p["tx_phase"], 13) / 4096.0
    r13 = p["reg13"]
    dc_i = p["leak_i"] + p["trim_per_code"] * (((r13 >> 9) & 0x7F) - 63.0)
    dc_q = p["leak_q"] + p["trim_per_code"] * (((r13 >> 2) & 0x7F) - 63.0)
    t = p["phase_error_rad"]
    det = []
    for w in p["tone"]:
        i = signed(w, 10) / 512.0
        q = signed(w >> 10, 10) / 512.0
        i1 = a * i
        q1 = c * q + s * i
        i2 = (1.0 + p["gain_error"]) * i1 + dc_i
        q2 = math.cos(t) * q1 + math.sin(t) * i1 + dc_q
        det.append(i2 * i2 + q2 * q2)
    mean = 0.0
    for d in det:
        mean += d
    mean /= len(det)
    out = []
    for n in range(1024):
        v = p["detector_gain"] * (det[n % len(det)] - mean) + p["noise_sigma"] * noise.sample()
        r = math.floor(v + 0.5)
        out.append(max(-512, min(511, int(r))) & 0x3FF)
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
    records = [json.loads(l) for l in lines if l.startswith("{")]
    if len(records) != len(lines) or not records:
        print("dump program reported a failed capture or nothing")
        return 1
    failures = 0
    noise = None
    last_seed = None
    for n, p in enumerate(records):
        if p["capture_index"] == 0 or p["seed"] != last_seed:
            noise = Noise(p["seed"])
            last_seed = p["seed"]
        want = capture(p, noise)
        got = p["capture"]
        diff = [k for k in range(1024) if want[k] != got[k]]
        if diff:
            failures += 1
            k = diff[0]
            print("capture %d: %d samples differ, first %d: model %d chip %d" % (n, len(diff), k, want[k], got[k]))
        # Spectrum of the first 512 samples read with shift 3.
        x = np.array([signed(v, 10) * 8 for v in got[:512]], dtype=np.float64)
        spectrum = np.fft.fft(x)
        fixed = np.array([complex(re, im) for re, im in p["fft"]])
        err = np.max(np.abs(spectrum - fixed))
        # Nine butterfly stages, each rounding to integers.
        if err > 24.0:
            failures += 1
            print("capture %d: transform differs by %.1f" % (n, err))
        for b in (16, 32):
            ref = abs(spectrum[b]) ** 2
            got_pwr = abs(fixed[b]) ** 2
            if ref > 1e6 and abs(got_pwr - ref) > 1e-3 * ref:
                failures += 1
                print("capture %d: bin %d power %.0f, model %.0f" % (n, b, got_pwr, ref))
    print("%d captures checked, %d differ" % (len(records), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
