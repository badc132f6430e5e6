#!/usr/bin/python3
"""Independent peer for the private-profile files and the settings.

Written from the stated rules (Windows private-profile semantics and the
user.ini key table), not from the C++ code. It generates files the way a
Windows user and the Windows tool leave them (CRLF or LF, any letter case,
comments, blanks, quotes, duplicates, unknown keys), asks the probe what it
reads and what it writes, and compares with its own answers.

Usage: ini_peer.py PATH_TO_ini_probe
"""
import os
import random
import subprocess
import sys
import tempfile

PROBE = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run([PROBE, *args], capture_output=True)


# --- The rules, as stated -------------------------------------------------------------

def split_lines(data):
    """Lines without their ends; LF, CRLF and a lone CR end a line."""
    out, i, start = [], 0, 0
    while i < len(data):
        c = data[i:i + 1]
        if c == b"\r" or c == b"\n":
            out.append(data[start:i])
            if c == b"\r" and data[i + 1:i + 2] == b"\n":
                i += 1
            start = i + 1
        i += 1
    if start < len(data):
        out.append(data[start:])
    return out


def strip_blanks(b):
    return b.strip(b" \t")


def section_of(line):
    t = strip_blanks(line)
    if t.startswith(b"[") and b"]" in t:
        return strip_blanks(t[1:t.index(b"]")])
    return None


def key_of(line):
    if b"=" not in line:
        return None
    k, v = line.split(b"=", 1)
    k = strip_blanks(k)
    if not k or k.startswith(b"["):
        return None
    return k, strip_blanks(v)


def unquote(v):
    if len(v) >= 2 and v[:1] in (b'"', b"'") and v[-1:] == v[:1]:
        return v[1:-1]
    return v


def lookup(data, section, key):
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    lines = split_lines(data)
    for i, line in enumerate(lines):
        s = section_of(line)
        if s is None or s.lower() != section.lower():
            continue
        for other in lines[i + 1:]:
            if section_of(other) is not None:
                return None
            kv = key_of(other)
            if kv and kv[0].lower() == key.lower():
                return unquote(kv[1])
        return None  # the first matching section only
    return None


# --- Random Windows-style files -------------------------------------------------------------

NAMES = [b"NormalSet", b"ComSet", b"WireLessSet", b"Extra", b"A"]
KEYS = [b"Language", b"BaudRate", b"Channel", b"Pass", b"Mac", b"k", b"Fw Down"]
VALUES = [b"1", b"115200", b"-1", b"abc;12", b'"quoted"', b"'single'", b"  spaced  ", b"", b"a=b", b'"', b"\xe4\xb8\xad"]


def case(rng, b):
    return bytes(c ^ 0x20 if chr(c).isalpha() and rng.random() < 0.3 else c for c in b)


def random_line(rng, end):
    kind = rng.random()
    if kind < 0.1:
        return b"; " + case(rng, rng.choice(KEYS)) + b"=comment" + end
    if kind < 0.15:
        return end
    return (rng.choice([b"", b" ", b"\t"]) + case(rng, rng.choice(KEYS)) + rng.choice([b"=", b" = ", b"\t="]) +
            rng.choice(VALUES) + rng.choice([b"", b" "]) + end)


def random_file(rng):
    parts = []
    end = rng.choice([b"\r\n", b"\n"])
    for _ in range(rng.randint(0, 1)):
        parts.append(random_line(rng, end))  # before any section
    for _ in range(rng.randint(0, 4)):
        if rng.random() < 0.2:
            end = rng.choice([b"\r\n", b"\n"])  # mixed line ends
        parts.append(rng.choice([b"", b"  "]) + b"[" + case(rng, rng.choice(NAMES)) + b"]" + end)
        for _ in range(rng.randint(0, 5)):
            parts.append(random_line(rng, end))
    data = b"".join(parts)
    if data and rng.random() < 0.2:
        data = data.rstrip(b"\r\n")
    return data


def probe_get(path, section, key):
    r = run("get", path, section.decode(), key.decode())
    return None if r.returncode == 1 else r.stdout


