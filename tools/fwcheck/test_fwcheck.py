#!/usr/bin/python3
"""Checks the firmware checker on small cross-built objects: a clean pair of
deliverables passes and reports sizes and a stack chain across them; a
deliverable that calls the heap and stdio of the C library fails and the
message names each forbidden symbol; a weak (optional) link to a function of
a firmware header passes, a weak link to the C library heap does not.

usage: test_fwcheck.py <fwcheck.py>   (exit 77 when no cross compiler)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CC = shutil.which("arm-none-eabi-gcc")
AR = shutil.which("arm-none-eabi-ar")

PLATFORM_H = """
/* A platform header as the firmware sees it. */
#include <stddef.h>
typedef struct sem *sem_t;
int hlx_os_sem_create(sem_t *sem, unsigned initial);
extern unsigned hlx_tick_rate;
#define socket(d, t, p) lwip_socket(d, t, p)
int lwip_socket(int domain, int type, int protocol);
"""

SOURCES = {
    "leaf.c": """
#include <string.h>
int leaf_fill(char *out, int n) {
    volatile char scratch[200];
    for (int i = 0; i < n && i < 200; ++i) scratch[i] = (char)i;
    memcpy(out, (const char *)scratch, (size_t)n);
    return scratch[n / 2];
}
""",
    "user.c": """
#include "platform.h"
int leaf_fill(char *out, int n);
int user_entry(int n) {
    volatile char local[64];
    sem_t s;
    hlx_os_sem_create(&s, hlx_tick_rate);
    local[0] = (char)socket(2, 1, 0);
    return leaf_fill((char *)local, n) + local[1];
}
""",
    "optional.c": """
#include "later.h"
#include <stdlib.h>
#pragma weak later_object_fn
int optional_entry(int n) {
    return later_object_fn ? later_object_fn(n) : 0;
}
""",
    "weak_heap.c": """
#include <stdlib.h>
#pragma weak free
void weak_heap_entry(void *p) {
    if (free)
        free(p);
}
""",
    "bad.c": """
#include <stdlib.h>
#include <stdio.h>
int bad_entry(void) {
    char *p = malloc(10);
    FILE *f = fopen("x", "r");
    return p != 0 && f != 0;
}
""",
}


def build(tmp, name, sources):
    objects = []
    for src in sources:
        obj = os.path.join(tmp, src + ".obj")
        subprocess.run([CC, "-mcpu=cortex-m3", "-mthumb", "-Os", "-fstack-usage",
                        "-fcallgraph-info=su", "-I", os.path.join(tmp, "platform"),
                        "-I", os.path.join(tmp, "firmware"), "-c", os.path.join(tmp, src),
                        "-o", obj], check=True)
        objects.append(obj)
    lib = os.path.join(tmp, "lib%s.a" % name)
    subprocess.run([AR, "rcs", lib] + objects, check=True)
    return "%s\t%s\t%s\n" % (name, lib, "|".join(objects))


def run_check(fwcheck, tmp, lines):
    manifest = os.path.join(tmp, "manifest.txt")
    with open(manifest, "w") as f:
        f.writelines(lines)
    return subprocess.run([sys.executable, fwcheck, "--manifest", manifest,
                           "--platform-include", os.path.join(tmp, "platform"),
                           "--firmware-include", os.path.join(tmp, "firmware")],
                          capture_output=True, text=True)


def own_frame(tmp, src):
    with open(os.path.join(tmp, src + ".su")) as f:
        return int(f.read().split("\t")[1])


def main():
    fwcheck = sys.argv[1]
    if not CC or not AR:
        print("no arm-none-eabi toolchain; skipped")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "platform"))
        os.makedirs(os.path.join(tmp, "firmware"))
        with open(os.path.join(tmp, "platform", "platform.h"), "w") as f:
            f.write(PLATFORM_H)
        with open(os.path.join(tmp, "firmware", "later.h"), "w") as f:
            f.write("int later_object_fn(int n);\n")
        for name, text in SOURCES.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        clean = [build(tmp, "fw_leaf", ["leaf.c"]), build(tmp, "fw_user", ["user.c"]),
                 build(tmp, "fw_optional", ["optional.c"])]

        good = run_check(fwcheck, tmp, clean)
        if good.returncode != 0:
            failures.append("clean deliverables were refused: " + good.stderr)
        for name in ("fw_leaf", "fw_user"):
            if not re.search(r"^%s\s+\d+\s+\d+\s+\d+" % name, good.stdout, re.M):
                failures.append("no size row for %s:\n%s" % (name, good.stdout))
        # user_entry's worst chain runs through leaf_fill in the other library.
        chain = own_frame(tmp, "user.c") + own_frame(tmp, "leaf.c")
        m = re.search(r"user_entry\s+stack\s+(\d+)", good.stdout)
        if not m or int(m.group(1)) != chain:
            failures.append("user_entry stack should be %d:\n%s" % (chain, good.stdout))

        bad = run_check(fwcheck, tmp, clean + [build(tmp, "fw_bad", ["bad.c"])])
        if bad.returncode == 0:
            failures.append("a call to malloc/fopen passed the check")
        for sym in ("malloc", "fopen"):
            if not re.search(r"fw_bad: .*calls %s\b" % sym, bad.stderr):
                failures.append("%s not reported:\n%s" % (sym, bad.stderr))
        if "fw_user" in bad.stderr or "fw_leaf" in bad.stderr or "fw_optional" in bad.stderr:
            failures.append("clean deliverables blamed:\n" + bad.stderr)
        if not re.search(r"fw_optional: 1 optional .*later_object_fn", good.stdout):
            failures.append("optional link not listed:\n" + good.stdout)

        weak = run_check(fwcheck, tmp, clean + [build(tmp, "fw_weak_heap", ["weak_heap.c"])])
        if weak.returncode == 0 or not re.search(r"fw_weak_heap: .*calls free\b", weak.stderr):
            failures.append("a weak link to free passed:\n" + weak.stdout + weak.stderr)

    for line in failures:
        print("FAIL: " + line)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
