#!/usr/bin/env python3
"""Checks the shipped Windows programs as a Windows PC would meet them, by reading the files.

Each program must import only libraries that every Windows has (Wine brings DLLs of its own
that Windows lacks, so a program that runs under Wine proves nothing), carry no debug data, and
carry a version resource with the project's version, product name and publisher.

Each carries a manifest, which Wine does not act on as Windows does: it runs with the user's
own rights (asInvoker), names Windows 7, 8, 8.1 and 10/11 as the systems it knows, and is
DPI-aware, so that Windows does not stretch its window blurred at 125 % or 150 % scaling. The
project's own programs take the classic controls (no visual styles, which would draw their flat
buttons raised); the installer and its uninstaller, made with NSIS, may take the styles.

A program with a window shows its first icon group in Explorer and the taskbar: its 32 x 32
image must have visible pixels. The project's window programs also keep icon group 1, the
window's own icon, which the window loads by its number.

The programs come in two sets, one for 64-bit Windows (x86-64, PE32+) and one for 32-bit
Windows (x86, PE32); the installer, which must start on both, is a 32-bit program.

Usage: windows_programs.py --version 1.0 --product NAME --publisher NAME
                           [--description FILE.exe=TEXT]... PROGRAM.exe...
                           [--programs32 PROGRAM.exe...] [--setup SETUP.exe...]
"""

import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

# Libraries of Windows itself, on every version the programs run on. Anything else (zlib1.dll,
# libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll, ...) would have to be shipped.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll",
}

# Resource types.
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# The subsystem of a program with windows (a console program is 3).
WINDOWS_GUI = 2
# The processors a program is for (the file header's machine) and its optional header's kind.
X86_64, PE32_PLUS = 0x8664, 0x20B
X86, PE32 = 0x14C, 0x10B

# The systems a manifest names by these ids.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V2 = "urn:schemas-microsoft-com:asm.v2"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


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
        (self.machine, nsections, _, self.symtab, self.nsymbols, optsize,
         _) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        magic = self.magic = struct.unpack_from("<H", d, opt)[0]
        self.subsystem = struct.unpack_from("<H", d, opt + 68)[0]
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

    def resources(self, type_id):
        """The resources of the type in the order of the file's directory, as (id, data): the
        id is a number or a name; the data is that of the entry's first language."""
        base_rva, _ = self.directory(2)
        if not base_rva:
            return []
        base = self.offset(base_rva)

        def entries(table):
            named, ids = struct.unpack_from("<HH", self.data, table + 12)
            for i in range(named + ids):
                yield struct.unpack_from("<II", self.data, table + 16 + 8 * i)

        def name(ident):
            if not ident & 0x80000000:
                return ident
            at = base + (ident & 0x7FFFFFFF)
            length = struct.unpack_from("<H", self.data, at)[0]
            return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

        def data(target):
            # Below the name's level, the first language.
            while target & 0x80000000:
                target = next(entries(base + (target & 0x7FFFFFFF)), (0, None))[1]
                if target is None:
                    raise ValueError("a resource directory without entries")
            data_rva, size = struct.unpack_from("<II", self.data, base + target)
            o = self.offset(data_rva)
            return self.data[o:o + size]

        for ident, target in entries(base):
            if not ident & 0x80000000 and ident == type_id and target & 0x80000000:
                return [(name(i), data(t)) for i, t in entries(base + (target & 0x7FFFFFFF))]
        return []

    def resource(self, type_id, wanted=None):
        """The data of the first resource of the type (or of the one of that id), or None."""
        for ident, data in self.resources(type_id):
            if wanted is None or ident == wanted:
                return data
        return None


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


