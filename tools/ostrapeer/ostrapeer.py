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


def main(argv):
    """ostrapeer.py split HEX: prints every whole message of a stream."""
    if len(argv) == 3 and argv[1] == "split":
        msgs, rest = split_stream(bytes.fromhex(argv[2]))
        for m in msgs:
            print("optype=%04x seq=%d flag=%d crypt=%d body=%s" % (m["optype"], m["seq"], m["flag"], m["crypt"],
                                                                  m["body"].hex()))
        print("rest=%s" % rest.hex())
        return 0
    print("usage: ostrapeer.py split HEX", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
