"""A whole Ostra connection: the device (ostra_device, virtual time) against
the independent service peer (tools/ostrapeer serve) on loopback.

Judged from the peer's side: registration, activation, commands answered
under their own sequence, recovery from a fatal protocol error and from the
service being killed and started again, bodies read by protoc.
"""

import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SRC = os.environ.get("TORVIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("TORVIX_BINARY_DIR", os.path.join(SRC, "build"))
PEER_DIR = os.path.join(SRC, "tools", "ostrapeer")
PEER = os.path.join(PEER_DIR, "ostrapeer.py")
DEVICE = os.path.join(BIN, "tests", "ostra_device")
sys.path.insert(0, PEER_DIR)
import ostrapeer as peer  # noqa: E402

WAIT = 120  # real seconds; only a bound for a hung run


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


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def protoc(message, data):
    res = subprocess.run(["protoc", "-I", PEER_DIR, "--decode=ostra." + message, "ostra.proto"], input=data,
                         capture_output=True, timeout=30)
    if res.returncode != 0:
        raise AssertionError("protoc %s: %s" % (message, res.stderr.decode()))
    return res.stdout.decode()


class Run:
    def __init__(self, tmp, *peer_args):
        self.port = free_port()
        self.log = os.path.join(tmp, "peer.log")
        self.peer_args = peer_args
        self.peer = None
        self.start_peer()
        self.device = subprocess.Popen([DEVICE, str(self.port), "0", "100000"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        self.lines = []

    def start_peer(self, first=True):
        self.peer = subprocess.Popen(["/usr/bin/python3", PEER, "serve", "--port", str(self.port), "--log", self.log]
                                     + (list(self.peer_args) if first else []), stdout=subprocess.PIPE, text=True)
        assert self.peer.stdout.readline().strip() == "ready"

    def kill_peer(self):
        self.peer.send_signal(signal.SIGKILL)
        self.peer.wait()

    def events(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_line(self, pred):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            for line in self.lines:
                if pred(line):
                    return line
            r, _, _ = select.select([self.device.stdout], [], [], 0.5)
            if r:
                line = self.device.stdout.readline()
                if not line:
                    raise AssertionError("device ended: %s" % self.lines[-5:])
                self.lines.append(line.strip())
        raise AssertionError("device never printed the awaited line; states: %s" % [l for l in self.lines if "state=" in l or "online=" in l or "error" in l][-30:])

    def wait_event(self, pred):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            for e in self.events():
                if pred(e):
                    return e
            time.sleep(0.05)
        raise AssertionError("peer never saw the awaited message; last: %s" % self.events()[-5:])

    def online_count(self):
        return sum(1 for line in self.lines if line.endswith("state=11"))

    def close(self):
        self.device.stdin.close()  # the device ends on end of input and removes its files
        end_device(self.device)
        self.kill_peer()
        self.peer.stdout.close()


class ConnectionTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.run.close()
        self.tmp.cleanup()

    def test_whole_life(self):
        self.run = run = Run(self.tmp.name, "--fatal-once")
        run.wait_line(lambda l: l.endswith("state=11"))
        answers = {e["seq"]: e for e in [run.wait_event(lambda e: e.get("event") == "command_answer" and e["seq"] == s)
                                         for s in (1001, 2001)]}
        self.assertEqual((answers[1001]["result"], answers[1001]["data"]), (0, "ok:hello"))
        self.assertEqual((answers[2001]["result"], answers[2001]["data"]), (1038, ""))

        # The fatal header ends connection 1; the device comes back on line.
        run.wait_event(lambda e: e.get("event") == "command_answer" and e["seq"] == 1002)
        run.wait_line(lambda l: run.online_count() >= 2)
        run.device.stdin.write("push A\n")
        run.device.stdin.flush()
        run.wait_event(lambda e: e.get("event") == "push" and e["data"] == "A")

        # Killed and started again: on line again within one reconnect pass.
        old_pid = run.peer.pid
        run.kill_peer()
        second = [i for i, l in enumerate(run.lines) if l.endswith("state=11")][1]
        run.wait_line(lambda l: l.endswith("state=6") and run.lines.index(l) > second)
        run.peer.stdout.close()
        run.start_peer(first=False)
        run.wait_line(lambda l: run.online_count() >= 3)
        run.device.stdin.write("push B\n")
        run.device.stdin.flush()
        run.wait_event(lambda e: e.get("event") == "push" and e["data"] == "B")

        events = run.events()
        new = [e for e in events if e["pid"] == run.peer.pid]
        self.assertEqual(sum(1 for e in new if e.get("event") == "connected"), 1, "more than one pass after restart")
        for pid, conn in {(e["pid"], e["conn"]) for e in events}:
            steps = [e.get("event") for e in events if e["pid"] == pid and e["conn"] == conn
                     and e.get("event") in ("reginfo", "active")]
            self.assertIn(steps, ([], ["reginfo"], ["reginfo", "active"]), (pid, conn))
        self.assertTrue(all(e["token_ok"] for e in events if e.get("event") == "reginfo"))
        self.assertTrue(all(e["id_ok"] and e["config"] == "cfg-01" for e in events if e.get("event") == "active"))
        self.assertNotEqual(old_pid, run.peer.pid)

        # Nothing the device started was sent twice.
        device_seqs = [e["seq"] for e in events if "optype" in e and e["flag"] == 0]
        self.assertEqual(len(device_seqs), len(set(device_seqs)))
        self.assertEqual(device_seqs, sorted(device_seqs))
        self.assertEqual([e["data"] for e in events if e.get("event") == "push"], ["A", "B"])

        # protoc reads what the device sent.
        first = {e["optype"]: bytes.fromhex(e["body"]) for e in events if "optype" in e and e["flag"] == 0}
        env = protoc("Envelope", first[0x0105])
        self.assertIn("optype: 261", env)
        reg = peer.pb_dict(first[0x0105])[4]
        self.assertIn('mac: "02:ab:cd:00:11:ef"', protoc("RegInfoRequest", reg))
        self.assertIn("sign_alg: 3", protoc("RegInfoRequest", reg))
        act = peer.pb_dict(first[0x0101])[4]
        self.assertIn('config: "cfg-01"', protoc("ActiveRequest", act))
        reply = [bytes.fromhex(e["body"]) for e in events if e.get("optype") == 0x0901 and e["seq"] == 1001][0]
        self.assertIn('data: "ok:hello"', protoc("Command", peer.pb_dict(reply)[4]))
        self.assertIn("result: 0", protoc("AnswerBase", peer.pb_dict(reply)[1]))

    def test_answers_split_at_every_byte(self):
        # Every answer and command arrives one byte per segment.
        self.run = run = Run(self.tmp.name, "--split")
        run.wait_line(lambda l: l.endswith("state=11"))
        e = run.wait_event(lambda e: e.get("event") == "command_answer" and e["seq"] == 1001)
        self.assertEqual(e["data"], "ok:hello")


if __name__ == "__main__":
    unittest.main()
