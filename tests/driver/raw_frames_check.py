#!/usr/bin/python3
"""Checks the raw frames the Wi-Fi API sent, as a sniffer decodes them.

Written from the 802.11 frame formats: a probe response with the caller's
addresses and elements, a data frame carrying the caller's LLC payload, and
a probe request to the phone with its SSID.
Usage: raw_frames_check.py capture.pcap
"""
import sys

from scapy.all import rdpcap
from scapy.layers.dot11 import Dot11, Dot11Elt, Dot11ProbeReq, Dot11ProbeResp

DA = "ff:ff:ff:ff:ff:ff"
SA = "02:11:22:33:44:55"
BSSID = "02:11:22:33:44:66"
PHONE_AP = "00:1c:2d:3e:4f:50"


def elements(pkt):
    out = {}
    elt = pkt.getlayer(Dot11Elt)
    while elt is not None and isinstance(elt, Dot11Elt):
        out.setdefault(elt.ID, bytes(elt.info))
        elt = elt.payload if isinstance(elt.payload, Dot11Elt) else None
    return out


def main():
    frames = [p for p in rdpcap(sys.argv[1]) if p.haslayer(Dot11)]
    problems = []
    resp = [p for p in frames if p.haslayer(Dot11ProbeResp)]
    data = [p for p in frames if p[Dot11].type == 2]
    req = [p for p in frames if p.haslayer(Dot11ProbeReq)]
    if len(resp) != 1 or len(data) != 1 or len(req) != 1:
        problems.append("expected one probe response, data frame and probe request, got %d/%d/%d"
                        % (len(resp), len(data), len(req)))
    else:
        r = resp[0][Dot11]
        if (r.addr1, r.addr2, r.addr3) != (DA, SA, BSSID):
            problems.append("probe response addresses %s %s %s" % (r.addr1, r.addr2, r.addr3))
        elts = elements(resp[0])
        if elts.get(0) != b"raw-ap" or elts.get(1) != b"\x82":
            problems.append("probe response elements %r" % elts)
        d = data[0][Dot11]
        if d.subtype != 0 or d.FCfield & 0x3 != 0:
            problems.append("data frame subtype %d flags %#x" % (d.subtype, int(d.FCfield)))
        if (d.addr1, d.addr2, d.addr3) != (DA, SA, BSSID):
            problems.append("data addresses %s %s %s" % (d.addr1, d.addr2, d.addr3))
        body = bytes(d.payload)
        if not body.startswith(bytes([0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 0x45, 0x00])):
            problems.append("data body %s" % body.hex())
        q = req[0][Dot11]
        if q.addr1 != PHONE_AP:
            problems.append("probe request to %s" % q.addr1)
        if elements(req[0]).get(0) != b"phone":
            problems.append("probe request SSID %r" % elements(req[0]).get(0))
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
