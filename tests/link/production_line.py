#!/usr/bin/python3
"""The production line against eight simulated modules on pseudo-terminals,
paced at 115200 bit/s: torvix-cli configures and flashes all of them at once
from one pattern of ports. The last module refuses download blocks; it must
be reported as failed while the seven others finish. Judged from outside:
the summary table, the exit status, and each module's own transcript and
answers. Also `search` and `search --json` over the same ports.
Prints the time of one module alone and of eight at once (the benchmark
figures of docs/performance.md); it asserts nothing on time.
Usage: production_line.py MODSIM TORVIX-CLI [BLOCKS] (image size in 512-byte
blocks, default 16; the benchmark uses 256)"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

MODSIM, CLI = sys.argv[1], sys.argv[2]
BLOCKS = int(sys.argv[3]) if len(sys.argv) > 3 else 16
COUNT = 8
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


def image(payload):
    return struct.pack(">IB3xIHBB", 0x64365577, crc8(payload), len(payload), 2014, 4, 15) + payload


class Module:
    def __init__(self, workdir, index, extra=()):
        self.mac = "ACCF230000%02X" % index
        self.link = os.path.join(workdir, "mod%d" % index)
        self.transcript = os.path.join(workdir, "transcript%d" % index)
        args = [MODSIM, "--link", self.link, "--no-echo", "--baud", "115200", "--mac", self.mac,
                "--transcript", self.transcript, *extra]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE)
        self.proc.stdout.readline()

    def requests(self):
        with open(self.transcript, encoding="latin-1") as f:
            return f.read()

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def cli(ports, *args):
    port_args = []
    for p in ports:
        port_args += ["--port", p]
    start = time.monotonic()
    r = subprocess.run([CLI, *port_args, "--lang", "en", *args], capture_output=True, timeout=600)
    return r, time.monotonic() - start


def summary_rows(stdout):
    rows = {}
    for line in stdout.decode().splitlines():
        m = re.match(r"(\S+)\s+(\S+)\s+(ok|failed \(\d+\))\s+([\d.]+)", line)
        if m:
            rows[m.group(1)] = (m.group(2), m.group(3), float(m.group(4)))
    return rows


payload = bytes((i * 13 + 5) & 0xFF for i in range(BLOCKS * 512))
with tempfile.TemporaryDirectory() as d:
    fw = os.path.join(d, "fw.img")
    with open(fw, "wb") as f:
        f.write(image(payload))
    modules = [Module(d, i, ["--refuse-block", "3:1000"] if i == COUNT else []) for i in range(1, COUNT + 1)]
    bad = modules[-1]
    try:
        pattern = os.path.join(d, "mod*")
        # search: every port, as a table and as JSON
        r, _ = cli([pattern], "search", "--bauds", "115200", "--json")
        check(r.returncode == 0, "search exit status %d" % r.returncode)
        found = json.loads(r.stdout)
        check(sorted(e["port"] for e in found) == sorted(m.link for m in modules), "search lists every port")
        for e in found:
            m = next(m for m in modules if m.link == e["port"])
            check(e["mac"] == m.mac and e["mode"] == "command" and e["baud"] == 115200 and e["model"] is not None
                  and e["version"], "search row %r" % e)
        r, _ = cli([pattern], "search", "--bauds", "115200")
        check(all(m.mac.encode() in r.stdout for m in modules), "search table lists every MAC")

        # one module alone, then the eight at once (the same work)
        _, alone = cli([modules[0].link], "modify", "SSID=alone")
        r1, alone_dl = cli([modules[0].link], "download", fw, "--end-wait", "0")
        check(r1.returncode == 0, "one module: download exit %d %r" % (r1.returncode, r1.stderr[-300:]))

        r, line_cfg = cli([pattern], "modify", "SSID=line-%d" % COUNT)
        check(r.returncode == 0, "modify on every port: exit %d %r" % (r.returncode, r.stdout[-400:]))
        rows = summary_rows(r.stdout)
        check(len(rows) == COUNT and all(v[1] == "ok" for v in rows.values()), "modify summary %r" % rows)

        r, line_dl = cli([pattern], "download", fw, "--end-wait", "0")
        check(r.returncode == 66, "download with one refusing module: exit %d" % r.returncode)
        rows = summary_rows(r.stdout)
        check(len(rows) == COUNT, "one summary row per port: %r" % r.stdout)
        for m in modules:
            mac, result, _ = rows.get(m.link, ("", "", 0))
            check(mac == m.mac, "%s: MAC in summary %r" % (m.link, mac))
            if m is bad:
                check(result.startswith("failed"), "refusing module reported failed: %r" % result)
            else:
                check(result == "ok", "%s: download ok despite the refusing module: %r" % (m.link, result))
                reqs = m.requests()
                check(reqs.count("AT+&UPDD=528") >= BLOCKS and reqs.rstrip().endswith("AT+&UPDM=0\\r"),
                      "%s: every block sent and download mode left" % m.link)
        check(re.search(rb"\[%s\] download: \d+/\d+" % re.escape(bad.link.encode()), r.stderr) is not None,
              "progress lines carry their port")
        check(b"7 of 8 ports succeeded" in r.stdout, "count of successes")

        r, _ = cli([pattern], "get", "SSID")
        for m in modules:
            check(("[%s] line-%d" % (m.link, COUNT)).encode() in r.stdout, "%s: configured value read back" % m.link)

        print("one module alone: modify %.2f s, download %.2f s" % (alone, alone_dl))
        print("%d modules at once: modify %.2f s, download %.2f s (%.2f x one module)"
              % (COUNT, line_cfg, line_dl, line_dl / alone_dl))
    finally:
        for m in modules:
            m.close()

# modsim's faults on its command line: a malformed one is refused, a dropping
# module is seen by search as a port where nothing answers.
for bad in (["--fault", "bogus"], ["--fault", "late,delay=x"], ["--refuse-block", "three"]):
    r = subprocess.run([MODSIM, *bad], capture_output=True, timeout=30)
    check(r.returncode == 2, "modsim %r refused with status 2, got %d" % (bad, r.returncode))
with tempfile.TemporaryDirectory() as d:
    silent = Module(d, 1, ["--fault", "drop"])
    try:
        r, _ = cli([silent.link], "search", "--bauds", "115200", "--json")
        found = json.loads(r.stdout)
        check(len(found) == 1 and found[0]["mode"] == "none" and found[0]["mac"] is None,
              "a dropping module answers nothing: %r" % found)
    finally:
        silent.close()

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("production line: all checks passed")
