#!/usr/bin/python3
"""Reads the Wi-Fi API's records back from the parameter store's files.

Written from the record descriptions: one file param_<id>.bin per parameter;
a key record holds the key bytes, then length, index and format at bytes
64, 65 and 66; an SSID record the SSID bytes, then its length at 32; the
BSSID record the address and an enable byte; the soft AP's IP record a DHCP
server flag, then address, netmask, gateway, DNS 1 and DNS 2 (four bytes
each, from byte 4); the power-save record enable and "always" bytes; the WPS
record the 8 PIN characters and their length; one-byte records keep their
value in byte 0.
Usage: param_store_reader.py STORE_DIR
"""
import os
import sys

SSID, ENCRY, KEY, BSSID, WPROTOCOL, DNSNAME, PSM, WPS = 0, 1, 2, 6, 10, 20, 22, 27
ORIGIN_KEY, ORIGIN_SSID, KEY_CHANGE, SSID_CHANGE = 38, 39, 42, 43
SOFTAP_SSID, SOFTAP_PSK, SOFTAP_ENCRY, SOFTAP_KEY, SOFTAP_IP = 44, 45, 46, 47, 48


def record(folder, pid):
    with open(os.path.join(folder, "param_%d.bin" % pid), "rb") as f:
        return f.read()


def ssid(rec):
    return rec[:rec[32]]


def key(rec):
    return rec[:rec[64]], rec[65], rec[66]


def main():
    d = sys.argv[1]
    checks = [
        ("station SSID", ssid(record(d, SSID)), b"home-net"),
        ("origin SSID", ssid(record(d, ORIGIN_SSID)), b"home-net"),
        ("SSID changed", record(d, SSID_CHANGE)[0], 1),
        ("station encryption", record(d, ENCRY)[0], 8),
        ("station key", key(record(d, KEY)), (b"correct horse", 0, 1)),
        ("origin key", key(record(d, ORIGIN_KEY)), (b"correct horse", 0, 1)),
        ("key changed", record(d, KEY_CHANGE)[0], 1),
        ("operation mode", record(d, WPROTOCOL)[0], 1 | 4),
        ("BSSID", record(d, BSSID)[:7], bytes([0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 1])),
        ("soft-AP SSID", ssid(record(d, SOFTAP_SSID)), b"module-ap"),
        ("soft-AP encryption", record(d, SOFTAP_ENCRY)[0], 1),
        ("soft-AP key", key(record(d, SOFTAP_KEY)), (b"abcde", 2, 1)),
        ("soft-AP PSK cleared", record(d, SOFTAP_PSK), bytes(68)),
        ("soft-AP DHCP server", record(d, SOFTAP_IP)[0], 1),
        ("soft-AP addresses", [record(d, SOFTAP_IP)[4 + 4 * i:8 + 4 * i] for i in range(5)],
         [bytes([192, 168, 4, 1]), bytes([255, 255, 255, 0])] + [bytes([192, 168, 4, 1])] * 3),
        ("DNS name", record(d, DNSNAME).split(b"\0")[0], b"module.local"),
        ("power save", record(d, PSM)[:2], bytes([1, 1])),
        ("WPS PIN", (record(d, WPS)[:8], record(d, WPS)[8]), (b"12345670", 8)),
    ]
    failed = 0
    for name, got, want in checks:
        if got != want:
            print("FAIL: %s: %r, expected %r" % (name, got, want))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
