#!/usr/bin/python3
"""Drives the modsim program through its pseudo-terminal the way a serial
terminal would: raw mode, hand-written request bytes, answers compared byte
for byte. Usage: pty_peer.py PATH-TO-MODSIM"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

OK = b"+OK\r\n\r\n"


def ok(payload):
    return b"+OK=" + payload + b"\r\n\r\n"


def err(n):
    return b"+ERR=-%d\r\n\r\n" % n


class Port:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        termios.tcflush(self.fd, termios.TCIOFLUSH)

    def read_until(self, done, limit):
        data = b""
        end = time.monotonic() + limit
        while not done(data):
            left = end - time.monotonic()
            if left <= 0:
                break
            if select.select([self.fd], [], [], left)[0]:
                try:
                    data += os.read(self.fd, 4096)
                except BlockingIOError:
                    pass
        return data

    def ask(self, request, limit=2.0):
        os.write(self.fd, request)
        return self.read_until(lambda d: b"\r\n\r\n" in d, limit)

    def quiet_for(self, seconds):
        return self.read_until(lambda d: False, seconds)

    def close(self):
        os.close(self.fd)


failures = []
checks = 0


def check(what, got, want):
    global checks
    checks += 1
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def main(work):
    binary = sys.argv[1]
    link = os.path.join(work, "port")
    transcript = os.path.join(work, "transcript.txt")
    proc = subprocess.Popen([binary, "--link", link, "--transcript", transcript,
                             "--version", "H1.00.00.0001,F1.03.00", "--baud", "115200"],
                            stdout=subprocess.PIPE)
    try:
        first = proc.stdout.readline().decode().strip()
        check("first line names a terminal", first.startswith("/dev/pts/"), True)
        check("link points at it", os.path.realpath(link), os.path.realpath(first))

        port = Port(link)
        # The search: escape first, then the presence test, which shows echo.
        os.write(port.fd, b"+++")
        check("escape in command mode", port.read_until(lambda d: b"\r\n\r\n" in d, 2.0), OK)
        check("presence with echo", port.ask(b"AT+\r"), b"AT+\r" + OK)
        check("echo off", port.ask(b"AT+E\r"), b"AT+E\r" + OK)
        check("presence without echo", port.ask(b"AT+\r"), OK)
        check("version", port.ask(b"AT+QVER=?\r"), ok(b"H1.00.00.0001,F1.03.00"))
        # The PPPoE model carries the PPP account.
        check("ppp user set", port.ask(b'AT+PPPUSER=!"alice"\r'), OK)
        check("ppp user query", port.ask(b"AT+PPPUSER=?\r"), ok(b'"alice"'))
        check("unsaved ssid", port.ask(b'AT+SSID="tmp"\r'), OK)
        check("bad encryption", port.ask(b"AT+ENCRY=77\r"), err(4))
        check("unknown verb", port.ask(b"AT+XYZZY\r"), err(1))
        # Restart: answered, unsaved value gone, saved one kept, echo back on.
        check("restart", port.ask(b"AT+Z\r"), OK)
        check("ssid after restart", port.ask(b"AT+SSID=?\r"), b"AT+SSID=?\r" + ok(b'"module"'))
        check("ppp user after restart", port.ask(b"AT+PPPUSER=?\r"), b"AT+PPPUSER=?\r" + ok(b'"alice"'))
        check("echo off again", port.ask(b"AT+E\r"), b"AT+E\r" + OK)
        # Transparent mode carries data without answering until "+++".
        check("enter transparent", port.ask(b"AT+ENTM\r"), OK)
        os.write(port.fd, b"hello AT+\r")
        check("data is not answered", port.quiet_for(0.3), b"")
        os.write(port.fd, b"+++")
        check("leave transparent", port.read_until(lambda d: b"\r\n\r\n" in d, 2.0), OK)
        check("commands again", port.ask(b"AT+\r"), OK)
        port.close()
    finally:
        proc.send_signal(signal.SIGTERM)
        code = proc.wait(timeout=5)
    check("exit status", code, 0)
    check("link removed", os.path.lexists(link), False)
    with open(transcript, "rb") as f:
        lines = f.read().split(b"\n")
    want = [b"+++", b"AT+\\r", b"AT+E\\r", b"AT+\\r", b"AT+QVER=?\\r", b'AT+PPPUSER=!"alice"\\r',
            b"AT+PPPUSER=?\\r", b'AT+SSID="tmp"\\r', b"AT+ENCRY=77\\r", b"AT+XYZZY\\r", b"AT+Z\\r",
            b"AT+SSID=?\\r", b"AT+PPPUSER=?\\r", b"AT+E\\r", b"AT+ENTM\\r", b"+++", b"AT+\\r", b""]
    check("transcript", lines, want)

    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    # The link and the transcript go with the run, whatever its outcome.
    with tempfile.TemporaryDirectory(prefix="modsim-peer-") as work:
        status = main(work)
    sys.exit(status)
