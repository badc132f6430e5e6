#!/usr/bin/python3
"""Receive corpus: 802.11 frames as a peer sends them and the 802.3 frames a
receiver must hand to its IP stack, both built with scapy from IEEE 802.11
(DS bits and address roles, QoS, A-MSDU subframes and their padding,
fragmentation, LLC/SNAP per RFC 1042 and 802.1H) and RFC 894 / IEEE 802.3.

Usage: rx_corpus.py OUTFILE

Each case is written as lines:
  case NAME SETUP CIPHER      SETUP: sta | ap; CIPHER: open wep tkip ccmp
  key HEX                     the key the peer uses (pairwise, or group when
                              the frame is group-addressed); TKIP: TK, then
                              the authenticator's and supplicant's MIC keys
  rx HEX                      an MPDU in plaintext: header, security header
                              (IV / CCMP header) and body (TKIP: with its
                              Michael MIC); the C++ side encrypts it with the
                              simulated engine's cipher before injection
  expect HEX                  an 802.3 frame delivered to the IP stack
  eapol HEX                   an EAPOL body handed to the supplicant
  end
"""
import struct
import sys

from scapy.layers.dot11 import Dot11, Dot11QoS
from scapy.layers.inet import IP, UDP, ICMP
from scapy.layers.l2 import ARP, Dot3, Ether, LLC, SNAP, STP
from scapy.packet import Raw

OWN = "02:11:22:33:44:55"
AP = "00:1c:2d:3e:4f:50"
HOST = "00:0a:0b:0c:0d:0e"     # a host behind the AP
CLIENT = "06:aa:bb:cc:dd:01"   # a client of the device's soft AP
BCAST = "ff:ff:ff:ff:ff:ff"

WEP_KEY = bytes(range(0x40, 0x40 + 13))
CCMP_TK = bytes.fromhex("c97c1f67ce371185514a8a19f2bdd52f")
CCMP_GTK = bytes.fromhex("00112233445566778899aabbccddeeff")
TKIP_KEY = bytes(range(0x10, 0x30))  # TK 16 | authenticator MIC 8 | supplicant MIC 8


def mac(text):
    return bytes(int(x, 16) for x in text.split(":"))


# ---- Michael (IEEE 802.11, TKIP MIC) ---------------------------------------

def _rol(v, n):
    return ((v << n) | (v >> (32 - n))) & 0xFFFFFFFF


def _ror(v, n):
    return ((v >> n) | (v << (32 - n))) & 0xFFFFFFFF


def _xswap(v):
    return ((v & 0xFF00FF00) >> 8) | ((v & 0x00FF00FF) << 8)


def michael(key, data):
    l, r = struct.unpack("<II", key)
    data = data + b"\x5a" + b"\x00" * (4 + (-(len(data) + 5) % 4))
    for i in range(0, len(data), 4):
        l ^= struct.unpack("<I", data[i:i + 4])[0]
        r ^= _rol(l, 17)
        l = (l + r) & 0xFFFFFFFF
        r ^= _xswap(l)
        l = (l + r) & 0xFFFFFFFF
        r ^= _rol(l, 3)
        l = (l + r) & 0xFFFFFFFF
        r ^= _ror(l, 2)
        l = (l + r) & 0xFFFFFFFF
    return struct.pack("<II", l, r)


def tkip_mic(key, da, sa, priority, msdu):
    return michael(key, mac(da) + mac(sa) + bytes([priority, 0, 0, 0]) + msdu)


# ---- Frame pieces -------------------------------------------------------------

def udp(src, dst, payload=b"hello 802.11"):
    return IP(src=src, dst=dst, id=7) / UDP(sport=4000, dport=5000) / Raw(payload)


def snap_body(l3, ethertype=None):
    """LLC/SNAP of RFC 1042 with the EtherType of the payload."""
    return bytes(LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0, code=ethertype) / l3)


def from_ds(da, sa, body, seq=1, addr1=None, retry=False, fc_flags=0):
    """Data frame from the AP to a station: addr1 DA, addr2 BSSID, addr3 SA."""
    flags = "from-DS" + ("+retry" if retry else "")
    hdr = Dot11(type=2, subtype=0, FCfield=flags, addr1=addr1 or da, addr2=AP, addr3=sa, SC=seq << 4)
    return bytes(hdr) + body


