"""Joins a Python program (a scapy script, a test) to the simulated air as
a member: send frames on a channel, hear frames with their RSSI and virtual
arrival time, and keep in step with the air's clock.

    from airpeer import AirPeer
    with AirPeer(socket_path, 'ap', channel=6, addrs=['02:00:00:00:00:aa']) as peer:
        peer.send(bytes(Dot11(...)/...))      # at the peer's current time
        heard = peer.recv(timeout_us=100000)  # next frame within 100 ms, or None
        peer.sleep(5000)                      # 5 ms of virtual time

The peer's clock (peer.now, microseconds) moves only forward: to a frame's
arrival when recv returns it, to the end of a wait otherwise. Frames that
arrive while the peer sleeps wait in its inbox for recv. Messages and time
model: tools/air/README.md.
"""
import collections
import socket
import struct

VERSION = 1
NEVER = (1 << 64) - 1

HELLO, TX, SYNC, BYE = 0x01, 0x02, 0x03, 0x04
WELCOME, OUTCOME, FRAME, GRANT, END, REFUSED = 0x81, 0x82, 0x83, 0x84, 0x85, 0x86
TX_WANT_OUTCOME = 0x01

Heard = collections.namedtuple('Heard', 'time_us sender channel rate_code rssi_dbm frame')


class AirError(Exception):
    """The air refused the peer, or the connection broke."""


def mac_bytes(mac):
    if isinstance(mac, (bytes, bytearray)):
        if len(mac) != 6:
            raise ValueError('an address has 6 bytes')
        return bytes(mac)
    parts = mac.split(':')
    if len(parts) != 6:
        raise ValueError('address %r is not aa:bb:cc:dd:ee:ff' % mac)
    return bytes(int(p, 16) for p in parts)


class AirPeer:
    def __init__(self, socket_path, name, channel=1, addrs=(), wait=True):
        """Joins the air. Time starts once every expected member has joined;
        with wait=False the constructor returns at once and start() waits
        (a program that joins several peers joins them all first)."""
        self.name = name
        self.channel = channel
        self.addrs = [mac_bytes(a) for a in addrs]
        self.now = 0
        self.grant = 0
        self.ended = False
        self.inbox = collections.deque()
        self.started = False
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        try:
            self.sock.connect(socket_path)
            name_bytes = name.encode('ascii')
            self._send(bytes([HELLO, VERSION, channel, len(self.addrs)]) + b''.join(self.addrs) +
                       bytes([len(name_bytes)]) + name_bytes)
            if wait:
                self.start()
        except BaseException:
            if self.sock is not None:
                self.sock.close()
                self.sock = None
            raise

    def start(self):
        """Waits until time starts."""
        if self.started:
            return
        try:
            kind, body = self._receive()
            if kind != WELCOME:
                raise AirError('air did not welcome %s (message 0x%02x)' % (self.name, kind))
        except BaseException:
            self.close()
            raise
        self.started = True

    # ---- what a script calls -------------------------------------------------

    def send(self, frame, rate_code=0x02, channel=None, want_ack=False):
        """Puts a frame (bytes or a scapy packet, 802.11 header first, no FCS)
        on the air at the peer's current time. With want_ack, returns whether
        a member answering to addr1 heard it."""
        frame = bytes(frame)
        if self.ended:
            return False
        ch = self.channel if channel is None else channel
        flags = TX_WANT_OUTCOME if want_ack else 0
        self._send(struct.pack('<BQBBB', TX, self.now, ch, rate_code, flags) + frame)
        if not want_ack:
            return None
        kind, body = self._receive()
        if kind == END:
            self.ended = True
            return False
        if kind != OUTCOME or len(body) != 1:
            raise AirError('expected an outcome, got message 0x%02x' % kind)
        return body[0] == 1

    def recv(self, timeout_us=None):
        """The next frame heard within timeout_us (None: until the run ends),
        or None. The peer's clock moves to the frame's arrival."""
        deadline = NEVER if timeout_us is None else self.now + timeout_us
        while True:
            while self.inbox and self.inbox[0].time_us <= deadline:
                h = self.inbox.popleft()
                self.now = max(self.now, h.time_us)
                if h.channel == self.channel:
                    return h
            if self.grant >= deadline or self.ended:
                self.now = max(self.now, min(deadline, self.grant))
                return None
            self._step(deadline)

    def sleep(self, duration_us):
        """Lets duration_us of virtual time pass; frames heard meanwhile wait
        in the inbox."""
        deadline = self.now + duration_us
        while self.grant < deadline and not self.ended:
            self._step(deadline)
        self.now = max(self.now, min(deadline, self.grant) if self.ended else deadline)

    def set_channel(self, channel):
        """Tunes to another channel: the air routes by it from its next round;
        frames that arrive on the old one are not heard."""
        self.channel = channel

    def set_addrs(self, addrs):
        self.addrs = [mac_bytes(a) for a in addrs]

    def run_to_end(self):
        """Hears everything until the air ends the run; returns the frames."""
        frames = []
        while True:
            h = self.recv(None)
            if h is None:
                return frames
            frames.append(h)

    def close(self):
        if self.sock is None:
            return
        if self.started and not self.ended:
            try:
                self._send(bytes([BYE]))
            except OSError:
                pass
        self.sock.close()
        self.sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- messages --------------------------------------------------------------

    def _send(self, data):
        self.sock.send(data)

    def _receive(self):
        data = self.sock.recv(65536)
        if not data:
            raise AirError('the air closed the connection')
        kind, body = data[0], data[1:]
        if kind == REFUSED:
            raise AirError('air refused %s: %s' % (self.name, body.decode('utf-8', 'replace')))
        return kind, body

    def _step(self, next_us):
        """Reports the peer reached its grant and will next act at next_us
        (unless a frame comes first); takes the frames up to the new grant."""
        self._send(struct.pack('<BQBB', SYNC, next_us, self.channel, len(self.addrs)) + b''.join(self.addrs))
        while True:
            kind, body = self._receive()
            if kind == FRAME:
                t, ch, rate, rssi, n = struct.unpack_from('<QBBbB', body)
                sender = body[12:12 + n].decode('ascii')
                self.inbox.append(Heard(t, sender, ch, rate, rssi, bytes(body[12 + n:])))
            elif kind == GRANT:
                (self.grant,) = struct.unpack('<Q', body)
                return
            elif kind == END:
                self.ended = True
                return
            else:
                raise AirError('unexpected message 0x%02x while waiting for a grant' % kind)
