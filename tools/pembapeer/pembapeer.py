#!/usr/bin/python3
"""A peer of the pemba cloud: the LAN discovery and binding packets a phone
sends on UDP, and the JSON service on TCP.

LAN packet: 0xAA 0x55 0 0, (JSON length + 6) mod 256, seven zeros, an 8-bit
sum of the bytes from offset 13 to the end, the type (1 discovery, 2 its
answer, 3 write, 4 its answer), three zeros, "OK", then the JSON text.

Service: JSON objects, each sent by the device followed by a "\\n". The
service's own messages go URL-encoded (form encoding), one per line.
"""

import json
import os
import socket
import sys
import urllib.parse


def lan_packet(ptype, text):
    if isinstance(text, str):
        text = text.encode()
    head = bytes([0xAA, 0x55, 0, 0, (len(text) + 6) % 256]) + bytes(7)
    rest = bytes([ptype, 0, 0, 0, 0x4F, 0x4B]) + text
    return head + bytes([sum(rest) % 256]) + rest


def lan_parse(data):
    """(type, json text, checksum ok) of a packet the device sent."""
    if len(data) < 19 or data[:4] != b"\xaa\x55\x00\x00" or data[17:19] != b"OK":
        raise ValueError("not a LAN packet: %r" % data)
    if data[4] != (len(data) - 19 + 6) % 256 or data[5:12] != bytes(7):
        raise ValueError("bad length byte or padding")
    return data[13], data[19:].decode(), data[12] == sum(data[13:]) % 256


def compact(text):
    """The text as a JSON object whose members keep their order, and whether
    it is written without blanks."""
    obj = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    return obj, json.dumps(json.loads(text), separators=(",", ":")) == text


def encode(message):
    return urllib.parse.quote_plus(json.dumps(message, separators=(",", ":"))).encode() + b"\n"


class Service:
    """Serves one device connection at a time: after the first heartbeat it
    sends a control request, after the control response a snapshot request,
    after the snapshot response a result; every received line is logged."""

    CONTROL = {"code": 1002, "control": [{"stream_id": "power", "current_value": "on"},
                                         {"stream_id": "mode", "current_value": "eco mode"},
                                         {"stream_id": "broken"}],
               "attribute": {"src": "app"}}
    SNAPSHOT = {"code": 1004, "attribute": {"req": 1}}
    RESULT = {"code": 1003, "result": 7}

    def __init__(self, log):
        self.log = log

    def record(self, **kv):
        kv["pid"] = os.getpid()
        self.log.write(json.dumps(kv) + "\n")
        self.log.flush()

    def serve(self, listener):
        while True:
            sock, _ = listener.accept()
            self.record(event="connected")
            buf = b""
            while True:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                buf += chunk
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    self.handle(sock, line.decode())
            self.record(event="closed")
            sock.close()

    def handle(self, sock, line):
        self.record(line=line)
        code = json.loads(line).get("code")
        if code == 101 and not getattr(self, "started", False):
            self.started = True
            sock.sendall(encode(self.CONTROL))
        elif code == 102:
            sock.sendall(b"not json\n" + encode({"code": 1001}) + encode(self.SNAPSHOT))
        elif code == 104:
            sock.sendall(encode(self.RESULT))


def main(argv):
    """pembapeer.py serve --port N --log FILE"""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["serve"])
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--log", required=True)
    a = ap.parse_args(argv[1:])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", a.port))
    listener.listen(4)
    with open(a.log, "a") as log:
        print("ready", flush=True)
        Service(log).serve(listener)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
