#!/usr/bin/python3
"""Independent peer of the AT codec.

Models the protocol rules on its own (requests, answers, bridge frames,
field cutting, result texts), generates seeded random and edge cases, feeds
them to the codec probe and compares every answer byte for byte.

Usage: codec_peer.py PATH-TO-codec_probe [SEED]
"""
import random
import re
import subprocess
import sys

# --- Verb table: index -> (verb, binary code or None) ------------------------
VERBS = [
    ("WJOIN", 0x20), ("WLEAV", 0x21), ("WSCAN", 0x22), ("SKCT", 0x28), ("SKSND", 0x00),
    ("SKRCV", 0x00), ("SKSTT", 0x29), ("SKCLS", 0x2A), ("WPSST", 0x24), ("", 0x00),
    ("Z", 0x01), ("E", 0x00), ("ENTS", 0x02), ("ENTM", 0x00), ("RSTF", 0x03),
    ("PMTF", 0x04), ("IOC", 0x05), ("SSID", 0x41), ("BSSID", 0x44), ("CHL", 0x46),
    ("CHLL", 0x00), ("ENCRY", 0x43), ("KEY", 0x42), ("WPRT", 0x40), ("WBGR", 0x48),
    ("NIP", 0x60), ("UART", 0x65), ("ATM", 0x61), ("ATRM", 0x62), ("WATC", 0x49),
    ("ATPT", 0x00), ("ATLT", 0x66), ("ESPC", 0x00), ("ESPT", 0x00), ("WEBS", 0x00),
    ("IOM", 0x00), ("CMDM", 0x00), ("WARM", 0x4B), ("WARC", 0x00), ("QMAC", 0x06),
    ("QVER", 0x07), ("LKSTT", 0x23), ("PASS", 0x6B), ("PPPUSER", 0x00), ("PPPPASS", 0x00),
    ("IGMPIP", 0x00), ("AODCFG", 0x00), ("BRDSSID", 0x45), ("DNS", 0x67), ("WPSM", 0x4A),
    ("WREG", 0x47), ("WWPS", 0x4C), ("DDNS", 0x68), ("UPNP", 0x69), ("DNAME", 0x6A),
    ("AOLM", 0x63), ("PORTM", 0x64), ("&UPDM", 0xF7), ("&UPDD", 0xF8), ("&LPCHL", 0x00),
    ("&LPTSTR", 0x00), ("&LPTSTP", 0x00), ("&UPDP", 0x00), ("APSSID", 0x00), ("APCHL", None),
    ("APENCRY", None), ("APKEY", None), ("APWBGR", None), ("APNIP", None), ("APLKSTT", None),
]

TEXTS = {
    1: ("命令无效！", "command is not available!"),
    2: ("命令不支持！", "command not support!"),
    3: ("操作符无效！", "operators is invalid!"),
    4: ("参数无效！", "parameters is invalid!"),
    5: ("使用了禁止的操作符!", "using a forbidden operators!"),
    6: ("内存不足！", "memory is out!"),
    7: ("flash出错！", "flash error!"),
    8: ("正在扫描！", "scaning！"),
    10: ("加入网络失败！", "connect to the network failure!"),
    11: ("无可用socket！", "no valid socket!"),
    12: ("无效的socket号！", "invalid socket number!"),
    13: ("连接失败！", "connection failure!"),
    100: ("未定义错误！", "undefined error!"),
    201: ("无响应！", "no response!"),
    202: ("与模块的连接已断开！", "the link to the module is lost!"),
    203: ("无效的句柄！", "invalid handle!"),
    204: ("串口发送失败！", "serial send failed!"),
    255: ("命令返回出错！", "command returns error!"),
}

TERMINATOR = b"\r\n\r\n"
MAX_PAYLOAD = 6144
MAX_LEFTOVER = 8192
MAX_FRAME = 8192


