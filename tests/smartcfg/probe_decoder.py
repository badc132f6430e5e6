#!/usr/bin/python3
"""Module-side view of smart-configuration probes, written from the record
layout: takes the SSIDs a sniffer would see, checks each one and puts the key
and the access-point address back together. Run against `torvix-cli
smartconfig --dry-run` for keys up to the longest a pass can carry."""
import random
import string
import subprocess
import sys

PREFIX = b"]^_"


def decode_ssid(ssid):
    """Returns (type, pieces, index, data) or raises ValueError."""
    if len(ssid) < 8 or ssid[:3] != PREFIX:
        raise ValueError("not a probe record: %r" % ssid)
    if ssid[3] - 0x40 != len(ssid):
        raise ValueError("length character does not match: %r" % ssid)
    if (sum(ssid[:-1]) & 0xFF) & 0x1F != ssid[-1] - 0x40:
        raise ValueError("bad checksum: %r" % ssid)
    nibbles = ssid[7:-1]
    if len(nibbles) % 2:
        raise ValueError("odd number of nibbles: %r" % ssid)
    data = bytes(((nibbles[i] - 0x40) << 4) | (nibbles[i + 1] - 0x40) for i in range(0, len(nibbles), 2))
    if any(not 0 <= c - 0x40 <= 15 for c in nibbles):
        raise ValueError("nibble out of range: %r" % ssid)
    return chr(ssid[4]), ssid[5] - 0x40, ssid[6] - 0x40, data


def reassemble(ssids):
    fields = {}
    for ssid in ssids:
        kind, pieces, index, data = decode_ssid(ssid)
        slots = fields.setdefault(kind, [None] * pieces)
        if len(slots) != pieces or index >= pieces:
            raise ValueError("inconsistent piece count")
        slots[index] = data
    return {k: b"".join(v) for k, v in fields.items() if None not in v}


def dry_run(cli, key):
    run = subprocess.run([cli, "smartconfig", key, "--dry-run", "--bssid", "A0:B1:C2:D3:E4:F5"],
                         capture_output=True)
    return run.returncode, [line for line in run.stdout.split(b"\n") if line]


def main():
    cli = sys.argv[1]
    rng = random.Random(7)
    alphabet = string.ascii_letters + string.digits + string.punctuation + " "
    lengths = [0, 1, 11, 12, 13, 24, 100, 287, 288]
    for length in lengths:
        key = "".join(rng.choice(alphabet) for _ in range(length))
        status, ssids = dry_run(cli, key)
        assert status == 0, (length, status)
        assert len(ssids) <= 50, (length, len(ssids))
        assert all(len(s) <= 32 for s in ssids)
        fields = reassemble(ssids)
        assert fields["B"] == key.encode(), (length, fields)
        assert fields["@"] == bytes.fromhex("A0B1C2D3E4F5"), fields
    status, ssids = dry_run(cli, "k" * 289)
    assert status == 64 and not ssids, (status, ssids)
    print("decoded %d keys" % len(lengths))


if __name__ == "__main__":
    main()
