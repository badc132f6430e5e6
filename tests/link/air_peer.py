#!/usr/bin/python3
"""An independent wireless link service written from the stated protocol:
a Unix SOCK_SEQPACKET server that records every datagram the tool sends and
plays one module. torvix-cli reaches the module with --air and the frames it
wrote are checked byte for byte.

Usage: air_peer.py PATH-TO-TORVIX-CLI"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading

MAC = bytes.fromhex("ACCF23ABCDEF")
PASSWORD = b"s3cret"
CHANNEL = 6
VERSION = b"H1.00.00.0001,F1.03.e3"

READ, CANCEL_EVENT, MESSAGE_EVENT = 0x222010, 0x222018, 0x222028


def le32(v):
    return struct.pack("<I", v)


class Service:
    def __init__(self, path, search_count=None, leading_char=b"", overlong_length=False):
        self.path = path
        self.search_count = search_count  # a count to claim in search results
        self.leading_char = leading_char
        self.overlong_length = overlong_length
        self.frames = []
        self.queue = []
        self.channel = None
        self.search_channel = None
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.server.bind(path)
        self.server.listen(4)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.client, args=(conn,), daemon=True).start()

    def client(self, conn):
        while True:
            d = conn.recv(65536)
            if not d:
                return
            self.frames.append(d)
            self.handle(conn, d)

    def handle(self, conn, d):
        kind = struct.unpack("<I", d[:4])[0]
        if len(d) == 4 and kind in (MESSAGE_EVENT, CANCEL_EVENT):
            conn.send(le32(kind) + le32(0))
        elif len(d) == 4 and kind == READ:
            if not self.queue:
                conn.send(le32(READ) + le32(0))
            else:
                m = self.queue.pop(0)
                length = len(m) + 1000 if self.overlong_length else len(m)
                conn.send(le32(READ) + le32(length) + m)
        elif kind == 0xFF04:
            self.search_channel = struct.unpack("<I", d[4:8])[0]
            self.search_password, self.search_target = d[8:14], d[14:20]
        elif kind == 0xFF05:
            found = [MAC] if (self.search_channel == CHANNEL and self.search_password == PASSWORD and
                              self.search_target in (MAC, b"\xff" * 6)) else []
            count = len(found) if self.search_count is None else self.search_count
            self.queue.append(le32(1) + le32(count) + b"".join(found))
            conn.send(le32(MESSAGE_EVENT))
        elif kind == 0xF000:
            self.channel = struct.unpack("<H", d[4:6])[0]
        elif kind == 0xFF01:
            n = struct.unpack("<H", d[4:6])[0] - 7
            mac, password, flag, data = d[6:12], d[12:18], d[18], d[19:19 + n]
            if mac == MAC and password == PASSWORD and self.channel == CHANNEL and flag == 0:
                if data == b"AT+QVER=?\r":
                    answer = b"+OK=" + VERSION
                else:
                    answer = b"+ERR=-1"
                self.pending = self.leading_char + answer + b"\n\n\x00"
        elif kind == 0xFF02:
            if getattr(self, "pending", None):
                self.queue.append(self.pending)
                self.pending = None
                conn.send(le32(MESSAGE_EVENT))

    def close(self):
        self.server.close()


def run(cli, *args):
    return subprocess.run([cli, *args], capture_output=True, timeout=60)


def expect(condition, what):
    if not condition:
        print("FAIL:", what)
        sys.exit(1)


def main(workdir):
    cli = sys.argv[1]
    air = ["--air-pass", PASSWORD.decode()]

    # 1. Version over the air, the answer with one character in front of "+OK".
    path = os.path.join(workdir, "a.sock")
    service = Service(path, leading_char=b"\x07", overlong_length=True)
    r = run(cli, "--air-socket", path, *air, "--air", MAC.hex().upper(), "version")
    expect(r.returncode == 0, "version over the air: %r" % (r,))
    expect(r.stdout == VERSION + b"\nmodel 5\nfamily 1\n", "version text: %r" % r.stdout)
    f = service.frames
    expect(f[0] == le32(MESSAGE_EVENT) and f[1] == le32(CANCEL_EVENT), "registrations first: %r" % f[:2])
    expect(f[2] == b"\x06\xff\x00\x00\x0a", "work state 10 for the search: %r" % f[2])
    searches = [x for x in f if x[:4] == le32(0xFF04)]
    expect(len(searches) == 13, "thirteen channels searched")
    expect(searches[5] == le32(0xFF04) + le32(6) + PASSWORD + MAC, "search frame: %r" % searches[5])
    stops = [x for x in f if x[:4] == le32(0xFF05)]
    expect(len(stops) == 13 and all(x == b"\x05\xff\x00\x00" for x in stops), "stop frames")
    expect(b"\x00\xf0\x00\x00\x06\x00\x00\x00" in f, "channel set to 6")
    expect(b"\x06\xff\x00\x00\x14" in f, "work state 20 before the first exchange")
    request = b"AT+QVER=?\r"
    command = le32(0xFF01) + struct.pack("<H", len(request) + 7) + MAC + PASSWORD + b"\x00" + request
    expect(command in f, "command frame byte for byte")
    at = f.index(command)
    expect(f[at + 1] == le32(0xFF02) + b"\x00\x00" + MAC, "answer request follows the command: %r" % f[at + 1])
    expect(f.index(b"\x00\xf0\x00\x00\x06\x00\x00\x00") < at, "channel set before the command")
    expect(all(len(x) != 4 or x in (le32(0xFF03), le32(READ), le32(MESSAGE_EVENT), le32(CANCEL_EVENT),
                                    b"\x05\xff\x00\x00", b"\x07\xff\x00\x00") for x in f),
           "no unexpected short datagrams")
    service.close()

    # 2. A search result claiming 85 modules lists none.
    path = os.path.join(workdir, "b.sock")
    service = Service(path, search_count=85)
    r = run(cli, "--air-socket", path, *air, "search-air", "--channel", "6")
    expect(r.returncode == 0 and r.stdout == b"", "85 modules list none: %r" % (r,))
    service.close()

    # 3. The module answers on its channel only with the right password.
    path = os.path.join(workdir, "c.sock")
    service = Service(path)
    r = run(cli, "--air-socket", path, *air, "search-air", "--channel", "5", "--channel", "6")
    expect(r.stdout == MAC.hex().upper().encode() + b" 6\n", "found on channel 6: %r" % r.stdout)
    r = run(cli, "--air-socket", path, "--air-pass", "wrong!", "search-air", "--channel", "6")
    expect(r.stdout == b"", "a wrong password finds nothing: %r" % r.stdout)
    service.close()
    print("air peer: all checks passed")


if __name__ == "__main__":
    # The sockets' folder goes with the run, whatever its outcome.
    with tempfile.TemporaryDirectory(prefix="torvix-air-peer-") as work:
        main(work)