def main():
    rng = random.Random(20261212)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "user.ini")

        # Reading: every section and key the file could be asked for.
        for n in range(120):
            data = random_file(rng)
            with open(path, "wb") as f:
                f.write(data)
            for section in NAMES:
                for key in KEYS:
                    s, k = case(rng, section), case(rng, key)
                    got = probe_get(path, s, k)
                    want = lookup(data, s, k)
                    check(got == want, f"get {s}/{k} of {data!r}: {got!r} != {want!r}")

        # Writing: the written key reads back, every other key reads as before,
        # lines that were not the key's are kept byte for byte.
        for n in range(80):
            data = random_file(rng)
            with open(path, "wb") as f:
                f.write(data)
            s, k = rng.choice(NAMES), rng.choice(KEYS)
            v = rng.choice([b"v", b"115200", b" x ", b'"q"', b"a;b", b"\xe4\xb8\xad"])
            if run("set", path, s.decode(), k.decode(), v.decode()).returncode != 0:
                check(False, f"set refused {s}/{k}={v!r}")
                continue
            after = open(path, "rb").read()
            check(lookup(after, s, k) == v, f"set {s}/{k}={v!r} on {data!r} reads {lookup(after, s, k)!r}")
            for section in NAMES:
                for key in KEYS:
                    if section.lower() == s.lower() and key.lower() == k.lower():
                        continue
                    check(lookup(after, section, key) == lookup(data, section, key),
                          f"set {s}/{k} changed {section}/{key} in {data!r} -> {after!r}")
            kept = [l for l in split_lines(data)]
            now = split_lines(after)
            missing = [l for l in kept if l not in now and not (key_of(l) and key_of(l)[0].lower() == k.lower())]
            check(not missing, f"set {s}/{k} lost lines {missing!r}")
            check(after.count(b"\n") >= data.count(b"\n"), "set removed line ends")

        # The settings table.
        def settings_of(text):
            with open(path, "wb") as f:
                f.write(text)
            out = run("settings", path).stdout.decode()
            return dict(line.split("=", 1) for line in out.splitlines())

        rates = ["115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200"]
        for value in rates + ["230400", "14400", "0", "abc", "", "9600;x"]:
            got = settings_of(b"[comset]\r\nbaudrate=" + value.encode() + b"\r\n")["baud"]
            want = value.split(";")[0] if value.split(";")[0] in rates else "115200"
            check(got == want, f"BaudRate={value!r} -> {got}")
        for value in ["-1", "0", "1", "6", "14", "15", "-2", "x", "99"]:
            got = settings_of(b"[WIRELESSSET]\nChannel=" + value.encode() + b"\n")
            ok = value.lstrip("-").isdigit() and 0 <= int(value) <= 14
            check(got["channel"] == (value if ok else "-1") and got["channelenabled"] == ("1" if ok else "0"),
                  f"Channel={value!r} -> {got['channel']},{got['channelenabled']}")
        for value, want in [("abc123", "abc123"), ("abc12", "000000"), ("abc1234", "000000"), ("ab;123", "000000"),
                            ('"a b c1"', "a b c1")]:
            got = settings_of(b"[WireLessSet]\r\nPass=" + value.encode() + b"\r\n")["pass"]
            check(got == want, f"Pass={value!r} -> {got!r}")
        for value, want in [("0", "FFFFFFFFFFFF"), ("accf23000001", "ACCF23000001"), ("ACCF2300000Z", "FFFFFFFFFFFF"),
                            ("ACCF2300001", "FFFFFFFFFFFF")]:
            got = settings_of(b"[WireLessSet]\r\nMac=" + value.encode() + b"\r\n")["mac"]
            check(got == want, f"Mac={value!r} -> {got!r}")

        # Saving: only the saved keys change; Fw Down and BaudRateRange stay.
        original = (b"; mine\r\n[NormalSet]\r\nLanguage=1\r\n[Manufacturer]\r\nFw Down=1\r\n"
                    b"[ComSet]\r\nBaudRateRange=9600\r\nBaudRate=9600\r\nOwn=x\r\n[WireLessSet]\r\nChannel=6\r\n")
        with open(path, "wb") as f:
            f.write(original)
        check(run("save", path, "3", "0", "1").returncode == 0, "save failed")
        after = open(path, "rb").read()
        expect = {(b"NormalSet", b"Language"): b"1", (b"Manufacturer", b"Fw Down"): b"1",
                  (b"ComSet", b"BaudRateRange"): b"9600", (b"ComSet", b"BaudRate"): b"9600",
                  (b"ComSet", b"Own"): b"x", (b"ComSet", b"ComEn"): b"3", (b"ComSet", b"AutoSearch"): b"0",
                  (b"WireLessSet", b"Channel"): b"6", (b"WireLessSet", b"Pass"): b"000000",
                  (b"WireLessSet", b"Mac"): b"0", (b"ComSet", b"Parity"): b"0"}
        for (s, k), v in expect.items():
            check(lookup(after, s, k) == v, f"saved {s}/{k} = {lookup(after, s, k)!r}, want {v!r}")
        check(after.startswith(b"; mine\r\n[NormalSet]\r\nLanguage=1\r\n"), "saved file lost its head")
        check(b"\n" not in after.replace(b"\r\n", b""), "saved file has a bare LF")

    for f in failures[:20]:
        print("FAIL:", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
