#!/usr/bin/python3
"""tshark judges the simulated chip's pcap tap: every frame reads without a
malformed mark, radiotap carries rate, channel and signal, and tshark
decrypts the WEP and CCMP frames with the keys the tool installed. TKIP
(which this tshark decrypts only from a handshake) is judged by scapy's
TKIP implementation: RC4 key mixing, ICV and the Michael MIC.

Usage: chip_pcap_tshark.py <chip_pcap_tool>
"""
import os
import shutil
import subprocess
import sys
import tempfile

KEYS = [
    ('wep', '0102030405'),
    ('tk', '101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f'),
    ('tk', 'c97c1f67ce371185514a8a19f2bdd52f'),
]


def tshark(pcap, fields, extra=()):
    cmd = ['tshark', '-r', pcap, '-o', 'wlan.enable_decryption:TRUE']
    for kind, key in KEYS:
        cmd += ['-o', 'uat:80211_keys:"%s","%s"' % (kind, key)]
    cmd += list(extra) + ['-T', 'fields']
    for f in fields:
        cmd += ['-e', f]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [line.split('\t') for line in out.splitlines()]


TKIP_KEY = bytes.fromhex(KEYS[1][1])


def scapy_tkip_text(pcap):
    """Payload text of the TKIP frame (the third), decrypted by scapy."""
    from scapy.all import rdpcap, Dot11
    from scapy.modules.krack import crypto
    raw = bytes(rdpcap(pcap)[2][Dot11])
    hdr, iv, enc = raw[:24], raw[24:32], raw[32:]
    tsc = [iv[2], iv[0], iv[4], iv[5], iv[6], iv[7]]
    ta = list(hdr[10:16])
    rc4key = crypto.gen_TKIP_RC4_key(tsc, ta, list(TKIP_KEY[:16]))
    plain = crypto.ARC4_decrypt(rc4key, enc)
    sa = ':'.join('%02x' % b for b in hdr[10:16])
    da = ':'.join('%02x' % b for b in hdr[16:22])
    try:
        clear = crypto.check_MIC_ICV(plain, TKIP_KEY[16:24], sa, da)
    except (crypto.ICVError, crypto.MICError) as e:
        return 'tkip refused by scapy: %s' % type(e).__name__
    return clear[8 + 28:].decode('ascii', 'replace')


def main():
    if not shutil.which('tshark'):
        print('tshark is not installed (scripts/packages.txt lists it)')
        return 1
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        pcap = os.path.join(tmp, 'air.pcap')
        subprocess.run([tool, pcap], check=True, capture_output=True)
        rows = tshark(pcap, ['frame.number', '_ws.malformed', '_ws.expert.severity', 'wlan.fc.type_subtype',
                             'radiotap.channel.freq', 'radiotap.datarate', 'radiotap.dbm_antsignal',
                             'wlan.seq', 'data.text', 'udp.length', 'radiotap.mcs.index'],
                      ['-o', 'data.show_as_text:TRUE'])
        failures = []
        if len(rows) != 7:
            failures.append('expected 7 frames, tshark read %d' % len(rows))
        for r in rows:
            if r[1]:
                failures.append('frame %s is malformed' % r[0])
            if r[4] != '2437':
                failures.append('frame %s channel %r, expected 2437' % (r[0], r[4]))
        texts = tshark(pcap, ['frame.number', 'data.data'], ['-Y', 'udp'])
        payloads = {bytes.fromhex(t[1]).decode('ascii', 'replace') for t in texts if len(t) > 1 and t[1]}
        payloads.add(scapy_tkip_text(pcap))
        for want in ('open frame', 'wep frame', 'tkip frame', 'ccmp frame', 'qos at mcs7'):
            if want not in payloads:
                failures.append('tshark did not recover %r (decrypted: %s)' % (want, sorted(payloads)))
        rates = [r[5] for r in rows[:4]]
        if rates[:4] != ['54', '11', '24', '54']:
            failures.append('radiotap rates %s' % rates)
        if rows and rows[4][10] != '7':
            failures.append('MCS of the HT frame: %r' % rows[4][10])
        if rows and rows[-1][6] != '-52':
            failures.append('received frame signal %r' % rows[-1][6])
        for f in failures:
            print('FAIL:', f)
        return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
