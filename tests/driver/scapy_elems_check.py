#!/usr/bin/python3
"""Builds 802.11 frames with scapy and checks what the driver's helpers make
of them: header length, BSSID and the parsed elements.

scapy decides where each header field and each element lies; the expected
element record follows the driver's rules (first acceptable SSID, the last of
every other kind that carries its fixed fields, HT elements only at full size, vendor elements of OUI
00:50:F2 sorted by type and WMM subtype, a truncated element ends the parse).

usage: scapy_elems_check.py <probe executable> [seed]
"""
import json
import logging
import random
import subprocess
import sys

logging.getLogger("scapy.runtime").setLevel(logging.ERROR)
from scapy.all import (Dot11, Dot11AssoReq, Dot11AssoResp, Dot11Auth,  # noqa: E402
                       Dot11Beacon, Dot11Elt, Dot11ProbeReq, Dot11ProbeResp,
                       Dot11QoS, raw)


class PlainElt(Dot11Elt):
    """An element as ID, length and body bytes, whatever its ID."""
    name = "802.11 element (plain)"

    @classmethod
    def dispatch_hook(cls, _pkt=None, *args, **kargs):
        return cls

    def guess_payload_class(self, payload):
        return PlainElt

WFA_OUI = b"\x00\x50\xf2"
PLAIN = {1: "supp_rates", 3: "ds_params", 5: "tim", 7: "country",
         42: "erp_info", 48: "rsn", 50: "ext_supp_rates"}
# Fixed fields of each kind in IEEE 802.11 (supported rates: at least one
# rate; DS: the channel; TIM: DTIM count, period, bitmap control and one
# bitmap byte; country: the country string; ERP: its flags; RSN: the version).
MIN_LEN = {1: 1, 3: 1, 5: 4, 7: 3, 42: 1, 48: 2, 50: 1}
FIELDS = ["ssid", "supp_rates", "ds_params", "tim", "country", "erp_info", "ht_cap",
          "rsn", "ext_supp_rates", "ht_info", "wpa", "wmm_info", "wmm_param", "wps"]


def random_element(rng):
    kind = rng.choice(["ssid", "ssid", "plain", "plain", "ht_cap", "ht_info",
                       "vendor", "vendor", "other"])
    if kind == "ssid":
        n = rng.choice([0, 1, 5, 32, 33, 40])
        first = rng.choice([b"\x00", b"a"])
        info = (first + bytes(rng.randrange(0x20, 0x7f) for _ in range(n)))[:n]
        return Dot11Elt(ID=0, info=info)
    if kind == "plain":
        eid = rng.choice(list(PLAIN))
        return Dot11Elt(ID=eid, info=bytes(rng.randrange(256) for _ in range(rng.randrange(0, 20))))
    if kind == "ht_cap":
        return Dot11Elt(ID=45, info=bytes(rng.randrange(256) for _ in range(rng.choice([25, 26, 28]))))
    if kind == "ht_info":
        return Dot11Elt(ID=61, info=bytes(rng.randrange(256) for _ in range(rng.choice([21, 22]))))
    if kind == "vendor":
        oui = rng.choice([WFA_OUI, WFA_OUI, b"\x00\x10\x18"])
        vtype = bytes([rng.choice([1, 2, 4, 9])])
        rest = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 8)))
        if rng.random() < 0.5 and vtype == b"\x02":
            rest = bytes([rng.choice([0, 1, 2])]) + rest
        info = (oui + vtype + rest)[:rng.choice([3, 4, 5, 30])]
        return Dot11Elt(ID=221, info=info)
    return Dot11Elt(ID=rng.choice([2, 4, 6, 16, 37, 56, 200]),
                    info=bytes(rng.randrange(256) for _ in range(rng.randrange(0, 10))))


def expected_elements(body):
    """Expected record from scapy's split of the element bytes."""
    exp = {f: None for f in FIELDS}
    rc = 0
    if not body:
        return exp, rc
    layer = PlainElt(body)
    while isinstance(layer, PlainElt):
        eid, info, declared = layer.ID, bytes(layer.info), layer.len
        if declared is None or len(info) < declared:
            rc = -1  # runs past the end of the frame
            break
        h = info.hex()
        if eid == 0:
            if exp["ssid"] is None and (len(info) == 0 or (info[0] != 0 and len(info) <= 32)):
                exp["ssid"] = h
        elif eid in PLAIN:
            if len(info) >= MIN_LEN[eid]:
                exp[PLAIN[eid]] = h
        elif eid == 45 and len(info) >= 26:
            exp["ht_cap"] = h
        elif eid == 61 and len(info) >= 22:
            exp["ht_info"] = h
        elif eid == 221 and len(info) >= 4 and info[:3] == WFA_OUI:
            if info[3] == 1:
                exp["wpa"] = h
            elif info[3] == 2 and len(info) > 4 and info[4] in (0, 1):
                exp["wmm_info" if info[4] == 0 else "wmm_param"] = h
            elif info[3] == 4:
                exp["wps"] = h
        payload = layer.payload
        if payload is None or len(raw(payload)) == 0:
            break
        if not isinstance(payload, PlainElt):
            rc = -1  # a stray byte scapy could not read as an element
            break
        layer = payload
    return exp, rc