def verb_index(identifier):
    if identifier == 0xF1:
        return None
    if 0x00 <= identifier <= 0x0F:
        index = identifier
    elif 0x10 <= identifier <= 0x1F:
        index = (identifier & 0x0F) + 9
    elif 0x80 <= identifier <= 0xFF:
        index = (identifier & 0x7F) + 17
    elif 0x40 <= identifier <= 0x7F:
        index = (identifier & 0x3F) + 57
    else:
        return None
    return index if index < len(VERBS) else None


FIELD = rb'(?:"[^"]*"|[^",]*)'
ARGUMENTS = re.compile(rb'!?' + FIELD + rb'(?:,' + FIELD + rb')*\Z', re.S)


def request(identifier, binary, save, arguments):
    if identifier == 0xF1:
        return 0, b"+++"
    index = verb_index(identifier)
    if index is None or len(arguments) > 1024:
        return 204, b""
    verb, code = VERBS[index]
    if binary:
        if code is None:
            return 204, b""
        flags = (3 if save else 1) if arguments else (2 if save else 0)
        return 0, bytes([1, code, 0, flags]) + arguments
    if arguments:
        if any(c in arguments for c in b"\r\n\0") or not ARGUMENTS.match(arguments):
            return 4, b""
        return 0, b"AT+" + verb.encode() + b"=" + arguments + b"\r"
    return 0, b"AT+" + verb.encode() + b"\r"


def answer_text(text):
    """Result and payload of one answer's text (up to its terminator)."""
    if text.startswith(b"+OK"):
        at = 0
    elif text.startswith(b"\r\n+OK"):
        at = 2
    elif text.startswith(b"+ERR=-"):
        digits = re.match(rb"[0-9]*", text[6:]).group(0)
        if not digits or len(digits) > 9 or int(digits) == 0:
            return 255, b""
        return int(digits), b""
    else:
        return 255, b""
    if text[at + 3:at + 4] == b"=":
        payload = text[at + 4:]
        if len(payload) > MAX_PAYLOAD:
            return 255, b""
        return 0, payload
    return 0, b""


def answer(received):
    found = received.find(TERMINATOR)
    end = len(received) if found < 0 else found + 4
    result, payload = answer_text(received[:end])
    return result, payload, received[end:end + MAX_LEFTOVER]


def header_size(frame_type, info):
    return 16 if frame_type == 0 and (info >> 6) == 1 else 8


def padded(n):
    return (n + 3) // 4 * 4


def frame(frame_type, sequence, socket, data):
    n = len(data)
    total = padded(8 + n + 1)
    if total > MAX_FRAME:
        return b""
    head = [0xAA, frame_type, n >> 8, n & 0xFF, sequence, 0, socket if frame_type == 0 else 0]
    head.append((frame_type + (n >> 8) + (n & 0xFF) + sequence) & 0xFF)
    out = bytes(head) + data + bytes([sum(data) & 0xFF])
    return out + bytes(total - len(out))


def scan(stream):
    """(status, consumed, type, sequence, data); status 0 need more, 1 frame, 2 corrupt."""
    start = 0
    while True:
        start = stream.find(b"\xAA", start)
        if start < 0:
            return 0, len(stream), 0, 0, b""
        c = stream[start:]
        if len(c) < 8:
            return 0, start, 0, 0, b""
        if (c[1] + c[2] + c[3] + c[4]) & 0xFF != c[7]:
            start += 1
            continue
        n = (c[2] << 8) | c[3]
        h = header_size(c[1], c[6])
        total = padded(n + h + 1)
        if total > MAX_FRAME:
            return 2, start + 1, 0, 0, b""
        if len(c) < total:
            return 0, start, 0, 0, b""
        data = c[h:h + n]
        if sum(data) & 0xFF != c[h + n]:
            return 2, start + 1, 0, 0, b""
        return 1, start + total, c[1], c[4], data


