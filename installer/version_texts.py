#!/usr/bin/env python3
"""Sets texts of the version resource of a Windows program in place.

The installer's builder makes the uninstaller from the installer's own program, version resource
included; this gives the uninstaller texts of its own (what Explorer's Properties and Task
Manager show). The resource is written again where it stands: it must not grow, so each program
is given texts that are no longer, taken together, than the ones they replace.

Usage: version_texts.py PROGRAM.exe Key=Text...
"""

import struct
import sys
import zlib

# The installer's own record of its data: flags, this mark, then the lengths of its header and
# of all its data; a CRC-32 of the file from byte 512 to the data's end ends the data.
INSTALLER_MARK = b"\xef\xbe\xad\xdeNullsoftInst"


def pe_resource_entry(data, type_id):
    """The file offset of the data entry of the first resource of the type, and the section
    table's view of where the resource data lies."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a Windows program")
    nsections, optsize = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from(
        "<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (112 if magic == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", data, dirs + 8 * 2)[0]
    sections = []
    for i in range(nsections):
        s = opt + optsize + 40 * i
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, s + 8)
        sections.append((va, max(vsize, rawsize), rawptr))

    def offset(rva):
        for va, size, rawptr in sections:
            if va <= rva < va + size:
                return rva - va + rawptr
        raise ValueError(f"address {rva:#x} lies in no section")

    base = offset(rsrc_rva)

    def first(table, wanted=None):
        named, ids = struct.unpack_from("<HH", data, table + 12)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", data, table + 16 + 8 * i)
            if wanted is None or ident == wanted:
                return target
        raise ValueError("the program has no version resource")

    target = first(base, type_id)
    while target & 0x80000000:
        target = first(base + (target & 0x7FFFFFFF))
    return base + target, offset


def parse(block, o=0):
    """A node of the version resource: (key, value bytes, kind, children)."""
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
        children.append(parse(block, c))
        c = (c + struct.unpack_from("<H", block, c)[0] + 3) & ~3
    return [key, value, kind, children]


def pad(b):
    return b + bytes(-len(b) % 4)


def build(node):
    """The node as the file holds it: each part starts at a multiple of 4 bytes, and a node's
    length counts no padding after its own end."""
    key, value, kind, children = node
    body = pad(struct.pack("<HHH", 0, 0, kind) + key.encode("utf-16-le") + b"\0\0") + value
    for child in children:
        body = pad(body) + build(child)
    value_length = len(value) // 2 if kind == 1 else len(value)
    return struct.pack("<HH", len(body), value_length) + body[4:]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    path, texts = sys.argv[1], dict(a.split("=", 1) for a in sys.argv[2:])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    entry, offset = pe_resource_entry(data, 16)
    data_rva, size = struct.unpack_from("<II", data, entry)
    at = offset(data_rva)
    root = parse(bytes(data[at:at + size]))
    missing = set(texts)
    for child in root[3]:
        if child[0] != "StringFileInfo":
            continue
        for table in child[3]:
            for string in table[3]:
                if string[0] in texts:
                    string[1] = (texts[string[0]] + "\0").encode("utf-16-le")
                    missing.discard(string[0])
    if missing:
        print(f"{path}: the version resource has no {', '.join(sorted(missing))}",
              file=sys.stderr)
        return 1
    block = build(root)
    if len(block) > size:
        print(f"{path}: the new texts need {len(block) - size} bytes more than the resource has",
              file=sys.stderr)
        return 1
    data[at:at + size] = block + bytes(size - len(block))
    struct.pack_into("<I", data, entry + 4, len(block))
    # A program the installer's builder made checks itself before it starts: its CRC-32 is made
    # again over the new texts. (The first 512 bytes, the headers that signing changes, are not
    # in it.)
    mark = data.find(INSTALLER_MARK)
    if mark >= 4:
        total = struct.unpack_from("<I", data, mark + 20)[0]
        end = mark - 4 + total - 4
        struct.pack_into("<I", data, end, zlib.crc32(data[512:end]))
    with open(path, "r+b") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
