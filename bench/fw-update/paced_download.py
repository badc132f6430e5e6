#!/usr/bin/python3
"""A paced firmware download (a first-family image to a module on its
application firmware) timed against its floor, with torvix-cli and modsim
on pseudo-terminals paced at the line rate both ways.

The floor of a run is what the line and the protocol's pause allow: the
wire time of every exchange (each request as the module's transcript holds
it, and a 7-byte "+OK" answer for each request that is not a block) plus,
per paced block, its own line time (528 bytes) and the pause that follows
it (150 ms at 9600 bit/s or less, 50 ms above). The module's word on a
block crosses the line within the pause and is not counted. 10 bits a byte.

Each row runs against both modules: one that answers every paced block and
one that stays silent after them (modsim --paced-blocks). The last rows run
eight modules at once from one torvix-cli (the production line, --port
repeated), whose floor is one module's. Prints a Markdown table; asserts
nothing on time, but fails when a download does not finish.

Usage: paced_download.py MODSIM TORVIX-CLI [ROW ...]
A ROW is BAUD:BLOCKS[:MODULES] (default 9600:64 115200:537 115200:537:8)."""
import os
import struct
import subprocess
import sys
import tempfile
import time

MODSIM, CLI = sys.argv[1], sys.argv[2]
ROWS = sys.argv[3:] or ["9600:64", "115200:537", "115200:537:8"]
BLOCK = 528
ANSWER = len(b"+OK\r\n\r\n")


def crc8(data):
    # x^8 + x^2 + x + 1 taken least-significant bit first, initial value 0
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xE0 if c & 1 else c >> 1
        table.append(c)
    crc = 0
    for b in data:
        crc = table[crc ^ b]
    return crc


def image(blocks):
    payload = bytes((i * 29 + 7) & 0xFF for i in range(blocks * 512 - 100))
    return struct.pack(">IB3xIHBB", 0x64365577, crc8(payload), len(payload), 2024, 5, 1) + payload


def unescaped_length(line):
    # modsim's transcript: one request a line, C-escaped (\\, \r, \n, \t, \xHH)
    n, i = 0, 0
    while i < len(line):
        if line[i] == "\\":
            i += 4 if line[i + 1] == "x" else 2
        else:
            i += 1
        n += 1
    return n


def floor_seconds(transcript, baud):
    pause = 0.150 if baud <= 9600 else 0.050
    wire_bytes, blocks = 0, 0
    with open(transcript, encoding="latin-1") as f:
        for line in f.read().splitlines():
            size = unescaped_length(line)
            if size == BLOCK and not line.startswith("AT+"):
                blocks += 1
                wire_bytes += BLOCK
            else:
                wire_bytes += size + ANSWER
    return wire_bytes * 10 / baud + blocks * pause, blocks


def run(workdir, baud, blocks, modules, words):
    workdir = tempfile.mkdtemp(dir=workdir)
    fw = os.path.join(workdir, "fw.img")
    with open(fw, "wb") as f:
        f.write(image(blocks))
    procs, ports, transcripts = [], [], []
    try:
        for i in range(modules):
            link = os.path.join(workdir, "%s%d" % (words, i))
            transcript = os.path.join(workdir, "%s%d.txt" % (words, i))
            p = subprocess.Popen([MODSIM, "--link", link, "--baud", str(baud), "--paced-blocks", words,
                                  "--transcript", transcript, "--mac", "ACCF230000%02X" % (i + 1)],
                                 stdout=subprocess.PIPE)
            p.stdout.readline()
            procs.append(p)
            ports += ["--port", link]
            transcripts.append(transcript)
        start = time.monotonic()
        r = subprocess.run([CLI, *ports, "--baud", str(baud), "--lang", "en", "download", fw, "--end-wait", "0"],
                           capture_output=True, timeout=3600)
        wall = time.monotonic() - start
        if r.returncode != 0:
            sys.exit("download failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")[-400:]))
        floors = [floor_seconds(t, baud) for t in transcripts]
        for _, sent in floors:
            if sent != blocks:
                sys.exit("a module was sent %d blocks instead of %d" % (sent, blocks))
        return wall, max(f for f, _ in floors)
    finally:
        for p in procs:
            p.terminate()
            p.wait(10)


print("| Line | Blocks | Modules | Module after a paced block | Wall time | Floor | Wall / floor |")
print("|---|---|---|---|---|---|---|")
with tempfile.TemporaryDirectory() as d:
    for row in ROWS:
        parts = [int(x) for x in row.split(":")]
        baud, blocks = parts[0], parts[1]
        modules = parts[2] if len(parts) > 2 else 1
        for words in ("answer", "silent"):
            wall, floor = run(d, baud, blocks, modules, words)
            print("| %d bit/s | %d | %d | %s | %.2f s | %.2f s | %.3f |"
                  % (baud, blocks, modules, "answers" if words == "answer" else "silent", wall, floor, wall / floor),
                  flush=True)
