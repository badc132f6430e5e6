"""The device's Ostra codecs against the independent peer and protoc.

Every packet kind is built by the device (ostra_wire_helper) and read by the
peer, and the service's answers are built by the peer and read by the device.
protoc judges every protobuf message the device builds.
"""

import os
import struct
import subprocess
import sys
import unittest

SRC = os.environ.get("TORVIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("TORVIX_BINARY_DIR", os.path.join(SRC, "build"))
PEER_DIR = os.path.join(SRC, "tools", "ostrapeer")
sys.path.insert(0, PEER_DIR)

import ostrapeer as peer  # noqa: E402

HELPER = os.path.join(BIN, "tests", "ostra_wire_helper")
PROTO = os.path.join(PEER_DIR, "ostra.proto")

PRODUCT_KEY = bytes(range(16))
DEVICE_KEY = bytes(range(0x20, 0x30))
SESSION = bytes(range(0x40, 0x50))
PRODUCT_ID = 0x12345678
PAYLOAD = b"hello\x00\xff"

KINDS = {
    "reginfo": (0x0105, 0), "active": (0x0101, 0), "aeskey": (0x0B01, 0), "functime": (0x0A01, 0),
    "keepalive": (0x0301, 0), "pushmsg": (0x0401, 0), "datasave": (0x0501, 0), "command": (0x0901, 0),
    "respond": (0x0901, 1),
}
BODY_TYPE = {
    0x0105: "RegInfoRequest", 0x0101: "ActiveRequest", 0x0B01: "AesKeyRequest", 0x0A01: "FuncTimeRequest",
    0x0401: "PushMsgRequest", 0x0501: "DataSaveRequest", 0x0901: "Command",
}


def run(*args):
    res = subprocess.run([HELPER] + [str(a) for a in args], capture_output=True, text=True, timeout=30)
    if res.returncode != 0:
        raise AssertionError("%s exited with %d: %s" % (args, res.returncode, res.stderr))
    return res.stdout


def device_stream(kind, mode, crypt):
    return bytes.fromhex(run("encode", kind, mode, crypt).split()[-1])


def device_decode(crypt, *chunks):
    lines = run("decode", crypt, *[c.hex() for c in chunks]).splitlines()
    packets = [dict(kv.split("=", 1) for kv in line.split()) for line in lines if line.startswith("flag=")]
    end = dict(kv.split("=", 1) for kv in lines[-1].split()[1:])
    return packets, int(end["error"])


def protoc(args, data):
    res = subprocess.run(["protoc", "-I", PEER_DIR] + args, input=data, capture_output=True, timeout=30)
    if res.returncode != 0:
        raise AssertionError("protoc %s failed: %s" % (args, res.stderr.decode()))
    return res.stdout.decode()


class DeviceToPeer(unittest.TestCase):
    def check_common(self, m, kind, crypt):
        optype, flag = KINDS[kind]
        self.assertEqual(m["version"], 0x0101)
        self.assertEqual(m["optype"], optype)
        self.assertEqual(m["flag"], flag)
        self.assertEqual(m["crypt"], crypt)
        self.assertEqual(m["data_type"], 1)
        self.assertEqual(m["low"], 0)
        self.assertEqual(m["seq"], 1, "first packet of a fresh device carries sequence 1")
        if crypt == 2 and optype != 0x0B01:
            self.assertEqual(m["hlen"], 34)
            self.assertEqual(m["ext"], {1: SESSION})
        else:
            self.assertEqual(m["hlen"], 16)

    def check_base(self, base, optype, flag, mode):
        b = peer.pb_dict(base)
        if flag == 1:
            self.assertEqual(b[1], 0)
            return
        self.assertEqual(b[1], PRODUCT_ID)
        if optype in (0x0101, 0x0102):
            self.assertEqual(set(b) - {"all"}, {1})
            return
        self.assertEqual(b[4], b"I" * 16)
        self.assertEqual(b[5], b"T" * 32)
        if mode == 1:
            self.assertNotIn(6, b)
        else:
            self.assertEqual(b[6], b"B" * 16)

    def check_body(self, kind, mode, body):
        fields = peer.pb_fields(body)
        order = [f for f, _, _ in fields]
        d = peer.pb_dict(body)
        if kind == "reginfo":
            self.assertEqual(order, [4, 3, 2, 1])
            self.assertEqual(d[4], 3)
            self.assertEqual(d[1], b"a0:b1:c2:d3:e4:f5")
            self.assertEqual(peer.aes_decrypt(PRODUCT_KEY, d[2]), peer.token_form(PRODUCT_ID, d[3]))
        elif kind == "active":
            self.assertEqual(order, [2, 4, 8, 9, 10, 11, 12, 3, 5, 6, 1, 7])
            self.assertEqual(d[2], b"dev-42")
            self.assertEqual(d[4], b"cfg=1")
            self.assertEqual(d[8], b"Didevarir")
            self.assertRegex(d[9].decode(), r"^[0-9]{8}$")
            self.assertEqual((d[10], d[11], d[12]), (b"1.2.3.4-4.3.2.1", b"00:11:22:33:44:55", b"1.1.1.1"))
            self.assertEqual((d[3], d[5]), (1, 3))
            self.assertEqual(peer.aes_decrypt(PRODUCT_KEY, d[1]), peer.token_form(PRODUCT_ID, d[6]))
            if mode == 1:
                self.assertEqual(peer.aes_decrypt(DEVICE_KEY, d[7]), peer.text_form("dev-42", d[6]))
            else:
                self.assertEqual(d[7], b"token-text")
        elif kind == "aeskey":
            self.assertEqual(order, [4, 1, 2, 3])
            self.assertEqual((d[1], d[2]), (b"key-text", 3))
            self.assertEqual(peer.aes_decrypt(DEVICE_KEY, d[4]), peer.text_form("key-text", d[3]))
        elif kind == "functime":
            self.assertEqual(fields, [])
        elif kind == "pushmsg":
            self.assertEqual(fields, [(2, 0, 77), (1, 2, PAYLOAD)])
        elif kind == "datasave":
            self.assertEqual(order, [1, 2, 3, 3])
            self.assertEqual((d[1], d[2]), (11, 22))
            entries = [peer.pb_dict(e) for e in d["all"][3]]
            self.assertEqual((entries[0][1], entries[0][2]), (1600000000000, PAYLOAD))
            self.assertEqual((entries[1][1], entries[1][2]), (2, b"\x5c" * 200))
        elif kind in ("command", "respond"):
            self.assertEqual(fields, [(1, 2, PAYLOAD)])

    def test_every_kind_in_every_mode(self):
        for kind, (optype, flag) in KINDS.items():
            for mode in (0, 1):
                for crypt in (0, 2):
                    with self.subTest(kind=kind, mode=mode, crypt=crypt):
                        m = peer.parse_frame(device_stream(kind, mode, crypt))
                        self.check_common(m, kind, crypt)
                        if kind == "keepalive":
                            continue  # the host glue sends a keep-alive as its header alone
                        top = peer.pb_fields(m["body"])
                        self.assertEqual([f for f, _, _ in top], [2, 1, 4])
                        self.assertEqual(top[0][2], optype)
                        self.check_base(top[1][2], optype, flag, mode)
                        self.check_body(kind, mode, top[2][2])

    def test_protoc_reads_every_message(self):
        for kind, (optype, flag) in KINDS.items():
            if kind == "keepalive":
                continue
            with self.subTest(kind=kind):
                body = peer.parse_frame(device_stream(kind, 0, 2))["body"]
                raw = protoc(["--decode_raw"], body)
                self.assertIn("2: %d" % optype, raw)
                text = protoc(["--decode=ostra.Envelope", "ostra.proto"], body)
                self.assertIn("optype: %d" % optype, text)
                top = peer.pb_dict(body)
                base_type = "ostra.AnswerBase" if flag else "ostra.Base"
                base_text = protoc(["--decode=" + base_type, "ostra.proto"], top[1])
                self.assertIn("result: 0" if flag else "product_id: %d" % PRODUCT_ID, base_text)
                body_text = protoc(["--decode=ostra." + BODY_TYPE[optype], "ostra.proto"], top[4])
                protoc(["--decode_raw"], top[4])
                if kind == "datasave":
                    self.assertEqual(body_text.count("entry {"), 2)
                if kind == "active":
                    self.assertIn('name: "Didevarir"', body_text)

    def test_http_body_matches_the_socket_body(self):
        for kind in ("pushmsg", "command", "datasave", "respond"):
            with self.subTest(kind=kind):
                body = bytes.fromhex(run("body", kind, 0).split()[-1])
                framed = peer.parse_frame(device_stream(kind, 0, 0))
                self.assertEqual(body, framed["body"])

    def test_refused_requests_send_nothing(self):
        res = subprocess.run([HELPER, "encode", "nosuchkind", "0", "0"], capture_output=True, timeout=30)
        self.assertNotEqual(res.returncode, 0)
        self.assertEqual(res.stdout, b"")


class PeerToDevice(unittest.TestCase):
    def test_answers_of_every_kind(self):
        reg_key = peer.aes_encrypt(PRODUCT_KEY, bytes(range(0x60, 0x70)) + b"xyz")
        # The key exchange is protected by the device key the registration answer just gave.
        srv = peer.aes_encrypt(bytes(range(0x60, 0x70)), bytes(range(0x70, 0x80)))
        msgs = [
            peer.build_frame(0x0105, 11, peer.answer(0x0105, 0, peer.pb_bytes(1, "dev-99") + peer.pb_bytes(2, reg_key)),
                             crypt=2, session=bytes([0xAB] * 16)),
            peer.build_frame(0x0101, 12, peer.answer(0x0101, 0, peer.pb_bytes(1, b"i" * 16) + peer.pb_bytes(2, b"t" * 32)),
                             crypt=2),
            peer.build_frame(0x0B01, 13, peer.answer(0x0B01, 0, peer.pb_bytes(1, srv)), crypt=2),
            peer.build_frame(0x0A01, 14, peer.answer(0x0A01, 0, peer.pb_num(1, 1700000000999)), crypt=2),
            peer.build_frame(0x0901, 15, peer.answer(0x0901, 0, peer.pb_bytes(1, b"result")), crypt=2),
            peer.build_frame(0x0401, 16, peer.answer(0x0401, 0), crypt=2),
            peer.build_frame(0x0501, 17, peer.answer(0x0501, 2001), crypt=2),
            peer.build_frame(0x0901, 18, peer.pb_num(2, 0x0901) +
                             peer.pb_bytes(4, peer.pb_bytes(1, peer.aes_encrypt(bytes(range(0x70, 0x80)), b'{"power":1}'))),
                             flag=1, crypt=2),
        ]
        stream = b"".join(msgs)
        # Delivered in uneven chunks: every message comes out whole, once, in order.
        chunks = [stream[i:i + 23] for i in range(0, len(stream), 23)]
        packets, error = device_decode(2, *chunks)
        self.assertEqual(error, 0)
        self.assertEqual([int(p["seq"]) for p in packets], list(range(11, 19)))
        self.assertEqual([int(p["result"]) for p in packets], [0, 0, 0, 0, 0, 0, 2001, 0])
        reg, act, key, ts, cmd_res, _, _, service_cmd = packets
        self.assertEqual(reg["device_id"], "dev-99")
        self.assertEqual(reg["device_key"], bytes(range(0x60, 0x70)).hex())
        self.assertEqual(reg["session"], "ab" * 16)
        self.assertEqual(act["iotid"], (b"i" * 16).hex())
        self.assertEqual(act["token"], (b"t" * 32).hex())
        self.assertEqual(key["server_key"], bytes(range(0x70, 0x80)).hex())
        self.assertEqual(ts["timestamp"], "1700000000999")
        self.assertEqual(cmd_res["res"], b"result".hex())
        self.assertEqual(service_cmd["flag"], "1")
        self.assertEqual(service_cmd["data"], b'{"power":1}'.hex())

    def test_malformed_frames(self):
        good = peer.answer(0x0A01, 0, peer.pb_num(1, 5))
        cases = [
            ("a partial header waits", peer.build_frame(0x0A01, 1, good)[:15], None, 0),
            ("total above the limit", struct.pack(">IHHHHI", 102401, 16, 0x0101, 0x10, 0x0A01, 1), None, 1012),
            ("total below the header", struct.pack(">IHHHHI", 15, 16, 0x0101, 0x10, 0x0A01, 1), None, 1012),
            ("header length below 16", struct.pack(">IHHHHI", 40, 12, 0x0101, 0x10, 0x0A01, 1) + bytes(24), None, 1012),
            ("crypt type differs", peer.build_frame(0x0A01, 1, good, crypt=2), 1032, 0),
            ("data type differs", peer.build_frame(0x0A01, 1, good, data_type=5), 1033, 0),
            ("body not protobuf", peer.build_frame(0x0A01, 1, b"\x0b\x0c"), 1025, 0),
            ("timestamp missing", peer.build_frame(0x0A01, 1, peer.answer(0x0A01, 0)), 1029, 0),
            ("key exchange of 64 bytes", peer.build_frame(
                0x0B01, 1, peer.answer(0x0B01, 0, peer.pb_bytes(1, peer.aes_encrypt(DEVICE_KEY, bytes(48))))), 1029, 0),
            ("unknown optype", peer.build_frame(0x0777, 1, peer.answer(0x0777)), 1016, 0),
        ]
        for what, data, result, error in cases:
            with self.subTest(what):
                packets, err = device_decode(0, data)
                self.assertEqual(err, error)
                if result is None:
                    self.assertEqual(packets, [])
                else:
                    self.assertEqual(len(packets), 1)
                    self.assertEqual(int(packets[0]["result"]), result)

    def test_peer_reads_its_own_split_stream(self):
        a = peer.build_frame(0x0401, 1, peer.answer(0x0401))
        b = peer.build_frame(0x0901, 2, peer.answer(0x0901, 0, peer.pb_bytes(1, b"x")), session=SESSION)
        msgs, rest = peer.split_stream(a + b + b[:5])
        self.assertEqual([m["seq"] for m in msgs], [1, 2])
        self.assertEqual(msgs[1]["ext"], {1: SESSION})
        self.assertEqual(rest, b[:5])


if __name__ == "__main__":
    unittest.main(verbosity=2)
