"""The pemba adapter (pemba_device, virtual time) against the independent
peer: LAN discovery and binding over UDP, the service connection, heartbeat,
control and snapshot requests answered with exact JSON (member order, no
blanks), uploads, and the binding kept in flash across a restart.
"""

import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SRC = os.environ.get("TORVIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("TORVIX_BINARY_DIR", os.path.join(SRC, "build"))
PEER_DIR = os.path.join(SRC, "tools", "pembapeer")
PEER = os.path.join(PEER_DIR, "pembapeer.py")
DEVICE = os.path.join(BIN, "tests", "pemba_device")
sys.path.insert(0, PEER_DIR)
import pembapeer as peer  # noqa: E402

WAIT = 120
DEVICE_OBJ = [("feed_id", "feed-7"), ("access_key", "ak-9")]


def end_device(device):
    """The device ends on end of input (and removes its files); what it
    still prints is read so that it never blocks on a full pipe."""
    device.stdin.close()
    end = time.monotonic() + 30
    while time.monotonic() < end:
        r, _, _ = select.select([device.stdout.fileno()], [], [], 0.5)
        if r and not os.read(device.stdout.fileno(), 65536):
            break
    if device.poll() is None:
        device.kill()
    device.wait()
    device.stdout.close()


def free_port(kind=socket.SOCK_STREAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class PembaTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.store = os.path.join(self.tmp.name, "store")
        os.mkdir(self.store)
        self.log = os.path.join(self.tmp.name, "peer.log")
        self.port = free_port()
        self.lan_port = free_port(socket.SOCK_DGRAM)
        self.peer = subprocess.Popen(["/usr/bin/python3", PEER, "serve", "--port", str(self.port), "--log", self.log],
                                     stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.peer.stdout.readline().strip(), "ready")
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.device = None

    def tearDown(self):
        self.stop_device()
        self.peer.kill()
        self.peer.wait()
        self.peer.stdout.close()
        self.udp.close()
        self.tmp.cleanup()

    def start_device(self):
        self.device = subprocess.Popen([DEVICE, str(self.port), str(self.lan_port), self.store, "uuid-1"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def stop_device(self):
        if self.device:
            self.device.stdin.close()  # the device ends on end of input
            end_device(self.device)
            self.device = None

    def lan(self, ptype, text):
        """Sends a LAN packet until the device answers (it may still be starting)."""
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            self.udp.sendto(peer.lan_packet(ptype, text), ("127.0.0.1", self.lan_port))
            r, _, _ = select.select([self.udp], [], [], 1.0)
            if r:
                return peer.lan_parse(self.udp.recv(2048))
        raise AssertionError("no LAN answer")

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(l) for l in f if l.strip()]

    def wait_line(self, code, count=1):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            got = [e["line"] for e in self.lines() if "line" in e and json.loads(e["line"]).get("code") == code]
            if len(got) >= count:
                return got[count - 1]
            time.sleep(0.05)
        raise AssertionError("service never got code %d: %s" % (code, self.lines()[-5:]))

    def assert_exact(self, text, pairs):
        obj, tight = peer.compact(text)
        self.assertTrue(tight, text)
        self.assertEqual(obj, pairs)

    def test_bind_connect_and_serve(self):
        self.start_device()
        ptype, text, ok = self.lan(1, "{}")
        self.assertEqual((ptype, ok), (2, True))
        self.assert_exact(text, [("mac", "02:AB:CD:00:11:EF"), ("productuuid", "uuid-1"), ("feedid", "")])

        ptype, text, ok = self.lan(3, "{not json")
        self.assertEqual((ptype, text), (4, '{"code":1,"msg":"parse json data failed."}'))
        ptype, text, ok = self.lan(3, json.dumps({"accesskey": "ak-9", "feedid": "feed-7",
                                                   "server": ["pemba.cloud.test:6001"]}))
        self.assertEqual((ptype, text), (4, '{"code":0}'))

        self.assert_exact(self.wait_line(101), [("code", 101), ("device", DEVICE_OBJ)])
        self.assert_exact(self.wait_line(102), [
            ("code", 102), ("device", DEVICE_OBJ), ("result", 0), ("control_resp", "done:power=on"),
            ("attribute", [("src", "app")])])
        self.assert_exact(self.wait_line(104), [
            ("code", 104), ("result", 0), ("device", DEVICE_OBJ), ("attribute", [("req", 1)]),
            ("streams", [[("stream_id", "temp"), ("datapoints", [[("current_value", "21")]])],
                         [("stream_id", "hum"), ("datapoints", [[("current_value", "40")]])]])])
        self.device.stdin.write("upload level 3\n")
        self.device.stdin.flush()
        self.assert_exact(self.wait_line(103), [
            ("code", 103), ("device", DEVICE_OBJ),
            ("streams", [[("stream_id", "level"), ("datapoints", [[("value", "3")]])]])])
        # The heartbeat goes on (every 60 s of the device's time).
        self.assert_exact(self.wait_line(101, 2), [("code", 101), ("device", DEVICE_OBJ)])

        # The application saw the URL-decoded control request (first 2 valid
        # elements; the one without a value skipped) and the result.
        out = []
        end = time.monotonic() + WAIT
        while not any(l.startswith("callback op=1") for l in out) and time.monotonic() < end:
            out.append(self.device.stdout.readline().strip())
        self.assertIn("callback op=2 count=2 result=0 power=on mode=eco mode", out)
        self.assertIn("callback op=1 count=0 result=7", out)

        # Restarted: the binding comes from flash, no LAN write needed.
        self.stop_device()
        self.start_device()
        ptype, text, ok = self.lan(1, "{}")
        self.assert_exact(text, [("mac", "02:AB:CD:00:11:EF"), ("productuuid", "uuid-1"), ("feedid", "feed-7")])
        end = time.monotonic() + WAIT
        while sum(1 for e in self.lines() if e.get("event") == "connected") < 2 and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual(2, sum(1 for e in self.lines() if e.get("event") == "connected"))


if __name__ == "__main__":
    unittest.main()
