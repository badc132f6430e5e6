#!/usr/bin/python3
"""Module processes and scapy peers on the simulated air: frames cross
between processes, channels separate, per-link loss and RSSI hold, runs
repeat byte for byte for a seed, and tshark reads the capture.

Usage: air_test.py <torvix-air> <torvix-air-module>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from scapy.all import Dot11, LLC, SNAP, Raw, RadioTap, rdpcap

from air_run import AirRun, parse_links, parse_rx, parse_summary

AIR = MODULE = None

MAC_A = '02:00:00:00:00:0a'
MAC_B = '02:00:00:00:00:0b'
MAC_P = '02:00:00:00:00:99'
MASK64 = (1 << 64) - 1


# ---- the loss draw, written from tools/air/README.md ---------------------------

def splitmix(z):
    z = (z + 0x9E3779B97F4A7C15) & MASK64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return z ^ (z >> 31)


def fnv1a(text):
    h = 0xCBF29CE484222325
    for c in text.encode('ascii'):
        h = ((h ^ c) * 0x100000001B3) & MASK64
    return h


def lost(seed, sender, receiver, n, loss):
    h = splitmix(splitmix(splitmix(seed ^ fnv1a(sender)) ^ fnv1a(receiver)) ^ n)
    return (h >> 11) * 2.0 ** -53 < loss


def dsss_airtime(length):
    """802.11 DSSS at 1 Mb/s with the long preamble: 192 us, then 8 us a byte
    of the frame and its FCS."""
    return 192 + 8 * (length + 4)


def data_frame(dst, src, text):
    return bytes(Dot11(type=2, subtype=0, addr1=dst, addr2=src, addr3=src) / LLC() / SNAP() / Raw(text.encode()))


class Air(unittest.TestCase):

    def test_two_modules_exchange_unicast_frames(self):
        with AirRun(AIR, MODULE, ['A', 'B'], '--until', '400000') as run:
            run.module('A', '--addr', MAC_A, '--to', MAC_B, '--channel', '6', '--count', '10', '--print')
            run.module('B', '--addr', MAC_B, '--to', MAC_A, '--channel', '6', '--count', '10', '--start-ms', '5',
                       '--print')
            air_out, out = run.finish()
        for me, other in (('A', 'B'), ('B', 'A')):
            s = parse_summary(out[me])
            self.assertEqual((s['sent'], s['acked'], s['unacked']), (10, 10, 0), me)
            self.assertEqual((s['heard'], s['delivered']), (10, 10), me)
            self.assertEqual(s['now'], 400000, 'the module clock stops at the end the air set')
            bodies = [f[24:] for _, _, f in parse_rx(out[me])]
            self.assertEqual(bodies, [('%s frame %d' % (other, n)).encode() for n in range(10)], me)
            times = [t for t, _, _ in parse_rx(out[me])]
            self.assertEqual(sorted(times), times)
        self.assertEqual(parse_links(air_out)[('A', 'B')], {'offered': 10, 'heard': 10, 'lost': 0})

    def test_scapy_peer_sends_and_hears_with_rssi_and_airtime(self):
        with AirRun(AIR, MODULE, ['M', 'P'], '--until', '200000', '--link', 'M:P:rssi=-67',
                    '--link', 'P:M:rssi=-55') as run:
            run.module('M', '--addr', MAC_A, '--channel', '3', '--count', '5', '--interval-ms', '20', '--print')
            with run.peer('P', channel=3, addrs=[MAC_P]) as peer:
                sent = []
                heard = []
                for n in range(3):
                    peer.sleep(15000)
                    frame = data_frame(MAC_A, MAC_P, 'peer frame %d' % n)
                    sent.append((peer.now, frame))
                    self.assertTrue(peer.send(frame, want_ack=True), 'the module answers to its address')
                self.assertFalse(peer.send(data_frame('02:00:00:00:00:77', MAC_P, 'nobody'), want_ack=True))
                heard = peer.run_to_end()
            air_out, out = run.finish()
        from_module = [h for h in heard if h.sender == 'M']
        self.assertEqual(len(from_module), 5)
        for h in from_module:
            self.assertEqual((h.rssi_dbm, h.channel), (-67, 3))
            self.assertEqual(Dot11(h.frame).addr2, MAC_A)
        gaps = [b.time_us - a.time_us for a, b in zip(from_module[1:], from_module[2:])]
        self.assertEqual(gaps, [20000] * 3)
        rx = parse_rx(out['M'])
        peer_rx = [r for r in rx if r[2][10:16] == bytes.fromhex(MAC_P.replace(':', ''))]
        self.assertEqual(len(peer_rx), 4, 'three to the module and one to nobody, all heard in listen mode')
        for (t_sent, frame), (t_rx, rssi, got) in zip(sent, peer_rx):
            self.assertEqual(got[24:], frame[24:])
            self.assertEqual(rssi, -55)
            self.assertEqual(t_rx, t_sent + dsss_airtime(len(frame)))

    def test_a_frame_on_channel_6_is_not_heard_on_channel_1(self):
        with AirRun(AIR, MODULE, ['M', 'B', 'P1', 'P6'], '--until', '100000') as run:
            run.module('M', '--addr', MAC_A, '--channel', '6', '--count', '4', '--mgmt', '--print')
            run.module('B', '--addr', MAC_B, '--channel', '1', '--print')
            p1 = run.peer('P1', channel=1, wait=False)
            p6 = run.peer('P6', channel=6, wait=False)
            p1.start()
            p6.start()
            # One peer sends on channel 1: only B (channel 1) hears it. Each
            # peer runs in its own thread: the air steps them together.
            p1.send(data_frame('ff:ff:ff:ff:ff:ff', MAC_P, 'on one'))
            heard = {}
            threads = [threading.Thread(target=lambda p=p: heard.setdefault(p.name, p.run_to_end()))
                       for p in (p1, p6)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(90)
            p1.close()
            p6.close()
            heard6, heard1 = heard['P6'], heard['P1']
            air_out, out = run.finish()
        self.assertEqual([Dot11(h.frame).addr2 for h in heard6], [MAC_A] * 4)
        self.assertEqual({(Dot11(h.frame).type, Dot11(h.frame).subtype) for h in heard6}, {(0, 13)},
                         'action frames through the management path')
        self.assertEqual(heard1, [])
        self.assertEqual(parse_summary(out['M'])['heard'], 0)
        b = parse_summary(out['B'])
        self.assertEqual((b['heard'], b['delivered']), (1, 1))
        self.assertNotIn(('M', 'B'), parse_links(air_out))
        self.assertNotIn(('M', 'P1'), parse_links(air_out))

    def test_a_module_outside_listen_mode_keeps_its_address_filters(self):
        with AirRun(AIR, MODULE, ['B', 'P'], '--until', '100000') as run:
            run.module('B', '--addr', MAC_B, '--no-listen', '--print')
            with run.peer('P', addrs=[MAC_P]) as peer:
                self.assertTrue(peer.send(data_frame(MAC_B, MAC_P, 'to B'), want_ack=True))
                peer.sleep(5000)
                self.assertFalse(peer.send(data_frame('02:00:00:00:00:77', MAC_P, 'to another'), want_ack=True))
            air_out, out = run.finish()
        b = parse_summary(out['B'])
        self.assertEqual((b['heard'], b['filled'], b['rejected'], b['delivered']), (2, 1, 1, 1))
        self.assertEqual(parse_rx(out['B'])[0][2][24:], data_frame(MAC_B, MAC_P, 'to B')[24:])

    def test_a_module_answers_a_peer_in_virtual_time(self):
        seed = 11
        with AirRun(AIR, MODULE, ['E', 'P'], '--until', '200000', '--seed', str(seed),
                    '--link', 'P:E:loss=0.5') as run:
            run.module('E', '--addr', MAC_B, '--channel', '9', role='echo')
            with run.peer('P', channel=9, addrs=[MAC_P]) as peer:
                sent = {}
                for n in range(12):
                    peer.sleep(10000)
                    frame = data_frame(MAC_B, MAC_P, 'ping %02d' % n)
                    sent[frame[24:]] = (n, peer.now, len(frame))
                    peer.send(frame)
                echoes = peer.run_to_end()
            air_out, out = run.finish()
        expected = [n for n in range(12) if not lost(seed, 'P', 'E', n, 0.5)]
        got = [sent[h.frame[24:]][0] for h in echoes]
        self.assertEqual(got, expected, 'exactly the pings that reached the module come back, in order')
        latencies = {h.time_us - sent[h.frame[24:]][1] for h in echoes}
        self.assertEqual(len(latencies), 1, 'every answer takes the same virtual time: %s' % latencies)
        length = sent[echoes[0].frame[24:]][2]
        self.assertGreaterEqual(latencies.pop(), 2 * dsss_airtime(length))
        for h in echoes:
            self.assertEqual((Dot11(h.frame).addr1, Dot11(h.frame).addr2), (MAC_P, MAC_B))

    def test_per_link_loss_gives_the_counts_of_the_seed(self):
        cases = [(7, 0.3), (8, 0.3), (7, 0.0), (9, 0.75)]
        for seed, loss in cases:
            with self.subTest(seed=seed, loss=loss):
                count = 200
                with AirRun(AIR, MODULE, ['A', 'B'], '--until', '1000000', '--seed', str(seed),
                            '--link', 'A:B:loss=%g' % loss) as run:
                    run.module('A', '--addr', MAC_A, '--to', MAC_B, '--count', str(count), '--interval-ms', '4')
                    run.module('B', '--addr', MAC_B)
                    air_out, out = run.finish()
                expected = sum(not lost(seed, 'A', 'B', n, loss) for n in range(count))
                b = parse_summary(out['B'])
                a = parse_summary(out['A'])
                self.assertEqual(b['delivered'], expected)
                self.assertEqual(a['acked'], expected, 'a unicast frame is acknowledged when B heard it')
                self.assertEqual(parse_links(air_out)[('A', 'B')],
                                 {'offered': count, 'heard': expected, 'lost': count - expected})
                # The draw is a fair coin at the link's loss (binomial, 5 sigma).
                sigma = (count * loss * (1 - loss)) ** 0.5
                self.assertLessEqual(abs((count - expected) - count * loss), 5 * sigma + 1e-9)

    def capture(self, seed, pcap):
        """A, B and an echoing peer under 30% loss; returns the air's output."""
        with AirRun(AIR, MODULE, ['A', 'B', 'E'], '--until', '300000', '--seed', str(seed), '--loss', '0.3',
                    '--pcap', pcap, '--link', 'A:tap:rssi=-33') as run:
            run.module('A', '--addr', MAC_A, '--to', MAC_B, '--channel', '11', '--count', '20', '--interval-ms', '7')
            run.module('B', '--addr', MAC_B, '--to', MAC_A, '--channel', '11', '--count', '20', '--interval-ms', '9')
            with run.peer('E', channel=11, addrs=[MAC_P]) as echo:
                n = 0
                while True:
                    h = echo.recv(None)
                    if h is None:
                        break
                    echo.send(data_frame(Dot11(h.frame).addr2, MAC_P, 'echo %d' % n), rate_code=0x87)
                    n += 1
            air_out, _ = run.finish()
        return air_out

    def test_same_seed_same_capture_other_seed_other_capture(self):
        with tempfile.TemporaryDirectory(prefix='torvix-air-test.') as folder:
            first, second, other = (os.path.join(folder, n) for n in ('1.pcap', '2.pcap', '3.pcap'))
            self.capture(5, first)
            self.capture(5, second)
            self.capture(6, other)
            with open(first, 'rb') as f1, open(second, 'rb') as f2, open(other, 'rb') as f3:
                a, b, c = f1.read(), f2.read(), f3.read()
            self.assertGreater(len(a), 24 + 40 * 16)
            self.assertEqual(a, b)
            self.assertNotEqual(a, c)

    def test_tshark_reads_channel_rate_and_signal(self):
        if not shutil.which('tshark'):
            self.fail('tshark is not installed (scripts/packages.txt lists it)')
        with tempfile.TemporaryDirectory(prefix='torvix-air-test.') as folder:
            pcap = os.path.join(folder, 'air.pcap')
            air_out = self.capture(5, pcap)
            cmd = ['tshark', '-r', pcap, '-T', 'fields', '-e', '_ws.malformed', '-e', 'radiotap.channel.freq',
                   '-e', 'radiotap.datarate', '-e', 'radiotap.dbm_antsignal', '-e', 'radiotap.mcs.index',
                   '-e', 'wlan.sa', '-e', 'frame.time_epoch']
            rows = [r.split('\t') for r in
                    subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines()]
            packets = rdpcap(pcap)
        total = int(air_out.split()[3])
        self.assertEqual(len(rows), total)
        self.assertEqual(len(packets), total)
        times = [float(r[6]) for r in rows]
        self.assertEqual(times, sorted(times), 'records in time order')
        seen = set()
        for malformed, freq, rate, signal, mcs, sa, _ in rows:
            self.assertEqual(malformed, '')
            self.assertEqual(freq, '2462')
            if sa == MAC_A:
                self.assertEqual(signal, '-33')
                seen.add('A')
            elif sa == MAC_P:
                self.assertEqual((mcs, signal), ('7', '-40'))
                seen.add('E')
            else:
                self.assertEqual(signal, '-40')
                self.assertTrue(rate, 'legacy frames carry their rate')
                seen.add('B')
        self.assertEqual(seen, {'A', 'B', 'E'})
        self.assertEqual(packets[0][RadioTap].ChannelFrequency, 2462)

    def test_air_refuses_an_unexpected_member_and_survives_garbage(self):
        import socket
        from airpeer import AirError
        with AirRun(AIR, MODULE, ['A', 'P', 'Q'], '--until', '50000') as run:
            with self.assertRaises(AirError):
                run.peer('intruder')
            junk = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            junk.connect(run.socket)
            junk.send(b'\x02\x00')  # a cut-short transmission before any hello
            self.assertEqual(junk.recv(1024)[0], 0x86)
            junk.close()
            run.module('A', '--addr', MAC_A, '--count', '3', '--interval-ms', '10')
            quitter = run.peer('Q', wait=False)
            with run.peer('P', wait=False) as peer:
                quitter.start()
                peer.start()
                # Q hears the first frame, then leaves: the run goes on without it.
                done = threading.Thread(target=lambda: (quitter.recv(None), quitter.close()))
                done.start()
                heard = peer.run_to_end()
                done.join(60)
            air_out, out = run.finish()
        self.assertEqual(len(heard), 3)
        self.assertEqual(parse_links(air_out)[('A', 'Q')]['heard'], 1)


if __name__ == '__main__':
    AIR, MODULE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