MGMT = [(8, Dot11Beacon, {"cap": 0x0431}), (5, Dot11ProbeResp, {"cap": 0x0411}),
        (4, Dot11ProbeReq, {}), (0, Dot11AssoReq, {"cap": 0x0431, "listen_interval": 3}),
        (1, Dot11AssoResp, {"cap": 0x0431, "AID": 1}), (11, Dot11Auth, {"algo": 0, "seqnum": 1})]


def mac(rng):
    return ":".join("%02x" % rng.randrange(256) for _ in range(6))


def management_case(rng):
    subtype, fixed, fields = rng.choice(MGMT)
    bssid = mac(rng)
    hdr = Dot11(type=0, subtype=subtype, addr1=mac(rng), addr2=bssid, addr3=bssid)
    pkt = hdr / fixed(**fields)
    for _ in range(rng.randrange(0, 10)):
        pkt = pkt / random_element(rng)
    data = raw(pkt)
    offset = len(raw(hdr / fixed(**fields)))
    cut = rng.random() < 0.2 and len(data) > offset + 1
    if cut:
        data = data[:rng.randrange(offset + 1, len(data))]
    body = data[offset:]
    exp, rc = expected_elements(body)
    return data, offset, {"hdrlen": len(raw(hdr)), "bssid": bssid.replace(":", ""),
                          "rc": rc, **exp}


def data_case(rng):
    a1, a2, a3 = mac(rng), mac(rng), mac(rng)
    ds = rng.choice([0, 1, 2])  # bit 0 to-DS, bit 1 from-DS
    qos = rng.random() < 0.5
    hdr = Dot11(type=2, subtype=8 if qos else 0, FCfield=ds, addr1=a1, addr2=a2, addr3=a3)
    if qos:
        hdr = hdr / Dot11QoS(TID=rng.randrange(8))
    data = raw(hdr) + b"\xaa\xaa\x03\x00\x00\x00\x08\x00"
    bssid = {1: hdr.addr1, 2: hdr.addr2, 0: hdr.addr3}[ds]
    exp = {f: None for f in FIELDS}
    return data, len(data), {"hdrlen": len(raw(hdr)), "bssid": bssid.replace(":", ""),
                             "rc": 0, **exp}


def four_address_case(rng):
    qos = rng.random() < 0.5
    hdr = Dot11(type=2, subtype=8 if qos else 0, FCfield=3, addr1=mac(rng), addr2=mac(rng),
                addr3=mac(rng), addr4=mac(rng))
    if qos:
        hdr = hdr / Dot11QoS()
    data = raw(hdr)
    return data, len(data), {"hdrlen": len(data), "bssid": None, "rc": 0,
                             **{f: None for f in FIELDS}}


def control_case(rng):
    subtype = rng.choice([8, 9, 10, 11, 12, 13, 14])
    hdr = Dot11(type=1, subtype=subtype, addr1=mac(rng), addr2=mac(rng))
    data = raw(hdr)
    if subtype in (8, 9):
        data += b"\x04\x00\x10\x00"  # BAR/BA control and sequence
    bssid = None
    if subtype == 10:
        bssid = hdr.addr1
    elif subtype == 8:
        bssid = hdr.addr2
    if len(data) < 16:
        bssid = None
    return data, len(data), {"hdrlen": len(raw(hdr)),
                             "bssid": bssid.replace(":", "") if bssid else None,
                             "rc": 0, **{f: None for f in FIELDS}}


def main():
    probe = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.randrange(1 << 30)
    rng = random.Random(seed)
    makers = [management_case] * 6 + [data_case, four_address_case, control_case]
    cases = [rng.choice(makers)(rng) for _ in range(400)]
    stdin = "".join("%d %s\n" % (off, data.hex()) for data, off, _ in cases)
    out = subprocess.run([probe], input=stdin, capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    if len(lines) != len(cases):
        print("seed %d: probe answered %d of %d frames" % (seed, len(lines), len(cases)))
        return 1
    failures = 0
    for (data, off, exp), line in zip(cases, lines):
        got = json.loads(line)
        for key, value in exp.items():
            if got.get(key) != value:
                failures += 1
                print("seed %d frame %s offset %d: %s is %r, scapy says %r"
                      % (seed, data.hex(), off, key, got.get(key), value))
    print("seed %d: %d frames, %d mismatches" % (seed, len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
