#!/usr/bin/python3
"""torvix-cli export and import against the simulated module, judged by the
file as a plain INI reader sees it and by the module's request transcript.
An import writes every basic parameter of the profile (the module then holds
exactly the profile) and the advanced ones that differ from the module's.

Usage: cli_profile_peer.py TORVIX_CLI MODSIM
"""
import os
import subprocess
import sys
import tempfile

CLI, MODSIM = sys.argv[1], sys.argv[2]
VERSION = "H1.00.00.0001,F6.20.01"  # model type 7

# Sections and keys a new type 7 file holds, in order.
TYPE7 = [
    ("Base Set", ["Version"]),
    ("Wireless Set", ["Work Type", "Ssid", "Encry", "KeyType", "KeyId", "Key"]),
    ("Net Set", ["Net Type", "IpAddr", "Mask", "NetGate", "Dns", "Dns Name"]),
    ("Auto Mode", ["ModeEn", "Protocol", "CsMode", "Host", "PassTime", "Port"]),
    ("Uart Set", ["BaudRate", "DataBit", "StopBit", "Parity"]),
    ("Advance Wireless Set", ["ChList", "ChSet", "NetType", "AdhocAutoBuild", "BgMode", "MaxRate", "Bssid",
                              "ReConNum", "RoamEn", "Enable SSID Broadcast"]),
    ("Advance System Set", ["EscapePeriod", "EscapeTime", "Escape", "EscapeLength", "WebsEn", "WebsPort",
                            "Gpio1Mode", "ComMode", "Key"]),
]


def parse(data):
    """[(section, [(key, value)])] of a file, lines split on CRLF."""
    out = []
    for line in data.decode("ascii").split("\r\n"):
        if line.startswith("["):
            out.append((line[1:-1], []))
        elif "=" in line:
            key, value = line.split("=", 1)
            out[-1][1].append((key, value))
    return out


def render(sections):
    return "\r\n".join("\r\n".join(["[%s]" % s] + ["%s=%s" % kv for kv in keys]) + "\r\n"
                       for s, keys in sections).encode("ascii")


def edited(sections, section, key, value):
    return [(s, [(k, value if (s, k) == (section, key) else v) for k, v in keys]) for s, keys in sections]


def cli(port, *args):
    return subprocess.run([CLI, "--port", port, "--lang", "en", *args], capture_output=True, text=True, timeout=120)


