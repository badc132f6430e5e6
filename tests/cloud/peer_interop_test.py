"""The device's codecs against the reference peer and protoc.

Every packet layer is built by the device (through the qdv_wire_helper
program) and read by the peer, and built by the peer and read by the
device. protoc judges the protobuf bytes the device builds.
"""

import os
import random
import re
import struct
import subprocess
import sys
import unittest

SRC = os.environ.get("TORVIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("TORVIX_BINARY_DIR", os.path.join(SRC, "build"))
PEER_DIR = os.path.join(SRC, "tools", "cloudpeer")
sys.path.insert(0, PEER_DIR)

import cloudpeer as peer  # noqa: E402

HELPER = os.path.join(BIN, "tests", "qdv_wire_helper")
PROTO = os.path.join(PEER_DIR, "qdv.proto")

DEVKEY = bytes.fromhex("00112233445566778899aabbccddeeff")
RANDKEY = bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0")
SESSKEY = bytes(range(0x40, 0x54))  # 20 bytes, the first 16 are used
DEVID = bytes.fromhex("a1b2c3d4e5f60718293a4b5c6d7e8f901122")  # 18 bytes
UIN = 144115188075855873


def device(op, **kw):
    args = [HELPER, op] + ["%s=%s" % (k, v.hex() if isinstance(v, (bytes, bytearray)) else v) for k, v in kw.items()]
    res = subprocess.run(args, capture_output=True, text=True, timeout=30)
    if res.returncode not in (0, 1):
        raise AssertionError("%s exited with %d: %s" % (op, res.returncode, res.stderr))
    out = dict(line.split("=", 1) for line in res.stdout.splitlines() if "=" in line)
    return out


def device_ok(op, **kw):
    out = device(op, **kw)
    if out.get("result") == "FAIL":
        raise AssertionError("device refused %s" % op)
    return out


def protoc(message, data, raw=False):
    args = ["protoc", "--decode_raw"] if raw else ["protoc", "--decode=qdv." + message, "-I", PEER_DIR, PROTO]
    res = subprocess.run(args, input=data, capture_output=True, timeout=30)
    if res.returncode != 0:
        raise AssertionError("protoc: " + res.stderr.decode())
    return res.stdout.decode()


class Cipher(unittest.TestCase):
    def test_standard_tea_known_answers_with_32_rounds(self):
        # Published TEA vectors (32 rounds); the cipher's block function takes
        # the round count, so the same code is checked against them.
        vectors = [
            ("00000000000000000000000000000000", "0000000000000000", "41ea3a0a94baa940"),
            ("00000000000000000000000000000000", "0102030405060708", "6a2f9cf3fccf3c55"),
            ("0123456712345678234567893456789a", "0000000000000000", "34e943b0900f5dcb"),
            ("0123456712345678234567893456789a", "0102030405060708", "773dc179878a81c0"),
        ]
        for key, plain, cipher in vectors:
            key, plain = bytes.fromhex(key), bytes.fromhex(plain)
            self.assertEqual(device_ok("tea-block", rounds=32, key=key, **{"in": plain})["out"], cipher)
            self.assertEqual(device_ok("tea-block", rounds=32, dir="dec", key=key,
                                       **{"in": bytes.fromhex(cipher)})["out"], plain.hex())
            self.assertEqual(peer.tea_encrypt_block(plain, key, 32).hex(), cipher)

    def test_sixteen_round_blocks_match_the_peer(self):
        rng = random.Random(7)
        for _ in range(20):
            key, block = rng.randbytes(16), rng.randbytes(8)
            enc = device_ok("tea-block", key=key, **{"in": block})["out"]
            self.assertEqual(enc, peer.tea_encrypt_block(block, key).hex())
            dec = device_ok("tea-block", dir="dec", key=key, **{"in": bytes.fromhex(enc)})["out"]
            self.assertEqual(bytes.fromhex(dec), block)

    def test_every_length_from_0_to_64_both_ways(self):
        rng = random.Random(11)
        for n in range(65):
            key, data = rng.randbytes(16), rng.randbytes(n)
            sealed = bytes.fromhex(device_ok("encrypt", key=key, seed=n + 1, **{"in": data})["out"])
            self.assertEqual(len(sealed), n + 10 + (8 - (n + 10) % 8) % 8)
            self.assertEqual(peer.sym_decrypt(sealed, key), data, n)
            theirs = peer.sym_encrypt(data, key, rand=rng.randbytes)
            self.assertEqual(device_ok("decrypt", key=key, **{"in": theirs})["out"], data.hex(), n)


class SsoAndCs(unittest.TestCase):
    common = dict(value1=0x01020304, pid=1700001, devid=DEVID, uin=UIN, devkey=DEVKEY, randkey=RANDKEY)

    def test_request_under_the_session_key(self):
        out = device_ok("cs-request", sesskey=SESSKEY, d2=b"D2-ticket", a2=b"A2-ticket-2", cookie=b"\x01\x02\x03",
                        svc="im_status.stat_reg", cmd=0x0B, seq=0x1234, body=b"hello body", **self.common)
        pkt = bytes.fromhex(out["pkt"])
        sso = peer.decode_sso_request(pkt, session_key=SESSKEY[:16])
        self.assertEqual((sso["version"], sso["enc"], sso["fixed"]), (2000, 1, 20))
        self.assertEqual(sso["d2"], b"D2-ticket")
        self.assertEqual(sso["uin"], str(UIN))
        self.assertEqual(sso["seq"], 0x1234)
        self.assertEqual(sso["app_id"], 0x20029C2C)
        self.assertEqual(sso["net_block"], struct.pack(">I", 0x01020304) + b"\x01\x00\x00\x00" + bytes(8))
        self.assertEqual(sso["a2"], b"A2-ticket-2")
        self.assertEqual(sso["svc_cmd"], "im_status.stat_reg")
        self.assertEqual(sso["cookie"], b"\x01\x02\x03")
        self.assertEqual(sso["device_text"], peer.device_text(DEVID).decode())
        self.assertEqual(sso["reserved"], b"")
        self.assertEqual(sso["marker"], "::D1.0")
        cs = peer.decode_cs_request(sso["body"])
        self.assertEqual((cs["version"], cs["cmd"], cs["seq"], cs["uin"]), (8002, 0x0B, 0x1234, UIN))
        self.assertEqual((cs["const"], cs["ten"], cs["value1"], cs["reserved"]), ((3, 6, 0), 10, 0x01020304, 0))
        self.assertEqual(cs["body"], b"hello body")

    def test_requests_cut_from_a_stream(self):
        pkts = [bytes.fromhex(device_ok("cs-request", sesskey=SESSKEY, svc="im_msg.device_report", cmd=0x0B,
                                        seq=seq, body=bytes([seq & 0xFF]) * seq, seed=seq, **self.common)["pkt"])
                for seq in (1, 300)]
        stream, got = peer.PacketStream(), []
        data = b"".join(pkts)
        for i in range(0, len(data), 3):
            got += stream.feed(data[i:i + 3])
        self.assertEqual(got, pkts)
        for seq, pkt in zip((1, 300), got):
            req = peer.decode_request(pkt, session_key=SESSKEY[:16])
            self.assertEqual((req["seq"], req["cs"]["seq"], req["cs"]["body"]), (seq, seq, bytes([seq & 0xFF]) * seq))

    def test_login_command_goes_under_the_login_key_with_ready_bytes(self):
        out = device_ok("cs-request", svc="zslogin_device.login", cmd=929, seq=7, body=b"\x01\x02login",
                        login=1, ready=1, **self.common)
        sso = peer.decode_sso_request(bytes.fromhex(out["pkt"]))
        self.assertEqual(sso["enc"], 2)
        self.assertEqual(sso["body"], b"\x01\x02login")

    def test_reply_through_both_layers(self):
        cs = peer.encode_cs_response(cmd=0x0B, seq=0x1234, uin=UIN, body=b"reply-body")
        pkt = peer.encode_sso_response(key=SESSKEY[:16], uin=str(UIN), seq=0x1234, ret_code=5, ret_text=b"ok",
                                       svc_cmd=b"im_status.stat_reg", cookie=b"\x09\x08", body=cs)
        out = device_ok("reply-decode", sesskey=SESSKEY, pkt=pkt, **self.common)
        self.assertEqual((out["seq"], out["ret_code"], out["ret_text"], out["svc_cmd"]),
                         ("4660", "5", "ok", "im_status.stat_reg"))
        self.assertEqual((out["uin"], out["cookie"]), (str(UIN), "0908"))
        self.assertEqual((out["cs_cmd"], out["cs_seq"], out["mismatch"]), ("11", "4660", "0"))
        self.assertEqual(out["body"], b"reply-body".hex())

    def test_reply_for_another_account_is_flagged_but_taken(self):
        cs = peer.encode_cs_response(cmd=1, seq=2, uin=UIN + 1, body=b"x")
        pkt = peer.encode_sso_response(key=SESSKEY[:16], uin=str(UIN), body=cs)
        out = device_ok("reply-decode", sesskey=SESSKEY, pkt=pkt, **self.common)
        self.assertEqual((out["mismatch"], out["body"]), ("1", "78"))

    def test_plain_and_login_key_replies(self):
        for enc in (0, 2, 3):
            pkt = peer.encode_sso_response(enc=enc, uin=str(UIN), svc_cmd=b"ConfigPushSvc.PushReq", body=b"raw")
            out = device_ok("reply-decode", pkt=pkt, is_cs=0, **self.common)
            self.assertEqual((out["svc_cmd"], out["body"]), ("ConfigPushSvc.PushReq", b"raw".hex()), enc)

    def test_reply_head_with_extra_fields_still_finds_the_body(self):
        cs = peer.encode_cs_response(cmd=3, seq=4, uin=UIN, body=b"after")
        pkt = peer.encode_sso_response(key=SESSKEY[:16], uin=str(UIN), body=cs, head_extra=b"\x00" * 6)
        self.assertEqual(device_ok("reply-decode", sesskey=SESSKEY, pkt=pkt, **self.common)["body"], b"after".hex())


def pack_kw(route, body, **extra):
    kw = dict(msg="send_request", uin=UIN, pid=1700001, value2=77, devid=DEVID, type=561, subtype=9, mseq=300,
              f4=4, f6=6, f7=7, route=route, to=UIN + 5, c5=55, c6=66, s2=22, s3=33, body=body)
    kw.update(extra)
    return kw


class Protobuf(unittest.TestCase):
    def test_send_request_c2s_read_by_peer_and_protoc(self):
        out = bytes.fromhex(device_ok("pb", **pack_kw(2, b"payload"))["out"])
        msg = peer.decode_send_request(out)
        self.assertEqual(msg["content"], {1: 561, 2: 9, 3: 300, 4: 4, 5: 0, 6: 6, 7: 7})
        self.assertEqual(msg["inst"], {1: 1020, 2: 0x20029C2C, 3: 0, 4: 77, 5: 1700001, 6: 0x20029C2C, 7: DEVID})
        self.assertEqual(msg["route_order"], [3, 6])
        self.assertEqual(msg["c2s"], {1: UIN, 2: 22, 3: 33})
        self.assertEqual(msg["body"], b"payload")
        text = protoc("SendRequest", out)
        for want in ("msg_type: 561", "f5: 0", "product_id: 1700001", "from_uin: %d" % UIN, 'payload: "payload"'):
            self.assertIn(want, text)
        self.assertIn("1: 1020", protoc("", out, raw=True))

    def test_send_request_c2c(self):
        out = bytes.fromhex(device_ok("pb", **pack_kw(1, b"cc"))["out"])
        msg = peer.decode_send_request(out)
        self.assertEqual(msg["c2c"], {1: UIN, 2: UIN + 5, 5: 55, 6: 66})
        self.assertEqual(msg["route_order"], [3, 2])
        self.assertIn("to_uin: %d" % (UIN + 5), protoc("SendRequest", out))

    @staticmethod
    def body_field_len(out):
        """Length of the nested Body inside the Pack."""
        pack = peer.pb_parse(peer.pb_get(peer.pb_parse(out), 1))
        return len(peer.pb_get(pack, 2))

    def test_nested_lengths_at_127_and_128(self):
        for want, prefix in ((127, 1), (128, 2)):
            n = want - 2  # Body: tag, one-byte length, payload
            out = bytes.fromhex(device_ok("pb", **pack_kw(2, b"\xAB" * n))["out"])
            self.assertEqual(self.body_field_len(out), want)
            at = out.index(b"\x12" + peer.pb_varint(want))  # Body tag 2 and its length
            self.assertEqual(len(peer.pb_varint(want)), prefix)
            self.assertEqual(out[at + 1 + prefix:at + 3 + prefix], b"\x12" + bytes([n]))
            self.assertIn("payload", protoc("SendRequest", out))
            protoc("", out, raw=True)

    def test_nested_lengths_at_16383_and_16384(self):
        probe = bytes.fromhex(device_ok("pb", cap=40000, **pack_kw(2, b"\x01" * 16000))["out"])
        pack_len = len(peer.pb_get(peer.pb_parse(probe), 1))
        n = 16000 + (16383 - pack_len)
        out = bytes.fromhex(device_ok("pb", cap=40000, **pack_kw(2, b"\x01" * n))["out"])
        self.assertEqual(len(peer.pb_get(peer.pb_parse(out), 1)), 16383)
        self.assertEqual(out[:3], b"\x0a\xff\x7f")
        self.assertEqual(peer.decode_send_request(out)["body"], b"\x01" * n)
        self.assertIn("payload", protoc("SendRequest", out))
        protoc("", out, raw=True)
        self.assertEqual(device("pb", cap=40000, **pack_kw(2, b"\x01" * (n + 1))).get("result"), "FAIL")

    def test_no_room_to_widen_fails(self):
        full = bytes.fromhex(device_ok("pb", **pack_kw(2, b"\x02" * 200))["out"])
        self.assertEqual(device("pb", cap=len(full) - 1, **pack_kw(2, b"\x02" * 200)).get("result"), "FAIL")
        self.assertEqual(device_ok("pb", cap=len(full), **pack_kw(2, b"\x02" * 200))["out"], full.hex())

    def test_sync_acks_and_datapoints(self):
        sync = bytes.fromhex(device_ok("pb", msg="sync", cookie=b"ck", flag=2, session=b"", online=1)["out"])
        self.assertEqual(peer.pb_parse(sync), [(1, 2, b"ck"), (2, 0, 2), (4, 0, 1), (5, 0, 1), (6, 0, 800)])
        self.assertIn("f6: 800", protoc("Sync", sync))
        sync2 = bytes.fromhex(device_ok("pb", msg="sync", cookie=b"", session=b"sess")["out"])
        self.assertEqual(peer.pb_get(peer.pb_parse(sync2), 3), b"sess")
        for kind, name in (("push_ack", "PushAck"), ("notify_ack", "NotifyAck")):
            ack = bytes.fromhex(device_ok("pb", msg=kind, cookie=b"\x10\x20")["out"])
            self.assertEqual(peer.pb_parse(ack), [(1, 2, b"\x08\x00"), (2, 2, b"\x10\x20")])
            self.assertIn("code: 0", protoc(name, ack))
        dp = bytes.fromhex(device_ok("pb", msg="datapoint", target=b"tgt",
                                     points="100001:%s:42:-3,9999::4294967295:0" % b"on".hex())["out"])
        got = peer.decode_datapoints(dp)
        self.assertEqual(got["target"], b"tgt")
        self.assertEqual(got["points"][0], {"id": 100001, "value": b"on", "type": "string", "seq": 42, "ret": -3})
        self.assertEqual(got["points"][1]["seq"], 4294967295)
        self.assertNotIn(2, [n for n, _, _ in peer.pb_parse(peer.pb_all(peer.pb_parse(dp), 2)[1])])
        text = protoc("DataPointMsg", dp)
        self.assertIn("ret_code: -3", text)
        self.assertIn('seq: "4294967295"', text)

    def test_peer_messages_read_by_the_device(self):
        pack = peer.encode_pack({1: 561, 2: 18, 3: 77}, ("c2c", {1: UIN + 9, 2: UIN}), b"\x08\x03")
        push = peer.encode_push(pack, cookie=b"cookie-1", need_sync=1)
        out = device_ok("pb-decode", msg="push", **{"in": push})
        self.assertEqual((out["type"], out["subtype"], out["mseq"], out["route"]), ("561", "18", "77", "1"))
        self.assertEqual((out["from"], out["to"], out["body"]), (str(UIN + 9), str(UIN), "0803"))
        self.assertEqual((out["cookie"], out["need_sync"]), (b"cookie-1".hex(), "1"))
        out = device_ok("pb-decode", msg="notify", **{"in": peer.pb_message([(1, b"nc"), (2, 1)])})
        self.assertEqual(out["cookie"], b"nc".hex())
        rsp = peer.pb_message([(1, [(1, 7), (2, "denied")])])
        out = device_ok("pb-decode", msg="send_response", **{"in": rsp})
        self.assertEqual((out["code"], out["text"]), ("7", "denied"))
        dp = peer.pb_message([(1, b"t"), (2, [(1, 5), (2, b"v"), (3, "string"), (4, "12"), (5, (1 << 64) - 2)])])
        out = device_ok("pb-decode", msg="datapoint", **{"in": dp})
        self.assertEqual(out["points"], "5:76:12:-2")


class LoginPacket(unittest.TestCase):
    common = dict(devkey=DEVKEY, randkey=RANDKEY, pid=1700001, uin=UIN)

    def test_kind_1_under_the_device_key(self):
        out = device_ok("zslogin", kind=1, cmd=0x21, head1=1700001, head2=29963, head3=9, flag=1, word=0xCAFE,
                        blob=b"REGBLOB", body=b"sim-body", **self.common)
        req = peer.decode_zslogin_request(bytes.fromhex(out["pkt"]), DEVKEY)
        self.assertEqual((req["version"], req["kind"], req["random_key"], req["magic"]), (1, 1, RANDKEY, 0x0102))
        self.assertEqual(req["blob"], b"REGBLOB")
        self.assertEqual((req["cmd"], req["length"], req["head1"], req["head2"], req["head3"]),
                         (0x21, len(b"sim-body") + 4, 1700001, 29963, 9))
        self.assertEqual(req["tran"], (50, 1700001, UIN))
        self.assertEqual((req["flag"], req["has_sig"], req["body_word"], req["body"]), (1, 0, 0xCAFE, b"sim-body"))

    def test_kind_2_under_the_random_key_with_the_rollback_value(self):
        out = device_ok("zslogin", kind=2, cmd=0x21, sig=b"R" * 30, body=b"q", **self.common)
        req = peer.decode_zslogin_request(bytes.fromhex(out["pkt"]), DEVKEY)
        self.assertEqual((req["kind"], req["zero"], req["has_sig"], req["sig"]), (2, 0, 1, b"R" * 30))
        self.assertEqual(device("zslogin", kind=2, sig=b"R" * 31, **self.common).get("result"), "FAIL")
        self.assertEqual(device("zslogin", kind=3, **self.common).get("result"), "FAIL")

    def test_replies_under_either_key(self):
        kept = struct.pack(">H", 2) + peer.tlv(0x10, b"x") + peer.tlv(370, b"rollback-sig")
        for key in (DEVKEY, RANDKEY):
            rsp = peer.encode_zslogin_response(key, result=3, tlvs=[(10, peer.tlv_0a(1, 2, b"try later")),
                                                                    (353, kept), (0x99, b"skip")], body=b"BODY")
            out = device_ok("zslogin-decode", pkt=rsp, **self.common)
            self.assertEqual((out["result"], out["tlv_count"], out["has_error"]), ("3", "3", "1"))
            self.assertEqual((out["err1"], out["err2"], out["err_text"]), ("1", "2", "try later"))
            self.assertEqual((out["sig"], out["body"]), (b"rollback-sig".hex(), b"BODY".hex()))
        wrong = peer.encode_zslogin_response(bytes(16), result=0)
        self.assertEqual(device("zslogin-decode", pkt=wrong, **self.common).get("result"), "FAIL")


class LoginTlvs(unittest.TestCase):
    def test_every_request_tlv_has_its_layout(self):
        out = device_ok("login-tlvs", token=b"T" * 250, raw=b"R" * 30)
        tlvs, _ = peer.parse_tlvs(bytes.fromhex(out["out"]))
        got = dict(tlvs)
        self.assertEqual([t for t, _ in tlvs], [0x100, 0x116, 0x142, 0x145, 0x08, 0x177, 0x124, 0x128, 0x147, 0x154,
                                                0x500, 0x172, 0x16E, 0x160, 0x144, 0x501, 0x104])
        self.assertEqual((got[0x16E], got[0x160], got[0x144], got[0x501], got[0x104]),
                         (b"identity-one", b"x", b"R" * 30, b"R" * 30, b""))
        self.assertEqual(struct.unpack(">H5I", got[0x100]), (1, 1, 0x01020304, 1, 1, 0x40040))
        self.assertEqual(got[0x116], struct.pack(">BIIB2I", 1, 0, 0x40040, 2, 7, 8))
        self.assertEqual(got[0x142], struct.pack(">H", 0) + peer.lv16(b"identity-one"))
        self.assertEqual(len(got[0x145]), 18)
        self.assertEqual(struct.unpack(">HIH", got[0x08]), (0, 2052, 480))
        self.assertEqual(got[0x177], struct.pack(">BI", 1, 0) + peer.lv16(b"001"))
        r = peer.Reader(got[0x124])
        self.assertEqual((r.lv16(), r.lv16(), r.u16(), r.lv16(), r.lv16(), r.lv16(), r.left()),
                         (b"RTOS", b"1.0", 2, b"", b"China", b"", 0))
        r = peer.Reader(got[0x128])
        self.assertEqual((r.u16(), r.take(7), r.lv16(), r.lv16(), r.lv16(), r.left()),
                         (0, bytes([0, 1, 0, 1, 0, 0, 0]), b"identity-two", got[0x145], b"", 0))
        r = peer.Reader(got[0x147])
        self.assertEqual((r.u32(), r.lv16(), r.lv16(), r.u32(), r.left()), (0x01020304, b"001", b"app", 77, 0))
        self.assertEqual(got[0x154], struct.pack(">I", 0xCAFEBABE))
        self.assertEqual((got[0x500], got[0x172]), (b"T" * 250, b"R" * 30))

    def test_values_above_their_capacity_are_refused(self):
        self.assertEqual(device("login-tlvs", token=b"T" * 251).get("result"), "FAIL")
        self.assertEqual(device("login-tlvs", raw=b"R" * 31).get("result"), "FAIL")


class SimCard(unittest.TestCase):
    def test_upload_and_query_requests(self):
        out = device_ok("simcard", simblob=b"S" * 20, word=5, uin=0, w1=3, k2=7, v2=8, id=1700001, t1="dev",
                        t2="model", t3="v1", req=RANDKEY)
        pkt = peer.decode_sim_packet(bytes.fromhex(out["pkt"]))
        self.assertEqual(pkt["cld"], (50, 5, 0))
        self.assertEqual(pkt["db"], peer.db_head(w1=3, pairs=((0, 0), (7, 8), (0, 0))))
        self.assertEqual(pkt["tlvs"], [(33, b"S" * 20), (34, struct.pack(">Q", 1700001)), (35, b"dev"),
                                       (36, b"model"), (37, RANDKEY), (38, b"v1")])
        self.assertEqual(len(peer.tlv(34, struct.pack(">Q", 1))), 12)
        out = device_ok("simcard", kind="query", id=9, req=b"qrsig")
        self.assertEqual(peer.decode_sim_packet(bytes.fromhex(out["pkt"]))["tlvs"],
                         [(34, struct.pack(">Q", 9)), (37, b"qrsig")])

    def test_replies(self):
        up = peer.cld_head(uin=3) + peer.db_head() + peer.tlv(35, b"ignored") + \
            peer.tlv(39, peer.sim_upload_result(0, b"sig-1", 300, 10))
        out = device_ok("simcard-decode", pkt=up)
        self.assertEqual((out["cld_version"], out["cld_uin"], out["db_b2"]), ("50", "3", "4"))
        self.assertEqual((out["result"], out["qrsig"], out["expire"], out["query"]), ("0", b"sig-1".hex(), "300", "10"))
        q = peer.cld_head() + peer.db_head() + peer.tlv(39, peer.sim_query_result(0, UIN, b"R" * 100, b"T" * 250,
                                                                                  DEVKEY))
        out = device_ok("simcard-decode", kind="query", pkt=q)
        self.assertEqual((out["status"], out["uin"], out["key"]), ("0", str(UIN), DEVKEY.hex()))
        self.assertEqual((out["sim_reg"], out["token"]), ((b"R" * 100).hex(), (b"T" * 250).hex()))
        q = peer.cld_head() + peer.db_head() + peer.tlv(39, peer.sim_query_result(0, UIN, b"R" * 101, b"", b""))
        self.assertEqual(device("simcard-decode", kind="query", pkt=q).get("result"), "FAIL")


if __name__ == "__main__":
    unittest.main(verbosity=2)
