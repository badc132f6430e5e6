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
    "H1.00.00.0001,F6.30.00": ["WPRT", "SSID", "ENCRY", "KEY", "NIP", "ATLT", "BSSID", "CHL", "WATC", "WBGR",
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
                # An advanced value goes through the advanced dialog's checks.
                refused = cli(port, "modify", "ATLT=31")
                if refused.returncode != 64 or "Automatic group frame length size is between 32 and 1024!" \
                        not in refused.stderr:
                    failures.append(f"{version}: ATLT=31 gave {refused.returncode}: {refused.stderr}")
                before = len(requests(transcript))
                run = cli(port, "modify", "ATLT=512")
                writes = [r for r in requests(transcript)[before:] if "=?" not in r and r != "AT+\\r"
                          and r != "AT+E\\r"]
                if run.returncode != 0 or writes != ["AT+ATLT=512\\r", "AT+PMTF\\r"]:
                    failures.append(f"{version}: ATLT=512 gave {run.returncode}, sent {writes}")
            finally:
                proc.terminate()
                proc.wait(timeout=10)
        # modify-all over two modules of one model and one of another.
        paths = [os.path.join(tmp, f"m{i}.txt") for i in range(3)]
        versions = ["H1.00.00.0001,F1.01.00", "H1.00.00.0001,F6.30.00", "H1.00.00.0001,F1.01.00"]
        procs = [start(v, p) for v, p in zip(versions, paths)]
        try:
            args = []
            for _, port in procs:
                args += ["--port", port]
            run = subprocess.run([CLI, *args, "modify-all", "SSID=line"], capture_output=True, text=True,
                                 timeout=120)
            if run.returncode == 0:
                failures.append("modify-all over two models reported success")
            if "2 device is of another model, skipped!" not in run.stderr:
                failures.append(f"modify-all did not name the other model: {run.stderr}")
            for i, path in enumerate(paths):
                sent = [r for r in requests(path) if r.startswith("AT+SSID=") and "=?" not in r]
                want = [] if i == 1 else ['AT+SSID="line"\\r']
                if sent != want:
                    failures.append(f"modify-all module {i + 1} got {sent}")
                saves = requests(path).count("AT+PMTF\\r")
                if saves != (0 if i == 1 else 1):
                    failures.append(f"modify-all module {i + 1} saved {saves} times")

            # recovery: factory reset, then restart
            before = len(requests(paths[0]))
            run = cli(procs[0][1], "recovery")
            time.sleep(0.2)
            if run.returncode != 0 or requests(paths[0])[before:] != ["AT+RSTF\\r", "AT+Z\\r"]:
                failures.append(f"recovery exit {run.returncode}, sent {requests(paths[0])[before:]}")
        finally:
            for proc, _ in procs:
                proc.terminate()
                proc.wait(timeout=10)
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
