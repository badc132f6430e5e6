"""Starts the simulated air and module processes for a test and collects
what they report. Module output goes to files in a temporary folder that is
removed with the run."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ.get('TORVIX_SOURCE_DIR',
                                               os.path.join(os.path.dirname(__file__), '..', '..', '..')),
                                'tools', 'air'))
from airpeer import AirPeer  # noqa: E402


def parse_summary(text):
    for line in text.splitlines():
        if line.startswith('summary '):
            return {k: (int(v) if v.isdigit() else v) for k, v in (f.split('=', 1) for f in line.split()[1:])}
    return None


def parse_rx(text):
    """rx lines of a module: (time_us, rssi_dbm, frame bytes)."""
    out = []
    for line in text.splitlines():
        if line.startswith('rx '):
            f = line.split()
            out.append((int(f[1]), int(f[2].split('=')[1]), bytes.fromhex(f[4])))
    return out


def parse_links(text):
    links = {}
    for line in text.splitlines():
        f = line.split()
        if f and f[0] == 'link':
            links[(f[1], f[2])] = {'offered': int(f[4]), 'heard': int(f[6]), 'lost': int(f[8])}
    return links


class AirRun:
    def __init__(self, air, module, members, *air_args):
        self.module_path = module
        self.tmp = tempfile.TemporaryDirectory(prefix='torvix-air-test.')
        self.air = subprocess.Popen([air, '--members', ','.join(members)] + list(air_args),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.air.stdout.readline()
        if not line.startswith('socket '):
            raise RuntimeError('air did not start: %r %s' % (line, self.air.stderr.read()))
        self.socket = line.split(' ', 1)[1].strip()
        self.modules = {}

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def module(self, name, *args, role='raw'):
        out = open(self.path(name + '.out'), 'w')
        err = open(self.path(name + '.err'), 'w')
        p = subprocess.Popen([self.module_path, '--air', self.socket, '--name', name, '--role', role] + list(args),
                             stdout=out, stderr=err)
        self.modules[name] = (p, out, err)
        return p

    def peer(self, name, **kw):
        p = AirPeer(self.socket, name, **kw)
        p.sock.settimeout(60)
        return p

    def finish(self, timeout=90):
        """Waits for every process; returns (air stdout, {module: stdout})."""
        air_out, air_err = self.air.communicate(timeout=timeout)
        results = {}
        for name, (p, out, err) in self.modules.items():
            p.wait(timeout=timeout)
            out.close()
            err.close()
            with open(self.path(name + '.out')) as f:
                text = f.read()
            with open(self.path(name + '.err')) as f:
                errors = f.read()
            if p.returncode != 0:
                raise RuntimeError('module %s exited %d: %s' % (name, p.returncode, errors))
            results[name] = text
        if self.air.returncode != 0:
            raise RuntimeError('air exited %d: %s' % (self.air.returncode, air_err))
        return air_out, results

    def close(self):
        # The air first: modules that lose it end by themselves and remove
        # their storage folders.
        if self.air.poll() is None:
            self.air.terminate()
            self.air.communicate()
        for p, out, err in self.modules.values():
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            out.close()
            err.close()
        self.tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
