"""Reference peer of the cloud device SDK's wire formats.

Written from the stated packet formats, it encodes and decodes every layer
the device uses: the chained TEA cipher, the SSO frame (device requests and
server replies), the CS frame, the protobuf message bodies, the login packet
and its TLVs, the SIM-card registration packets and the account record the
device keeps in flash. It is the base of the simulated cloud service.
"""

import os
import struct

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF
LOGIN_KEY = b"yappa-login-key!"
APP_ID = 0x20029C2C


class PeerError(Exception):
    """Malformed input."""


# ---------------------------------------------------------------- cipher --

def tea_encrypt_block(block, key, rounds=16):
    y, z = struct.unpack(">II", block)
    k = struct.unpack(">4I", key)
    s = 0
    for _ in range(rounds):
        s = (s + DELTA) & MASK
        y = (y + ((((z << 4) + k[0]) & MASK) ^ ((z + s) & MASK) ^ (((z >> 5) + k[1]) & MASK))) & MASK
        z = (z + ((((y << 4) + k[2]) & MASK) ^ ((y + s) & MASK) ^ (((y >> 5) + k[3]) & MASK))) & MASK
    return struct.pack(">II", y, z)


def tea_decrypt_block(block, key, rounds=16):
    y, z = struct.unpack(">II", block)
    k = struct.unpack(">4I", key)
    s = (DELTA * rounds) & MASK
    for _ in range(rounds):
        z = (z - ((((y << 4) + k[2]) & MASK) ^ ((y + s) & MASK) ^ (((y >> 5) + k[3]) & MASK))) & MASK
        y = (y - ((((z << 4) + k[0]) & MASK) ^ ((z + s) & MASK) ^ (((z >> 5) + k[1]) & MASK))) & MASK
        s = (s - DELTA) & MASK
    return struct.pack(">II", y, z)


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def sym_encrypt(data, key, rand=os.urandom):
    """Chained TEA: header byte with the padding count, padding, 2 salt
    bytes, the data and 7 zero bytes, in 8-byte blocks."""
    pad = (8 - (len(data) + 10) % 8) % 8
    head = (rand(1)[0] & 0xF8) | pad
    plain = bytes([head]) + rand(pad) + rand(2) + bytes(data) + bytes(7)
    assert len(plain) % 8 == 0
    out = bytearray()
    prev_c = bytes(8)
    prev_x = bytes(8)
    for i in range(0, len(plain), 8):
        x = _xor(plain[i:i + 8], prev_c)
        c = _xor(tea_encrypt_block(x, key), prev_x)
        out += c
        prev_c, prev_x = c, x
    return bytes(out)


def sym_decrypt(data, key):
    if len(data) < 16 or len(data) % 8:
        raise PeerError("cipher length %d" % len(data))
    plain = bytearray()
    prev_c = bytes(8)
    prev_x = bytes(8)
    for i in range(0, len(data), 8):
        c = data[i:i + 8]
        x = tea_decrypt_block(_xor(c, prev_x), key)
        plain += _xor(x, prev_c)
        prev_c, prev_x = c, x
    pad = plain[0] & 7
    n = len(data) - pad - 10
    if n < 0:
        raise PeerError("padding count")
    if any(plain[-7:]):
        raise PeerError("trailing zeros")
    return bytes(plain[3 + pad:3 + pad + n])


# ---------------------------------------------------------- byte helpers --

class Reader:
    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n < 0 or n > self.left():
            raise PeerError("need %d bytes, %d left" % (n, self.left()))
        v = self.data[self.pos:self.pos + n]
        self.pos += n
        return v

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def l32(self):
        n = self.u32()
        if n < 4:
            raise PeerError("L32 below 4")
        return self.take(n - 4)

    def l16(self):
        n = self.u16()
        if n < 2:
            raise PeerError("L16 below 2")
        return self.take(n - 2)

    def lv16(self):
        return self.take(self.u16())

    def rest(self):
        return self.take(self.left())


def l32(b):
    return struct.pack(">I", len(b) + 4) + bytes(b)


def l16(b):
    return struct.pack(">H", len(b) + 2) + bytes(b)


def lv16(b):
    return struct.pack(">H", len(b)) + bytes(b)


def tlv(tag, value):
    return struct.pack(">HH", tag, len(value)) + bytes(value)


def parse_tlvs(data, count=None):
    """TLV list (u16 tag, u16 length) as a list of (tag, value)."""
    r = Reader(data)
    out = []
    while (count is None and r.left()) or (count is not None and len(out) < count):
        tag = r.u16()
        out.append((tag, r.lv16()))
    return out, r