def qos_from_ds(da, sa, body, tid=0, amsdu=False, seq=1):
    hdr = Dot11(type=2, subtype=8, FCfield="from-DS", addr1=da, addr2=AP, addr3=sa, SC=seq << 4)
    qos = Dot11QoS(TID=tid, A_MSDU_Present=1 if amsdu else 0)
    return bytes(hdr / qos) + body


def ether(dst, src, l3, ethertype):
    return bytes(Ether(dst=dst, src=src, type=ethertype) / l3)


# ---- Cases ---------------------------------------------------------------------

cases = []


def case(name, setup, cipher, rx, expect=(), eapol=(), key=None):
    cases.append((name, setup, cipher, key, list(rx), list(expect), list(eapol)))


def open_cases():
    ip = udp("192.168.1.10", "192.168.1.20")
    case("ipv4_unicast_from_ds", "sta", "open",
         [from_ds(OWN, HOST, snap_body(ip, 0x0800))], [ether(OWN, HOST, ip, 0x0800)])

    arp = ARP(op=1, hwsrc=HOST, psrc="192.168.1.10", pdst="192.168.1.20")
    case("arp_broadcast", "sta", "open",
         [from_ds(BCAST, HOST, snap_body(arp, 0x0806))], [ether(BCAST, HOST, arp, 0x0806)])

    case("qos_tid5", "sta", "open",
         [qos_from_ds(OWN, HOST, snap_body(ip, 0x0800), tid=5)], [ether(OWN, HOST, ip, 0x0800)])

    eapol = bytes.fromhex("0203005f02008a00100000000000000001") + bytes(82)
    case("eapol_to_supplicant", "sta", "open",
         [from_ds(OWN, AP, snap_body(Raw(eapol), 0x888E))], [], [eapol])

    # An 802.3 length frame (spanning-tree BPDU over LLC): no SNAP header, so
    # the body keeps its LLC and the length field gives its size.
    bpdu = LLC(dsap=0x42, ssap=0x42, ctrl=3) / STP()
    case("dot3_length_frame", "sta", "open",
         [from_ds(OWN, HOST, bytes(bpdu))], [bytes(Dot3(dst=OWN, src=HOST, len=len(bpdu)) / bpdu)])

    # RFC 1042 with AppleTalk AARP (0x80F3) is bridged as 802.1H would: the
    # SNAP header stays, the frame goes up as an 802.3 length frame.
    aarp_body = bytes(LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0, code=0x80F3)) + b"aarp-payload"
    case("rfc1042_aarp_kept", "sta", "open",
         [from_ds(OWN, HOST, aarp_body)], [bytes(Dot3(dst=OWN, src=HOST, len=len(aarp_body))) + aarp_body])

    # 802.1H bridge tunnel encapsulation is always stripped.
    ipx = b"\xff\xff" + bytes(28)
    tunnel = bytes(LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0xF8, code=0x8137)) + ipx
    case("bridge_tunnel_ipx", "sta", "open",
         [from_ds(OWN, HOST, tunnel)], [bytes(Ether(dst=OWN, src=HOST, type=0x8137)) + ipx])

    # A-MSDU: subframes DA, SA, length, MSDU, padded to a multiple of four.
    msdus = [(OWN, HOST, udp("10.0.0.1", "10.0.0.2", b"a" * 3)),
             (OWN, "00:0a:0b:0c:0d:0f", udp("10.0.0.3", "10.0.0.2", b"bb")),
             (BCAST, HOST, ARP(op=1, hwsrc=HOST, psrc="10.0.0.1", pdst="10.0.0.9"))]
    sub = b""
    expect = []
    for i, (da, sa, l3) in enumerate(msdus):
        code = 0x0806 if isinstance(l3, ARP) else 0x0800
        msdu = snap_body(l3, code)
        one = mac(da) + mac(sa) + struct.pack(">H", len(msdu)) + msdu
        if i + 1 < len(msdus):
            one += bytes(-len(one) % 4)
        sub += one
        expect.append(ether(da, sa, l3, code))
    case("amsdu_three_subframes", "sta", "open", [qos_from_ds(OWN, AP, sub, tid=0, amsdu=True)], expect)

    # Fragments: one MSDU in three, same sequence number, fragment numbers
    # 0-2, More Fragments on all but the last.
    big = udp("192.168.1.10", "192.168.1.20", bytes(range(256)) * 3)
    body = snap_body(big, 0x0800)
    parts = [body[:300], body[300:600], body[600:]]
    frags = []
    for n, part in enumerate(parts):
        flags = "from-DS" + ("+MF" if n < 2 else "")
        hdr = Dot11(type=2, subtype=0, FCfield=flags, addr1=OWN, addr2=AP, addr3=HOST, SC=(9 << 4) | n)
        frags.append(bytes(hdr) + part)
    case("three_fragments", "sta", "open", frags, [ether(OWN, HOST, big, 0x0800)])

    # Four addresses (WDS) are not for a station or a soft AP.
    wds = bytes(Dot11(type=2, subtype=0, FCfield="to-DS+from-DS", addr1=OWN, addr2=AP, addr3=OWN,
                      addr4=HOST)) + snap_body(ip, 0x0800)
    case("four_addresses_dropped", "sta", "open", [wds], [])

    # The AP echoes the station's own broadcast back: not delivered again.
    case("own_broadcast_echo_dropped", "sta", "open", [from_ds(BCAST, OWN, snap_body(arp, 0x0806))], [])

    # Soft AP: a client sends To-DS to a host beyond.
    to_ds = bytes(Dot11(type=2, subtype=0, FCfield="to-DS", addr1=OWN, addr2=CLIENT, addr3=HOST, SC=5 << 4))
    case("soft_ap_to_ds", "ap", "open", [to_ds + snap_body(ip, 0x0800)], [ether(HOST, CLIENT, ip, 0x0800)])



