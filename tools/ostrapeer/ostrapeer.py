#!/usr/bin/python3
"""A small peer of the Ostra cloud protocol: message framing, protobuf bodies
and the AES-128-CBC fields, as the service side sees them.

Framing: a 16-byte big-endian header (total length, header length, version
0x0101, flags, optype, sequence), an optional extension of (type, length,
value) entries up to the header length (type 1, length 16: the session id),
then the body. Flags: bit 15 the packet flag, bits 8-11 crypt type, bits 4-7
data type, bits 0-3 an initial result.

AES-128-CBC here uses a zero initial vector and PKCS#7 padding, as the
device's port routines do on the host.
"""

import os
import struct
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HEADER_LEN = 16
VERSION = 0x0101
MAX_MESSAGE = 102400


class FrameError(ValueError):
    pass


# ---- framing ----

def build_frame(optype, seq, body, flag=0, crypt=0, data_type=1, low=0, session=None, version=VERSION):
    ext = b""
    if session is not None:
        ext = bytes([1, len(session)]) + session
    hlen = HEADER_LEN + len(ext)
    flags = (0x8000 if flag else 0) | ((crypt & 0xF) << 8) | ((data_type & 0xF) << 4) | (low & 0xF)
    return struct.pack(">IHHHHI", hlen + len(body), hlen, version, flags, optype, seq) + ext + body


def parse_frame(data):
    """One whole message -> dict; FrameError when it is not one."""
    if len(data) < HEADER_LEN:
        raise FrameError("short header")
    total, hlen, version, flags, optype, seq = struct.unpack(">IHHHHI", data[:HEADER_LEN])
    if hlen < HEADER_LEN or total < hlen or total > MAX_MESSAGE or total != len(data):
        raise FrameError("bad lengths %d/%d for %d bytes" % (total, hlen, len(data)))
    ext = {}
    pos = HEADER_LEN
    while pos + 2 <= hlen:
        etype, elen = data[pos], data[pos + 1]
        if pos + 2 + elen > hlen:
            raise FrameError("extension entry past the header")
        ext[etype] = data[pos + 2:pos + 2 + elen]
        pos += 2 + elen
    return {
        "total": total, "hlen": hlen, "version": version, "flag": flags >> 15,
        "crypt": (flags >> 8) & 0xF, "data_type": (flags >> 4) & 0xF, "low": flags & 0xF,
        "reserved": (flags >> 12) & 0x7, "optype": optype, "seq": seq, "ext": ext, "body": data[hlen:],
    }


def split_stream(data):
    """Cuts a byte stream into whole messages; returns (messages, rest)."""
    out = []
    while len(data) >= HEADER_LEN:
        total = struct.unpack(">I", data[:4])[0]
        if total < HEADER_LEN or total > MAX_MESSAGE:
            raise FrameError("bad total length %d" % total)
        if len(data) < total:
            break
        out.append(parse_frame(data[:total]))
        data = data[total:]
    return out, data


# ---- protobuf ----

def varint(v):
    if v < 0:
        v += 1 << 64
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def pb_num(field, value):
    return varint(field << 3) + varint(value)


def pb_bytes(field, value):
    if isinstance(value, str):
        value = value.encode()
    return varint((field << 3) | 2) + varint(len(value)) + value


def read_varint(data, pos):
    shift = value = 0
    while True:
        if pos >= len(data) or shift > 63:
            raise FrameError("bad varint")
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def pb_fields(data):
    """List of (field, wire type, value) in order; value int or bytes."""
    out = []
    pos = 0
    while pos < len(data):
        key, pos = read_varint(data, pos)
        field, wt = key >> 3, key & 7
        if wt == 0:
            value, pos = read_varint(data, pos)
        elif wt == 2:
            n, pos = read_varint(data, pos)
            if pos + n > len(data):
                raise FrameError("field past the end")
            value = bytes(data[pos:pos + n])
            pos += n
        else:
            raise FrameError("wire type %d" % wt)
        out.append((field, wt, value))
    return out


def pb_dict(data):
    """Last value of each field, plus lists of repeated fields under 'all'."""
    d = {}
    rep = {}
    for f, _, v in pb_fields(data):
        d[f] = v
        rep.setdefault(f, []).append(v)
    d["all"] = rep
    return d


def envelope(optype, base, body):
    """A body: field 2 optype, field 1 base, field 4 optype body."""
    return pb_num(2, optype) + pb_bytes(1, base) + pb_bytes(4, body)


def answer(optype, result=0, body=b""):
    return envelope(optype, pb_num(1, result), body)


# ---- AES-128-CBC ----

def aes_encrypt(key, plain):
    p = padding.PKCS7(128).padder()
    data = p.update(plain) + p.finalize()
    e = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).encryptor()
    return e.update(data) + e.finalize()


def aes_decrypt(key, cipher):
    d = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor()
    data = d.update(cipher) + d.finalize()
    u = padding.PKCS7(128).unpadder()
    return u.update(data) + u.finalize()


def token_form(product_id, random):
    return struct.pack(">II", product_id, random)


def text_form(text, random):
    if isinstance(text, str):
        text = text.encode()
    padded = text + bytes((-len(text)) % 4)
    return padded + struct.pack(">I", random)