# ------------------------------------------------------------------- SSO --

def device_text(device_id):
    """The SSO device text: the identifier's bytes in base 16."""
    return bytes(device_id).hex().upper().encode()


def decode_sso_request(pkt, session_key=None, login_key=LOGIN_KEY):
    """A device request: header fields and the deciphered body fields."""
    r = Reader(pkt)
    total = r.u32()
    if total != len(pkt):
        raise PeerError("total %d != %d" % (total, len(pkt)))
    out = {"version": r.u32(), "enc": r.u8(), "d2": r.l32(), "fixed": r.u8(), "uin": r.l32().decode()}
    key = login_key if out["enc"] == 2 else session_key
    body = sym_decrypt(r.rest(), key)
    b = Reader(body)
    head_len = b.u32()
    out.update(seq=b.u32(), app_id=b.u32(), net_block=b.take(16), a2=b.l32(), svc_cmd=b.l32().decode(),
               cookie=b.l32(), device_text=b.l32().decode(), reserved=b.l32(), marker=b.l16().decode())
    if b.pos != head_len:
        raise PeerError("head length %d, fields end at %d" % (head_len, b.pos))
    out["body"] = b.l32()
    if b.left():
        raise PeerError("%d bytes after the business body" % b.left())
    return out


def encode_sso_response(key=None, enc=1, uin="0", seq=0, ret_code=0, flag=0, ret_text=b"", svc_cmd=b"",
                        cookie=b"", compress=0, body=b"", version=2000, rsp_flag=0, head_extra=b""):
    """A server reply: header in clear, body under the session key (enc 1),
    the login key (enc 2) or in clear (enc 0 or 3)."""
    head = (struct.pack(">III", seq, ret_code, rsp_flag) + l32(ret_text) + l32(svc_cmd) + l32(cookie)
            + struct.pack(">I", compress) + head_extra)
    plain = struct.pack(">I", len(head) + 4) + head + l32(body)
    if enc == 1:
        sealed = sym_encrypt(plain, key)
    elif enc == 2:
        sealed = sym_encrypt(plain, LOGIN_KEY)
    else:
        sealed = plain
    rest = struct.pack(">IBB", version, flag, enc) + l32(uin.encode() if isinstance(uin, str) else uin) + sealed
    return struct.pack(">I", len(rest) + 4) + rest


def decode_request(pkt, session_key=None, cs=True, login_key=LOGIN_KEY):
    """A whole device request: the SSO fields and, when cs, the CS frame of
    its business body under "cs"."""
    out = decode_sso_request(pkt, session_key=session_key, login_key=login_key)
    if cs:
        out["cs"] = decode_cs_request(out["body"])
    return out


class PacketStream:
    """Cuts a TCP byte stream into packets; each starts with a big-endian
    u32 length that counts itself."""

    def __init__(self, max_len=2048):
        self.buf = bytearray()
        self.max_len = max_len

    def feed(self, data):
        self.buf += data
        packets = []
        while len(self.buf) >= 4:
            n = struct.unpack(">I", self.buf[:4])[0]
            if n < 4 or n > self.max_len:
                raise PeerError("packet length %d" % n)
            if len(self.buf) < n:
                break
            packets.append(bytes(self.buf[:n]))
            del self.buf[:n]
        return packets


# -------------------------------------------------------------------- CS --

def decode_cs_request(frame):
    r = Reader(frame)
    out = {"stx": r.u8(), "len": r.u16(), "version": r.u16(), "cmd": r.u16(), "seq": r.u16(), "uin": r.u64(),
           "const": tuple(r.take(3)), "ten": r.u32(), "value1": r.u32(), "reserved": r.u32()}
    if out["stx"] != 2 or out["len"] != len(frame) or frame[-1] != 3:
        raise PeerError("CS frame bounds")
    out["body"] = frame[r.pos:-1]
    return out


def encode_cs_response(cmd, seq, uin, body, version=8002):
    n = 1 + 2 + 6 + 8 + len(body) + 1
    return struct.pack(">BHHHHQ", 2, n, version, cmd, seq, uin) + bytes(body) + b"\x03"


# -------------------------------------------------------------- protobuf --

def pb_varint(v):
    v &= (1 << 64) - 1
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def pb_field(num, value):
    """value: int (varint), bytes/str (length-delimited) or list of fields
    (a nested message)."""
    if isinstance(value, bool):
        value = int(value)
    if isinstance(value, int):
        return pb_varint(num << 3) + pb_varint(value)
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, list):
        value = pb_message(value)
    return pb_varint(num << 3 | 2) + pb_varint(len(value)) + bytes(value)


