#!/usr/bin/python3
"""Cortex-M3 cost table: instructions per operation of the cross-built
firmware objects, counted in an emulator (python3-unicorn).

The cross build's archives (the deliverables and the bench's entry points,
bench/firmware/m3_cost_harness.cpp) are linked into one image with newlib's C
library, so memcpy and friends run as the module's own Thumb-2 code. Every
call into the platform layer lands on a stub: an address the emulator hooks,
which returns a fixed value (0, a tick count, a block of a bump heap) and is
not counted. What is counted is every instruction executed in the image
between the entry of an operation and its return.

A row is one operation: a set-up (not counted), the call, the inputs, and
what the count is divided by. Adding an operation (for instance one received
or one sent 1,500-byte data frame through hlx_wl_rx / hlx_wl_tx) is one pair
of entry points in the harness, its archives in LIBRARIES and one Operation
in OPERATIONS.

usage: m3_cost.py [--m3-build DIR] [--host-build DIR] [--frames N] [--no-build]
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

from unicorn import UC_ARCH_ARM, UC_HOOK_CODE, UC_HOOK_MEM_READ, UC_HOOK_MEM_WRITE, UC_MODE_MCLASS, UC_MODE_THUMB, Uc
from unicorn.arm_const import (UC_ARM_REG_LR, UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                               UC_ARM_REG_SP, UC_CPU_ARM_CORTEX_M3)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tools", "rf"))
import frontend_model  # noqa: E402  (the loopback front end the calibration row measures on)

# Archives linked into the image, in link order (harness first).
LIBRARIES = ["m3_cost_harness", "hlx_wl_rx", "hlx_wl_mgmt", "hlx_wl_tx", "hlx_wl_rc", "hlx_wl_util", "hlx_wl_core",
             "lo_leak_cal", "hlx_rf_tx_iq", "hlx_wl_rf", "aes_matrix", "skylace", "nv_oneshot_lsd"]

# Memory of the emulated chip.
CODE_BASE = 0x00010000
RAM_BASE, RAM_SIZE = 0x20000000, 0x60000  # data, bss, the driver's shared memory at 0x2003C000, heap, stack
HEAP_BASE, HEAP_END = 0x20050000, 0x2005C000
STACK_TOP = 0x20060000
PERIPH_BASE, PERIPH_SIZE = 0x40000000, 0x100000  # registers read back what was written
RETURN_ADDR = 0x00001000  # an operation returns here; the emulator stops

# The parameter store as the stubs answer it: WBGR (14) says 11b/g/n mixed
# with the highest rate left to rate control; nothing else is stored.
STORED_PARAMS = {14: bytes([2, 28, 0, 0])}

LINKER_SCRIPT = """
ENTRY(cost_beacon_parse)
SECTIONS {
  . = 0x%x;
  .text : { __cost_text_start = .; *(.text*) *(.rodata*) __cost_text_end = .; }
  . = ALIGN(16);
  .stubs : { *(.stubs) }
  . = 0x%x;
  .data : { *(.data*) }
  .bss : { *(.bss*) *(COMMON) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) }
}
""" % (CODE_BASE, RAM_BASE)


class Operation:
    """One row: name, set-up entry (or None), the entry counted, the inputs
    of the calls (argument tuples, or 'frames:<receiver>' for a sniffed
    stream), the unit the count is divided by and a note on the inputs."""

    def __init__(self, name, setup, entry, calls, per, unit, note, expect=None, complete=None):
        self.name, self.setup, self.entry, self.calls = name, setup, entry, calls
        self.per, self.unit, self.note = per, unit, note
        self.expect = expect  # result every call must give, when it is known
        self.complete = complete  # a receiver's result for a decoded message


OPERATIONS = [
    Operation("beacon elements parsed (`ieee802_11_parse_elems`)", None, "cost_beacon_parse", [()], 1,
              "beacon", "a WPA2 router's 207 bytes of elements: 14 elements, 2 of them skipped", expect=0),
    Operation("rate choice (`ieee80211_set_rate`)", "cost_rc_setup", "cost_rc_choose",
              [(rssi & 0xFFFFFFFF,) for rssi in (-40, -60, -70, -80, -90)], 1, "choice",
              "HT20 AP joined, MCS 0-7; mean over RSSI -40, -60, -70, -80, -90 dBm"),
    Operation("received 1,500-byte data frame (`hlx_wl_rx_service`)", "cost_rx_setup", "cost_rx_frame", [()], 1,
              "frame", "station joined, open network, IPv4 in LLC/SNAP: checks, 802.3 conversion, delivery, re-arm",
              expect=1514),
    Operation("sent 1,500-byte data frame (`ieee80211_tx`)", "cost_tx_setup", "cost_tx_frame", [()], 1, "frame",
              "station joined, open network, from the zero-copy buffer: header, SNAP, rates, descriptors",
              expect=1532),
    Operation("AES-128-CBC encrypt (`psAesEncrypt`)", "cost_aes_setup", "cost_aes_cbc_encrypt", [(1024,)],
              1024, "byte", "1,024 bytes in place, key schedule made in the set-up", expect=1024),
    Operation("AES-128-CBC decrypt (`psAesDecrypt`)", "cost_aes_setup", "cost_aes_cbc_decrypt", [(1024,)],
              1024, "byte", "1,024 bytes in place", expect=1024),
    Operation("full start-up calibration (`rf_loleakage_cal` + `tx_iqmismatch`)", None, "cost_cal_run",
              [()], 1, "calibration", "LO step 4, 2 averages; IQ 2 averages; leakage 0.05/-0.03, gain error "
              "0.04, phase error 1.5 degrees, noise 2 codes (captures from tools/rf/frontend_model.py)", expect=0),
    Operation("packet-length receiver frame (`skylace_recv`, 7.1)", "cost_skylace_setup",
              "cost_skylace_frame", "frames:skylace", 1, "frame", "sniffed stream", complete=2),
    Operation("LSD receiver frame (`hlx_lsd_recv`, 7.2)", "cost_lsd_setup", "cost_lsd_frame", "frames:lsd", 1,
              "frame", "sniffed stream", complete=4),
]

ARG_REGS = [UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


# ---- Image ------------------------------------------------------------------

def stub_source(names):
    """Each platform call becomes a `bx lr` the emulator hooks."""
    out = [".syntax unified", ".thumb", '.section .stubs,"ax",%progbits']
    for name in sorted(names):
        out += [".balign 4", ".global %s" % name, ".type %s, %%function" % name, ".thumb_func",
                "%s:" % name, "  bx lr"]
    return "\n".join(out) + "\n"


def definitions(nm, archives):
    """Symbol -> archive for every symbol the given archives define."""
    owner = {}
    for archive in archives:
        for line in run([nm, "--defined-only", archive]).splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "TtDdBbRrWV":
                owner.setdefault(parts[2], archive)
    return owner


def link_image(cc, nm, archives, others, work):
    """Links the archives; a symbol still missing comes from another archive of
    the cross build when one defines it, else it is a platform call and gets a
    stub."""
    owner = definitions(nm, others)
    script = os.path.join(work, "m3_cost.ld")
    with open(script, "w") as f:
        f.write(LINKER_SCRIPT)
    entries = sorted({op.entry for op in OPERATIONS} | {op.setup for op in OPERATIONS if op.setup})
    image = os.path.join(work, "m3_cost.elf")
    stubs = set()
    for _ in range(8):
        stub_s = os.path.join(work, "stubs.s")
        with open(stub_s, "w") as f:
            f.write(stub_source(stubs))
        cmd = [cc, "-mcpu=cortex-m3", "-mthumb", "-nostartfiles", "-T", script, "-Wl,--gc-sections",
               "-o", image, stub_s] + ["-Wl,--undefined=%s" % e for e in entries] + \
              ["-Wl,--undefined=cost_input", "-Wl,--start-group"] + archives + ["-lc", "-lgcc", "-Wl,--end-group"]
        result = subprocess.run(cmd, capture_output=True, text=True)
        if result.returncode == 0:
            return image, stubs
        missing = set(re.findall(r"undefined reference to `([^']+)'", result.stderr)) - stubs
        if not missing:
            sys.exit("link failed:\n" + result.stderr)
        extra = {owner[name] for name in missing if name in owner} - set(archives)
        archives = archives + sorted(extra)
        stubs |= {name for name in missing if name not in owner}
    sys.exit("link failed:\n" + result.stderr)


def load_segments(path):
    """PT_LOAD segments of a 32-bit little-endian ELF: (address, bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    phoff, = struct.unpack_from("<I", data, 28)
    phentsize, phnum = struct.unpack_from("<HH", data, 42)
    segments = []
    for i in range(phnum):
        p_type, p_offset, p_vaddr, _paddr, p_filesz, p_memsz, _flags, _align = \
            struct.unpack_from("<8I", data, phoff + i * phentsize)
        if p_type == 1 and p_memsz:
            body = data[p_offset:p_offset + p_filesz] + bytes(p_memsz - p_filesz)
            segments.append((p_vaddr, body))
    return segments


def symbols(nm, image):
    table = {}
    for line in run([nm, image]).splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


# ---- Emulator -----------------------------------------------------------------

class Chip:
    def __init__(self, image, syms, stubs):
        self.uc = Uc(UC_ARCH_ARM, UC_MODE_THUMB | UC_MODE_MCLASS)
        self.uc.ctl_set_cpu_model(UC_CPU_ARM_CORTEX_M3)
        self.syms = syms
        self.uc.mem_map(0, 0x1000000)  # code, and the return address
        self.uc.mem_map(RAM_BASE, RAM_SIZE)
        self.uc.mem_map(PERIPH_BASE, PERIPH_SIZE)
        for address, body in load_segments(image):
            self.uc.mem_write(address, body)
        self.heap = HEAP_BASE
        self.count = 0
        self.stub_calls = {}
        self.stub_at = {syms[name]: name for name in stubs}
        text_start, text_end = syms["__cost_text_start"], syms["__cost_text_end"]
        self.uc.hook_add(UC_HOOK_CODE, self._count, begin=text_start, end=text_end - 1)
        if self.stub_at:
            self.uc.hook_add(UC_HOOK_CODE, self._stub, begin=min(self.stub_at), end=max(self.stub_at) + 3)
        self.loopback = Loopback(self.uc)

    def _count(self, uc, address, size, user):
        self.count += 1

    def _stub(self, uc, address, size, user):
        name = self.stub_at.get(address)
        if name is None:
            return
        self.stub_calls[name] = self.stub_calls.get(name, 0) + 1
        uc.reg_write(UC_ARM_REG_R0, self._platform_result(name))

    def _platform_result(self, name):
        """What a platform call returns in the emulator."""
        if name == "mem_alloc_debug":
            size = (self.uc.reg_read(UC_ARM_REG_R0) + 7) & ~7
            if self.heap + size > HEAP_END:
                return 0
            block, self.heap = self.heap, self.heap + size
            return block
        if name == "hlx_os_get_time":
            return 1000
        if name == "hlx_param_get":
            record = STORED_PARAMS.get(self.uc.reg_read(UC_ARM_REG_R0))
            if record is None:
                return 0xFFFFFFFF  # -1: not stored
            self.uc.mem_write(self.uc.reg_read(UC_ARM_REG_R1), record)
            return 0
        return 0  # success, no critical-section state, nothing pending

    def call(self, name, args=()):
        uc = self.uc
        for reg, value in zip(ARG_REGS, args):
            uc.reg_write(reg, value)
        uc.reg_write(UC_ARM_REG_SP, STACK_TOP)
        uc.reg_write(UC_ARM_REG_LR, RETURN_ADDR | 1)
        self.count = 0
        uc.emu_start(self.syms[name] | 1, RETURN_ADDR)
        return uc.reg_read(UC_ARM_REG_R0), self.count

    def write(self, name, data):
        self.uc.mem_write(self.syms[name], bytes(data))


# ---- The radio's loopback for the calibration row --------------------------

SPI_TX_DATA, SPI_RF_CFG = 0x40000904, 0x40000908
BBP_IQ_ADJ, BBP_TX_PHASE, BBP_CAL_TEST = 0x40000A50, 0x40000A54, 0x40000A58
TONE_MEM, CAPTURE_MEM = 0x40014000, 0x40015000
CAL_START, CAL_ARM, CAL_DONE = 1 << 26, 1 << 28, 1 << 25
LOOPBACK_PARAMS = dict(leak_i=0.05, leak_q=-0.03, gain_error=0.04, phase_error_rad=1.5 * 3.141592653589793 / 180,
                       trim_per_code=0.004, detector_gain=600.0, noise_sigma=2.0)


class Loopback:
    """The radio behind the SPI port (its register 13) and the ADC capture of
    the front-end model, as the simulated chip has them: a capture starts when
    HR_BBP_CAL_TEST bit 26 rises with bit 28 set, fills the capture memory and
    sets the done bit (bit 25) until bit 26 is cleared."""

    def __init__(self, uc):
        self.uc = uc
        self.reg13 = 0x7EFE
        self.done = False
        self.noise = frontend_model.Noise(11)
        uc.hook_add(UC_HOOK_MEM_WRITE, self._write, begin=SPI_RF_CFG, end=SPI_RF_CFG + 3)
        uc.hook_add(UC_HOOK_MEM_WRITE, self._write, begin=BBP_CAL_TEST, end=BBP_CAL_TEST + 3)
        uc.hook_add(UC_HOOK_MEM_READ, self._read, begin=BBP_CAL_TEST, end=BBP_CAL_TEST + 3)

    def word(self, address):
        return struct.unpack("<I", self.uc.mem_read(address, 4))[0]

    def _write(self, uc, access, address, size, value, user):
        if address == SPI_RF_CFG and value & 1:
            tx = self.word(SPI_TX_DATA)
            if not tx & 0x4000000 and (tx >> 27) == 13:
                self.reg13 = (tx >> 10) & 0xFFFF
        elif address == BBP_CAL_TEST:
            old = self.word(BBP_CAL_TEST)
            if value & CAL_START and value & CAL_ARM and not old & CAL_START:
                self.capture()
                self.done = True
            elif not value & CAL_START:
                self.done = False

    def _read(self, uc, access, address, size, value, user):
        current = self.word(BBP_CAL_TEST)
        flagged = (current | CAL_DONE) if self.done else (current & ~CAL_DONE)
        if flagged != current:
            uc.mem_write(BBP_CAL_TEST, struct.pack("<I", flagged))

    def capture(self):
        p = dict(LOOPBACK_PARAMS, reg13=self.reg13, iq_adj=self.word(BBP_IQ_ADJ), tx_phase=self.word(BBP_TX_PHASE),
                 tone=[self.word(TONE_MEM + 4 * k) for k in range(32)])
        samples = frontend_model.capture(p, self.noise)
        self.uc.mem_write(CAPTURE_MEM, struct.pack("<1024I", *samples))


# ---- Inputs and the table ----------------------------------------------------

def sniffed_frames(host_build, receiver, phone_frames):
    tool = os.path.join(host_build, "bench", "oneshot_loss_study")
    out = run([tool, "--dump", receiver, str(phone_frames)])
    return [bytes.fromhex(line) for line in out.split()]


def measure(chip, op, streams):
    if op.setup:
        chip.call(op.setup)
    counts = []
    if isinstance(op.calls, str):
        frames = streams[op.calls.split(":", 1)[1]]
        completions = 0
        for frame in frames:
            chip.write("cost_input", frame[:2048])
            status, n = chip.call(op.entry, (min(len(frame), 2048),))
            completions += status == op.complete
            counts.append(n)
        note = "%s of {:,} frames ({} completions)".format(len(frames), completions) % op.note
    else:
        for args in op.calls:
            result, n = chip.call(op.entry, args)
            if op.expect is not None and result != op.expect:
                sys.exit("%s returned %d, not %d: the input is not what the row says" % (op.entry, result, op.expect))
            counts.append(n)
        note = op.note
    mean = sum(counts) / len(counts) / op.per
    return mean, min(counts) / op.per, max(counts) / op.per, note


def build(m3_build, host_build):
    subprocess.run(["cmake", "--build", m3_build, "--target"] + LIBRARIES, check=True)
    subprocess.run(["cmake", "--build", host_build, "--target", "oneshot_loss_study"], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--m3-build", default=os.path.join(SOURCE, "build-m3"))
    parser.add_argument("--host-build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--frames", type=int, default=2000, help="phone frames per receiver stream")
    parser.add_argument("--no-build", action="store_true", help="use the archives as they are")
    parser.add_argument("--cc", default="arm-none-eabi-gcc")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    args = parser.parse_args()

    if not args.no_build:
        build(args.m3_build, args.host_build)
    archives = [os.path.join(args.m3_build, "lib", "lib%s.a" % lib) for lib in LIBRARIES]
    streams = {r: sniffed_frames(args.host_build, r, args.frames) for r in ("skylace", "lsd")}
    with tempfile.TemporaryDirectory(prefix="m3-cost-") as work:
        lib_dir = os.path.join(args.m3_build, "lib")
        others = [os.path.join(lib_dir, f) for f in sorted(os.listdir(lib_dir)) if f.endswith(".a")]
        image, stubs = link_image(args.cc, args.nm, archives, others, work)
        syms = symbols(args.nm, image)
        chip = Chip(image, syms, stubs)
        print("| operation | instructions | min | max | inputs |")
        print("|---|---|---|---|---|")
        for op in OPERATIONS:
            mean, low, high, note = measure(chip, op, streams)
            print("| %s | %s per %s | %s | %s | %s |" % (op.name, fmt(mean), op.unit, fmt(low), fmt(high), note))
        calls = ", ".join("%s %d" % item for item in sorted(chip.stub_calls.items()))
        print("\nPlatform calls answered by stubs (not counted): %s" % (calls or "none"))
        print("Stubbed symbols linked: %s" % ", ".join(sorted(stubs)))


def fmt(value):
    return "{:,.1f}".format(value) if value < 100 else "{:,.0f}".format(value)


if __name__ == "__main__":
    main()