def manifest_problems(text, own_program):
    """What the manifest lacks of what Windows needs to run the program as the tool expects."""
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as e:
        return [f"manifest: not well-formed XML ({e})"]
    if root.tag != f"{{{ASM_V1}}}assembly":
        return [f"manifest: the root is {root.tag}, not an assembly"]
    problems = []
    levels = [e.get("level") for ns in (ASM_V2, ASM_V3)
              for e in root.iter(f"{{{ns}}}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append(f"manifest: execution level {levels or 'none'}, not asInvoker")
    systems = {e.get("Id", "").lower() for e in root.iter(f"{{{COMPATIBILITY}}}supportedOS")}
    for guid, system in SUPPORTED_OS.items():
        if guid not in systems:
            problems.append(f"manifest: does not name {system} as a system it knows")
    # System-aware at least: dpiAware true (or per monitor); the newer dpiAwareness, which
    # Windows 10 reads in place of it, must not say "unaware".
    aware = [(e.text or "").strip().lower() for e in root.iter(f"{{{SETTINGS_2005}}}dpiAware")]
    awareness = [(e.text or "").strip().lower()
                 for e in root.iter(f"{{{SETTINGS_2016}}}dpiAwareness")]
    if not aware or aware[0] not in ("true", "true/pm", "per monitor"):
        problems.append(f"manifest: not DPI-aware (dpiAware {aware or 'missing'})")
    if awareness and awareness[0].split(",")[0].strip() not in ("system", "permonitor",
                                                                 "permonitorv2"):
        problems.append(f"manifest: dpiAwareness is {awareness[0]!r}")
    if own_program:
        for identity in root.iter(f"{{{ASM_V1}}}assemblyIdentity"):
            if identity.get("name") == "Microsoft.Windows.Common-Controls":
                problems.append("manifest: takes the visual styles, which draw the flat "
                                "buttons raised")
    return problems


def visible_pixels(image):
    """How many pixels of an icon image (a bitmap with its mask, or a PNG) are not transparent."""
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        return png_visible_pixels(image)
    (header, width, height, _, bits, compression, _, _, _,
     used, _) = struct.unpack_from("<IiiHHIIiiII", image, 0)
    height //= 2  # the colours, then the mask
    if compression != 0:
        raise ValueError(f"an icon bitmap of compression {compression}")
    colours = (used or 1 << bits) if bits <= 8 else 0
    pixels = header + 4 * colours
    stride = (width * bits + 31) // 32 * 4
    mask = pixels + stride * height
    mask_stride = (width + 31) // 32 * 4
    if bits == 32:
        alpha = [image[pixels + y * stride + 4 * x + 3] for y in range(height)
                 for x in range(width)]
        if any(alpha):
            return sum(1 for a in alpha if a)
    return sum(1 for y in range(height) for x in range(width)
               if not image[mask + y * mask_stride + x // 8] >> (7 - x % 8) & 1)


def png_visible_pixels(png):
    chunks, at = {}, 8
    while at < len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        chunks.setdefault(kind, b"")
        chunks[kind] += png[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour_type = struct.unpack_from(">IIBB", chunks[b"IHDR"])
    if colour_type != 6 or depth != 8:
        return width * height  # no alpha channel of its own: every pixel shows
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 4 * width
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + best) & 0xFF
        rows.append(row)
        previous = row
    return sum(1 for row in rows for x in range(width) if row[4 * x + 3])


def icon_group_problems(image, group, which):
    """The problems of an icon group whose image of the size must show."""
    count = struct.unpack_from("<HHH", group, 0)[2]
    sizes = {}
    for i in range(count):
        width, height, _, _, _, _, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.setdefault((width or 256, height or 256), ident)
    problems = []
    for size in (32, 16):
        if (size, size) not in sizes:
            problems.append(f"{which}: no {size} x {size} image")
            continue
        picture = image.resource(RT_ICON, sizes[(size, size)])
        if picture is None:
            problems.append(f"{which}: its {size} x {size} image is missing")
        elif size == 32 and not visible_pixels(picture):
            problems.append(f"{which}: its 32 x 32 image has no visible pixel")
    return problems


def check(path, args):
    problems = []
    image = Image(path)
    own_program = path not in args.setup
    if path in args.programs:
        wanted, kind = (X86_64, PE32_PLUS), "a program for 64-bit Windows (x86-64, PE32+)"
    else:
        wanted, kind = (X86, PE32), "a program for 32-bit Windows (x86, PE32)"
    if (image.machine, image.magic) != wanted:
        problems.append(f"is not {kind}: machine {image.machine:#x}, optional header "
                        f"{image.magic:#x}")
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
    description = args.description.get(os.path.basename(path))
    if description is not None and texts.get("FileDescription") != description:
        problems.append(f"version resource: FileDescription is {texts.get('FileDescription')!r},"
                        f" not {description!r}")

    manifests = image.resources(RT_MANIFEST)
    if [ident for ident, _ in manifests] != [1]:
        problems.append(f"has manifests {[ident for ident, _ in manifests]}, not the one "
                        "Windows reads when it starts a program (1)")
    if manifests:
        problems += manifest_problems(manifests[0][1], own_program)

    if image.subsystem == WINDOWS_GUI:
        groups = image.resources(RT_GROUP_ICON)
        if not groups:
            problems.append("has a window but no icon")
        else:
            problems += icon_group_problems(image, groups[0][1], "the first icon group")
        if own_program:
            window_icon = image.resource(RT_GROUP_ICON, 1)
            if window_icon is None:
                problems.append("has no icon group 1, the window's own icon")
            elif count_images(window_icon) != 2:
                problems.append("icon group 1 is not the window's icon of two images")
    return problems


def count_images(group):
    return struct.unpack_from("<HHH", group, 0)[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--description", action="append", default=[],
                        help="FILE.exe=TEXT: the FileDescription that file must carry")
    parser.add_argument("--setup", nargs="*", default=[],
                        help="installers and uninstallers, which may take visual styles")
    parser.add_argument("--programs32", nargs="*", default=[],
                        help="the programs for 32-bit Windows")
    parser.add_argument("programs", nargs="*", help="the programs for 64-bit Windows")
    args = parser.parse_args()
    args.description = dict(d.split("=", 1) for d in args.description)
    failed = False
    for path in args.programs + args.programs32 + args.setup:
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
