"""Simulated cloud service for the device SDK, on loopback.

One process is one service instance: it accepts device connections on one
port and takes orders on a control port (one JSON object per line, one
answer line each). Written from the stated protocol with the reference
peer's codecs: it deciphers and checks the login TLVs, answers the status,
sync, owner-list, statistics and message requests, remembers which
messages it delivered (in a state file, so a restarted instance still
knows), and sends pushes on order.

Time belongs to the test: the service never looks at a clock. "sync"
handles every byte that arrived and answers; replies held back by a delay
are released after that many sync rounds, so a delay is virtual time.

Usage: cloudservice.py [--port N] [--state FILE]; prints
"ports <device port> <control port>" once listening.
"""

import argparse
import json
import os
import select
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cloudpeer as peer  # noqa: E402

DIN_KEY = b"yappa-din-key-16"
LOGIN_ORDER = [0x100, 0x116, 0x142, 0x145, 0x08, 0x177, 0x144, 0x500, 0x501]
PB_SERVICES = ("im_status.stat_reg", "im_msg.msg_sync", "im_msg.getdev_bindlist", "im_msg.device_report",
               "im_push.msg_push", "im_push.msg_notify", "OidbSvc_device.0x630")


def h(b):
    return bytes.fromhex(b) if isinstance(b, str) else b


class Device:
    """What the service knows of the device (configured by the test)."""

    def __init__(self, cfg):
        self.uin = int(cfg["uin"])
        self.device_key = h(cfg["device_key"])
        self.account_key = h(cfg["account_key"])
        self.session_key = h(cfg.get("session_key", "40" * 20))
        self.token = h(cfg.get("token", ""))
        self.device_id = h(cfg["device_id"])
        self.product_id = int(cfg["product_id"])
        self.identity1 = cfg.get("identity1", "")
        self.owner = int(cfg.get("owner", 0))


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.stream = peer.PacketStream(max_len=4096)
        self.session = False


