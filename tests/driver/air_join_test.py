#!/usr/bin/python3
"""A station and a soft AP of ours on the simulated air, against peers
written with scapy from IEEE 802.11: an access point (beacons, probe,
authentication and association responses, CCMP data) and a station
(authentication, association, data). Everything runs in the air's virtual
time; tshark reads the capture and decrypts the CCMP and TKIP frames, the
soft AP's group-addressed ones with the group key.

Usage: air_join_test.py <torvix-air> <torvix-air-module>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from cryptography.hazmat.primitives.ciphers.aead import AESCCM
from scapy.layers.dot11 import (Dot11, Dot11AssoReq, Dot11AssoResp, Dot11Auth, Dot11Beacon,
                                Dot11Deauth, Dot11Elt, Dot11ProbeReq, Dot11ProbeResp)
from scapy.layers.inet import IP, UDP
from scapy.layers.l2 import LLC, SNAP
from scapy.modules.krack.crypto import (ARC4_decrypt, build_MIC_ICV, build_TKIP_payload, check_MIC_ICV,
                                        gen_TKIP_RC4_key)
from scapy.packet import Raw
from scapy.utils import rdpcap

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'platform', 'air'))
from air_run import AirRun  # noqa: E402

AIR = MODULE = None

AP_MAC = '02:00:00:00:00:a1'
STA_MAC = '02:00:00:00:00:51'
SSID = 'air-join'
PASSPHRASE = 'correct horse battery'
CHANNEL = 6
BEACON_US = 102400
RATES = bytes([0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24])
# The keys both sides install in place of a handshake: pairwise = the
# first 16 bytes of the zero-padded passphrase, group (key ID 1) = the next
# 16. A TKIP key's Michael keys are the other half: the authenticator's
# transmit key, then its receive key (the supplicant's transmit key).
MATERIAL = PASSPHRASE.encode().ljust(32, b'\0')[:32]
TK, GTK = MATERIAL[:16], MATERIAL[16:]
PAIRWISE_MICHAEL_AUTH_RX = MATERIAL[24:32]
GROUP_MICHAEL_AUTH_TX = MATERIAL[0:8]

WLAN_STATUS_REQUEST_DECLINED = 37
MLME_AUTHENTICATE, MLME_ASSOCIATE, MLME_ASSOCIATED = 2, 3, 4
WIFI_JOINED = 3


def mac(b):
    return ':'.join('%02x' % x for x in b)


# ---- CCMP (802.11 12.5.3): no QoS, no fourth address ----------------------------------

def ccmp_aad_nonce(hdr, pn):
    aad = bytes([hdr[0] & 0x8F, hdr[1] & 0xC7]) + hdr[4:22] + bytes([hdr[22] & 0x0F, 0])
    return aad, bytes([0]) + hdr[10:16] + pn.to_bytes(6, 'big')


def ccmp_protect(frame, tk, pn, key_id=0):
    hdr = bytearray(frame[:24])
    hdr[1] |= 0x40
    hdr = bytes(hdr)
    aad, nonce = ccmp_aad_nonce(hdr, pn)
    p = pn.to_bytes(6, 'big')
    ccmp_hdr = bytes([p[5], p[4], 0, 0x20 | (key_id << 6), p[3], p[2], p[1], p[0]])
    return hdr + ccmp_hdr + AESCCM(tk, tag_length=8).encrypt(nonce, frame[24:], aad)


def ccmp_open(frame, tk):
    """The plaintext body and PN of a protected frame; raises on a bad MIC."""
    hdr, ccmp_hdr = frame[:24], frame[24:32]
    pn = int.from_bytes(bytes([ccmp_hdr[7], ccmp_hdr[6], ccmp_hdr[5], ccmp_hdr[4], ccmp_hdr[1], ccmp_hdr[0]]), 'big')
    aad, nonce = ccmp_aad_nonce(hdr, pn)
    return AESCCM(tk, tag_length=8).decrypt(nonce, frame[32:], aad), pn


def ccmp_group_open(frame):
    return ccmp_open(frame, GTK)[0]


# ---- TKIP (802.11 12.5.2), with scapy's TKIP code: no QoS, no fourth address ----------

def tkip_protect(frame, tk, michael_key, tsc):
    """frame (To DS) under TKIP: Michael over DA (addr3), SA (addr2), then
    the per-packet key of the transmitter and the TSC."""
    hdr = bytearray(frame[:24])
    hdr[1] |= 0x40
    d = Dot11(frame)
    body = build_MIC_ICV(frame[24:], michael_key, d.addr2, d.addr3)
    return bytes(hdr) + build_TKIP_payload(body, tsc, d.addr2, tk)


def tkip_open(frame, tk, michael_key):
    """The plaintext body of a protected From-DS frame; raises on a bad
    ICV or Michael MIC (DA = addr1, SA = addr3)."""
    iv = frame[24:32]
    if not iv[3] & 0x20 or iv[1] != (iv[0] | 0x20) & 0x7F:
        raise AssertionError('not a TKIP extended IV: %s' % iv.hex())
    tsc = [iv[2], iv[0], iv[4], iv[5], iv[6], iv[7]]
    d = Dot11(frame)
    ta = list(frame[10:16])
    plain = ARC4_decrypt(gen_TKIP_RC4_key(tsc, ta, list(tk)), frame[32:])
    return check_MIC_ICV(plain, michael_key, d.addr3, d.addr1)


def udp_payload(llc_body):
    """The UDP payload of an LLC/SNAP IPv4 body, or None."""
    pkt = LLC(llc_body)
    if not pkt.haslayer(UDP):
        return None
    return bytes(pkt[UDP].payload)


# ---- an access point written from the standard ----------------------------------------

class ScapyAp:
    """Beacons every 102.4 ms, answers probe requests for its SSID, open
    authentication and association; carries UDP to and from its station,
    under CCMP with the fixed keys when `ccmp`. `reply_delay_us` makes it a
    slow AP, so the station's intermediate states last long enough to be
    seen. Frames it hears are kept in `heard` by kind."""

    def __init__(self, peer, ccmp=False, reply_delay_us=30000):
        self.peer = peer
        self.ccmp = ccmp
        self.reply_delay_us = reply_delay_us
        self.beaconing = True
        self.answering = True
        self.next_beacon = 0
        self.pn = 0
        self.sc = 0
        self.log = []          # (time, kind) of what the station sent
        self.frames = []       # (time, frame) of what the station sent
        self.udp = []          # (time, payload) received from the station
        self.action_replies = []
        self.associated = None
        self.ignore = {}       # (type, subtype) -> how many requests to leave unanswered

    def elements(self):
        e = Dot11Elt(ID=0, info=SSID.encode()) / Dot11Elt(ID=1, info=RATES) / Dot11Elt(ID=3, info=bytes([CHANNEL]))
        if self.ccmp:
            rsn = (b'\x01\x00' + b'\x00\x0f\xac\x04' + b'\x01\x00' + b'\x00\x0f\xac\x04' + b'\x01\x00' +
                   b'\x00\x0f\xac\x02' + b'\x00\x00')
            e = e / Dot11Elt(ID=48, info=rsn)
        return e

    def cap(self):
        return 'ESS+short-preamble' + ('+privacy' if self.ccmp else '')

    def hdr(self, subtype, to):
        self.sc = (self.sc + 16) & 0xFFF0
        return Dot11(type=0, subtype=subtype, addr1=to, addr2=AP_MAC, addr3=AP_MAC, SC=self.sc)

    def beacon(self):
        return self.hdr(8, 'ff:ff:ff:ff:ff:ff') / Dot11Beacon(beacon_interval=100, cap=self.cap()) / \
            self.elements() / Dot11Elt(ID=5, info=bytes([0, 1, 0, 0]))

    def send_data(self, payload, sport=7000, dport=7001):
        """A UDP datagram to the station (From DS)."""
        self.sc = (self.sc + 16) & 0xFFF0
        hdr = Dot11(type=2, subtype=0, FCfield='from-DS', addr1=self.associated, addr2=AP_MAC,
                    addr3='02:00:00:00:00:e0', SC=self.sc)
        body = LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0, code=0x0800) / \
            IP(src='192.168.4.224', dst='192.168.4.81') / UDP(sport=sport, dport=dport) / Raw(payload)
        frame = bytes(hdr) + bytes(body)
        if self.ccmp:
            self.pn += 1
            frame = ccmp_protect(frame, TK, self.pn)
        return self.peer.send(frame, want_ack=True)

    def send_addba_request(self, token=7, tid=5, timeout=0):
        params = (1 << 1) | (tid << 2) | (64 << 6)  # immediate policy, TID, 64 buffers
        body = bytes([3, 0, token]) + params.to_bytes(2, 'little') + timeout.to_bytes(2, 'little') + \
            (0x10).to_bytes(2, 'little')
        self.peer.send(bytes(self.hdr(13, self.associated)) + body, want_ack=True)

    def send_deauth(self):
        self.peer.send(self.hdr(12, self.associated) / Dot11Deauth(reason=3), want_ack=True)

    def reply(self, pkt, delay_us=None):
        self.peer.sleep(self.reply_delay_us if delay_us is None else delay_us)
        self.peer.send(pkt, want_ack=True)

    def handle(self, h):
        f = h.frame
        d = Dot11(f)
        if d.addr2 != STA_MAC:
            return
        self.log.append((h.time_us, (d.type, d.subtype)))
        self.frames.append((h.time_us, f))
        if not self.answering:
            return
        if self.ignore.get((d.type, d.subtype), 0) > 0:
            self.ignore[(d.type, d.subtype)] -= 1
            return
        if d.type == 0 and d.subtype == 4 and d.haslayer(Dot11ProbeReq):
            ssid = d[Dot11Elt].info if d.haslayer(Dot11Elt) else b''
            if ssid in (b'', SSID.encode()):
                self.reply(self.hdr(5, STA_MAC) / Dot11ProbeResp(beacon_interval=100, cap=self.cap()) /
                           self.elements(), delay_us=500)
        elif d.type == 0 and d.subtype == 11 and d.addr1 == AP_MAC:
            self.reply(self.hdr(11, STA_MAC) / Dot11Auth(algo=0, seqnum=2, status=0))
        elif d.type == 0 and d.subtype == 0 and d.addr1 == AP_MAC and d.haslayer(Dot11AssoReq):
            self.associated = STA_MAC
            self.reply(self.hdr(1, STA_MAC) / Dot11AssoResp(cap=self.cap(), status=0, AID=0xC001) /
                       Dot11Elt(ID=1, info=RATES))
        elif d.type == 0 and d.subtype == 13 and d.addr1 == AP_MAC:
            self.action_replies.append(f[24:])
        elif d.type == 2 and d.addr1 == AP_MAC:
            body = f[24:]
            if f[1] & 0x40:
                body, _ = ccmp_open(f, TK)
            elif self.ccmp:
                raise AssertionError('clear data frame on a CCMP network')
            payload = udp_payload(body)
            if payload is not None:
                self.udp.append((h.time_us, payload))

    def run_until(self, until_us, actions=()):
        """Runs to until_us (or the end of the run); actions are
        (time_us, callable) done in order once their time comes."""
        pending = sorted(actions, key=lambda a: a[0])
        while not self.peer.ended and self.peer.now < until_us:
            if pending and self.peer.now >= pending[0][0]:
                pending.pop(0)[1]()
                continue
            deadline = min([until_us, self.next_beacon] + ([pending[0][0]] if pending else []))
            if self.beaconing and self.peer.now >= self.next_beacon:
                self.peer.send(self.beacon())
                self.next_beacon += BEACON_US
                continue
            if not self.beaconing:
                deadline = min([until_us] + ([pending[0][0]] if pending else []))
            h = self.peer.recv(max(0, deadline - self.peer.now))
            if h is not None:
                self.handle(h)
        while not self.peer.ended:
            self.peer.recv(None)


def parse_lines(text, kind):
    return [line.split()[1:] for line in text.splitlines() if line.startswith(kind + ' ')]


def states(text):
    """(time, mlme, wifi) of each state line."""
    return [(int(t), int(m.split('=')[1]), int(w.split('=')[1])) for t, m, w in parse_lines(text, 'state')]


def data_frames(text):
    return [(int(t), bytes.fromhex(h)) for t, h in parse_lines(text, 'data')]


def udp_of_8023(frame):
    if len(frame) < 14 or frame[12:14] != b'\x08\x00':
        return None
    ip = IP(frame[14:])
    return bytes(ip[UDP].payload) if ip.haslayer(UDP) else None


class StationJoinsScapyAp(unittest.TestCase):

    def run_station(self, ccmp, until, actions, pcap=None, count=3, ignore=None):
        air_args = ['--until', str(until)] + (['--pcap', pcap] if pcap else [])
        with AirRun(AIR, MODULE, ['ap', 'sta'], *air_args) as run:
            args = ['--addr', STA_MAC, '--channel', '1', '--ssid', SSID, '--to', '02:00:00:00:00:e0',
                    '--count', str(count), '--interval-ms', '50', '--start-ms', '20']
            if ccmp:
                args += ['--password', PASSPHRASE]
            run.module('sta', *args, role='station')
            with run.peer('ap', channel=CHANNEL, addrs=[AP_MAC]) as peer:
                ap = ScapyAp(peer, ccmp=ccmp)
                ap.ignore = dict(ignore or {})
                ap.run_until(until, [(t, (lambda f=f: f(ap))) for t, f in actions])
            _, out = run.finish()
        return ap, out['sta']

    def check_join_and_udp(self, ccmp, pcap=None):
        ap, out = self.run_station(ccmp, 2500000, [(1500000, lambda ap: ap.send_data(b'to station 0')),
                                                   (1600000, lambda ap: ap.send_data(b'to station 1'))], pcap=pcap)
        kinds = [k for _, k in ap.log]
        self.assertIn((0, 11), kinds, 'authentication request')
        self.assertLess(kinds.index((0, 11)), kinds.index((0, 0)), 'authentication before association')
        seen = [m for _, m, _ in states(out)]
        for s in (MLME_AUTHENTICATE, MLME_ASSOCIATE, MLME_ASSOCIATED):
            self.assertIn(s, seen, out)
        self.assertLess(seen.index(MLME_AUTHENTICATE), seen.index(MLME_ASSOCIATE))
        self.assertLess(seen.index(MLME_ASSOCIATE), seen.index(MLME_ASSOCIATED))
        self.assertEqual(states(out)[-1][1:], (MLME_ASSOCIATED, WIFI_JOINED))
        self.assertEqual([s for _, s in (line for line in parse_lines(out, 'status'))], ['1'])
        self.assertEqual([p for _, p in ap.udp], [b'sta udp 0', b'sta udp 1', b'sta udp 2'])
        got = [udp_of_8023(f) for _, f in data_frames(out)]
        self.assertEqual(got, [b'to station 0', b'to station 1'])
        for _, f in data_frames(out):
            self.assertEqual(mac(f[0:6]), STA_MAC)
            self.assertEqual(mac(f[6:12]), '02:00:00:00:00:e0')

    def test_open_network_join_and_udp_both_ways(self):
        self.check_join_and_udp(ccmp=False)

    def test_ccmp_network_join_udp_both_ways_and_tshark_decrypts(self):
        if not shutil.which('tshark'):
            self.fail('tshark is not installed (scripts/packages.txt lists it)')
        with tempfile.TemporaryDirectory(prefix='torvix-air-join.') as folder:
            pcap = os.path.join(folder, 'air.pcap')
            self.check_join_and_udp(ccmp=True, pcap=pcap)
            cmd = ['tshark', '-r', pcap, '-o', 'wlan.enable_decryption:TRUE',
                   '-o', 'uat:80211_keys:"tk","%s"' % TK.hex(), '-Y', 'wlan.fc.protected == 1 && udp',
                   '-T', 'fields', '-e', 'wlan.ta', '-e', 'data.data']
            rows = [r.split('\t') for r in
                    subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines()]
        payloads = sorted((sa, bytes.fromhex(d.replace(':', ''))) for sa, d in rows)
        self.assertEqual(payloads, sorted([(AP_MAC, b'to station 0'), (AP_MAC, b'to station 1')] +
                                          [(STA_MAC, b'sta udp %d' % n) for n in range(3)]))

    def test_an_unanswered_request_is_sent_again_after_its_timeout(self):
        # 1,000 ticks of 2 ms: the authentication and association timeouts.
        timeout_us = 2000000
        for kind in ((0, 11), (0, 0)):
            with self.subTest(kind=kind):
                ap, out = self.run_station(False, 4000000, [], count=0, ignore={kind: 1})
                times = [t for t, k in ap.log if k == kind]
                self.assertEqual(len(times), 2, ap.log)
                self.assertAlmostEqual(times[1] - times[0], timeout_us, delta=2000)
                self.assertEqual(states(out)[-1][1:], (MLME_ASSOCIATED, WIFI_JOINED))
                joined = [t for t, m, w in states(out) if w == WIFI_JOINED][0]
                self.assertGreater(joined, times[1])

    def test_addba_request_is_declined_with_status_37(self):
        ap, _ = self.run_station(False, 1500000,
                                 [(1200000, lambda ap: ap.send_addba_request(token=9, tid=5, timeout=5000))], count=0)
        self.assertEqual(len(ap.action_replies), 1)
        r = ap.action_replies[0]
        self.assertEqual((r[0], r[1], r[2]), (3, 1, 9), 'block ack category, ADDBA response, the token')
        self.assertEqual(int.from_bytes(r[3:5], 'little'), WLAN_STATUS_REQUEST_DECLINED)
        params = int.from_bytes(r[5:7], 'little')
        self.assertEqual(((params >> 1) & 1, (params >> 2) & 0xF, params >> 6), (1, 5, 2),
                         'immediate policy, the TID asked for, 2 buffers')
        self.assertEqual(int.from_bytes(r[7:9], 'little'), 5000, 'the request\'s time-out')
        reply = [Dot11(f) for _, f in ap.frames if f[0] == 0xD0][0]
        self.assertEqual((reply.addr1, reply.addr3), (AP_MAC, AP_MAC))

    def test_deauthentication_ends_the_joined_state(self):
        deauth_at = 1200000

        def deauth(ap):
            ap.send_deauth()
            ap.answering = False  # it does not take the station back
        ap, out = self.run_station(False, 3000000, [(deauth_at, deauth)], count=0)
        joined = [t for t, m, w in states(out) if w == WIFI_JOINED]
        self.assertTrue(joined and joined[0] < deauth_at, out)
        after = [(t, m, w) for t, m, w in states(out) if t > deauth_at]
        # The supplicant hears of it at once; the MLME keeps its state until
        # its timer (500 ticks) runs the monitoring step, which finds no AP.
        self.assertEqual(after[0][1:], (MLME_ASSOCIATED, 0), out)
        self.assertLess(after[0][0], deauth_at + 50000, 'left at once, not through beacon loss')
        self.assertEqual(after[1][1:], (0, 0), out)
        self.assertAlmostEqual(after[1][0] - deauth_at, 1000000, delta=25000)
        self.assertEqual([s for _, s in parse_lines(out, 'status')], ['1', '0'])
        self.assertEqual([t for t, _ in ap.frames if t > deauth_at], [], 'no frame to the AP that left')

    def test_beacon_loss_ends_the_link(self):
        silent_from = 1200000
        last_beacon = (silent_from // BEACON_US) * BEACON_US

        def go_silent(ap):
            ap.beaconing = False
            ap.answering = False
        ap, out = self.run_station(False, 9000000, [(silent_from, go_silent)], count=0)
        left = [t for t, m, w in states(out) if t > silent_from and w != WIFI_JOINED]
        self.assertTrue(left, out)
        after = [(t, Dot11(f)) for t, f in ap.frames if t > silent_from]
        # Monitoring every 2 s: the first step 2 s past the last beacon sends
        # one directed probe request; the next, still without a beacon, ends
        # the link and deauthenticates (reason 2).
        self.assertEqual([(d.type, d.subtype) for _, d in after], [(0, 4), (0, 12)])
        probe_at, probe = after[0]
        self.assertEqual((probe.addr1, probe[Dot11Elt].info), (AP_MAC, SSID.encode()))
        self.assertGreater(probe_at, last_beacon + 2000000)
        self.assertLess(probe_at, last_beacon + 4000000 + 10000)
        end_at, deauth = after[1]
        self.assertEqual(deauth[Dot11Deauth].reason, 2)
        self.assertAlmostEqual(end_at - probe_at, 2000000, delta=2000)
        self.assertLess(left[0] - end_at, 25000)
        self.assertEqual([s for _, s in parse_lines(out, 'status')], ['1', '0'])

class SoftApAcceptsStations(unittest.TestCase):
    SOFTAP_MAC = '02:00:00:00:00:a5'
    AP_SSID = 'module-ap'

    def start_softap(self, run, *extra):
        run.module('ap', '--addr', self.SOFTAP_MAC, '--channel', str(CHANNEL), '--ssid', self.AP_SSID, *extra,
                   role='softap')

    def expect(self, peer, match, timeout_us=500000):
        """The next frame from the soft AP that match accepts, or a failure."""
        deadline = peer.now + timeout_us
        while peer.now < deadline:
            h = peer.recv(deadline - peer.now)
            if h is None:
                break
            d = Dot11(h.frame)
            if d.addr2 == self.SOFTAP_MAC and match(d):
                return h
        self.fail('no frame from the soft AP in time')

    def test_probe_requests_for_its_ssid_or_any_are_answered(self):
        cases = [(b'', True), (b'module-ap', True), (b'module-a', False), (b'other-net', False)]
        answers = []
        with AirRun(AIR, MODULE, ['ap', 'sta'], '--until', '600000') as run:
            self.start_softap(run)
            with run.peer('sta', channel=CHANNEL, addrs=[STA_MAC]) as peer:
                peer.sleep(50000)
                for ssid, _ in cases:
                    peer.send(Dot11(type=0, subtype=4, addr1='ff:ff:ff:ff:ff:ff', addr2=STA_MAC,
                                    addr3='ff:ff:ff:ff:ff:ff') / Dot11ProbeReq() / Dot11Elt(ID=0, info=ssid) /
                              Dot11Elt(ID=1, info=RATES))
                    got = []
                    deadline = peer.now + 40000
                    while peer.now < deadline:
                        h = peer.recv(deadline - peer.now)
                        if h is None:
                            break
                        d = Dot11(h.frame)
                        if d.type == 0 and d.subtype == 5:
                            got.append(d)
                    answers.append(got)
                peer.run_to_end()
            run.finish()
        for (ssid, answered), got in zip(cases, answers):
            self.assertEqual(len(got), 1 if answered else 0, ssid)
            if answered:
                d = got[0]
                self.assertEqual((d.addr1, d.addr2, d.addr3), (STA_MAC, self.SOFTAP_MAC, self.SOFTAP_MAC))
                self.assertEqual(d[Dot11Elt].info, self.AP_SSID.encode())
                self.assertEqual(d[Dot11ProbeResp].beacon_interval, 100)
                self.assertIsNone(d.getlayer(Dot11Elt, ID=5), 'no TIM in a probe response')
                self.assertEqual(d.getlayer(Dot11Elt, ID=3).info, bytes([CHANNEL]))

    def scapy_station(self, ccmp):
        """A scapy station authenticates, associates, sends three UDP
        datagrams to the soft AP (CCMP-protected with the fixed key when
        ccmp), reads the echoes and leaves; returns (sent, echoes, AP output)."""
        sta = STA_MAC
        rsn = (b'\x01\x00' + b'\x00\x0f\xac\x04' + b'\x01\x00' + b'\x00\x0f\xac\x04' + b'\x01\x00' +
               b'\x00\x0f\xac\x02' + b'\x00\x00')
        with AirRun(AIR, MODULE, ['ap', 'sta'], '--until', '1500000') as run:
            self.start_softap(run, *(['--encrypt', '6', '--password', PASSPHRASE] if ccmp else []))
            with run.peer('sta', channel=CHANNEL, addrs=[sta]) as peer:
                b = self.expect(peer, lambda d: d.type == 0 and d.subtype == 8)
                beacon = Dot11(b.frame)
                self.assertEqual(beacon[Dot11Elt].info, self.AP_SSID.encode())
                self.assertEqual(beacon.getlayer(Dot11Elt, ID=48) is not None, ccmp, 'RSN element')
                hdr = dict(addr1=self.SOFTAP_MAC, addr2=sta, addr3=self.SOFTAP_MAC)
                self.assertTrue(peer.send(Dot11(type=0, subtype=11, **hdr) / Dot11Auth(algo=0, seqnum=1, status=0),
                                          want_ack=True))
                auth = Dot11(self.expect(peer, lambda d: d.subtype == 11 and d.type == 0).frame)
                self.assertEqual((auth[Dot11Auth].seqnum, auth[Dot11Auth].status), (2, 0))
                req = Dot11(type=0, subtype=0, **hdr) / Dot11AssoReq(cap='ESS', listen_interval=10) / \
                    Dot11Elt(ID=0, info=self.AP_SSID.encode()) / Dot11Elt(ID=1, info=RATES)
                if ccmp:
                    req = req / Dot11Elt(ID=48, info=rsn)
                # Asked twice, as a station does whose first response was
                # lost: the same AID both times, and one client online.
                for _ in range(2):
                    peer.send(req, want_ack=True)
                    assoc = Dot11(self.expect(peer, lambda d: d.subtype == 1 and d.type == 0).frame)
                    self.assertEqual(assoc[Dot11AssoResp].status, 0)
                    self.assertEqual(assoc[Dot11AssoResp].AID, 0xC001)
                peer.sleep(10000)
                if ccmp:
                    # Clear data on a CCMP network is dropped, not delivered.
                    clear = LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0, code=0x0800) / \
                        IP(src='192.168.4.81', dst='192.168.4.1') / UDP(sport=6000, dport=6001) / Raw(b'in the clear')
                    peer.send(Dot11(type=2, subtype=0, FCfield='to-DS', SC=0x70, **hdr) / clear, want_ack=True)
                    peer.sleep(10000)
                sent = []
                for n in range(3):
                    payload = b'scapy station %d' % n
                    body = LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0, code=0x0800) / \
                        IP(src='192.168.4.81', dst='192.168.4.1') / UDP(sport=6000, dport=6001) / Raw(payload)
                    frame = bytes(Dot11(type=2, subtype=0, FCfield='to-DS', addr1=self.SOFTAP_MAC, addr2=sta,
                                        addr3=self.SOFTAP_MAC, SC=(n + 1) << 4)) + bytes(body)
                    if ccmp:
                        frame = ccmp_protect(frame, TK, n + 1)
                    self.assertTrue(peer.send(frame, want_ack=True))
                    sent.append(payload)
                    peer.sleep(20000)
                echoes = []
                while len(echoes) < 3:
                    f = self.expect(peer, lambda d: d.type == 2).frame
                    d = Dot11(f)
                    self.assertEqual((d.FCfield & 0x3), 0x2, 'From DS')
                    self.assertEqual(d.addr1, sta)
                    self.assertEqual(bool(f[1] & 0x40), ccmp, 'protected exactly on the CCMP network')
                    echoes.append(udp_payload(ccmp_open(f, TK)[0] if ccmp else f[24:]))
                peer.send(Dot11(type=0, subtype=10, **hdr) / bytes([8, 0]), want_ack=True)
                peer.run_to_end()
            _, out = run.finish()
        return sent, echoes, out['ap']

    def test_scapy_station_authenticates_associates_and_exchanges_data(self):
        for ccmp in (False, True):
            with self.subTest(ccmp=ccmp):
                sent, echoes, out = self.scapy_station(ccmp)
                self.assertEqual(echoes, sent)
                clients = parse_lines(out, 'client')
                self.assertEqual([(m, e) for _, m, e in clients], [(STA_MAC, 'online'), (STA_MAC, 'offline')])
                self.assertEqual([udp_of_8023(f) for _, f in data_frames(out)], sent)

    def two_modules(self, ccmp, pcap=None):
        secure = ['--password', PASSPHRASE] if ccmp else []
        air_args = ['--until', '3000000'] + (['--pcap', pcap] if pcap else [])
        with AirRun(AIR, MODULE, ['ap', 'sta'], *air_args) as run:
            self.start_softap(run, *((['--encrypt', '6'] + secure) if ccmp else []))
            run.module('sta', '--addr', STA_MAC, '--channel', '1', '--ssid', self.AP_SSID, '--to', self.SOFTAP_MAC,
                       '--count', '4', '--interval-ms', '30', '--start-ms', '20', *secure, role='station')
            _, out = run.finish()
        self.assertEqual(states(out['sta'])[-1][1:], (MLME_ASSOCIATED, WIFI_JOINED), out['sta'])
        self.assertEqual([(m, e) for _, m, e in parse_lines(out['ap'], 'client')], [(STA_MAC, 'online')])
        sent = [b'sta udp %d' % n for n in range(4)]
        self.assertEqual([udp_of_8023(f) for _, f in data_frames(out['ap'])], sent)
        echoed = data_frames(out['sta'])
        self.assertEqual([udp_of_8023(f) for _, f in echoed], sent)
        for _, f in echoed:
            self.assertEqual((mac(f[0:6]), mac(f[6:12])), (STA_MAC, self.SOFTAP_MAC))
        return out

    def test_two_modules_soft_ap_and_station_join_and_exchange_data(self):
        self.two_modules(ccmp=False)

    def test_a_lossy_run_repeats_exactly_for_its_seed(self):
        def lossy(seed):
            with AirRun(AIR, MODULE, ['ap', 'sta'], '--until', '4000000', '--seed', str(seed), '--loss', '0.2',
                        '--link', 'ap:sta:loss=0') as run:
                self.start_softap(run)
                run.module('sta', '--addr', STA_MAC, '--channel', '1', '--ssid', self.AP_SSID, '--to',
                           self.SOFTAP_MAC, '--count', '10', '--interval-ms', '30', '--start-ms', '20', role='station')
                air_out, out = run.finish()
            return air_out, out
        first, again, other = lossy(4), lossy(4), lossy(5)
        self.assertEqual(first, again)
        self.assertNotEqual(first[1]['ap'], other[1]['ap'])
        for air_out, out in (first, other):
            self.assertEqual(states(out['sta'])[-1][1:], (MLME_ASSOCIATED, WIFI_JOINED), out['sta'])
            sent = [b'sta udp %d' % n for n in range(10)]
            got = [udp_of_8023(f) for _, f in data_frames(out['ap'])]
            # Lost datagrams are gone, none is duplicated, reordered or changed.
            self.assertLess(len(got), len(sent))
            self.assertEqual(got, [p for p in sent if p in got])
            self.assertEqual([udp_of_8023(f) for _, f in data_frames(out['sta'])], got,
                             'every echo arrives: the way back is lossless')

    def test_two_modules_on_ccmp_exchange_protected_data_that_tshark_decrypts(self):
        if not shutil.which('tshark'):
            self.fail('tshark is not installed (scripts/packages.txt lists it)')
        with tempfile.TemporaryDirectory(prefix='torvix-air-join.') as folder:
            pcap = os.path.join(folder, 'air.pcap')
            self.two_modules(ccmp=True, pcap=pcap)
            data = [bytes(p[Dot11]) for p in rdpcap(pcap) if p.haslayer(Dot11) and p[Dot11].type == 2]
            cmd = ['tshark', '-r', pcap, '-o', 'wlan.enable_decryption:TRUE',
                   '-o', 'uat:80211_keys:"tk","%s"' % TK.hex(), '-Y', 'wlan.fc.protected == 1 && udp',
                   '-T', 'fields', '-e', 'wlan.ta', '-e', 'data.data']
            rows = [r.split('\t') for r in
                    subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines()]
        self.assertEqual(len(data), 8)
        for f in data:
            self.assertTrue(f[1] & 0x40, 'every data frame is protected')
            self.assertNotIn(b'sta udp', f, 'no payload in the clear')
        payloads = sorted((ta, bytes.fromhex(d.replace(':', ''))) for ta, d in rows)
        sent = [b'sta udp %d' % n for n in range(4)]
        self.assertEqual(payloads, sorted([(STA_MAC, p) for p in sent] + [(self.SOFTAP_MAC, p) for p in sent]))

class SoftApGroupData(unittest.TestCase):
    """Group-addressed data from our soft AP on a PSK network goes out under
    the fixed group key (key ID 1), which our station and a scapy station
    decrypt with it, as tshark does. The soft-AP role answers a broadcast
    datagram with a broadcast of its own; the driver also relays the
    station's broadcast to the BSS (the station drops that copy of its own)."""
    SOFTAP_MAC = '02:00:00:00:00:a5'
    AP_SSID = 'module-ap'
    CIPHERS = (('CCMP', 6), ('TKIP', 5))
    BROADCAST = 'ff:ff:ff:ff:ff:ff'

    def open_group(self, cipher, frame):
        if cipher == 'CCMP':
            return ccmp_group_open(frame)
        return tkip_open(frame, GTK, GROUP_MICHAEL_AUTH_TX)

    def check_group_frame(self, cipher, frame):
        """Protected, key ID 1, the cipher's header; returns the plaintext."""
        self.assertTrue(frame[1] & 0x40, 'protected')
        self.assertEqual(frame[1] & 0x03, 0x02, 'From DS')
        iv = frame[24:32]
        self.assertEqual(iv[3], 0x60, 'extended IV, key ID 1')
        if cipher == 'TKIP':
            self.assertEqual(iv[1], (iv[0] | 0x20) & 0x7F)
        else:
            self.assertEqual(iv[2], 0, 'CCMP reserved byte')
        return self.open_group(cipher, frame)

    def two_modules(self, encrypt, pcap):
        with AirRun(AIR, MODULE, ['ap', 'sta'], '--until', '3000000', '--pcap', pcap) as run:
            run.module('ap', '--addr', self.SOFTAP_MAC, '--channel', str(CHANNEL), '--ssid', self.AP_SSID,
                       '--encrypt', str(encrypt), '--password', PASSPHRASE, role='softap')
            run.module('sta', '--addr', STA_MAC, '--channel', '1', '--ssid', self.AP_SSID, '--to', self.BROADCAST,
                       '--count', '3', '--interval-ms', '30', '--start-ms', '20', '--password', PASSPHRASE,
                       role='station')
            _, out = run.finish()
        return out

    def tshark_rows(self, pcap, keys):
        cmd = ['tshark', '-r', pcap, '-o', 'wlan.enable_decryption:TRUE']
        for key in keys:
            cmd += ['-o', 'uat:80211_keys:"tk","%s"' % key.hex()]
        cmd += ['-Y', 'wlan.fc.protected == 1 && udp', '-T', 'fields', '-e', 'wlan.ra', '-e', 'wlan.ta',
                '-e', 'data.data']
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        return sorted(tuple(r.split('\t')) for r in out.splitlines())

    def test_our_station_hears_the_soft_aps_broadcast_decrypted_and_tshark_reads_it_with_the_group_key(self):
        if not shutil.which('tshark'):
            self.fail('tshark is not installed (scripts/packages.txt lists it)')
        sent = [b'sta udp %d' % n for n in range(3)]
        for cipher, encrypt in self.CIPHERS:
            with self.subTest(cipher=cipher), tempfile.TemporaryDirectory(prefix='torvix-air-group.') as folder:
                pcap = os.path.join(folder, 'air.pcap')
                out = self.two_modules(encrypt, pcap)
                self.assertEqual(states(out['sta'])[-1][1:], (MLME_ASSOCIATED, WIFI_JOINED), out['sta'])
                self.assertEqual([udp_of_8023(f) for _, f in data_frames(out['ap'])], sent)
                heard = data_frames(out['sta'])
                self.assertEqual([udp_of_8023(f) for _, f in heard], sent, out['sta'])
                for _, f in heard:
                    self.assertEqual((mac(f[0:6]), mac(f[6:12])), (self.BROADCAST, self.SOFTAP_MAC))
                group = [bytes(p[Dot11]) for p in rdpcap(pcap)
                         if p.haslayer(Dot11) and p[Dot11].type == 2 and p[Dot11].addr1 == self.BROADCAST]
                # Each datagram twice: the relay of the station's and the echo.
                self.assertEqual(len(group), 6)
                plain = []
                for f in group:
                    self.assertEqual(mac(f[10:16]), self.SOFTAP_MAC)
                    self.assertNotIn(b'sta udp', f, 'no payload in the clear')
                    plain.append(udp_payload(self.check_group_frame(cipher, f)))
                self.assertEqual(sorted(plain), sorted(sent * 2))
                pairwise_only = [r for r in self.tshark_rows(pcap, [TK]) if r[0] == self.BROADCAST]
                self.assertEqual(pairwise_only, [], 'the group frames are not under the pairwise key')
                rows = [r for r in self.tshark_rows(pcap, [TK, GTK]) if r[0] == self.BROADCAST]
                self.assertEqual(sorted(bytes.fromhex(d.replace(':', '')) for _, ta, d in rows), sorted(sent * 2))
                self.assertEqual({ta for _, ta, _ in rows}, {self.SOFTAP_MAC})

    def scapy_station_hears_a_broadcast(self, cipher, encrypt):
        """A scapy station joins, sends one protected broadcast datagram
        through the soft AP and returns the soft AP's group frame answering
        it (its own datagram's relay, addr3 = the station, is skipped)."""
        sta = STA_MAC
        suite = 4 if cipher == 'CCMP' else 2
        rsn = b'\x01\x00' + bytes([0, 0x0F, 0xAC, suite, 1, 0, 0, 0x0F, 0xAC, suite, 1, 0, 0, 0x0F, 0xAC, 2, 0, 0])
        hdr = dict(addr1=self.SOFTAP_MAC, addr2=sta, addr3=self.SOFTAP_MAC)
        with AirRun(AIR, MODULE, ['ap', 'sta'], '--until', '1000000') as run:
            run.module('ap', '--addr', self.SOFTAP_MAC, '--channel', str(CHANNEL), '--ssid', self.AP_SSID,
                       '--encrypt', str(encrypt), '--password', PASSPHRASE, role='softap')
            with run.peer('sta', channel=CHANNEL, addrs=[sta]) as peer:
                expect = SoftApAcceptsStations.expect.__get__(self)
                beacon = Dot11(expect(peer, lambda d: d.type == 0 and d.subtype == 8).frame)
                offered = beacon.getlayer(Dot11Elt, ID=48).info
                self.assertEqual((offered[5], offered[11]), (suite, suite), 'group and pairwise suites')
                peer.send(Dot11(type=0, subtype=11, **hdr) / Dot11Auth(algo=0, seqnum=1, status=0), want_ack=True)
                expect(peer, lambda d: d.type == 0 and d.subtype == 11)
                peer.send(Dot11(type=0, subtype=0, **hdr) / Dot11AssoReq(cap='ESS', listen_interval=10) /
                          Dot11Elt(ID=0, info=self.AP_SSID.encode()) / Dot11Elt(ID=1, info=RATES) /
                          Dot11Elt(ID=48, info=rsn), want_ack=True)
                assoc = Dot11(expect(peer, lambda d: d.type == 0 and d.subtype == 1).frame)
                self.assertEqual(assoc[Dot11AssoResp].status, 0)
                peer.sleep(10000)
                body = bytes(LLC(dsap=0xAA, ssap=0xAA, ctrl=3) / SNAP(OUI=0, code=0x0800) /
                             IP(src='192.168.4.81', dst='192.168.4.255') / UDP(sport=6000, dport=6001) /
                             Raw(b'to everyone'))
                frame = bytes(Dot11(type=2, subtype=0, FCfield='to-DS', addr1=self.SOFTAP_MAC, addr2=sta,
                                    addr3=self.BROADCAST, SC=1 << 4)) + body
                frame = ccmp_protect(frame, TK, 1) if cipher == 'CCMP' else \
                    tkip_protect(frame, TK, PAIRWISE_MICHAEL_AUTH_RX, 1)
                self.assertTrue(peer.send(frame, want_ack=True))
                answer = expect(peer, lambda d: d.type == 2 and d.addr1 == self.BROADCAST and
                                d.addr3 == self.SOFTAP_MAC).frame
                peer.run_to_end()
            run.finish()
        return answer

    def test_a_scapy_station_decrypts_the_soft_aps_group_data_with_the_group_key(self):
        for cipher, encrypt in self.CIPHERS:
            with self.subTest(cipher=cipher):
                answer = self.scapy_station_hears_a_broadcast(cipher, encrypt)
                self.assertNotIn(b'to everyone', answer)
                self.assertEqual(udp_payload(self.check_group_frame(cipher, answer)), b'to everyone')


if __name__ == '__main__':
    AIR, MODULE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