def pb_message(fields):
    return b"".join(pb_field(n, v) for n, v in fields)


def pb_read_varint(r):
    v = 0
    for i in range(10):
        b = r.u8()
        v |= (b & 0x7F) << (7 * i)
        if not b & 0x80:
            return v
    raise PeerError("varint too long")


def pb_parse(data):
    """A message as a list of (field, wire type, value)."""
    r = Reader(data)
    out = []
    while r.left():
        tag = pb_read_varint(r)
        num, wt = tag >> 3, tag & 7
        if wt == 0:
            out.append((num, wt, pb_read_varint(r)))
        elif wt == 1:
            out.append((num, wt, r.take(8)))
        elif wt == 2:
            out.append((num, wt, r.take(pb_read_varint(r))))
        elif wt == 5:
            out.append((num, wt, r.take(4)))
        else:
            raise PeerError("wire type %d" % wt)
    return out


def pb_get(fields, num, default=None):
    for n, _, v in fields:
        if n == num:
            return v
    return default


def pb_all(fields, num):
    return [v for n, _, v in fields if n == num]


def decode_send_request(data):
    """SendRequest {1 Pack {1 Head {1 ContentHead, 2 RoutineHead}, 2 Body}}."""
    pack = pb_parse(pb_get(pb_parse(data), 1))
    head = pb_parse(pb_get(pack, 1))
    content = {n: v for n, _, v in pb_parse(pb_get(head, 1))}
    routine = pb_parse(pb_get(head, 2))
    inst = {n: v for n, _, v in pb_parse(pb_get(pb_parse(pb_get(routine, 3)), 3))}
    out = {"content": content, "inst": inst, "route_order": [n for n, _, _ in routine]}
    if pb_get(routine, 2) is not None:
        out["c2c"] = {n: v for n, _, v in pb_parse(pb_get(routine, 2))}
    if pb_get(routine, 6) is not None:
        out["c2s"] = {n: v for n, _, v in pb_parse(pb_get(routine, 6))}
    out["body"] = pb_get(pb_parse(pb_get(pack, 2)), 2, b"")
    return out


def encode_pack(content, route, body):
    """content: ContentHead fields dict; route: ("c2c", dict) or ("c2s", dict)."""
    kind, info = route
    routine = [(3, [(3, [(1, 1020)])]), (2 if kind == "c2c" else 6, sorted(info.items()))]
    head = [(1, sorted(content.items())), (2, routine)]
    return [(1, head), (2, [(2, body)])]


def encode_push(pack=None, cookie=b"", need_sync=0):
    fields = []
    if pack is not None:
        fields.append((1, pack))
    fields += [(2, cookie), (3, need_sync)]
    return pb_message(fields)


def decode_datapoints(data):
    msg = pb_parse(data)
    points = []
    for raw in pb_all(msg, 2):
        p = pb_parse(raw)
        ret = pb_get(p, 5, 0)
        if ret >= 1 << 63:
            ret -= 1 << 64
        points.append({"id": pb_get(p, 1), "value": pb_get(p, 2, b""), "type": pb_get(p, 3, b"").decode(),
                       "seq": int(pb_get(p, 4, b"0")), "ret": ret})
    return {"target": pb_get(msg, 1, b""), "points": points}


# ---------------------------------------------------------- login packet --

def decode_zslogin_request(pkt, device_key):
    r = Reader(pkt)
    out = {"version": r.u8(), "kind": r.u8(), "random_key": r.take(16), "magic": r.u16()}
    if out["kind"] == 1:
        out["blob"] = r.lv16()
        key = device_key
    elif out["kind"] == 2:
        out["zero"] = r.u16()
        key = out["random_key"]
    else:
        raise PeerError("kind %d" % out["kind"])
    s = Reader(sym_decrypt(r.rest(), key))
    out.update(cmd=s.u8(), length=s.u16(), head1=s.u32(), head2=s.u32(), head3=s.u16(),
               tran=(s.u16(), s.u32(), s.u64()), flag=s.u8(), has_sig=s.u16())
    if out["kind"] == 2:
        tag = s.u16()
        if tag != 0x172:
            raise PeerError("tag 0x%x instead of 0x172" % tag)
        out["sig"] = s.lv16()
    out["body_word"] = s.u32()
    out["body"] = s.rest()
    return out


def encode_zslogin_response(key, result, tlvs=(), body=b"", version=1, cmd=0, head_word=0):
    plain = struct.pack(">BBHBH", version, cmd, head_word, result, len(tlvs))
    plain += b"".join(tlv(t, v) for t, v in tlvs) + bytes(body)
    return sym_encrypt(plain, key)


