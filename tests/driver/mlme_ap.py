#!/usr/bin/python3
"""An access point's side of a join, built with scapy from IEEE 802.11.

Prints the frames an access point sends to one station, one per line as
"name hex" (802.11 header and body, no FCS): beacons, a probe response,
authentication and (re)association responses, an ADDBA request, deauthen-
tication, disassociation and UDP data frames, in the clear and, given a
temporal key, protected with CCMP (AES-CCM, 8-byte MIC, per 802.11 12.5.3).

Usage: mlme_ap.py --ap MAC --sta MAC --channel N --ssid TEXT [--tk HEX]
                  [--gtk HEX] [--ht-offset 0|1|3] [--privacy]
"""
import argparse
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESCCM
from scapy.layers.dot11 import (Dot11, Dot11AssoResp, Dot11Auth, Dot11Beacon, Dot11Deauth, Dot11Disas,
                                Dot11Elt, Dot11ProbeResp, Dot11ReassoResp)
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import LLC, SNAP
from scapy.packet import Raw

RATES = bytes([0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24])
EXT_RATES = bytes([0x30, 0x48, 0x60, 0x6C])


def wmm_param(count, records):
    """WMM parameter element body: OUI 00:50:F2, type 2, subtype 1, version 1,
    QoS info (parameter set count in bits 0-3), reserved, four AC records
    (ACI/AIFSN, ECWmin/ECWmax, TXOP limit little-endian)."""
    body = bytes([0x00, 0x50, 0xF2, 0x02, 0x01, 0x01, count & 0x0F, 0x00])
    for aci, acm, aifsn, ecwmin, ecwmax, txop in records:
        body += bytes([(aci << 5) | (acm << 4) | aifsn, (ecwmax << 4) | ecwmin]) + struct.pack("<H", txop)
    return body


# Per AC: ACI, ACM, AIFSN, ECWmin, ECWmax, TXOP (the standard's defaults
# for an AP, with admission control on voice).
WMM_DEFAULT = [(0, 0, 3, 4, 6, 0), (1, 0, 7, 4, 10, 0), (2, 0, 2, 3, 4, 94), (3, 1, 2, 2, 3, 47)]
WMM_CHANGED = [(0, 0, 4, 5, 7, 0), (1, 0, 7, 4, 10, 0), (2, 1, 1, 2, 3, 188), (3, 0, 1, 1, 2, 102)]


def ht_capabilities():
    # HT capability info: 20/40 supported, SM power save disabled, short GI
    # 20/40; A-MPDU factor 3, density 5; MCS 0-7 and 32.
    cap = struct.pack("<H", 0x0002 | 0x000C | 0x0020 | 0x0040)
    ampdu = bytes([3 | (5 << 2)])
    mcs = bytes([0xFF, 0, 0, 0, 0x01, 0, 0, 0, 0, 0]) + struct.pack("<H", 0) + bytes([0, 0, 0, 0])
    return cap + ampdu + mcs + bytes(2 + 4 + 1)


def ht_information(channel, offset, opmode):
    second = offset | (0x04 if offset else 0)  # secondary channel offset, any channel width
    return bytes([channel, second]) + struct.pack("<H", opmode) + struct.pack("<H", 0) + bytes(16)


def rsn_ccmp():
    return (struct.pack("<H", 1) + bytes([0x00, 0x0F, 0xAC, 0x04]) + struct.pack("<H", 1) +
            bytes([0x00, 0x0F, 0xAC, 0x04]) + struct.pack("<H", 1) + bytes([0x00, 0x0F, 0xAC, 0x02]) +
            struct.pack("<H", 0))


def elements(a, tim=None, wmm=WMM_DEFAULT, wmm_count=1, erp=0x00, opmode=0x0004):
    e = Dot11Elt(ID=0, info=a.ssid.encode()) / Dot11Elt(ID=1, info=RATES) / Dot11Elt(ID=3, info=bytes([a.channel]))
    if tim is not None:
        e = e / Dot11Elt(ID=5, info=tim)
    e = e / Dot11Elt(ID=42, info=bytes([erp])) / Dot11Elt(ID=50, info=EXT_RATES)
    if a.privacy:
        e = e / Dot11Elt(ID=48, info=rsn_ccmp())
    e = e / Dot11Elt(ID=45, info=ht_capabilities()) / Dot11Elt(ID=61, info=ht_information(a.channel, a.ht_offset, opmode))
    e = e / Dot11Elt(ID=221, info=wmm_param(wmm_count, wmm))
    return e


def capability(a):
    # By flag name: scapy lays the field out little-endian from these.
    return "ESS+short-preamble+short-slot" + ("+privacy" if a.privacy else "")


def mgmt(a, subtype, to=None):
    return Dot11(type=0, subtype=subtype, addr1=to or a.sta, addr2=a.ap, addr3=a.ap, SC=0x10)


def beacon(a, tim, **kw):
    hdr = Dot11(type=0, subtype=8, addr1="ff:ff:ff:ff:ff:ff", addr2=a.ap, addr3=a.ap, SC=0x20)
    return hdr / Dot11Beacon(timestamp=0x1122334455, beacon_interval=200, cap=capability(a)) / elements(a, tim, **kw)


def data_frame(a, payload, sport, dport, protected=False):
    """AP to station (From DS): addr1 = station, addr2 = BSSID, addr3 = source."""
    fc_flags = "from-DS" + ("+protected" if protected else "")
    hdr = Dot11(type=2, subtype=0, FCfield=fc_flags, addr1=a.sta, addr2=a.ap, addr3="00:0a:0b:0c:0d:0e", SC=0x30)
    body = LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0, code=0x0800) / \
        IP(src="192.168.4.1", dst="192.168.4.2", ttl=64) / UDP(sport=sport, dport=dport) / Raw(payload)
    return hdr, bytes(body)