# ---- service ----

class Service:
    """The service side of whole connections, one at a time.

    Registration answers the device id and AES[K0](device key); activation
    checks the device's token form and protected device id and answers an
    iotid and a token; keep-alives are answered; pushes are recorded. Once a
    connection is on line the service sends two commands ("hello", which the
    device answers, and "fail", which it refuses). With fatal_once, the first
    connection then gets a header announcing an impossible length.
    Every message received is logged as one JSON line.
    """

    def __init__(self, log, product_key, device_id, device_key, fatal_once=False, split=False):
        self.log = log
        self.k0 = product_key
        self.device_id = device_id
        self.device_key = device_key
        self.fatal_once = fatal_once
        self.split = split
        self.conn = 0

    def record(self, **kv):
        import json
        kv["pid"] = os.getpid()
        kv["conn"] = self.conn
        self.log.write(json.dumps(kv) + "\n")
        self.log.flush()

    def reply(self, sock, msg, body, flag=0, seq=None, optype=None):
        frame = build_frame(msg["optype"] if optype is None else optype, msg["seq"] if seq is None else seq, body,
                            flag=flag,
                            crypt=msg["crypt"], data_type=msg["data_type"])
        if self.split:
            for b in frame:  # one byte per segment
                sock.sendall(bytes([b]))
        else:
            sock.sendall(frame)

    def handle(self, sock, msg):
        env = pb_dict(msg["body"]) if msg["body"] else {}
        body = pb_dict(env[4]) if 4 in env else {}
        self.record(optype=msg["optype"], seq=msg["seq"], flag=msg["flag"], hlen=msg["hlen"],
                    body=msg["body"].hex())
        op = msg["optype"]
        if op == 0x0105:
            plain = aes_decrypt(self.k0, body[2])
            ok = plain[:4] == struct.pack(">I", pb_dict(env[1])[1]) and body.get(4) == 3
            self.record(event="reginfo", mac=body[1].decode(), token_ok=ok)
            self.reply(sock, msg, answer(op, 0, pb_bytes(1, self.device_id) +
                                         pb_bytes(2, aes_encrypt(self.k0, self.device_key))))
        elif op == 0x0101:
            text = aes_decrypt(self.device_key, body[7])
            ok = text[:len(self.device_id)] == self.device_id.encode()
            self.record(event="active", id_ok=ok, config=body[4].decode())
            self.reply(sock, msg, answer(op, 0, pb_bytes(1, bytes(range(16))) + pb_bytes(2, bytes(range(32)))))
            self.send_commands(sock, msg)
        elif op == 0x0301:
            self.reply(sock, msg, answer(op))
        elif op == 0x0901 and msg["flag"] == 1:
            base = pb_dict(env[1]) if 1 in env else {}
            self.record(event="command_answer", seq=msg["seq"], result=base.get(1, 0),
                        data=body.get(1, b"").decode(errors="replace"))
            if self.fatal_once and self.conn == 1 and msg["seq"] == 2001:
                self.record(event="fatal_sent")
                sock.sendall(struct.pack(">IHHHHI", 200000, 16, VERSION, 0x10, 0x0901, 9))
        elif op == 0x0401:
            self.record(event="push", data=body.get(1, b"").decode(errors="replace"))

    def send_commands(self, sock, msg):
        for seq, data in ((1000 + self.conn, b"hello"), (2000 + self.conn, b"fail")):
            body = envelope(0x0901, pb_num(1, 0), pb_bytes(1, data))
            self.reply(sock, msg, body, flag=1, seq=seq, optype=0x0901)

    def serve(self, listener):
        while True:
            sock, _ = listener.accept()
            self.conn += 1
            self.record(event="connected")
            rest = b""
            while True:
                try:
                    chunk = sock.recv(4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                msgs, rest = split_stream(rest + chunk)
                for m in msgs:
                    self.handle(sock, m)
            self.record(event="closed")
            sock.close()


def serve_main(argv):
    import argparse
    import socket
    ap = argparse.ArgumentParser(prog="ostrapeer.py serve")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--fatal-once", action="store_true")
    ap.add_argument("--split", action="store_true")
    a = ap.parse_args(argv)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", a.port))
    listener.listen(4)
    with open(a.log, "a") as log:
        svc = Service(log, bytes(range(16)), "dev-0001", bytes(range(0x20, 0x30)), a.fatal_once, a.split)
        print("ready", flush=True)
        svc.serve(listener)


def main(argv):
    """ostrapeer.py split HEX: prints every whole message of a stream.
    ostrapeer.py serve --port N --log FILE: runs the service."""
    if len(argv) >= 2 and argv[1] == "serve":
        return serve_main(argv[2:])
    if len(argv) == 3 and argv[1] == "split":
        msgs, rest = split_stream(bytes.fromhex(argv[2]))
        for m in msgs:
            print("optype=%04x seq=%d flag=%d crypt=%d body=%s" % (m["optype"], m["seq"], m["flag"], m["crypt"],
                                                                  m["body"].hex()))
        print("rest=%s" % rest.hex())
        return 0
    print("usage: ostrapeer.py split HEX | serve --port N --log FILE", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
