#!/usr/bin/python3
"""A TKIP pairwise key with the first two messages of the 4-way handshake
that establish it (IEEE 802.11 RSN, EAPOL-Key descriptor 2, key version 1:
HMAC-MD5 MIC), so that tshark, given only the PMK, derives the PTK itself and
decrypts the station's TKIP frames.

Output lines: "pmk HEX", "key HEX" (as the station's driver installs it:
TK, then its own transmit Michael key, then its receive Michael key),
"msg1 HEX" (the 802.11 data frame the AP sends) and "msg2 HEX" (the 802.3
frame the station sends).
"""
import hashlib
import hmac
import struct

from scapy.layers.dot11 import Dot11
from scapy.layers.l2 import LLC, SNAP

OWN = bytes.fromhex("021122334455")
AP = bytes.fromhex("001c2d3e4f50")
PMK = hashlib.sha256(b"the network's pairwise master key").digest()
ANONCE = hashlib.sha256(b"anonce").digest()
SNONCE = hashlib.sha256(b"snonce").digest()
RSN_TKIP = bytes.fromhex("30140100000fac020100000fac020100000fac020000")


def prf512(key, label, data):
    out = b""
    for i in range(4):
        out += hmac.new(key, label + b"\x00" + data + bytes([i]), hashlib.sha1).digest()
    return out[:64]


def eapol_key(info, nonce, mic=bytes(16), data=b""):
    body = struct.pack(">BHH", 2, info, 32) + struct.pack(">Q", 1) + nonce + bytes(16) + bytes(8) + bytes(8)
    body += mic + struct.pack(">H", len(data)) + data
    return struct.pack(">BBH", 1, 3, len(body)) + body


def main():
    ptk = prf512(PMK, b"Pairwise key expansion",
                 min(AP, OWN) + max(AP, OWN) + min(ANONCE, SNONCE) + max(ANONCE, SNONCE))
    kck, tk, auth_tx_mic, supp_tx_mic = ptk[0:16], ptk[32:48], ptk[48:56], ptk[56:64]
    msg1 = eapol_key(0x0089, ANONCE)
    frame1 = bytes(Dot11(type=2, subtype=0, FCfield="from-DS", addr1=OWN.hex(":"), addr2=AP.hex(":"),
                         addr3=AP.hex(":"), SC=1 << 4) / LLC(dsap=0xAA, ssap=0xAA, ctrl=3) /
                   SNAP(OUI=0, code=0x888E)) + msg1
    msg2 = eapol_key(0x0109, SNONCE, data=RSN_TKIP)
    mic = hmac.new(kck, msg2, hashlib.md5).digest()[:16]
    msg2 = eapol_key(0x0109, SNONCE, mic=mic, data=RSN_TKIP)
    frame2 = AP + OWN + b"\x88\x8e" + msg2
    print("pmk %s" % PMK.hex())
    print("key %s" % (tk + supp_tx_mic + auth_tx_mic).hex())
    print("msg1 %s" % frame1.hex())
    print("msg2 %s" % frame2.hex())


if __name__ == "__main__":
    main()
