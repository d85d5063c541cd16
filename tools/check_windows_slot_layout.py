#!/usr/bin/env python3
"""Checks the server's interfaces (core/host_interface.h) under the Windows compiler's ABI.

The server's DLLs are built with the Windows compiler, which lays out virtual tables by
its own rules (overloads grouped, a destructor in one slot), not by the Itanium rules
that g++, clang on Linux and MinGW follow. clang can compute that layout for the
targets x86_64-pc-windows-msvc and i686-pc-windows-msvc: it compiles a class derived
from each interface and prints the slot indices (-fdump-vtable-layouts); each operation
the plug-ins call must sit at its position, and each table must have its length.

Usage: tools/check_windows_slot_layout.py [--clang clang++] [--core core]
"""
import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# Operation -> slot, as the server numbers them; and the length of each table.
EXPECTED = {
    "CCFXRequest": (14, {
        "AttributeExists": 1, "GetAttribute": 2, "GetQuery": 4, "SetVariable": 7,
        "Debug": 9, "WriteDebug": 10, "ThrowException": 12, "ReThrowException": 13,
    }),
    "CCFXQuery": (5, {"GetRowCount": 2, "GetColumns": 3, "GetData": 4}),
    "CCFXStringSet": (5, {"GetIndexForString": 4}),
}

TARGETS = ["x86_64-pc-windows-msvc", "i686-pc-windows-msvc"]

# A constructor defined out of line makes the compiler lay out the base's table.
SOURCE = '#include "host_interface.h"\n' + "".join(
    f"struct Layout{name} : {name} {{ Layout{name}(); }};\n"
    f"Layout{name}::Layout{name}() {{}}\n" for name in EXPECTED)


def slot_indices(dump, interface):
    """The 'VFTable indices' block of interface: {operation: index}."""
    match = re.search(rf"^VFTable indices for '{interface}' \((\d+) entries\)\.\n((?:\s+\d+ \|.*\n)+)",
                      dump, re.M)
    if not match:
        return None
    slots = {}
    for line in match.group(2).splitlines():
        index, signature = line.split("|", 1)
        name = re.search(rf"{interface}::(\w+)\(", signature)
        if name:
            slots[name.group(1)] = int(index)
    return int(match.group(1)), slots


def check(dump, target):
    errors = []
    for interface, (length, operations) in EXPECTED.items():
        found = slot_indices(dump, interface)
        if found is None:
            errors.append(f"{target}: no slot indices for {interface} in clang's dump")
            continue
        entries, slots = found
        if entries != length:
            errors.append(f"{target}: {interface} has {entries} slots, expected {length}")
        for operation, position in operations.items():
            if slots.get(operation) != position:
                errors.append(f"{target}: {interface}::{operation} at slot "
                              f"{slots.get(operation)}, expected {position}")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("--core", default=str(Path(__file__).resolve().parent.parent / "core"))
    args = parser.parse_args()

    errors = []
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "slot_layout.cpp"
        source.write_text(SOURCE)
        for target in TARGETS:
            run = subprocess.run(
                [args.clang, f"--target={target}", "-std=c++17", "-I", args.core,
                 "-Xclang", "-fdump-vtable-layouts", "-S", "-o", str(Path(folder) / "out.s"),
                 str(source)], capture_output=True, text=True)
            if run.returncode != 0:
                errors.append(f"{target}: clang failed:\n{run.stderr}")
                continue
            target_errors = check(run.stdout, target)
            errors += target_errors
            if not target_errors:
                print(f"{target}: every operation at its slot")
    # The checker must reject what it is not given: a table one slot short fails.
    if not check("VFTable indices for 'CCFXQuery' (4 entries).\n   0 | int CCFXQuery::GetRowCount()\n",
                 "self-check"):
        errors.append("the checker accepted a wrong layout")
    for error in errors:
        print(f"check_windows_slot_layout: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
