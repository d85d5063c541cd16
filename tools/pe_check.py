#!/usr/bin/env python3
"""Reads a Windows DLL (PE32 or PE32+) and checks what the server relies on.

Prints the machine, the export table, the imported DLLs, the header's DLL flags, the
32-bit table of exception handlers (SafeSEH) and the version resource (the
VS_FIXEDFILEINFO record, signature 0xFEEF04BD, and the string table) of each file, and
fails when one of them differs from what the options expect:

  pe_check.py --machine i386 --exports ProcessTagRequest --version 1.0.0.1 \
      --forbid-imports '^lib' --only-imports '^(msvcrt|kernel32)\.dll$' \
      --flags DYNAMIC_BASE,NX_COMPAT --safe-seh CFX_Moments.dll

Only the Python standard library is used; the file is parsed by hand, so the check
does not depend on the tools that built it.
"""

import argparse
import re
import struct
import sys

MACHINES = {0x14C: "i386", 0x8664: "amd64"}
PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
EXPORT_DIRECTORY, IMPORT_DIRECTORY, RESOURCE_DIRECTORY, LOAD_CONFIG_DIRECTORY = 0, 1, 2, 10
# The DllCharacteristics bits the checks name.
DLL_FLAGS = {"HIGH_ENTROPY_VA": 0x20, "DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100, "NO_SEH": 0x400}
RT_VERSION = 16
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD
VFT_DLL = 2


class PeError(Exception):
    pass


class PeImage:
    """The headers and sections of one PE file, with reads by relative virtual address."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe : pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        self.machine = MACHINES.get(machine, hex(machine))
        optional = pe + 24
        magic = self.u16(optional)
        self.is_pe32 = magic == PE32_MAGIC
        self.dll_characteristics = self.u16(optional + 70)
        if magic == PE32_MAGIC:
            directories = optional + 96
        elif magic == PE32_PLUS_MAGIC:
            directories = optional + 112
        else:
            raise PeError("unknown optional header magic %#x" % magic)
        count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("ascii", "replace"), rva, max(virtual_size, raw_size), raw_offset, raw_size))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for _, start, size, raw_offset, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise PeError("RVA %#x lies in uninitialised data" % rva)
                return raw_offset + rva - start
        raise PeError("RVA %#x lies in no section" % rva)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start : self.data.index(b"\0", start)].decode("ascii", "replace")

    def directory(self, index):
        if index >= len(self.directories) or self.directories[index][0] == 0:
            return None
        return self.directories[index]


def export_names(image):
    """Gives (number of exported functions, their names).

    Read from the export directory itself: the functions are the non-zero entries of
    its address table (a zero entry is an unused ordinal, which some linkers leave at
    the start), the names those of its name table.
    """
    directory = image.directory(EXPORT_DIRECTORY)
    if directory is None:
        return 0, []
    at = image.offset(directory[0])
    entries, names, functions_rva, names_rva = struct.unpack_from("<IIII", image.data, at + 20)
    table = image.offset(functions_rva) if entries else 0
    functions = sum(1 for i in range(entries) if image.u32(table + 4 * i) != 0)
    return functions, [image.c_string(image.u32(image.offset(names_rva) + 4 * i)) for i in range(names)]


def safe_seh_handlers(image):
    """Gives the number of entries of the 32-bit SafeSEH table, or None without one."""
    directory = image.directory(LOAD_CONFIG_DIRECTORY)
    if directory is None or not image.is_pe32:
        return None
    at = image.offset(directory[0])
    size = image.u32(at)
    if size < 0x48:
        return None
    return image.u32(at + 0x44) if image.u32(at + 0x40) else None


def dll_flags(image):
    return [name for name, bit in DLL_FLAGS.items() if image.dll_characteristics & bit]


def imported_dlls(image):
    directory = image.directory(IMPORT_DIRECTORY)
    if directory is None:
        return []
    dlls = []
    at = image.offset(directory[0])
    while True:
        lookup, _, _, name_rva, thunks = struct.unpack_from("<IIIII", image.data, at)
        if lookup == 0 and name_rva == 0 and thunks == 0:
            return dlls
        dlls.append(image.c_string(name_rva))
        at += 20


def version_resources(image):
    """Gives the raw VS_VERSIONINFO blocks of the resource section."""
    directory = image.directory(RESOURCE_DIRECTORY)
    if directory is None:
        return []
    base = image.offset(directory[0])

    def entries(table):
        named, numbered = struct.unpack_from("<HH", image.data, base + table + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", image.data, base + table + 16 + 8 * i)
            yield ident, target

    def leaves(target):
        if target & 0x80000000:
            for _, child in entries(target & 0x7FFFFFFF):
                yield from leaves(child)
        else:
            rva, size = struct.unpack_from("<II", image.data, base + target)
            start = image.offset(rva)
            yield image.data[start : start + size]

    blocks = []
    for ident, target in entries(0):
        if ident == RT_VERSION:
            blocks.extend(leaves(target))
    return blocks


def align4(offset):
    return (offset + 3) & ~3


def parse_block(data, at):
    """One version block: (key, value bytes, value is text, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_start = at + 6
    key_end = key_start
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[value_start : value_start + value_size]
    children = []
    child = align4(value_start + value_size)
    while child < end:
        parsed = parse_block(data, child)
        children.append(parsed)
        child = align4(parsed[4])
    return key, value, value_type == 1, children, end


def dotted(most, least):
    return "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def read_version(block):
    """Gives the fixed versions, the file type and the string table of one VS_VERSIONINFO."""
    key, value, _, children, _ = parse_block(block, 0)
    if key != "VS_VERSION_INFO":
        raise PeError("version resource has key %r" % key)
    if len(value) < 52 or struct.unpack_from("<I", value, 0)[0] != FIXED_FILE_INFO_SIGNATURE:
        raise PeError("version resource holds no VS_FIXEDFILEINFO")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", value, 8)
    file_type = struct.unpack_from("<I", value, 36)[0]
    strings = {}
    for child_key, _, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, _, entries, _ in tables:
            for name, text, _, _, _ in entries:
                strings[name] = text.decode("utf-16-le").rstrip("\0")
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), file_type, strings


def check(path, args):
    """Prints what the file holds and gives the list of failed expectations."""
    with open(path, "rb") as f:
        image = PeImage(f.read())
    functions, names = export_names(image)
    imports = imported_dlls(image)
    print("%s: machine %s" % (path, image.machine))
    print("  exports (%d functions): %s" % (functions, " ".join(names) or "none"))
    print("  imports: %s" % (" ".join(imports) or "none"))
    print("  DLL flags: %s" % (" ".join(dll_flags(image)) or "none"))
    handlers = safe_seh_handlers(image)
    if image.is_pe32:
        print("  SafeSEH table: %s" % ("none" if handlers is None else "%d handlers" % handlers))
    failures = []
    if args.machine and image.machine != args.machine:
        failures.append("machine is %s, expected %s" % (image.machine, args.machine))
    if args.exports is not None:
        expected = args.exports.split(",")
        if sorted(names) != sorted(expected) or functions != len(expected):
            shown = ", ".join(names[:8]) + (", ..." if len(names) > 8 else "")
            failures.append("exports %d functions (%s), expected exactly %s" % (functions, shown, ", ".join(expected)))
    if args.forbid_imports is not None:
        forbidden = [name for name in imports if re.search(args.forbid_imports, name, re.IGNORECASE)]
        if forbidden:
            failures.append("imports %s (matching %s)" % (", ".join(forbidden), args.forbid_imports))
    if args.only_imports is not None:
        others = [name for name in imports if not re.search(args.only_imports, name, re.IGNORECASE)]
        if others:
            failures.append("imports %s (not matching %s)" % (", ".join(others), args.only_imports))
    if args.flags:
        missing = [flag for flag in args.flags.split(",") if flag not in dll_flags(image)]
        if missing:
            failures.append("header lacks the DLL flags %s" % ", ".join(missing))
    if args.safe_seh and image.is_pe32 and not handlers and not image.dll_characteristics & DLL_FLAGS["NO_SEH"]:
        failures.append("no SafeSEH table of exception handlers")
    blocks = version_resources(image)
    if len(blocks) != 1:
        failures.append("%d version resources, expected 1" % len(blocks))
    for block in blocks:
        file_version, product_version, file_type, strings = read_version(block)
        print("  FILEVERSION %s  PRODUCTVERSION %s  file type %d" % (file_version, product_version, file_type))
        for name in sorted(strings):
            print("    %s: %s" % (name, strings[name]))
        if args.version:
            for what, found in (
                ("FILEVERSION", file_version),
                ("PRODUCTVERSION", product_version),
                ("FileVersion string", strings.get("FileVersion")),
                ("ProductVersion string", strings.get("ProductVersion")),
            ):
                if found != args.version:
                    failures.append("%s is %s, expected %s" % (what, found, args.version))
        if file_type != VFT_DLL:
            failures.append("file type is %d, expected VFT_DLL" % file_type)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", help="expected machine: i386 or amd64")
    parser.add_argument("--exports", help="comma-separated list: exactly these exported names")
    parser.add_argument("--version", help="expected file and product version, e.g. 1.0.0.1")
    parser.add_argument("--forbid-imports", metavar="REGEX", help="fail when an imported DLL's name matches")
    parser.add_argument("--only-imports", metavar="REGEX", help="fail when an imported DLL's name does not match")
    parser.add_argument("--flags", help="comma-separated DLL flags the header must have: " + ", ".join(DLL_FLAGS))
    parser.add_argument("--safe-seh", action="store_true", help="a 32-bit file must list its exception handlers (or have none)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.files:
        try:
            failures = check(path, args)
        except (OSError, PeError, struct.error, ValueError, UnicodeDecodeError) as error:
            failures = ["cannot read: %s" % error]
        for failure in failures:
            print("FAIL %s: %s" % (path, failure), file=sys.stderr)
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
