#!/usr/bin/python3
"""Checks the soft AP's frames as a station reads them (802.11 formats).

Arguments, each a frame in hex (no FCS): the beacon (head and tail as the
supplicant set them), the authentication answer, the association answer,
then the soft AP's address, the client's address, the SSID and the channel.
"""
import sys

from scapy.layers.dot11 import (Dot11, Dot11AssoResp, Dot11Auth, Dot11Beacon, Dot11Elt)


def elements(pkt):
    out = {}
    elt = pkt.getlayer(Dot11Elt)
    while isinstance(elt, Dot11Elt):
        out.setdefault(elt.ID, bytes(elt.info))
        elt = elt.payload
    return out


def main():
    beacon, auth, assoc = (Dot11(bytes.fromhex(a)) for a in sys.argv[1:4])
    ap, client, ssid, channel = sys.argv[4], sys.argv[5], sys.argv[6].encode(), int(sys.argv[7])
    problems = []
    if not beacon.haslayer(Dot11Beacon) or beacon.addr2 != ap or beacon.addr3 != ap:
        problems.append("beacon header: %s" % beacon.summary())
    else:
        b = beacon[Dot11Beacon]
        if b.beacon_interval != 100 or not b.cap.ESS or not b.cap.privacy:
            problems.append("beacon interval %d capability %#x" % (b.beacon_interval, int(b.cap)))
        e = elements(beacon)
        if e.get(0) != ssid:
            problems.append("beacon SSID %r" % e.get(0))
        if e.get(3) != bytes([channel]):
            problems.append("beacon channel %r" % e.get(3))
        if 5 not in e or len(e[5]) < 4:
            problems.append("beacon without a TIM")
        rsn = e.get(48, b"")
        # version 1, group CCMP, one pairwise suite CCMP, one AKM suite PSK.
        if rsn[:14] != bytes([1, 0, 0, 0x0F, 0xAC, 4, 1, 0, 0, 0x0F, 0xAC, 4, 1, 0]) or rsn[14:18] != bytes(
                [0, 0x0F, 0xAC, 2]):
            problems.append("beacon RSN element %s" % rsn.hex())
    if not auth.haslayer(Dot11Auth) or auth.addr1 != client or auth.addr2 != ap:
        problems.append("authentication answer: %s" % auth.summary())
    else:
        a = auth[Dot11Auth]
        if (a.algo, a.seqnum, a.status) != (0, 2, 0):
            problems.append("authentication %d/%d/%d" % (a.algo, a.seqnum, a.status))
    if not assoc.haslayer(Dot11AssoResp) or assoc.addr1 != client:
        problems.append("association answer: %s" % assoc.summary())
    else:
        r = assoc[Dot11AssoResp]
        if r.status != 0 or (r.AID & 0xC000) != 0xC000 or (r.AID & 0x3FFF) == 0:
            problems.append("association status %d AID %#x" % (r.status, r.AID))
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
