#!/usr/bin/python3
"""A peer of the stelo message protocol: the directory server and the
service server, on TCP.

Message: 0x55 0x33 0, a 16-bit length of the rest (message length - 5), the
type at 5, message id at 6-9, session at 10-13, client id at 14-17, session
word at 18-19, zeros to 25, the body from 26. Multi-byte fields big-endian.
Answers start their body with an error code (26) and the id answered (27-30).
Every answer is written in two segments, to be put together by the device.
"""

import json
import os
import socket
import struct
import sys
import threading
import time

SERVICE_ADDR = bytes([10, 70, 0, 2])
SERVICE_TCP, SERVICE_UDP = 2051, 3051
CLIENT_ID, RANDOM, SESSION_WORD, SSC = 77, 0xA1B2C3D4, 0x1234, 0x5555
HE = 12


def message(mtype, body, msg_id=0, session=0, client=0, word=0):
    head = bytes([0x55, 0x33, 0]) + struct.pack(">HBIIIH", len(body) + 21, mtype, msg_id, session, client, word)
    head += bytes(26 - len(head))
    return head + body


def parse(data):
    if data[:3] != b"\x55\x33\x00":
        raise ValueError("bad start")
    length, mtype, msg_id, session, client, word = struct.unpack(">HBIIIH", data[3:20])
    return {"type": mtype, "id": msg_id, "session": session, "client": client, "word": word,
            "body": data[26:].hex(), "length": len(data)}


def answer_body(msg_id, error=0):
    return bytes([error]) + struct.pack(">I", msg_id)


class Server:
    def __init__(self, log, role):
        self.log = log
        self.role = role
        self.lock = threading.Lock()

    def record(self, **kv):
        kv["pid"] = os.getpid()
        kv["role"] = self.role
        with self.lock:
            self.log.write(json.dumps(kv) + "\n")
            self.log.flush()

    def send(self, sock, data):
        sock.sendall(data[:7])
        time.sleep(0.02)
        sock.sendall(data[7:])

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
                while len(buf) >= 5:
                    whole = struct.unpack(">H", buf[3:5])[0] + 5
                    if len(buf) < whole:
                        break
                    m, buf = parse(buf[:whole]), buf[whole:]
                    self.record(**m)
                    self.handle(sock, m)
            self.record(event="closed")
            sock.close()

    def handle(self, sock, m):
        body = bytes.fromhex(m["body"])
        if self.role == "directory" and m["type"] == 51:
            b = answer_body(m["id"]) + bytes(1) + SERVICE_ADDR + struct.pack(">HH", SERVICE_TCP, SERVICE_UDP)
            self.send(sock, message(52, b))
        elif self.role == "service" and m["type"] == 1:
            b = answer_body(m["id"]) + struct.pack(">IIBHB", CLIENT_ID, RANDOM, 1, HE, 0)
            self.send(sock, message(2, b, word=SESSION_WORD))
        elif self.role == "service" and m["type"] == 5:
            b = answer_body(m["id"]) + bytes(2) + struct.pack(">IBHH", SSC, 1, 9, 3)
            self.send(sock, message(6, b))
            payload = b"ping"
            req = bytes(4) + struct.pack(">I", RANDOM) + bytes([0, 3, 0]) + struct.pack(">H", len(payload)) + payload
            self.send(sock, message(31, req, msg_id=200, session=SSC))
        elif self.role == "service" and m["type"] == 41:
            self.send(sock, message(42, answer_body(m["id"])))
        elif self.role == "service" and m["type"] == 31:
            self.send(sock, message(32, answer_body(m["id"]), session=SSC))


def main(argv):
    """stelopeer.py serve --dir-port N --service-port M --log FILE"""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["serve"])
    ap.add_argument("--dir-port", type=int, required=True)
    ap.add_argument("--service-port", type=int, required=True)
    ap.add_argument("--log", required=True)
    a = ap.parse_args(argv[1:])
    log = open(a.log, "a")
    for role, port in (("directory", a.dir_port), ("service", a.service_port)):
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(4)
        threading.Thread(target=Server(log, role).serve, args=(listener,), daemon=True).start()
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