def interpret(frame_type, info, data):
    """(kind, result, binary, payload, socket, length, socket data); kind 0 answer, 1 socket data, 2 nothing."""
    if not data:
        return 2, 255, 0, b"", 0, 0, b""
    if frame_type == 2:
        result, payload = answer_text(data)
        return 0, result, 0, payload, 0, 0, b""
    if frame_type == 1:
        if len(data) < 4 or (data[0] == 0 and data[1] not in (0xE2, 0xE3, 0xE7)):
            return 0, 255, 1, b"", 0, 0, b""
        if data[2] != 0:
            return 0, data[2], 1, b"", 0, 0, b""
        if len(data) - 4 > MAX_PAYLOAD:
            return 0, 255, 1, b"", 0, 0, b""
        return 0, 0, 1, data[4:], 0, 0, b""
    if frame_type == 0:
        return 1, 255, 0, b"", info & 0x3F, len(data), data[:1024]
    return 0, 255, 0, b"", 0, 0, b""


def cut(driver, capacity, payload):
    mark = b"\n\n\0" if driver else TERMINATOR
    end = payload.find(mark)
    if end < 0:
        return 255, b""
    value = payload[:end]
    if value.startswith(b'"'):
        if len(value) < 2 or not value.endswith(b'"'):
            return 255, b""
        value = value[1:-1]
    if len(value) >= capacity:
        return 255, b""
    return 0, value


def text(code, language):
    if code in TEXTS:
        return TEXTS[code][1 if language else 0].encode()
    if language:
        return ("Error code is: %d " % code).encode()
    return ("错误代码为：%d" % code).encode()


# --- Case generation -----------------------------------------------------------


def hx(data):
    return data.hex() if data else "-"


def random_bytes(rng, alphabet, low, high):
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


TEXTISH = b'abcXYZ019 !,"\r\n\0=?+-.'


def request_cases(rng):
    for _ in range(3000):
        identifier = rng.choice([rng.randint(-2, 0x110), rng.choice([0x00, 0x0F, 0x10, 0x1F, 0x20, 0x3F, 0x40,
                                                                       0x4C, 0x4D, 0x7F, 0x80, 0xB4, 0xB5, 0xF1])])
        arguments = random_bytes(rng, TEXTISH, 0, 12)
        if rng.random() < 0.3:
            arguments = rng.choice([b"", b"?", b"!3"]) + b''.join(
                rng.choice([b',', b'"' + random_bytes(rng, b'ab ,!', 0, 4) + b'"', b'7']) for _ in range(rng.randint(0, 4)))
        if rng.random() < 0.02:
            arguments = b"a" * rng.choice([1024, 1025])
        binary, save = rng.randint(0, 1), rng.randint(0, 1)
        command = "request %d %d %d %s" % (identifier, binary, save, hx(arguments))
        result, data = request(identifier, binary, save, arguments)
        yield command, "%d %s" % (result, hx(data))


def random_answer(rng):
    start = rng.choice([b"+OK", b"\r\n+OK", b"+ERR=-", b"+ERR=", b"OK", b"", b"\r\n", b"x+OK", b"+O"])
    body = b""
    if start.endswith(b"-"):
        body = rng.choice([b"", b"0", b"00", b"4", b"13", b"100", b"999999999", b"1000000000", b"4x"])
    elif rng.random() < 0.7:
        body = b"=" + random_bytes(rng, b'ab",\r\n0', 0, 10)
        if rng.random() < 0.05:
            body = b"=" + b"p" * rng.choice([6139, 6140, 6141, 6144, 6145])
    end = rng.choice([TERMINATOR, TERMINATOR, b"\r\n", b"\r\n\r", b""])
    rest = rng.choice([b"", b"", b"+ERR=-2\r\n\r\n", random_bytes(rng, b"ab\r\n", 0, 8), b"l" * 8300])
    return start + body + end + rest


def answer_cases(rng):
    for _ in range(3000):
        received = random_answer(rng)
        result, payload, leftover = answer(received)
        yield "answer " + hx(received), "%d %s %s" % (result, hx(payload), hx(leftover))


