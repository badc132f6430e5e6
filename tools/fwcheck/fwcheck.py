#!/usr/bin/python3
"""Report and check of the cross-built firmware deliverables.

For every deliverable listed in the manifest it prints text, data and bss
(from the size tool on the static library) and the worst stack use of each
entry point, and it fails when an object calls anything outside what a
firmware object may call:

  - functions and variables declared in the platform layer's headers,
  - symbols defined by the firmware deliverables themselves,
  - a small C library and compiler-helper subset (ALLOWED_LIBC below).

A weak reference is an optional link: the caller tests the address before the
call, so it may also name a function declared in a firmware object's own
header whose object is not (yet) part of the image. Such references are
listed, not refused; so are calls to a function declared in a firmware
object's header whose object is not built (an entry point of a later
object).

Stack figures come from the compiler's call-graph files (.ci, written with
-fcallgraph-info=su beside each object) or, when those are missing, from the
per-function .su files: an entry point's worst case is its own frame plus the
deepest chain of calls below it inside the firmware objects. Calls through
function pointers and into the platform layer are not followed; such entries
are marked ("indirect", "external"); C library calls count as zero.

Manifest: one deliverable per line, "name<TAB>library<TAB>obj1|obj2|...".
"""
import argparse
import os
import re
import subprocess
import sys

ALLOWED_LIBC = {
    # memory and strings
    "memcpy", "memset", "memcmp", "memmove", "memchr",
    "strlen", "strnlen", "strcmp", "strncmp", "strcpy", "strncpy", "strcat", "strncat",
    "strchr", "strrchr", "strstr", "strtol", "strtoul", "atoi", "abs", "labs",
    # formatted output
    "printf", "sprintf", "snprintf", "vprintf", "vsprintf", "vsnprintf", "puts", "putchar",
    # errno (the C library keeps it behind a function): the platform's socket
    # calls report their errors through it.
    "__errno",
}
# Compiler run-time helpers: EABI helpers and the libgcc integer routines.
ALLOWED_HELPER_PATTERNS = [
    re.compile(r"^__aeabi_\w+$"),
    re.compile(r"^__gnu_thumb1_case_\w+$"),
    re.compile(r"^__(u?div|u?mod|u?divmod|ashl|ashr|lshr|clz|ctz|popcount|bswap|ffs|mul|neg|"
               r"u?cmp|parity)[a-z]*[0-9]$"),
]

DEFINED_TYPES = set("TtDdBbRrWVvCGgSsi")
UNDEFINED_TYPES = {"U", "w", "v"}
WEAK_UNDEFINED_TYPES = {"w", "v"}


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def platform_declarations(include_dirs):
    """Names of functions and variables declared in the platform headers."""
    names = set()
    for root_dir in include_dirs:
        for root, _dirs, files in os.walk(root_dir):
            for name in files:
                if not name.endswith((".h", ".hpp")):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    text = strip_comments(f.read())
                # Functions (also those named inside macros) and function pointers.
                names.update(re.findall(r"\b([A-Za-z_]\w*)\s*\(", text))
                names.update(re.findall(r"\(\s*\*\s*([A-Za-z_]\w*)\s*\)", text))
                # extern variables, arrays included.
                for decl in re.findall(r"\bextern\s+[^;(){}]*?([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;",
                                       text):
                    names.add(decl)
    return names


def read_manifest(path):
    deliverables = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                continue
            name, library, objects = line.split("\t")
            deliverables.append((name, library, [o for o in objects.split("|") if o]))
    return deliverables


def symbols(nm, library):
    """{object: (defined, undefined, global functions, weak undefined)} of a library."""
    per_object = {}
    out = run([nm, "-A", "--format=posix", library])
    for line in out.splitlines():
        # "lib.a[obj.o]: name type [value size]"
        head, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        obj = head[head.find("[") + 1:-1] if head.endswith("]") else head
        sym, kind = fields[0], fields[1]
        defined, undefined, functions, weak = per_object.setdefault(
            obj, (set(), set(), set(), set()))
        if kind in UNDEFINED_TYPES:
            undefined.add(sym)
            if kind in WEAK_UNDEFINED_TYPES:
                weak.add(sym)
        elif kind in DEFINED_TYPES:
            defined.add(sym)
            if kind in ("T", "W"):
                functions.add(sym)
    return per_object


def sizes(size_tool, library):
    """(text, data, bss) summed over the library's objects."""
    total = [0, 0, 0]
    out = run([size_tool, library])
    for line in out.splitlines()[1:]:
        fields = line.split()
        if len(fields) >= 3 and all(x.isdigit() for x in fields[:3]):
            for i in range(3):
                total[i] += int(fields[i])
    return tuple(total)


def allowed_helper(sym):
    return sym in ALLOWED_LIBC or any(p.match(sym) for p in ALLOWED_HELPER_PATTERNS)


