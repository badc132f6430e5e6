#!/usr/bin/python3
"""Checks the firmware's Michael MIC against scapy's independent TKIP code.

Random keys and messages of every length from 0 to 80 bytes (all paddings),
in the raw form and in the MSDU form (DA, SA, priority, three zero bytes,
data), are fed to the tool built from the firmware source; each MIC must
equal scapy's.
Usage: michael_peer.py <path to fw_michael_tool>
"""
import random
import subprocess
import sys

from scapy.modules.krack.crypto import michael


def main():
    tool = sys.argv[1]
    rng = random.Random(80211)
    lines, expected = [], []
    for length in range(0, 81):
        key = rng.randbytes(8)
        message = rng.randbytes(length)
        lines.append("raw %s %s" % (key.hex(), message.hex() or "-"))
        expected.append(michael(key, message).hex())
    for length in (0, 1, 2, 3, 4, 5, 63, 1500):
        key = rng.randbytes(8)
        da, sa = rng.randbytes(6), rng.randbytes(6)
        priority = rng.randrange(0, 8)
        data = rng.randbytes(length)
        lines.append("msdu %s %s %s %d %s" % (key.hex(), da.hex(), sa.hex(), priority, data.hex() or "-"))
        expected.append(michael(key, da + sa + bytes([priority, 0, 0, 0]) + data).hex())
    result = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    got = result.stdout.split()
    if len(got) != len(expected):
        print("expected %d MICs, got %d" % (len(expected), len(got)))
        return 1
    failures = [(line, want, have) for line, want, have in zip(lines, expected, got) if want != have]
    for line, want, have in failures[:5]:
        print("MISMATCH %s: scapy %s, firmware %s" % (line[:60], want, have))
    print("%d of %d MICs agree with scapy" % (len(got) - len(failures), len(got)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
