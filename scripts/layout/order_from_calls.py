#!/usr/bin/env python3
"""Turns the first calls recorded by first_calls.c into the linker script that lays the helper's code out.

Usage: order_from_calls.py RECORD_DIR BUILD_DIR OUTPUT
Every instrumented object of the helper (the program and the project's shared libraries) is found in BUILD_DIR
by its file name; each recorded address becomes the names of the functions at it, in the order of first calls,
each name once. The script puts those functions' sections (-ffunction-sections names them .text.<name>) into one
output section before the default script's .text."""
import bisect
import collections
import pathlib
import re
import subprocess
import sys

record, build, output = map(pathlib.Path, sys.argv[1:4])
objects = {p.name: p for p in build.rglob("*") if p.is_file() and
           (p.name == "QuenlockHelper" or re.fullmatch(r"lib(Hearthcore|MWHTTP|MWFSEvents)\.so(\.\d+)*", p.name))}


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
        for symbol in table[i][2]:
            # Only plain assembler names: the linker script would read any other character as a pattern.
            if symbol not in placed and re.fullmatch(r"[A-Za-z0-9_.$]+", symbol):
                placed.add(symbol)
                order.append(symbol)

header = ("/* The functions the helper runs, in the order it first calls them (written by scripts/layout-order;\n"
          " * see cmake/QuenlockLayout.cmake). */\nSECTIONS\n{\n  .text.helper :\n  {\n")
output.write_text(header + "".join(f"    *(.text.{s})\n" for s in order) + "  }\n}\nINSERT BEFORE .text;\n")
print(f"{len(order)} functions from {len(tables)} objects written to {output}")