def tlv_0a(code1, code2, text):
    return struct.pack(">HH", code1, code2) + lv16(text)


# ---------------------------------------------------------- SIM packets --

def cld_head(version=50, word=0, uin=0):
    return struct.pack(">HIQ", version, word, uin)


def db_head(w1=0, w2=0, pairs=((0, 0), (0, 0), (0, 0)), w3=0, b1=0, b2=4, w4=0):
    return struct.pack(">HH", w1, w2) + b"".join(struct.pack(">HI", k, v) for k, v in pairs) + \
        struct.pack(">HBBH", w3, b1, b2, w4)


def decode_sim_packet(data):
    r = Reader(data)
    cld = struct.unpack(">HIQ", r.take(14))
    db = r.take(28)
    tlvs, _ = parse_tlvs(r.rest())
    return {"cld": cld, "db": db, "tlvs": tlvs}


def sim_upload_result(result, qrsig, expire, query):
    return struct.pack(">I", result) + lv16(qrsig) + struct.pack(">II", expire, query)


def sim_query_result(status, uin, sim_reg, token, key):
    return struct.pack(">IQ", status, uin) + lv16(sim_reg) + lv16(token) + lv16(key)


# -------------------------------------------------------- account record --

ACCOUNT_ADDR = 0xE1000
START_MAGIC = 0xAFBFCFDF
END_MAGIC = 0xDFCFBFAF
LIST_CAPS = (5, 5, 2, 2)


def _server_list(entries):
    out = struct.pack(">H", len(entries))
    for addr, port, timeout in entries:
        a = addr.encode()
        out += a + bytes(20 - len(a)) + struct.pack("<II", port, timeout)
    return out


def _parse_server_list(value, cap):
    r = Reader(value)
    count = r.u16()
    if count > cap:
        raise PeerError("list of %d entries, capacity %d" % (count, cap))
    entries = []
    for _ in range(count):
        addr = r.take(20).split(b"\0")[0].decode()
        port, timeout = struct.unpack("<II", r.take(8))
        entries.append((addr, port, timeout))
    return entries


def encode_account_plain(acc):
    items = [
        (1, struct.pack(">Q", acc["uin"])),
        (2, acc["uin_text"].encode()),
        (3, acc["token"]),
        (4, acc["sim_reg"]),
        (5, acc["key"]),
    ] + [(6 + i, _server_list(acc["lists"][i])) for i in range(4)] + [
        (10, struct.pack(">Q", acc["ota"])),
        (11, bytes([acc["bound"]])),
    ]
    body = b"".join(bytes([t]) + struct.pack(">H", len(v)) + v for t, v in items)
    return struct.pack(">IHB", START_MAGIC, 1, len(items)) + body + struct.pack(">I", END_MAGIC)


def encode_account_image(acc, sim_blob):
    cipher = sym_encrypt(encode_account_plain(acc), sim_blob[:16])
    rec = struct.pack(">H", len(cipher)) + cipher
    return struct.pack("<I", len(rec)) + rec


def decode_account_image(image, sim_blob):
    """The account record from the bytes stored at 0xE1000."""
    if len(sim_blob) < 16:
        raise PeerError("SIM blob shorter than the key")
    n = struct.unpack("<I", image[:4])[0]
    if n < 13 or n > 1024 or n + 4 > len(image):
        raise PeerError("stored length %d" % n)
    r = Reader(image[4:4 + n])
    cipher = r.take(r.u16())
    plain = Reader(sym_decrypt(cipher, sim_blob[:16]))
    if plain.u32() != START_MAGIC:
        raise PeerError("start magic")
    if plain.u16() != 1:
        raise PeerError("version")
    count = plain.u8()
    acc = {}
    names = {1: "uin", 2: "uin_text", 3: "token", 4: "sim_reg", 5: "key", 10: "ota", 11: "bound"}
    lists = [None] * 4
    for _ in range(count):
        tag = plain.u8()
        value = plain.take(plain.u16())
        if tag in (1, 10):
            acc[names[tag]] = struct.unpack(">Q", value)[0]
        elif tag == 2:
            acc["uin_text"] = value.rstrip(b"\0").decode()
        elif tag in (3, 4, 5):
            acc[names[tag]] = value
        elif 6 <= tag <= 9:
            lists[tag - 6] = _parse_server_list(value, LIST_CAPS[tag - 6])
        elif tag == 11:
            acc["bound"] = value[0]
    if plain.u32() != END_MAGIC:
        raise PeerError("end magic")
    acc["lists"] = lists
    return acc
