#!/usr/bin/python3
"""Builds 802.11 data frames with scapy from a frame plan and writes a pcap.

Arguments: pairs of plan and pcap files. Plan lines: to_ds from_ds qos retry flags addr1 addr2 addr3 addr4 seq length
(flags is the byte the receive path keeps in the duration field; length is
the whole frame). The frames are made by scapy's own 802.11 layers, so the
receivers' header handling is judged against an outside implementation.
"""
import sys

from scapy.layers.dot11 import Dot11, Dot11QoS
from scapy.packet import Raw
from scapy.utils import wrpcap


def build(fields):
    to_ds, from_ds, qos, retry, flags = (int(x) for x in fields[:5])
    addr1, addr2, addr3, addr4 = fields[5:9]
    seq, length = int(fields[9]), int(fields[10])
    fc_flags = (0x01 if to_ds else 0) | (0x02 if from_ds else 0) | (0x08 if retry else 0)
    # Byte 2 of the frame is the low byte of the little-endian duration field.
    hdr = Dot11(type=2, subtype=8 if qos else 0, FCfield=fc_flags, ID=flags << 8,
                addr1=addr1, addr2=addr2, addr3=addr3, SC=seq << 4)
    if to_ds and from_ds:
        hdr.addr4 = addr4
    if qos:
        hdr = hdr / Dot11QoS()
    head = bytes(hdr)
    if length < len(head):
        raise ValueError("frame of %d bytes cannot hold its %d-byte header" % (length, len(head)))
    frame = hdr / Raw(b"\x00" * (length - len(head)))
    raw = bytes(frame)
    assert len(raw) == length and raw[2] == flags, (len(raw), length, raw[:4])
    return frame


def main():
    """Arguments: pairs of plan file and pcap file."""
    args = sys.argv[1:]
    if not args or len(args) % 2:
        sys.exit("usage: scapy_frames.py PLAN PCAP [PLAN PCAP ...]")
    for plan, out in zip(args[::2], args[1::2]):
        with open(plan) as f:
            frames = [build(line.split()) for line in f if line.strip()]
        wrpcap(out, frames, linktype=105)
        print("%s: %d frames" % (out, len(frames)))


if __name__ == "__main__":
    main()
