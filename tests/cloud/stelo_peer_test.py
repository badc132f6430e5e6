"""The stelo adapter (stelo_device, virtual time) against the independent
peer: directory, reconnection to the named server, login, presence, on line,
keep-alives at the agreed period, data both ways; every answer reaches the
device cut in two segments.
"""

import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SRC = os.environ.get("TORVIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("TORVIX_BINARY_DIR", os.path.join(SRC, "build"))
PEER_DIR = os.path.join(SRC, "tools", "stelopeer")
PEER = os.path.join(PEER_DIR, "stelopeer.py")
DEVICE = os.path.join(BIN, "tests", "stelo_device")
sys.path.insert(0, PEER_DIR)
import stelopeer as peer  # noqa: E402

WAIT = 120


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class SteloTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.tmp.name, "peer.log")
        self.peer = subprocess.Popen(["/usr/bin/python3", PEER, "serve", "--dir-port", str(free_port()),
                                      "--service-port", str(free_port()), "--log", self.log],
                                     stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.peer.stdout.readline().strip(), "ready")
        args = self.peer.args
        self.device = subprocess.Popen([DEVICE, args[4], args[6]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       text=True)
        self.out = []

    def tearDown(self):
        self.device.stdin.close()
        end = time.monotonic() + 30
        while time.monotonic() < end:
            r, _, _ = select.select([self.device.stdout.fileno()], [], [], 0.5)
            if r and not os.read(self.device.stdout.fileno(), 65536):
                break
        if self.device.poll() is None:
            self.device.kill()
        self.device.wait()
        self.device.stdout.close()
        self.peer.kill()
        self.peer.wait()
        self.peer.stdout.close()
        self.tmp.cleanup()

    def events(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(l) for l in f if l.strip()]

    def wait_event(self, pred, count=1):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            got = [e for e in self.events() if pred(e)]
            if len(got) >= count:
                return got[count - 1]
            time.sleep(0.05)
        raise AssertionError("peer never saw it; last: %s" % self.events()[-5:])

    def wait_out(self, text):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            if any(text in l for l in self.out):
                return
            r, _, _ = select.select([self.device.stdout], [], [], 0.5)
            if r:
                self.out.append(self.device.stdout.readline().strip())
        raise AssertionError("device never printed %r" % text)

    def test_directory_login_online_and_data(self):
        d = self.wait_event(lambda e: e.get("role") == "directory" and e.get("type") == 51)
        self.assertEqual(d["length"], 41)
        self.assertEqual(bytes.fromhex(d["body"]), b"stelo-dev-01" + bytes(3))  # 13 bytes padded, then 0, 0
        login = self.wait_event(lambda e: e.get("role") == "service" and e.get("type") == 1)
        self.assertEqual(bytes.fromhex(login["body"]), b"stelo-dev-01" + bytes(2))
        self.wait_out("online=1")
        pres = self.wait_event(lambda e: e.get("type") == 5)
        self.assertEqual((pres["client"], pres["word"], bytes.fromhex(pres["body"])),
                         (peer.CLIENT_ID, peer.SESSION_WORD, bytes([0, 0, 0, 0, 1, 0, 0])))

        # The service's data request is handed over and acknowledged under its id.
        self.wait_out("payload type=3 data=ping")
        ack = self.wait_event(lambda e: e.get("type") == 32)
        self.assertEqual(bytes.fromhex(ack["body"]), bytes([0]) + struct.pack(">I", 200))
        self.assertEqual(ack["session"], peer.SSC)

        self.device.stdin.write("send hello\n")
        self.device.stdin.flush()
        data = self.wait_event(lambda e: e.get("type") == 31)
        body = bytes.fromhex(data["body"])
        self.assertEqual(body[4:8], struct.pack(">I", peer.RANDOM))
        self.assertEqual((body[9], body[11:13], body[13:]), (3, struct.pack(">H", 5), b"hello"))
        self.assertEqual(data["session"], peer.SSC)

        # Keep-alives every "He" seconds of device time: two of them, ids counting up.
        k1 = self.wait_event(lambda e: e.get("type") == 41)
        k2 = self.wait_event(lambda e: e.get("type") == 41, 2)
        self.assertEqual(bytes.fromhex(k1["body"]), b"\x01")
        ids = [e["id"] for e in self.events() if e.get("role") == "service" and "type" in e]
        self.assertEqual(ids, list(range(ids[0], ids[0] + len(ids))))
        self.assertGreater(k2["id"], k1["id"])
        # One directory connection, one service connection: nothing repeated.
        conns = [e["role"] for e in self.events() if e.get("event") == "connected"]
        self.assertEqual(conns.count("service"), 1)


if __name__ == "__main__":
    unittest.main()