def protected_cases():
    ip = udp("192.168.1.10", "192.168.1.20", b"secret payload")
    # WEP-104, key index 0: IV (3 bytes) and key id.
    wep_iv = bytes([0x01, 0x02, 0x03, 0x00])
    hdr = Dot11(type=2, subtype=0, FCfield="from-DS+protected", addr1=OWN, addr2=AP, addr3=HOST, SC=20 << 4)
    case("wep104_unicast", "sta", "wep", [bytes(hdr) + wep_iv + snap_body(ip, 0x0800)],
         [ether(OWN, HOST, ip, 0x0800)], key=WEP_KEY)

    # CCMP: PN 0x000000000102, key id 0, ExtIV.
    def ccmp_hdr(pn, keyid):
        return bytes([pn & 0xFF, (pn >> 8) & 0xFF, 0, 0x20 | (keyid << 6),
                      (pn >> 16) & 0xFF, (pn >> 24) & 0xFF, (pn >> 32) & 0xFF, (pn >> 40) & 0xFF])

    case("ccmp_unicast", "sta", "ccmp", [bytes(hdr) + ccmp_hdr(0x102, 0) + snap_body(ip, 0x0800)],
         [ether(OWN, HOST, ip, 0x0800)], key=CCMP_TK)
    ghdr = Dot11(type=2, subtype=0, FCfield="from-DS+protected", addr1=BCAST, addr2=AP, addr3=HOST, SC=21 << 4)
    arp = ARP(op=1, hwsrc=HOST, psrc="192.168.1.10", pdst="192.168.1.20")
    case("ccmp_group", "sta", "ccmp-group", [bytes(ghdr) + ccmp_hdr(0x33, 1) + snap_body(arp, 0x0806)],
         [ether(BCAST, HOST, arp, 0x0806)], key=CCMP_GTK)

    # TKIP: IV16 0x0005, IV32 1; the Michael MIC of the MSDU (DA, SA,
    # priority 0) with the authenticator's transmit MIC key.
    iv16, iv32 = 0x0005, 1
    tkip_iv = bytes([iv16 >> 8, ((iv16 >> 8) | 0x20) & 0x7F, iv16 & 0xFF, 0x20]) + struct.pack("<I", iv32)
    msdu = snap_body(ip, 0x0800)
    mic = tkip_mic(TKIP_KEY[24:32], OWN, HOST, 0, msdu)
    case("tkip_unicast", "sta", "tkip", [bytes(hdr) + tkip_iv + msdu + mic],
         [ether(OWN, HOST, ip, 0x0800)], key=TKIP_KEY)


def main():
    open_cases()
    protected_cases()
    with open(sys.argv[1], "w") as out:
        for name, setup, cipher, key, rx, expect, eapol in cases:
            out.write("case %s %s %s\n" % (name, setup, cipher))
            if key is not None:
                out.write("key %s\n" % key.hex())
            for frame in rx:
                out.write("rx %s\n" % frame.hex())
            for frame in expect:
                out.write("expect %s\n" % frame.hex())
            for body in eapol:
                out.write("eapol %s\n" % body.hex())
            out.write("end\n")


if __name__ == "__main__":
    main()