def frame_cases(rng):
    for _ in range(1500):
        frame_type = rng.choice([0, 1, 2])
        sequence, socket = rng.randint(0, 255), rng.randint(0, 255)
        data = random_bytes(rng, bytes(range(256)), 0, 40)
        if rng.random() < 0.02:
            data = b"d" * rng.choice([8182, 8183, 8184])
        yield "frame %d %d %d %s" % (frame_type, sequence, socket, hx(data)), hx(frame(frame_type, sequence, socket, data))

    for _ in range(3000):
        pieces = []
        for _ in range(rng.randint(0, 3)):
            pieces.append(random_bytes(rng, b"\xaa\x00\x01\x02xyz", 0, 6))
            kind = rng.choice([0, 1, 2])
            info = rng.choice([0, 0x41, 0x45, 0x83]) if kind == 0 else 0
            data = random_bytes(rng, bytes(range(256)), 0, 24)
            f = bytearray(frame(kind, rng.randint(0, 255), info, data))
            if kind == 0 and (info >> 6) == 1:  # long header: 8 extra header bytes
                f = bytearray(f[:8] + bytes(8) + f[8:8 + len(data) + 1])
                f += bytes(padded(len(f)) - len(f))
            if rng.random() < 0.2 and f:
                f[rng.randrange(len(f))] ^= 1 << rng.randrange(8)
            pieces.append(bytes(f))
        stream = b"".join(pieces)
        if stream and rng.random() < 0.3:
            stream = stream[:rng.randrange(len(stream))]
        status, consumed, t, s, data = scan(stream)
        yield "scan " + hx(stream), "%d %d %d %d %s" % (status, consumed, t, s, hx(data))

    for _ in range(1500):
        frame_type = rng.choice([0, 1, 2, 3])
        info = rng.randint(0, 255)
        if frame_type == 1:
            data = bytes([rng.choice([0, 1]), rng.choice([0x41, 0xE2, 0xE3, 0xE7]), rng.choice([0, 0, 4])])
            data += random_bytes(rng, b"ab\x00\xff", 0, 6)
            data = data[:rng.randint(0, len(data))]
        elif frame_type == 2:
            data = random_answer(rng)
        else:
            data = random_bytes(rng, b"ab\x00", 0, rng.choice([5, 1100]))
        expected = interpret(frame_type, info, data)
        yield ("interpret %d %d %s" % (frame_type, info, hx(data)),
               "%d %d %d %s %d %d %s" % (expected[0], expected[1], expected[2], hx(expected[3]), expected[4],
                                         expected[5], hx(expected[6])))


def field_cases(rng):
    for _ in range(3000):
        driver = rng.randint(0, 1)
        capacity = rng.choice([0, 1, 4, 8, 33, 68])
        value = random_bytes(rng, b'ab",\r\n\0 ', 0, 10)
        if rng.random() < 0.5:
            value = b'"' + value + b'"'
        payload = value + rng.choice([TERMINATOR, b"\n\n\0", b"\r\n", b""]) + random_bytes(rng, b"x\r\n", 0, 4)
        result, cut_value = cut(driver, capacity, payload)
        yield "cut %d %d %s" % (driver, capacity, hx(payload)), "%d %s" % (result, hx(cut_value.split(b"\0")[0]))


def text_cases(rng):
    for code in list(TEXTS) + [0, 9, 14, 99, 200, 202, 241, 256, -1, 123456]:
        for language in (0, 1):
            yield "text %d %d" % (code, language), hx(text(code, language))


def main():
    probe = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261212
    rng = random.Random(seed)
    cases = []
    for generator in (request_cases, answer_cases, frame_cases, field_cases, text_cases):
        cases.extend(generator(rng))
    stdin = "".join(command + "\n" for command, _ in cases)
    run = subprocess.run([probe], input=stdin.encode(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True)
    lines = run.stdout.decode().split("\n")
    failures = 0
    for (command, expected), got in zip(cases, lines):
        if got != expected:
            failures += 1
            if failures <= 10:
                print("MISMATCH: %s\n  expected %s\n  got      %s" % (command[:200], expected[:200], got[:200]))
    if len(lines) < len(cases):
        print("probe answered %d of %d cases" % (len(lines), len(cases)))
        failures += 1
    print("%d cases, %d mismatches (seed %d)" % (len(cases), failures, seed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
