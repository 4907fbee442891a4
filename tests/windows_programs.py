#!/usr/bin/env python3
"""Checks the shipped Windows programs as a Windows PC would meet them, by reading the files.

Each program must import only libraries that every Windows has (Wine brings DLLs of its own
that Windows lacks, so a program that runs under Wine proves nothing), carry no debug data, and
carry a version resource with the project's version, product name and publisher.

Usage: windows_programs.py --version 1.0 --product NAME --publisher NAME PROGRAM.exe...
"""

import argparse
import struct
import sys

# Libraries of Windows itself, on every version the programs run on. Anything else (zlib1.dll,
# libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll, ...) would have to be shipped.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll",
}


class Image:
    """The parts of a PE image the checks read."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("not a Windows program (no MZ header)")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a Windows program (no PE header)")
        (_, nsections, _, self.symtab, self.nsymbols, optsize,
         _) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from("<H", d, opt)[0]
        dirs = opt + (112 if magic == 0x20B else 96)
        ndirs = struct.unpack_from("<I", d, dirs - 4)[0]
        self.dirs = [struct.unpack_from("<II", d, dirs + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsections):
            s = opt + optsize + 40 * i
            raw_name = d[s:s + 8].rstrip(b"\0").decode("latin-1")
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((self.long_name(raw_name), va, max(vsize, rawsize), rawptr))

    def long_name(self, name):
        # A name of more than 8 characters is "/offset" into the COFF string table.
        if name.startswith("/") and name[1:].isdigit() and self.symtab:
            start = self.symtab + 18 * self.nsymbols + int(name[1:])
            return self.data[start:self.data.index(b"\0", start)].decode("latin-1")
        return name

    def offset(self, rva):
        for _, va, size, rawptr in self.sections:
            if va <= rva < va + size:
                return rva - va + rawptr
        raise ValueError(f"address {rva:#x} lies in no section")

    def cstring(self, rva):
        o = self.offset(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("latin-1")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def imported_dlls(self):
        names = []
        # The import table: descriptors of 20 bytes, the DLL's name at offset 12.
        rva, _ = self.directory(1)
        while rva:
            o = self.offset(rva)
            if self.data[o:o + 20] == bytes(20):
                break
            names.append(self.cstring(struct.unpack_from("<I", self.data, o + 12)[0]))
            rva += 20
        # Libraries loaded on first use count the same: descriptors of 32 bytes, name at 4.
        rva, _ = self.directory(13)
        while rva:
            o = self.offset(rva)
            if self.data[o:o + 32] == bytes(32):
                break
            names.append(self.cstring(struct.unpack_from("<I", self.data, o + 4)[0]))
            rva += 32
        return names

    def resource(self, type_id):
        """The data of the first resource of the type, or None."""
        base_rva, _ = self.directory(2)
        if not base_rva:
            return None
        base = self.offset(base_rva)

        def first_entry(table, wanted=None):
            named, ids = struct.unpack_from("<HH", self.data, table + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, table + 16 + 8 * i)
                if wanted is None or (not ident & 0x80000000 and ident == wanted):
                    return target
            return None

        target = first_entry(base, type_id)
        while target is not None and target & 0x80000000:
            target = first_entry(base + (target & 0x7FFFFFFF))
        if target is None:
            return None
        data_rva, size = struct.unpack_from("<II", self.data, base + target)
        o = self.offset(data_rva)
        return self.data[o:o + size]


def version_info(block):
    """The fixed version numbers and the texts of a VS_VERSIONINFO resource."""

    def node(o):
        length, value_length, kind = struct.unpack_from("<HHH", block, o)
        end = o + length
        key_end = o + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[o + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_size]
        children = []
        c = (value_at + value_size + 3) & ~3
        while c < end:
            child = node(c)
            children.append(child)
            c = (c + struct.unpack_from("<H", block, c)[0] + 3) & ~3
        return key, value, children

    key, fixed, children = node(0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise ValueError("the version resource is malformed")
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed, 0)
    if signature != 0xFEEF04BD:
        raise ValueError("the version resource has no fixed file information")
    numbers = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    texts = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, strings in tables:
                for text_key, text, _ in strings:
                    texts[text_key] = text.decode("utf-16-le").rstrip("\0")
    return numbers, texts


def check(path, args):
    problems = []
    image = Image(path)
    for dll in image.imported_dlls():
        if dll.lower() not in SYSTEM_DLLS:
            problems.append(f"imports {dll}, which Windows does not have")
    debug = [name for name, *_ in image.sections if name.startswith((".debug", ".zdebug"))]
    if debug:
        problems.append(f"carries debug data: sections {', '.join(debug)}")
    if image.nsymbols:
        problems.append(f"carries a symbol table of {image.nsymbols} symbols")

    block = image.resource(16)
    if block is None:
        problems.append("has no version resource")
        return problems
    numbers, texts = version_info(block)
    quad = [int(n) for n in args.version.split(".")]
    quad += [0] * (4 - len(quad))
    if list(numbers) != quad:
        problems.append(f"version resource: version {'.'.join(map(str, numbers))}, "
                        f"not {'.'.join(map(str, quad))}")
    expected = {"FileVersion": args.version, "ProductVersion": args.version,
                "ProductName": args.product, "CompanyName": args.publisher}
    for key, value in expected.items():
        if texts.get(key) != value:
            problems.append(f"version resource: {key} is {texts.get(key)!r}, not {value!r}")
    for key in ("FileDescription", "LegalCopyright"):
        if not texts.get(key):
            problems.append(f"version resource: no {key}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.programs:
        try:
            problems = check(path, args)
        except (OSError, ValueError, struct.error) as e:
            problems = [f"cannot be read: {e}"]
        for p in problems:
            print(f"FAILED: {path} {p}")
        if not problems:
            print(f"ok: {path}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
