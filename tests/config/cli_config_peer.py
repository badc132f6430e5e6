#!/usr/bin/python3
"""torvix-cli refresh and modify against the simulated module, judged by the
program's output and the module's own request transcript."""
import os
import subprocess
import sys
import tempfile
import time

CLI, MODSIM = sys.argv[1], sys.argv[2]

# Every parameter a model reads, as the English names the listing shows.
MODELS = {
    "H1.00.00.0001,F1.01.00": ["SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WPRT",
                               "WATC", "WBGR", "WARM", "WARC", "ATM", "ATRM", "ESPC", "ESPT", "WEBS", "IOM",
                               "CMDM", "UART", "PASS"],
    "H1.00.00.0001,F6.30.00": ["Work Type", "SSID", "ENCRY", "KEY", "NIP", "ATLT", "BSSID", "CHL", "WATC", "WBGR",
                               "WARM", "ATM", "ATRM", "WEBS", "UART", "PASS", "BRDSSID", "DNS", "WPSM", "DDNS",
                               "AOLM", "UPNP", "DNAME", "WREG", "PORTM", "WWPS"],
}


def start(version, transcript):
    proc = subprocess.Popen([MODSIM, "--version", version, "--transcript", transcript],
                            stdout=subprocess.PIPE, text=True)
    port = proc.stdout.readline().strip()
    return proc, port


def cli(port, *args):
    return subprocess.run([CLI, "--port", port, *args], capture_output=True, text=True, timeout=120)


def requests(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for version, names in MODELS.items():
            transcript = os.path.join(tmp, "t.txt")
            proc, port = start(version, transcript)
            try:
                run = cli(port, "refresh")
                if run.returncode != 0:
                    failures.append(f"{version}: refresh exit {run.returncode}: {run.stderr}")
                    continue
                shown = [line.split(": ", 1)[0] for line in run.stdout.splitlines()]
                if shown != names:
                    failures.append(f"{version}: refresh listed {shown}")
                if 'SSID: "module"' not in run.stdout.splitlines():
                    failures.append(f"{version}: SSID line missing: {run.stdout}")
                zh = cli(port, "--lang", "zh", "refresh")
                if "网络名称: \"module\"" not in zh.stdout.splitlines():
                    failures.append(f"{version}: Chinese listing lacks the SSID name: {zh.stdout}")

                before = len(requests(transcript))
                run = cli(port, "modify", "SSID=home")
                if run.returncode != 0:
                    failures.append(f"{version}: modify exit {run.returncode}: {run.stderr}")
                writes = [r for r in requests(transcript)[before:] if "=?" not in r and r != "AT+\\r"
                          and r != "AT+E\\r"]
                if writes != ['AT+SSID="home"\\r', "AT+PMTF\\r"]:
                    failures.append(f"{version}: modify sent {writes}")
                after = cli(port, "refresh")
                if 'SSID: "home"' not in after.stdout.splitlines():
                    failures.append(f"{version}: SSID not changed: {after.stdout}")
                bad = cli(port, "modify", "ENCRY=12")
                if bad.returncode != 64:
                    failures.append(f"{version}: a bad value gave exit {bad.returncode}")
            finally:
                proc.terminate()
                proc.wait(timeout=10)
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