class Service:
    def __init__(self, port, state_path):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(8)
        self.control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.control.bind(("127.0.0.1", 0))
        self.control.listen(2)
        self.state_path = state_path
        self.device = None
        self.conns = []
        self.held = []          # [rounds left, conn, bytes]
        self.events = []
        self.bodies = []        # protobuf business bodies received, hex
        self.delivered = self._load_state()
        self.login_results = []
        self.drop = {}          # service command -> requests to leave unanswered
        self.delay_rounds = 0
        self.hello = 60
        self.outbox = []        # messages held for the device's next sync
        self.sync_flag = 0      # flag of every sync reply (1 or 2: "more")
        self.bindlist_garbage = False
        self.sim_pending = 1    # queries answered "pending" before the account

    # ---------------------------------------------------------- state --

    def _load_state(self):
        if self.state_path and os.path.exists(self.state_path):
            with open(self.state_path) as f:
                return json.load(f)
        return {}

    def _save_state(self):
        if self.state_path:
            with open(self.state_path, "w") as f:
                json.dump(self.delivered, f)

    def event(self, what, **kw):
        kw["kind"] = what
        self.events.append(kw)

    # ------------------------------------------------------- transport --

    def send(self, conn, data):
        if self.delay_rounds:
            self.held.append([self.delay_rounds, conn, data])
        else:
            self._write(conn, data)

    def _write(self, conn, data):
        try:
            conn.sock.sendall(data)
        except OSError:
            self._close(conn)

    def _close(self, conn):
        if conn in self.conns:
            self.conns.remove(conn)
            conn.sock.close()
            self.event("closed")

    def pump(self):
        """Accepts and reads whatever is there, without waiting."""
        while True:
            r, _, _ = select.select([self.listener] + [c.sock for c in self.conns], [], [], 0)
            if not r:
                return
            for s in r:
                if s is self.listener:
                    sock, _ = self.listener.accept()
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    self.conns.append(Conn(sock))
                    self.event("accepted")
                    continue
                conn = next(c for c in self.conns if c.sock is s)
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self._close(conn)
                    continue
                try:
                    packets = conn.stream.feed(data)
                except peer.PeerError as e:
                    self.event("bad_stream", error=str(e))
                    self._close(conn)
                    continue
                for pkt in packets:
                    self.handle(conn, pkt)

    def release_held(self):
        keep = []
        for item in self.held:
            item[0] -= 1
            if item[0] <= 0:
                if item[1] in self.conns:
                    self._write(item[1], item[2])
            else:
                keep.append(item)
        self.held = keep

    # --------------------------------------------------------- replies --

    def reply(self, conn, req, body, enc=1, cs=True, svc=None, cs_uin=None):
        d = self.device
        uin = d.uin if cs_uin is None else cs_uin
        payload = peer.encode_cs_response(req["cs"]["cmd"], req["cs"]["seq"], uin, body) if cs else body
        pkt = peer.encode_sso_response(key=d.session_key[:16], enc=enc, uin=str(d.uin), seq=req["seq"],
                                       svc_cmd=(svc or req["svc_cmd"]).encode(), body=payload)
        self.send(conn, pkt)

    def push(self, svc, body):
        d = self.device
        pkt = peer.encode_sso_response(key=d.session_key[:16], enc=1, uin=str(d.uin), seq=0, svc_cmd=svc.encode(),
                                       body=body)
        for conn in self.conns:
            if conn.session:
                self._write(conn, pkt)

    # -------------------------------------------------------- requests --

    def handle(self, conn, pkt):
        d = self.device
        if len(pkt) == 28 and struct.unpack(">I", pkt[4:8])[0] == 20140610:
            self.on_detect(conn, pkt)
            return
        try:
            req = peer.decode_sso_request(pkt, session_key=d.session_key[:16])
        except peer.PeerError as e:
            self.event("bad_request", error=str(e))
            return
        svc = req["svc_cmd"]
        if svc == "ConfigPushSvc.PushResp":
            self.event("svrlist_ack", body=req["body"].hex())
            return
        try:
            req["cs"] = peer.decode_cs_request(req["body"])
        except peer.PeerError as e:
            self.event("bad_cs", svc=svc, error=str(e))
            return
        body = req["cs"]["body"]
        if svc in PB_SERVICES:
            self.bodies.append({"svc": svc, "body": body.hex()})
        if self.drop.get(svc, 0) > 0:
            self.drop[svc] -= 1
            self.event("dropped", svc=svc, cmd=req["cs"]["cmd"])
            return
        handler = {
            "zslogin_device.login": self.on_login,
            "im_status.stat_reg": self.on_status,
            "im_msg.msg_sync": self.on_sync,
            "im_msg.getdev_bindlist": self.on_bindlist,
            "im_msg.device_report": self.on_message,
            "im_push.msg_push": self.on_push_ack,
            "im_push.msg_notify": self.on_push_ack,
            "DeviceReport.Upload": self.on_statistics,
            "zslogin_device.tran_sim_emp": self.on_sim,
        }.get(svc)
        if handler is None:
            self.event("unknown", svc=svc)
            return
        handler(conn, req, body)

    def check_login(self, body):
        """Deciphers the login packet and checks its TLVs; a list of faults."""
        d = self.device
        r = peer.Reader(body)
        version, kind, random_key, magic = r.u8(), r.u8(), r.take(16), r.u16()
        faults = []
        if version != 1 or magic != 258:
            faults.append("head %d %d" % (version, magic))
        if kind == 1:
            r.lv16()
            key = d.device_key
        else:
            if r.u16() != 16:
                faults.append("kind 2 length")
            key = random_key
        t = peer.Reader(peer.sym_decrypt(r.rest(), key))
        if t.u16() != 15:
            faults.append("TLV version")
        count = t.u16()
        tlvs, rest = peer.parse_tlvs(t.rest(), count)
        order = LOGIN_ORDER + ([0x172] if kind == 2 else [])
        if [tag for tag, _ in tlvs] != order or rest.left():
            faults.append("TLV order %s" % [hex(tag) for tag, _ in tlvs])
        values = dict(tlvs)
        dev = peer.Reader(peer.sym_decrypt(values.get(0x144, b"\0" * 16), d.account_key))
        if dev.u16() != 4:
            faults.append("device block count")
        inner, _ = peer.parse_tlvs(dev.rest(), 4)
        if [tag for tag, _ in inner] != [0x124, 0x128, 0x147, 0x16E]:
            faults.append("device block TLVs")
        if dict(inner).get(0x16E, b"").decode() != d.identity1:
            faults.append("identity in 0x16E")
        if peer.sym_decrypt(values.get(0x501, b"\0" * 16), DIN_KEY).decode() != str(d.uin):
            faults.append("0x501 account id")
        if values.get(0x145) != d.device_id:
            faults.append("0x145 device id")
        if values.get(0x500, b"") != d.token:
            faults.append("0x500 token")
        return kind, random_key, faults

    def on_login(self, conn, req, body):
        d = self.device
        try:
            kind, random_key, faults = self.check_login(body)
        except (peer.PeerError, UnicodeDecodeError) as e:
            self.event("login", ok=False, faults=[str(e)])
            return
        result = self.login_results.pop(0) if self.login_results else 0
        self.event("login", ok=not faults, faults=faults, login_kind=kind, result=result)
        tlvs = []
        if result == 0:
            tickets = [(0x500, d.token), (0x10A, d.session_key), (0x10C, d.account_key), (0x143, b"D2-ticket"),
                       (0x305, b"A2-ticket")]
            block = struct.pack(">H", len(tickets)) + b"".join(peer.tlv(t, v) for t, v in tickets)
            tlvs.append((0x119, peer.sym_encrypt(block, d.account_key)))
            conn.session = True
        elif result == 2:
            tlvs.append((0x0A, peer.tlv_0a(7, 0, b"refused by test")))
        elif result == 3:
            inner = peer.tlv(0x172, b"rollback-sig")
            tlvs.append((0x161, struct.pack(">H", 1) + inner))
        plain = struct.pack(">HBH", 0, result, len(tlvs)) + b"".join(peer.tlv(t, v) for t, v in tlvs)
        self.reply(conn, req, peer.sym_encrypt(plain, d.device_key), enc=2)

    def on_status(self, conn, req, body):
        fields = peer.pb_parse(body)
        cmd = peer.pb_get(fields, 3, 0)
        self.event("status", cmd=cmd, device_id=peer.pb_get(fields, 7, b"").hex())
        if cmd == 11:
            reply = peer.pb_message([(1, 0), (3, 1_700_000_000), (5, 42), (6, "127.0.0.1"), (7, 5555),
                                     (8, self.hello)])
        else:
            reply = peer.pb_message([(1, 0)])
        self.reply(conn, req, reply)

    def on_sync(self, conn, req, body):
        fields = peer.pb_parse(body)
        self.event("sync", online=peer.pb_get(fields, 4, 0), flag=peer.pb_get(fields, 2, 0))
        out = [(1, [(1, 0)]), (2, 1_700_000_000), (3, self.sync_flag), (4, b"sync-cookie")]
        out += [(5, pack) for pack in self.outbox]
        self.outbox = []
        self.reply(conn, req, peer.pb_message(out))

    def on_bindlist(self, conn, req, body):
        inner = peer.decode_send_request(body)
        fields = {n: v for n, _, v in peer.pb_parse(inner["body"])}
        self.event("bindlist", uin=fields.get(1), product=fields.get(2), a2=fields.get(3, b"").decode())
        if self.bindlist_garbage:
            self.reply(conn, req, b"\xff\xff\xff")
            return
        owners = [(2, [(1, 77), (2, self.device.owner), (3, "owner"), (4, 1), (5, "http://h")])] \
            if self.device.owner else []
        self.reply(conn, req, peer.pb_message([(1, [(1, 0)])] + owners))

    def on_message(self, conn, req, body):
        msg = peer.decode_send_request(body)
        content = msg["content"]
        route = "c2c" if "c2c" in msg else "c2s"
        info = msg.get(route, {})
        key = "%d/%d" % (info.get(1, 0), content.get(3, 0))
        first = key not in self.delivered
        points = peer.decode_datapoints(msg["body"])["points"] if content.get(2) == 9 else []
        if first:
            self.delivered[key] = {"route": route, "to": info.get(2, 0), "sub": content.get(2),
                                   "points": [[p["id"], p["value"].hex()] for p in points]}
            self._save_state()
        self.event("message", key=key, first=first, route=route, to=info.get(2, 0), sub=content.get(2),
                   points=[[p["id"], p["value"].decode("utf-8", "replace")] for p in points])
        self.reply(conn, req, peer.pb_message([(1, [(1, 0)])]))

    def on_push_ack(self, conn, req, body):
        fields = peer.pb_parse(body)
        err = peer.pb_parse(peer.pb_get(fields, 1, b""))
        self.event("push_ack", svc=req["svc_cmd"], cookie=peer.pb_get(fields, 2, b"").hex(),
                   code=peer.pb_get(err, 1, 0))

    def on_statistics(self, conn, req, body):
        """u8 2, u8 1, u8 item count; per item u8 10 and nine (tag, length,
        value) fields 1-6 and 8-10, integers big-endian."""
        r = peer.Reader(body)
        items = []
        try:
            if (r.u8(), r.u8()) != (2, 1):
                raise peer.PeerError("statistics head")
            for _ in range(r.u8()):
                if r.u8() != 10:
                    raise peer.PeerError("item marker")
                fields = {}
                for _ in range(9):
                    tag = r.u8()
                    fields[tag] = r.take(r.u8())
                items.append({"name": fields[10].decode(), "code": struct.unpack(">I", fields[8])[0],
                              "count": struct.unpack(">I", fields[9])[0], "sdk": fields[6].decode(),
                              "product": struct.unpack(">I", fields[2])[0]})
            ok = r.left() == 0
        except (peer.PeerError, KeyError, struct.error, UnicodeDecodeError):
            ok = False
        self.event("statistics", ok=ok, items=items)
        self.reply(conn, req, b"")

    def on_detect(self, conn, pkt):
        pid = struct.unpack(">I", pkt[8:12])[0]
        self.event("detect", product=pid)
        reply = struct.pack(">III", 0, 20140610, pid) + bytes([7]) + b"RTOSKP" + bytes([5]) + struct.pack(">I", 60)
        self._write(conn, struct.pack(">I", len(reply)) + reply[4:])

    def on_sim(self, conn, req, body):
        """SIM-card registration: upload, then queries until the account."""
        d = self.device
        try:
            rq = peer.decode_zslogin_request(body, d.device_key)
            sim = peer.decode_sim_packet(rq["body"])
        except peer.PeerError as e:
            self.event("sim", ok=False, error=str(e))
            return
        tlvs = dict(sim["tlvs"])
        head = peer.cld_head() + peer.db_head()
        if 33 in tlvs:
            self.event("sim", ok=True, step="upload", head1=rq["head1"], head2=rq["head2"], blob=tlvs[33].hex())
            result = peer.sim_upload_result(0, b"qr-signature", 300, 2)
        else:
            self.event("sim", ok=tlvs.get(37) == b"qr-signature", step="query")
            if self.sim_pending > 0:
                self.sim_pending -= 1
                result = peer.sim_query_result(48, 0, b"", b"", b"")
            else:
                result = peer.sim_query_result(0, d.uin, b"sim-reg", d.token, d.account_key)
        plain_body = head + peer.tlv(39, result)
        # The device has no account yet: the CS head carries the id it sent.
        self.reply(conn, req, peer.encode_zslogin_response(d.device_key, 0, body=plain_body), enc=2,
                   cs_uin=req["cs"]["uin"])

    # --------------------------------------------------------- control --

    def datapoint_pack(self, sender, seq, points, time_s=1_700_000_000):
        dp = peer.pb_message([(2, [(1, pid), (2, value.encode() if isinstance(value, str) else h(value)),
                                   (3, "string"), (4, "0")]) for pid, value in points])
        return peer.encode_pack({1: 561, 2: 9, 3: seq, 4: time_s}, ("c2c", {1: sender, 2: self.device.uin}), dp)

    def order(self, o):
        op = o["op"]
        if op == "configure":
            self.device = Device(o)
            return {}
        if op == "sync":
            self.pump()
            self.release_held()
            return {"conns": len(self.conns), "sessions": sum(c.session for c in self.conns)}
        if op == "script":
            self.login_results = list(o.get("login_results", self.login_results))
            self.drop.update(o.get("drop", {}))
            self.delay_rounds = o.get("delay_rounds", self.delay_rounds)
            self.hello = o.get("hello", self.hello)
            self.sync_flag = o.get("sync_flag", self.sync_flag)
            self.bindlist_garbage = o.get("bindlist_garbage", self.bindlist_garbage)
            self.sim_pending = o.get("sim_pending", self.sim_pending)
            if "owner" in o:
                self.device.owner = o["owner"]
            return {}
        if op == "push_datapoint":
            pack = self.datapoint_pack(o["from"], o["seq"], o["points"])
            body = peer.encode_push(pack, cookie=h(o.get("cookie", "c0")))
            for _ in range(o.get("times", 1)):
                self.push("im_push.msg_push", body)
            return {}
        if op == "push":
            self.push(o["svc"], h(o.get("body", "")))
            return {}
        if op == "push_svrlist":
            self.push("ConfigPushSvc.PushReq", h(o["body"]))
            return {}
        if op == "send_raw":
            for conn in self.conns:
                self._write(conn, h(o["hex"]))
            return {}
        if op == "close_all":
            for conn in list(self.conns):
                self._close(conn)
            return {}
        if op == "events":
            ev, self.events = self.events, []
            return {"events": ev}
        if op == "bodies":
            return {"bodies": self.bodies}
        if op == "delivered":
            return {"delivered": self.delivered}
        if op == "decode_account":
            acc = peer.decode_account_image(h(o["image"]), h(o["sim_blob"]))
            return {"uin": acc["uin"], "lists": acc["lists"], "bound": acc.get("bound")}
        raise ValueError("unknown order " + op)

    def serve(self):
        print("ports %d %d" % (self.listener.getsockname()[1], self.control.getsockname()[1]), flush=True)
        ctl, _ = self.control.accept()
        f = ctl.makefile("rw")
        for line in f:
            try:
                answer = self.order(json.loads(line))
                answer["ok"] = True
            except Exception as e:  # a bad order is the test's fault: say so
                answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
            f.write(json.dumps(answer) + "\n")
            f.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--state")
    args = ap.parse_args()
    Service(args.port, args.state).serve()


if __name__ == "__main__":
    main()
