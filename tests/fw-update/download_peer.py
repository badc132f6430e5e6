#!/usr/bin/python3
"""Independent judge of a firmware download: builds image files by hand from
the header layout, lets torvix-cli send them to the modsim program, and reads
the module's transcript back: every 528-byte block must carry its number, the
block count, the payload piece zero-padded, zlib's CRC-32 of its first 516
bytes (little-endian) and 8 zero bytes; the pieces must rebuild the payload.
Also checks the refused files and the info fields.
Usage: download_peer.py MODSIM TORVIX-CLI"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

MODSIM, CLI = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def crc8(data):
    # x^8 + x^2 + x + 1 taken least-significant bit first, init 0
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xE0 if crc & 1 else crc >> 1
    return crc


def short_image(payload, magic=0x64365577):
    return struct.pack(">IB3xIHBB", magic, crc8(payload), len(payload), 2014, 4, 15) + payload


def long_image(payload, kind):
    head = bytearray(56)
    head[0:4] = bytes.fromhex("9FFFFFA0")
    struct.pack_into("<H", head, 6, kind)
    struct.pack_into("<I", head, 12 if kind == 0 else 24, len(payload))
    return bytes(head) + payload


def unescape(line):
    out = bytearray()
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            n = line[i + 1]
            if n == "x":
                out.append(int(line[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"\\": b"\\", "r": b"\r", "n": b"\n", "t": b"\t"}[n]
            i += 2
            continue
        out.append(ord(c))
        i += 1
    return bytes(out)


class Module:
    def __init__(self, workdir, version=None):
        self.transcript = os.path.join(workdir, "transcript.txt")
        self.link = os.path.join(workdir, "port")
        args = [MODSIM, "--link", self.link, "--no-echo", "--transcript", self.transcript]
        if version:
            args += ["--version", version]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE)
        self.proc.stdout.readline()

    def requests(self):
        with open(self.transcript, encoding="latin-1") as f:
            return [unescape(l.rstrip("\n")) for l in f]

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def cli(module, *args):
    return subprocess.run([CLI, "--port", module.link, "--baud", "115200", "--lang", "en", *args],
                          capture_output=True, timeout=120)


def blocks_of(requests):
    return [r for r in requests if len(r) == 528]


def judge_blocks(blocks, sent):
    print("judging %d blocks for %d bytes" % (len(blocks), len(sent)))
    count = (len(sent) + 511) // 512
    check(len(blocks) == count, "%d blocks for %d bytes, got %d" % (count, len(sent), len(blocks)))
    rebuilt = b""
    for n, b in enumerate(blocks):
        number, total = struct.unpack_from("<HH", b, 0)
        (crc,) = struct.unpack_from("<I", b, 516)
        check(number == n and total == count, "block %d numbered %d of %d" % (n, number, total))
        check(crc == zlib.crc32(b[:516]), "block %d CRC" % n)
        check(b[520:] == bytes(8), "block %d reserved bytes" % n)
        piece = sent[n * 512:(n + 1) * 512]
        check(b[4:4 + len(piece)] == piece, "block %d data" % n)
        check(b[4 + len(piece):516] == bytes(512 - len(piece)), "block %d padding" % n)
        rebuilt += b[4:4 + len(piece)]
    check(rebuilt == sent, "payload rebuilt from the blocks")


def run_case(name, image, sent):
    with tempfile.TemporaryDirectory() as d:
        m = Module(d)
        try:
            path = os.path.join(d, "fw.img")
            with open(path, "wb") as f:
                f.write(image)
            r = cli(m, "download", path, "--end-wait", "0")
            check(r.returncode == 0, "%s: exit %d %r" % (name, r.returncode, r.stderr[-200:]))
            check(b"Update firmware is finished." in r.stdout, name + ": final message")
            progress = re.findall(rb"download: (\d+)/(\d+)", r.stderr)
            check(progress and progress[-1][0] == progress[-1][1], name + ": progress reaches the end")
            reqs = m.requests()
            check(b"AT+&UPDM=1\r" in reqs and reqs[-1] == b"AT+&UPDM=0\r", name + ": download mode on, then off")
            judge_blocks(blocks_of(reqs), sent)
        finally:
            m.close()


payload = bytes((i * 7 + 3) & 0xFF for i in range(1300))
run_case("first family", short_image(payload), payload)
run_case("exact 1024", short_image(payload[:1024]), payload[:1024])
run_case("one byte", short_image(b"\x5a"), b"\x5a")
third = long_image(payload[:700], 1)
run_case("third family", third, third)

# Refused files: nothing reaches the module's download verbs; the exit status is not 0.
for name, image, text in [
    ("bad crc", bytes(b ^ 1 if i == 4 else b for i, b in enumerate(short_image(payload))), b"CRC check error"),
    ("length off by one", struct.pack(">IB3xIHBB", 0x64365577, crc8(payload), len(payload) + 1, 2014, 4, 15) + payload,
     b"Please choose the right file to update"),
]:
    with tempfile.TemporaryDirectory() as d:
        m = Module(d)
        try:
            path = os.path.join(d, "bad.img")
            with open(path, "wb") as f:
                f.write(image)
            r = cli(m, "download", path, "--end-wait", "0")
            check(r.returncode != 0, name + ": failure exit status")
            check(text in r.stderr, name + ": message " + repr(r.stderr[-200:]))
            check(not any(q.startswith(b"AT+&UPDD") for q in m.requests()), name + ": no block sent")
        finally:
            m.close()

with tempfile.TemporaryDirectory() as d:
    m = Module(d, version="H1.00.00.0001,F1.01.00, 20140415 10:22")
    try:
        r = cli(m, "info")
        check(r.returncode == 0, "info exit status")
        check(r.stdout == b"MAC Address:AC-CF-23-00-00-01\nHardware Version:1.00.00.0001\n"
                          b"Firmware Version:1.01.00\nRelease Time:20140415 10:22\n", "info fields %r" % r.stdout)
    finally:
        m.close()

# Factory parameters: a profile exported from one module becomes another's
# factory defaults, set (not saved) between &UPDP=1 and &UPDP=0.
with tempfile.TemporaryDirectory() as d:
    m = Module(d, version="H1.00.00.0001,G1.05@x")
    try:
        profile = os.path.join(d, "Config.cfg")
        r = cli(m, "export", profile)
        check(r.returncode == 0, "export for the factory run: %r" % r.stderr[-200:])
        # An open network, whatever security the simulated module came up with.
        with open(profile, "rb") as f:
            text = re.sub(rb"(?m)^Encry=\d+", b"Encry=0", f.read())
        with open(profile, "wb") as f:
            f.write(text)
        open(m.transcript, "w").close()
        r = cli(m, "factory", profile)
        check(r.returncode == 0, "factory exit %d %r" % (r.returncode, r.stderr[-300:]))
        check(b"Update default factory parameters is finished." in r.stdout, "factory message")
        reqs = [q for q in m.requests() if not q.startswith(b"AT+QVER") and q != b"AT+\r" and q != b"AT+E\r"]
        check(reqs and reqs[0] == b"AT+&UPDP=1\r" and reqs[-1] == b"AT+&UPDP=0\r", "factory bracket %r" % reqs[:2])
        check(reqs[1:2] and reqs[1].startswith(b"AT+WPRT="), "work type first")
        check(all(b"=!" not in q for q in reqs), "factory values are set, not saved")
    finally:
        m.close()

print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
sys.exit(1 if failures else 0)