class CallGraph:
    """Frames and call edges of every function found in .ci or .su files."""

    NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
    EDGE = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
    FRAME = re.compile(r"(\d+) bytes \(([a-z,]+)\)")

    def __init__(self):
        self.frame = {}     # title -> bytes
        self.dynamic = set()
        self.edges = {}     # title -> set of titles
        self.has_graph = False

    def load_ci(self, path):
        self.has_graph = True
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = self.NODE.search(line)
                if m:
                    frame = self.FRAME.search(m.group(2))
                    if frame:
                        self.frame[m.group(1)] = int(frame.group(1))
                        if "dynamic" in frame.group(2) and "bounded" not in frame.group(2):
                            self.dynamic.add(m.group(1))
                    continue
                m = self.EDGE.search(line)
                if m:
                    self.edges.setdefault(m.group(1), set()).add(m.group(2))

    def load_su(self, path, functions):
        """Own frames only; functions are matched by their unqualified name."""
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) < 3:
                    continue
                signature = parts[0].rsplit(":", 1)[-1]
                name = re.sub(r"\(.*$", "", signature).split()[-1] if signature else ""
                if name in functions:
                    self.frame[name] = int(parts[1])
                    if parts[2].startswith("dynamic") and "bounded" not in parts[2]:
                        self.dynamic.add(name)

    def worst(self, entry):
        """(bytes, notes) of the deepest chain from entry."""
        notes = set()
        memo = {}

        def visit(node, active):
            if node in memo:
                return memo[node]
            if node in active:
                notes.add("recursive")
                return 0
            if node == "__indirect_call":
                notes.add("indirect")
                return 0
            if node not in self.frame:
                if not allowed_helper(node):
                    notes.add("external")
                return 0
            if node in self.dynamic:
                notes.add("dynamic")
            active.add(node)
            deepest = max((visit(t, active) for t in self.edges.get(node, ())), default=0)
            active.discard(node)
            memo[node] = self.frame[node] + deepest
            return memo[node]

        return visit(entry, set()), notes


def check(args):
    deliverables = read_manifest(args.manifest)
    missing = [name for name, library, _objects in deliverables if not os.path.exists(library)]
    for name in missing:
        print("error: %s: library not built" % name, file=sys.stderr)
    if missing:
        return 1
    declared = platform_declarations(args.platform_include)
    firmware_declared = platform_declarations(args.firmware_include or [])

    table = {}
    graph = CallGraph()
    defined_anywhere = set()
    for name, library, objects in deliverables:
        per_object = symbols(args.nm, library)
        table[name] = per_object
        for defined, _undef, _funcs, _weak in per_object.values():
            defined_anywhere |= defined
        for obj in objects:
            stem = os.path.splitext(obj)[0]
            if os.path.exists(stem + ".ci"):
                graph.load_ci(stem + ".ci")
    for name, library, objects in deliverables:
        functions = set().union(*(f for _d, _u, f, _w in table[name].values())) if table[name] else set()
        for obj in objects:
            stem = os.path.splitext(obj)[0]
            if not os.path.exists(stem + ".ci") and os.path.exists(stem + ".su"):
                graph.load_su(stem + ".su", functions)

    failures = []
    optional = {}
    pending = {}
    print("%-28s %8s %8s %8s  %s" % ("deliverable", "text", "data", "bss", "worst stack (entry)"))
    for name, library, _objects in deliverables:
        text, data, bss = sizes(args.size, library)
        entries = sorted(set().union(*(f for _d, _u, f, _w in table[name].values()))
                         if table[name] else set())
        worst_entry, worst_bytes, worst_notes = "-", 0, set()
        stack_rows = []
        for entry in entries:
            used, notes = graph.worst(entry)
            stack_rows.append((entry, used, notes))
            if used >= worst_bytes:
                worst_entry, worst_bytes, worst_notes = entry, used, notes
        mark = (" [" + ",".join(sorted(worst_notes)) + "]") if worst_notes else ""
        print("%-28s %8d %8d %8d  %d (%s)%s" % (name, text, data, bss, worst_bytes, worst_entry,
                                                 mark))
        if not args.summary:
            for entry, used, notes in stack_rows:
                print("    %-44s stack %6d %s" % (entry, used, ",".join(sorted(notes))))

        for obj, (_defined, undefined, _funcs, weak) in sorted(table[name].items()):
            for sym in sorted(undefined):
                if sym in declared or sym in defined_anywhere or allowed_helper(sym):
                    continue
                if sym in weak and sym in firmware_declared:
                    optional.setdefault(name, []).append(sym)
                    continue
                if sym in firmware_declared:
                    # Another firmware object's entry point whose object is
                    # not built yet: a call inside the firmware, listed.
                    pending.setdefault(name, []).append(sym)
                    continue
                failures.append("%s: %s calls %s, which is neither in the platform layer, "
                                "another firmware object nor the allowed C library subset"
                                % (name, obj, sym))
    for name, syms in optional.items():
        print("%s: %d optional (weak) links not provided by any deliverable: %s"
              % (name, len(syms), " ".join(sorted(syms))))
    for name, syms in pending.items():
        print("%s: %d calls into firmware objects not built here: %s"
              % (name, len(set(syms)), " ".join(sorted(set(syms)))))
    if not graph.has_graph:
        print("(stack: own frames only; no call-graph files found)")
    for line in failures:
        print("error: " + line, file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--platform-include", action="append", required=True)
    parser.add_argument("--firmware-include", action="append",
                        help="firmware headers that may declare weak (optional) links")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--size", default="arm-none-eabi-size")
    parser.add_argument("--summary", action="store_true",
                        help="one line per deliverable, without the stack of each entry point")
    return check(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
