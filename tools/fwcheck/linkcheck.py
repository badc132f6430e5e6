#!/usr/bin/python3
"""Symbols a firmware image still leaves unresolved.

The image is a relocatable link of every object of its deliverables (whole
archives). What it leaves undefined must come from the platform layer (its
host backend and the library code that ships beside the deliverables, given
as --platform archives) or the C library; anything else is still missing
from the image: a strong reference is an object not yet part of it, a weak
one an optional link that nothing provides (its caller skips the call).

Usage: linkcheck.py --image NAME --platform LIB.a ... [--nm NM] IMAGE.o
Prints one line per unresolved symbol ("strong NAME" / "weak NAME") and a
summary; the exit status is 0 (the check lists, it does not judge).
"""
import argparse
import subprocess
import sys


def symbols(nm, path):
    out = subprocess.run([nm, "--format=posix", path], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), {}
    for line in out.splitlines():
        fields = line.split(": ")[-1].split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind in ("U", "w", "v"):
            undefined[name] = "strong" if kind == "U" else "weak"
        else:
            defined.add(name)
    return defined, undefined


def host_runtime(name):
    """Names of the host's C and C++ run-time libraries."""
    return name.startswith("_") or name in {
        "memcpy", "memset", "memcmp", "memmove", "memchr", "strlen", "strnlen", "strcmp", "strncmp",
        "strcpy", "strncpy", "strchr", "strrchr", "printf", "snprintf", "vsnprintf", "puts", "putchar",
        "abort", "abs"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", required=True)
    parser.add_argument("--platform", action="append", default=[])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("object")
    args = parser.parse_args()
    defined, undefined = symbols(args.nm, args.object)
    provided = set()
    for lib in args.platform:
        provided |= symbols(args.nm, lib)[0]
    found = sorted((kind, name) for name, kind in undefined.items()
                   if name not in defined and name not in provided and not host_runtime(name))
    for kind, name in found:
        print("%s: %s %s" % (args.image, kind, name))
    strong = sum(1 for kind, _ in found if kind == "strong")
    print("%s: %d unresolved (%d strong, %d weak)" % (args.image, len(found), strong, len(found) - strong))
    return 0


if __name__ == "__main__":
    sys.exit(main())