def ccmp_protect(hdr, plaintext, tk, pn, key_id=0):
    """CCMP encapsulation of one MPDU (no QoS, no A4): AAD from the masked
    header, nonce = priority 0 | A2 | PN (big-endian), 8-byte MIC."""
    raw = bytearray(bytes(hdr))
    fc0, fc1 = raw[0], raw[1]
    aad = bytes([fc0 & 0x8F, fc1 & 0xC7]) + bytes(raw[4:22]) + bytes([raw[22] & 0x0F, 0])
    pnb = pn.to_bytes(6, "big")
    nonce = bytes([0]) + bytes(raw[10:16]) + pnb
    ct = AESCCM(tk, tag_length=8).encrypt(nonce, plaintext, aad)
    ccmp_hdr = bytes([pnb[5], pnb[4], 0, 0x20 | (key_id << 6), pnb[3], pnb[2], pnb[1], pnb[0]])
    return bytes(raw) + ccmp_hdr + ct


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ap", required=True)
    p.add_argument("--sta", required=True)
    p.add_argument("--channel", type=int, required=True)
    p.add_argument("--ssid", required=True)
    p.add_argument("--tk")
    p.add_argument("--ht-offset", type=int, default=0)
    p.add_argument("--privacy", action="store_true")
    a = p.parse_args()

    out = {}
    # TIM: DTIM count 0, period 1, bitmap control 0, partial virtual bitmap.
    out["beacon"] = beacon(a, bytes([0, 1, 0, 0]))
    # Traffic buffered for AID 1 (bit 1 of the first bitmap byte).
    out["beacon_tim_aid1"] = beacon(a, bytes([0, 1, 0, 0x02]))
    out["beacon_wmm2"] = beacon(a, bytes([0, 1, 0, 0]), wmm=WMM_CHANGED, wmm_count=2, erp=0x02 | 0x04)
    out["probe_resp"] = mgmt(a, 5) / Dot11ProbeResp(timestamp=0x1122334455, beacon_interval=200,
                                                   cap=capability(a)) / elements(a)
    out["auth_open"] = mgmt(a, 11) / Dot11Auth(algo=0, seqnum=2, status=0)
    # Shared key: transaction 2 carries a 128-byte challenge text (element
    # 16); transaction 4 closes the exchange.
    challenge = bytes((i * 7 + 3) & 0xFF for i in range(128))
    out["auth_shared_2"] = mgmt(a, 11) / Dot11Auth(algo=1, seqnum=2, status=0) / Dot11Elt(ID=16, info=challenge)
    out["auth_shared_4"] = mgmt(a, 11) / Dot11Auth(algo=1, seqnum=4, status=0)
    out["challenge"] = Raw(challenge)
    out["auth_refused"] = mgmt(a, 11) / Dot11Auth(algo=0, seqnum=2, status=1)
    out["assoc_resp"] = mgmt(a, 1) / Dot11AssoResp(cap=capability(a), status=0, AID=0xC001) / elements(a)
    # A WMM parameter element cut after its QoS info and reserved byte (8
    # bytes, no AC records), followed by another vendor's element.
    short_wmm = bytes([0x00, 0x50, 0xF2, 0x02, 0x01, 0x01, 0x05, 0x00])
    out["assoc_resp_short_wmm"] = mgmt(a, 1) / Dot11AssoResp(cap=capability(a), status=0, AID=0xC001) / \
        Dot11Elt(ID=1, info=RATES) / Dot11Elt(ID=221, info=short_wmm) / \
        Dot11Elt(ID=221, info=bytes([0x00, 0x11, 0x22, 0x09]) + bytes([0xEF] * 16))
    out["assoc_resp_51"] = mgmt(a, 1) / Dot11AssoResp(cap=capability(a), status=51, AID=0) / \
        Dot11Elt(ID=1, info=RATES)
    out["reassoc_resp"] = mgmt(a, 3) / Dot11ReassoResp(cap=capability(a), status=0, AID=0xC001) / elements(a)
    # ADDBA request: category 3, action 0, token, parameters (immediate
    # policy, TID 5, 64 buffers), time-out, starting sequence.
    params = (1 << 1) | (5 << 2) | (64 << 6)
    out["addba_req"] = mgmt(a, 13) / Raw(bytes([3, 0, 0x5A]) + struct.pack("<HHH", params, 0x1234, 0x0010))
    out["deauth"] = mgmt(a, 12) / Dot11Deauth(reason=7)
    out["deauth_other_bss"] = Dot11(type=0, subtype=12, addr1=a.sta, addr2="00:99:88:77:66:55",
                                    addr3="00:99:88:77:66:55") / Dot11Deauth(reason=7)
    out["disassoc"] = mgmt(a, 10) / Dot11Disas(reason=8)
    hdr, body = data_frame(a, b"hello station", 5000, 6000)
    out["data_udp"] = hdr / Raw(body)
    lines = ["%s %s" % (name, bytes(frame).hex()) for name, frame in out.items()]
    if a.tk:
        hdr, body = data_frame(a, b"secret station", 5001, 6001, protected=True)
        lines.append("data_udp_ccmp %s" % ccmp_protect(hdr, body, bytes.fromhex(a.tk), pn=1).hex())
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
