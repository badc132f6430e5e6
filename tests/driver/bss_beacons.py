#!/usr/bin/python3
"""Beacons and probe responses as access points send them, built with scapy
from IEEE 802.11 (management frame body: timestamp, beacon interval,
capability, then elements; TIM = DTIM count, DTIM period, bitmap control,
partial virtual bitmap; WMM per the Wi-Fi Alliance vendor element).

Usage: bss_beacons.py CHANNEL OWN_ADDR

Prints one line per frame to standard output:
  frame HEX RECORDED BSSID SSID_HEX INTERVAL CAPABILITY DTIM RATES_HEX PROTECTED ERP UAPSD
RECORDED is 1 when a scanning station on CHANNEL records the frame (it is
heard on its own channel or a neighbour), else 0. SSID_HEX is '-' for an
empty SSID, ERP '-' when the frame carries none.
"""
import sys

from scapy.layers.dot11 import (Dot11, Dot11Beacon, Dot11Elt, Dot11EltDSSSet, Dot11EltRates,
                                Dot11ProbeResp)

BROADCAST = "ff:ff:ff:ff:ff:ff"
PRIVACY = 0x0010
ESS = 0x0001
SHORT_SLOT = 0x0400
USE_PROTECTION = 0x02  # ERP Information, bit 1


def erp(value):
    return Dot11Elt(ID=42, info=bytes([value]))


def tim(dtim_period):
    return Dot11Elt(ID=5, info=bytes([0, dtim_period, 0, 0]))


def wmm_param(uapsd):
    qos_info = 0x80 if uapsd else 0x00
    body = bytes([0x00, 0x50, 0xF2, 0x02, 0x01, 0x01, qos_info, 0x00]) + bytes(16)
    return Dot11Elt(ID=221, info=body)


def frame(kind, bssid, dest, ssid, channel, interval, cap, extra):
    body_cls = Dot11Beacon if kind == "beacon" else Dot11ProbeResp
    pkt = (Dot11(type=0, subtype=8 if kind == "beacon" else 5, addr1=dest, addr2=bssid, addr3=bssid)
           / body_cls(timestamp=0x1122334455, beacon_interval=interval, cap=cap)
           / Dot11Elt(ID=0, info=ssid)
           / Dot11EltRates(rates=[0x82, 0x84, 0x8B, 0x96])
           / Dot11EltDSSSet(channel=channel))
    for e in extra:
        pkt = pkt / e
    raw = bytearray(bytes(pkt))
    # The Capability Information field is little-endian (bit 0 = ESS); write
    # it by the standard rather than rely on the library's flag field order.
    raw[34:36] = cap.to_bytes(2, "little")
    return bytes(raw)


def main():
    channel = int(sys.argv[1])
    own = sys.argv[2]
    ext_rates = Dot11Elt(ID=50, info=bytes([0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C]))
    cases = [
        # kind, bssid, dest, ssid, channel, interval, cap, extra, recorded, dtim, erp, uapsd
        ("beacon", "02:a0:00:00:00:01", BROADCAST, b"lab-ap", channel, 100, ESS | PRIVACY | SHORT_SLOT,
         [tim(2), erp(USE_PROTECTION), ext_rates], 1, 2, 0x02, 0),
        ("probe", "02:a0:00:00:00:02", own, b"probe-net", channel, 200, ESS, [wmm_param(True)], 1, 0, None, 1),
        ("beacon", "02:a0:00:00:00:03", BROADCAST, b"", channel, 100, ESS, [tim(1)], 1, 1, None, 0),
        ("beacon", "02:a0:00:00:00:04", BROADCAST, b"neighbour", channel + 1 if channel < 13 else channel - 1,
         100, ESS, [], 1, 1, None, 0),
        ("beacon", "02:a0:00:00:00:05", BROADCAST, b"far-away", channel + 5 if channel < 7 else channel - 5,
         100, ESS, [tim(3)], 0, 3, None, 0),
        # A probe response to another station is not ours to record.
        ("probe", "02:a0:00:00:00:06", "02:99:99:99:99:99", b"not-ours", channel, 100, ESS, [], 0, 0, None, 0),
    ]
    for kind, bssid, dest, ssid, ch, interval, cap, extra, recorded, dtim, erp_value, uapsd in cases:
        raw = frame(kind, bssid, dest, ssid, ch, interval, cap, extra)
        rates = bytes([0x82, 0x84, 0x8B, 0x96]) + (ext_rates.info if ext_rates in extra else b"")
        print("frame %s %d %s %s %d %d %d %s %d %s %d" % (
            raw.hex(), recorded, bssid.replace(":", ""), ssid.hex() or "-", interval, cap, dtim, rates.hex(),
            1 if raw[1] & 0x40 else 0, "-" if erp_value is None else "%02x" % erp_value, uapsd))


if __name__ == "__main__":
    main()
