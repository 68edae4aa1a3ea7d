#!/usr/bin/env python3
"""Turns the first calls recorded by first_calls.c into the linker script that lays the helper's code out.

Usage: order_from_calls.py RECORD_DIR BUILD_DIR OUTPUT [LAID_OUT_DIR]
Every instrumented object of the helper (the program and the project's shared libraries) is found in BUILD_DIR
by its file name; each recorded address becomes the names of the functions at it, in the order of first calls,
each name once. The instrumented build keeps a copy of every inline function it calls, so with LAID_OUT_DIR (a
build of the same objects without the instrumentation) only the functions that build has of its own are kept,
each followed by that build's copies of it the instrumented build does not make: the clones the optimiser
specialises in each object file (name.constprop.N, name.isra.N, name.part.N) and the thunks of a virtual function
called through another base (_ZThn<offset>_ and _ZTv<offsets>_ before the function's name). The script puts those functions' sections (-ffunction-sections names them .text.<name>) into one
output section before the default script's .text."""
import bisect
import collections
import pathlib
import re
import subprocess
import sys

record, build, output = map(pathlib.Path, sys.argv[1:4])


def helper_objects(tree):
    return {p.name: p for p in tree.rglob("*") if p.is_file() and not p.is_symlink() and
            (p.name == "QuenlockHelper" or re.fullmatch(r"lib(Hearthcore|MWHTTP|MWFSEvents)\.so(\.\d+)*", p.name))}


objects = helper_objects(build)


def functions(path):
    """(start addresses, [(start, end, names)]) of the file's functions, from its symbol table."""
    text = subprocess.run(["nm", "--defined-only", "-S", str(path)], capture_output=True, text=True,
                          check=True).stdout
    by_start = collections.OrderedDict()
    for line in text.splitlines():
        parts = line.split()
        if len(parts) != 4 or parts[2] not in "tTW":
            continue
        start, size = int(parts[0], 16), int(parts[1], 16)
        by_start.setdefault(start, [start + size, []])[1].append(parts[3])
    table = sorted((start, end, names) for start, (end, names) in by_start.items())
    return [t[0] for t in table], table


tables = {}
order, placed = [], set()
kept = None
companions = collections.defaultdict(list)  # a function's name: its clones' and thunks' names
CLONE = re.compile(r"^(.+?)((?:\.(?:constprop|isra|part)\.\d+)+)$")
THUNK = re.compile(r"^_ZT(?:h|v)(?:n?\d+_)+(.+)$")


def origin(name):
    """The name a clone or a thunk was made from, or the name itself."""
    clone = CLONE.match(name)
    if clone:
        return origin(clone.group(1))
    thunk = THUNK.match(name)
    if thunk:
        return "_Z" + thunk.group(1)
    return name


if len(sys.argv) > 4:
    kept = set()
    for path in helper_objects(pathlib.Path(sys.argv[4])).values():
        kept.update(n for _, _, names in functions(path)[1] for n in names)
    for name in sorted(kept):
        if origin(name) != name:
            companions[origin(name)].append(name)
for calls in sorted(record.glob("calls.*")):
    pid = calls.name.split(".", 1)[1]
    maps = []
    for line in (record / f"maps.{pid}").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and pathlib.Path(fields[5]).name in objects:
            low, high = (int(x, 16) for x in fields[0].split("-"))
            maps.append((low, high, int(fields[2], 16), pathlib.Path(fields[5]).name))
    bases = {name: low - offset for low, _, offset, name in maps if offset == 0}
    for line in calls.read_text().split():
        address = int(line, 16)
        hit = next((m for m in maps if m[0] <= address < m[1]), None)
        if hit is None or hit[3] not in bases:
            continue
        name = hit[3]
        if name not in tables:
            tables[name] = functions(objects[name])
        starts, table = tables[name]
        where = address - bases[name]
        i = bisect.bisect_right(starts, where) - 1
        if i < 0 or not table[i][0] <= where < max(table[i][1], table[i][0] + 1):
            continue
        for recorded in table[i][2]:
            for symbol in [recorded] + companions[origin(recorded)]:
                # Only plain assembler names: the linker script would read any other character as a pattern.
                if symbol not in placed and (kept is None or symbol in kept) and \
                        re.fullmatch(r"[A-Za-z0-9_.$]+", symbol):
                    placed.add(symbol)
                    order.append(symbol)

header = ("/* The functions the helper runs, in the order it first calls them (written by scripts/layout-order;\n"
          " * see cmake/QuenlockLayout.cmake). */\nSECTIONS\n{\n  .text.helper :\n  {\n")
# The compiler's support library detects the processor's features at start (for the vector paths); its code is
# not instrumented and has no section of its own per function, so its object file is named.
support = "    *libgcc.a:cpuinfo.o(.text .text.startup)\n"
output.write_text(header + "".join(f"    *(.text.{s})\n" for s in order) + support + "  }\n}\nINSERT BEFORE .text;\n")
print(f"{len(order)} functions from {len(tables)} objects written to {output}")
