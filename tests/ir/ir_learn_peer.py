#!/usr/bin/python3
"""Independent check of infrared learning against remote-control frames.

Builds NEC-style frames (9 ms leader mark, 4.5 ms space, 32 bits of a 560 us
mark and a 560 or 1690 us space, a stop mark, then a repeat frame) with
timings that do not fall on the timer grid, and works out what the learner
must store from its stated rules: the receiver is sampled on the delay-timer
ticks (every 8 us), a pulse of d ticks is ((d + 1) & 0xFFFF) // 2 units of
2 ticks, each pulse is written as 127-unit pieces plus the remainder with
bit 7 marking a mark, the idle line after the last mark is not written, and
the header is 66, L (le16), 07 01 0A 00, n (le16) with L = ceil(n / 7) * 8.
"""
import math
import os
import subprocess
import sys
import tempfile

TICK_US = 8


def nec_frame(address, command):
    pulses = [9000, 4500]
    data = address | ((~address & 0xFF) << 8) | (command << 16) | ((~command & 0xFF) << 24)
    for bit in range(32):
        pulses += [560, 1690 if (data >> bit) & 1 else 560]
    pulses.append(560)
    # Repeat frame 40 ms after the stop mark.
    pulses += [40000, 9000, 2250, 560]
    return pulses


def expected_capture(start_us, pulses):
    # Edge at t is seen at the first tick at or after t.
    edges = [start_us]
    for p in pulses:
        edges.append(edges[-1] + p)
    ticks = [math.ceil(t / TICK_US) for t in edges]
    out = bytearray()
    for i, p in enumerate(pulses):
        d = ticks[i + 1] - ticks[i]
        units = ((d + 1) & 0xFFFF) // 2
        flag = 0x80 if i % 2 == 0 else 0
        while units >= 127:
            out.append(flag | 127)
            units -= 127
        if units:
            out.append(flag | units)
    return bytes(out)


def expected_header(n):
    length = math.ceil(n / 7) * 8
    return bytes([0x66, length & 0xFF, length >> 8, 7, 1, 0x0A, 0, n & 0xFF, n >> 8])


def main():
    probe = sys.argv[1]
    failures = 0
    cases = [(0x00, 0x45, 1000), (0xA5, 0x5A, 12345), (0xFF, 0x01, 777777), (0x13, 0xC8, 3)]
    for address, command, start in cases:
        pulses = nec_frame(address, command)
        with tempfile.TemporaryDirectory() as tmp:
            out_path = os.path.join(tmp, "out.txt")
            waveform = " ".join(str(v) for v in [start] + pulses)
            subprocess.run([probe, out_path], input=waveform.encode(), check=True,
                           stdout=subprocess.DEVNULL)
            with open(out_path) as f:
                result, header, capture = (f.read().split() + [""])[:3]
        want_capture = expected_capture(start, pulses)
        want_header = expected_header(len(want_capture))
        name = "address %02x command %02x" % (address, command)
        if int(result) != 0x66:
            print("%s: result %s, want 102" % (name, result))
            failures += 1
            continue
        if bytes.fromhex(header) != want_header:
            print("%s: header %s, want %s" % (name, header, want_header.hex()))
            failures += 1
        if bytes.fromhex(capture) != want_capture:
            print("%s: capture\n  got  %s\n  want %s" % (name, capture, want_capture.hex()))
            failures += 1
    print("%d frames checked, %d failures" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