def requests(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


def sets(lines):
    return [line for line in lines if not line.endswith("=?\\r")]


# Verbs of the basic parameters (the page itself, not the advanced dialog).
BASIC = {"SSID", "APSSID", "ENCRY", "APENCRY", "KEY", "APKEY", "NIP", "APNIP", "ATM", "ATRM", "WPRT", "DNS",
         "PPPUSER", "PPPPASS"}


def verb(request):
    return request[3:].split("=", 1)[0]


def advanced(lines):
    return [line for line in lines if verb(line) not in BASIC]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        transcript = os.path.join(tmp, "t.txt")
        proc = subprocess.Popen([MODSIM, "--version", VERSION, "--transcript", transcript],
                                stdout=subprocess.PIPE, text=True)
        port = proc.stdout.readline().strip()
        try:
            profile = os.path.join(tmp, "module.cfg")
            run = cli(port, "export", profile)
            if run.returncode != 0:
                failures.append(f"export exit {run.returncode}: {run.stderr}")
                raise SystemExit
            if "export file is module.cfg!" not in run.stderr:
                failures.append(f"export message: {run.stderr!r}")
            with open(profile, "rb") as f:
                data = f.read()
            if data.replace(b"\r\n", b"").find(b"\n") >= 0 or not data.endswith(b"\r\n"):
                failures.append("export lines are not CRLF")
            sections = parse(data)
            layout = [(s, [k for k, _ in keys]) for s, keys in sections]
            if layout != TYPE7:
                failures.append(f"export layout {layout}")
            values = {(s, k): v for s, keys in sections for k, v in keys}
            if values.get(("Base Set", "Version")) != "7" or values.get(("Wireless Set", "Ssid")) != "module":
                failures.append(f"export values {values}")
            if not sets(requests(transcript)) == []:
                failures.append(f"export wrote to the module: {sets(requests(transcript))}")

            # The module's own profile: every basic parameter goes out again
            # (the SSID as the module has it), no advanced one, then the save.
            before = len(requests(transcript))
            run = cli(port, "import", profile, "--save")
            got = sets(requests(transcript)[before:])
            if (run.returncode != 0 or 'AT+SSID="module"\\r' not in got
                    or advanced(got) != ["AT+PMTF\\r"]):
                failures.append(f"own import: exit {run.returncode} {run.stderr} {got}")

            # An edited one, written with LF line ends and lower-case names:
            # the basic parameters with the edited SSID; without --save
            # nothing is saved.
            text = render(edited(sections, "Wireless Set", "Ssid", "line-7")).replace(b"\r\n", b"\n")
            text = text.replace(b"Ssid=", b"ssid = ").replace(b"[Wireless Set]", b"[WIRELESS SET]")
            with open(os.path.join(tmp, "edit.cfg"), "wb") as f:
                f.write(text)
            before = len(requests(transcript))
            run = cli(port, "import", os.path.join(tmp, "edit.cfg"))
            got = sets(requests(transcript)[before:])
            if run.returncode != 0 or 'AT+SSID="line-7"\\r' not in got or advanced(got):
                failures.append(f"import without save: exit {run.returncode} {run.stderr} {got}")

            # An edited advanced setting goes out with the basic parameters.
            with open(os.path.join(tmp, "web.cfg"), "wb") as f:
                f.write(render(edited(sections, "Advance System Set", "WebsPort", "8081")))
            before = len(requests(transcript))
            run = cli(port, "import", os.path.join(tmp, "web.cfg"), "--save")
            got = sets(requests(transcript)[before:])
            extra = advanced(got)
            if (run.returncode != 0 or 'AT+SSID="module"\\r' not in got or len(extra) != 2
                    or not extra[0].startswith("AT+WEBS=") or "8081" not in extra[0] or extra[1] != "AT+PMTF\\r"):
                failures.append(f"import with save: exit {run.returncode} {run.stderr} {got}")

            # A faulty key: its message, exit 64, nothing written.
            with open(os.path.join(tmp, "bad.cfg"), "wb") as f:
                f.write(render(edited(sections, "Advance Wireless Set", "ChList", "4000")))
            before = len(requests(transcript))
            run = cli(port, "import", os.path.join(tmp, "bad.cfg"), "--save")
            if (run.returncode != 64 or "The ChList in profile error，import failed！" not in run.stderr
                    or sets(requests(transcript)[before:])):
                failures.append(f"faulty import: exit {run.returncode} {run.stderr!r}")

            # A value the reader lets through but the advanced dialog refuses.
            with open(os.path.join(tmp, "web0.cfg"), "wb") as f:
                f.write(render(edited(edited(sections, "Advance System Set", "WebsEn", "1"),
                                      "Advance System Set", "WebsPort", "0")))
            before = len(requests(transcript))
            run = cli(port, "import", os.path.join(tmp, "web0.cfg"), "--save")
            if (run.returncode != 64
                    or "Please input the right internal WEB server socket(1-65535)!" not in run.stderr
                    or sets(requests(transcript)[before:])):
                failures.append(f"web port 0: exit {run.returncode} {run.stderr!r}")

            # A file of another model type is refused.
            with open(os.path.join(tmp, "other.cfg"), "wb") as f:
                f.write(render(edited(sections, "Base Set", "Version", "1")))
            run = cli(port, "import", os.path.join(tmp, "other.cfg"))
            if run.returncode == 0 or "fireware version is not mach" not in run.stderr:
                failures.append(f"other type: exit {run.returncode} {run.stderr!r}")
        except SystemExit:
            pass
        finally:
            proc.terminate()
            proc.wait()
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
