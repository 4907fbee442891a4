#!/usr/bin/env python3
"""The zip program's archives opened by readers we did not write.

Each case packs a file with the zip program, then Info-ZIP's unzip (-t and -p), Python's
zipfile, bsdtar and 7-Zip each test the archive and give the file back, which must be the
file byte for byte; the archive's Zip64 fields must be there exactly where a size or offset
does not fit its field of 32 bits. Then the failures: each writes no archive, leaves no
temporary file, exits non-zero and says why in one line. Then the damaged archives: the table of
tests/support/damaged_archives.h, made of the zip program's archives, which the tool's archive
check must refuse wherever any of the readers refuses.

    zip_readers.py ZIP_PROGRAM [--check CHECK_PROGRAM] [--large] [--windows]
      --check: the program of tests/support/check_archive.cpp, which makes the damaged table
               and runs the tool's archive check; without it the damaged table is left out
      --large: only the Zip64 cases of 4 GiB and of 4 GiB less one byte
      --windows: ZIP_PROGRAM (and CHECK_PROGRAM) run the Windows build (under Wine); names
                 Windows cannot hold (a double quote, bytes that are not UTF-8) are left out
"""

import concurrent.futures
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

ZIP = None
CHECK = None
WINDOWS = "--windows" in sys.argv
BLOCK = 1 << 20  # the zip program's block
MTIME = 1_262_347_384  # 1 January 2010 around noon, an odd second of the minute
CHUNK = 1 << 20


def text(n):
    words = b"toy library member loan returned overdue puzzle game box shelf ".split()
    out = bytearray()
    i = 0
    while len(out) < n:
        out += words[(i * 7 + i // 13) % len(words)] + (b"\n" if i % 11 == 10 else b" ")
        i += 1
    return bytes(out[:n])


def records(rng, n):
    """Records as a database holds them: a number, a toy, a member, a date, one to a line."""
    toys = [b"puzzle", b"train set", b"doll house", b"kite", b"board game", b"xylophone"]
    out = bytearray()
    while len(out) < n:
        out += b"%06d;%s;member %05d;loaned %d.%d.2026;returned\n" % (
            rng.randrange(10**6), rng.choice(toys), rng.randrange(10**5), rng.randrange(1, 29),
            rng.randrange(1, 13))
    return bytes(out[:n])


# The data below repeats itself at short distances, as a database's pages do: a block deflated
# without the right history reads back as other bytes.

def records_with_zero_pages():
    """About 3 MB of records in runs of 8 to 60 KiB, one to three zero-filled pages of 4 KiB
    between the runs."""
    rng = random.Random(1)
    out = bytearray()
    while len(out) < 3 << 20:
        out += records(rng, rng.randrange(8, 60) << 10) + bytes(rng.randrange(1, 4) * 4096)
    return bytes(out)


def pages_of_records():
    """About 3 MB of pages of 4 KiB: a header with the page's number, records, zeros."""
    rng = random.Random(2)
    out = bytearray()
    page = 0
    while len(out) < 3 << 20:
        body = struct.pack("<Q", page) + records(rng, rng.randrange(1000, 4000))
        out += body.ljust(4096, b"\0")
        page += 1
    return bytes(out)


def pattern_at_64_kib():
    """Extents of 64 KiB that begin and end with the same 24 KiB pattern, records between:
    each block begins with the bytes that the block before it ends with."""
    rng = random.Random(3)
    pattern = rng.randbytes(24 << 10)
    out = bytearray()
    while len(out) < 3 << 20:
        out += pattern + records(rng, 16 << 10) + pattern
    return bytes(out)


def pattern_every_20_kib():
    """A pattern of 20 KiB over and over: every block is found whole in the 32 KiB before it."""
    pattern = random.Random(4).randbytes(20 << 10)
    return (pattern * 103)[:(2 << 20) + 77]


# name, contents (bytes, or a function that writes the file at a path)
CASES = [
    ("empty.mde", b""),
    ("one.mde", b"x"),
    ("block.mde", text(BLOCK)),
    ("block_and_one.mde", text(BLOCK + 1)),
    ("text.mde", text(8 * BLOCK + 123)),
    ("random.mde", os.urandom(4 * BLOCK + 7)),
    ("zeros.mde", bytes(4 * BLOCK)),
    # The edges of the joints: a file that ends exactly at a block's end, and blocks of random
    # bytes (stored blocks, which end on a byte boundary) before, after and between text.
    ("two_blocks.mde", text(2 * BLOCK)),
    ("one_block_of_random.mde", os.urandom(BLOCK)),
    ("random_then_text.mde", os.urandom(BLOCK) + text(BLOCK + 11)),
    ("text_then_random.mde", text(BLOCK) + os.urandom(BLOCK)),
    ("text_random_text.mde", text(BLOCK - 1) + os.urandom(BLOCK) + text(2)),
    ("records_with_zero_pages.mde", records_with_zero_pages()),
    ("pages_of_records.mde", pages_of_records()),
    ("pattern_at_64_kib.mde", pattern_at_64_kib()),
    ("pattern_every_20_kib.mde", pattern_every_20_kib()),
    ('toy \'library\' data \u00fc.mde' if WINDOWS else 'toy "library" \'data\' \u00fc.mde',
     text(3 * BLOCK + 5)),
]

LARGE_HEAD = b"head"
LARGE_TAIL = b"the last few bytes"
MAX32 = 0xFFFFFFFF


def large(length):
    """A sparse file of `length` bytes: a head, a hole of zeros, a tail."""
    def write(path):
        with open(path, "wb") as f:
            f.write(LARGE_HEAD)
            f.truncate(length)
            f.seek(length - len(LARGE_TAIL))
            f.write(LARGE_TAIL)
    return write


def large_crc(length):
    """The CRC-32 of large(length)'s file, without reading it."""
    crc = zlib.crc32(LARGE_HEAD)
    hole = length - len(LARGE_HEAD) - len(LARGE_TAIL)
    zeros = bytes(CHUNK)
    for _ in range(hole // CHUNK):
        crc = zlib.crc32(zeros, crc)
    return zlib.crc32(LARGE_TAIL, zlib.crc32(bytes(hole % CHUNK), crc))


def zip_records(archive):
    """The records of an archive of one entry, read from its bytes: the central directory's
    32-bit length and packed size, the values of its Zip64 field (none without one), the true
    length of the packed data, where the directory is, and whether a Zip64 end record is
    there."""
    with open(archive, "rb") as f:
        local = struct.unpack("<IHHHHHIIIHH", f.read(30))
        data_at = 30 + local[9] + local[10]
        f.seek(-22, os.SEEK_END)
        end = struct.unpack("<IHHHHIIH", f.read(22))
        directory_at = end[6]
        f.seek(-42, os.SEEK_END)
        zip64_end = f.read(4) == b"PK\x06\x07"
        if zip64_end:
            f.seek(f.seek(0, os.SEEK_END) - 42 + 8)
            f.seek(struct.unpack("<Q", f.read(8))[0] + 48)
            directory_at = struct.unpack("<Q", f.read(8))[0]
        f.seek(directory_at)
        central = struct.unpack("<IHHHHHHIIIHHHHHII", f.read(46))
        f.read(central[10])
        extra = f.read(central[11])
    zip64 = []
    while extra:
        kind, size = struct.unpack("<HH", extra[:4])
        if kind == 1:
            zip64 = list(struct.unpack("<%dQ" % (size // 8), extra[4:4 + size]))
        extra = extra[4 + size:]
    return {"length32": central[9], "packed32": central[8], "zip64": zip64,
            "packed": directory_at - data_at, "directory_at": directory_at,
            "zip64_end": zip64_end}


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **kw)


def same_stream(args, path):
    """Whether the output of `args` is the file at `path`, compared as it streams."""
    with subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p, \
            open(path, "rb") as f:
        same = True
        while True:
            a = p.stdout.read(CHUNK)
            b = f.read(CHUNK)
            if a != b:
                same = False
                break
            if not a:
                break
        if not same:
            p.kill()
        p.stdout.close()
        p.wait()
        return same and p.returncode == 0


def expected_name(path):
    return "/".join(c for c in path.split("/") if c not in ("", ".", ".."))


class ReaderChecks(unittest.TestCase):
    """Packs a file and has every reader check the archive."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tavrin-zip-")
        self.addCleanup(self.dir.cleanup)

    def pack(self, name, contents):
        path = os.path.join(self.dir.name, name)
        if callable(contents):
            contents(path)
        else:
            with open(path, "wb") as f:
                f.write(contents)
        os.utime(path, (MTIME, MTIME))
        archive = os.path.join(self.dir.name, "backup", "Tavrinv5.zip")
        os.makedirs(os.path.dirname(archive), exist_ok=True)
        r = run([ZIP, archive, path])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(os.listdir(os.path.dirname(archive)), ["Tavrinv5.zip"])
        self.check_zip64_exactly_where_needed(archive, os.path.getsize(path))
        return path, archive

    def check_zip64_exactly_where_needed(self, archive, length):
        """A size that fits 32 bits (all ones excepted: it marks a Zip64 field) is in its own
        field; one that does not is all ones there and in the Zip64 field, length first."""
        r = zip_records(archive)
        self.assertEqual(r["length32"], min(length, MAX32))
        self.assertEqual(r["packed32"], min(r["packed"], MAX32))
        self.assertEqual(r["zip64"], [v for v in (length, r["packed"]) if v >= MAX32])
        self.assertEqual(r["zip64_end"], r["directory_at"] >= MAX32)

    def check_readers(self, path, archive, all_passes=True):
        """Every reader, at the same time: each reads the whole archive on one core."""

        def unzip_test():
            r = run(["unzip", "-t", archive])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        def zipfile_test():
            with zipfile.ZipFile(archive) as z:
                self.assertIsNone(z.testzip())
                (info,) = z.infolist()
                self.assertEqual(info.filename, expected_name(path))
                self.assertEqual(info.flag_bits & 0x800 != 0, not info.filename.isascii())
                self.assertEqual(info.file_size, os.path.getsize(path))
                t = time.localtime(MTIME)
                self.assertEqual(info.date_time, (*t[:5], t.tm_sec // 2 * 2))
                if not all_passes:
                    return
                with z.open(info) as member, open(path, "rb") as f:
                    while True:
                        a, b = member.read(CHUNK), f.read(CHUNK)
                        self.assertEqual(a, b, "zipfile")
                        if not a:
                            break

        def seven_zip_test():
            r = run(["7z", "t", archive])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        def gives_back(args):
            return lambda: self.assertTrue(same_stream(args, path), args[0])

        checks = [unzip_test, gives_back(["unzip", "-p", archive]), zipfile_test,
                  gives_back(["bsdtar", "-xOf", archive]), gives_back(["7z", "x", "-so", archive])]
        if all_passes:
            checks.append(seven_zip_test)
        with concurrent.futures.ThreadPoolExecutor(len(checks)) as pool:
            for f in [pool.submit(c) for c in checks]:
                f.result()


class Readers(ReaderChecks):
    def test_every_reader_gives_the_file_back(self):
        for name, contents in CASES:
            with self.subTest(name):
                self.check_readers(*self.pack(name, contents))

    @unittest.skipIf(WINDOWS, "Windows keeps file names in UTF-16: no name holds bytes that are not UTF-8")
    def test_a_name_that_is_not_utf8_keeps_its_bytes(self):
        name = b"caf\xe9 \xff.mde"
        path = os.path.join(os.fsencode(self.dir.name), name)
        with open(path, "wb") as f:
            f.write(text(3000))
        archive = os.path.join(self.dir.name, "a.zip")
        r = run([ZIP, archive, path])
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(archive) as z:
            (info,) = z.infolist()
            self.assertEqual(info.flag_bits & 0x800, 0)
            self.assertEqual(info.orig_filename.encode("cp437").split(b"/")[-1], name)
            self.assertIsNone(z.testzip())
        r = run(["unzip", "-t", archive])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_an_archive_is_made_anew(self):
        path, archive = self.pack("first.mde", text(1000))
        os.remove(path)
        path, archive = self.pack("second.mde", text(2000))
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.namelist(), [expected_name(path)])


class Large(ReaderChecks):
    """The lengths at which Zip64 begins, in sparse files. The tool's own check of the same
    lengths is in test_zip."""

    def test_4_gib_in_zip64(self):
        start = time.monotonic()
        path, archive = self.pack("large.mde", large(1 << 32))
        packed = time.monotonic() - start
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.infolist()[0].file_size, 1 << 32)
        # zipfile and 7-Zip check the CRC-32 here and do not give the bytes back a second time.
        self.check_readers(path, archive, all_passes=False)
        print(f"4 GiB: packed in {packed:.1f} s, read back in "
              f"{time.monotonic() - start - packed:.1f} s", file=sys.stderr)

    def test_4_gib_less_one_byte_in_zip64(self):
        """The first length that needs a Zip64 field; one reader checks it, which is enough
        beside the check of its records."""
        start = time.monotonic()
        path, archive = self.pack("large.mde", large(MAX32))
        with zipfile.ZipFile(archive) as z:
            (info,) = z.infolist()
            self.assertEqual(info.file_size, MAX32)
            self.assertEqual(info.CRC, large_crc(MAX32))
            self.assertIsNone(z.testzip())
        print(f"4 GiB less one byte: packed and read back in {time.monotonic() - start:.1f} s",
              file=sys.stderr)


def refusals(archive):
    """The readers that refuse the archive, each with what it said: a non-zero exit status (a
    warning of unzip's included), or an error of Python's zipfile."""

    def unzip():
        r = run(["unzip", "-t", archive])
        return r.returncode != 0, (r.stdout + r.stderr).decode(errors="replace")

    def python_zipfile():
        try:
            with zipfile.ZipFile(archive) as z:
                bad = z.testzip()
                return bad is not None, f"testzip: {bad}"
        except Exception as e:  # whatever it raises, it refuses the archive
            return True, repr(e)

    def seven_zip():
        r = run(["7z", "t", archive])
        return r.returncode != 0, (r.stdout + r.stderr).decode(errors="replace")

    def bsdtar():
        r = subprocess.run(["bsdtar", "-xOf", archive], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=600)
        return r.returncode != 0, r.stderr.decode(errors="replace")

    readers = {"unzip": unzip, "zipfile": python_zipfile, "7-Zip": seven_zip, "bsdtar": bsdtar}
    with concurrent.futures.ThreadPoolExecutor(len(readers)) as pool:
        futures = {name: pool.submit(f) for name, f in readers.items()}
        return {name: f.result()[1] for name, f in futures.items() if f.result()[0]}


def run_check(args):
    """The check program's lines, split at tabs. Under Wine a start can be refused when the
    machine is busy (Wine's own failure, which Windows does not have): the program is started
    again then, and a program that runs and fails still fails the test."""
    for _ in range(3 if WINDOWS else 1):
        r = run([CHECK, *args])
        if r.returncode == 0:
            break
    assert r.returncode == 0, r.stdout + r.stderr
    return [line.rstrip("\r").split("\t") for line in r.stdout.decode().splitlines()]


class DamagedArchives(unittest.TestCase):
    """Run only when the check program is given (--check)."""

    def test_the_check_refuses_what_any_reader_refuses(self):
        with tempfile.TemporaryDirectory(prefix="tavrin-damaged-") as d:
            pieces, small = os.path.join(d, "pieces.zip"), os.path.join(d, "small.zip")
            for archive, name, contents in [(pieces, "daten.mde", text(3 * BLOCK + 5)),
                                            (small, "Spielzeug f\u00fcr alle.mde", text(5000))]:
                path = os.path.join(d, name)
                with open(path, "wb") as f:
                    f.write(contents)
                r = run([ZIP, archive, path])
                self.assertEqual(r.returncode, 0, r.stderr)
            table = os.path.join(d, "table")
            os.mkdir(table)
            cases = run_check(["--damage", pieces, small, table])
            self.assertGreater(len(cases), 0)
            paths = [os.path.join(table, name) for name, _, _ in cases]
            verdicts = {path: (side, one) for path, side, one in run_check(paths)}
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                refused = list(pool.map(refusals, paths))
            for (name, sound, what), path, readers in zip(cases, paths, refused):
                with self.subTest(what):
                    side_by_side, one_pass = verdicts[path]
                    said = "; ".join(f"{k}: {v.strip()[-300:]}" for k, v in readers.items())
                    for how, verdict in [("side by side", side_by_side), ("in one pass", one_pass)]:
                        if readers:
                            self.assertNotEqual(verdict, "sound",
                                                f"the check takes {how} what readers refuse: {said}")
                        self.assertEqual(verdict == "sound", sound == "sound", f"{how}: {verdict}")
                    if sound == "sound":
                        self.assertEqual(readers, {}, "a sound archive of the table is refused")


class Failures(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tavrin-zip-")
        self.addCleanup(self.dir.cleanup)
        self.d = self.dir.name

    def fails(self, archive, path, status, words, timeout=60):
        before = sorted(os.listdir(os.path.dirname(archive))) \
            if os.path.isdir(os.path.dirname(archive)) else None
        r = subprocess.run([ZIP, archive, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        self.assertEqual(r.returncode, status, r.stderr)
        lines = r.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, r.stderr)
        self.assertIn(words, lines[0])
        self.assertEqual(r.stdout, b"")
        if before is not None:
            self.assertEqual(sorted(os.listdir(os.path.dirname(archive))), before)

    def test_the_file_cannot_be_packed(self):
        os.mkdir(os.path.join(self.d, "folder"))
        os.mkfifo(os.path.join(self.d, "fifo"))
        for what, path, words in [
            ("missing", os.path.join(self.d, "missing.mde"), "no such file"),
            ("a folder", os.path.join(self.d, "folder"), "folder"),
            ("a FIFO without a writer", os.path.join(self.d, "fifo"), "not an ordinary file"),
            ("a device", "/dev/null", "not an ordinary file"),
            # The program's own memory at address 0, which no read can deliver.
            ("a read that fails", "/proc/self/mem", "cannot read"),
        ]:
            with self.subTest(what):
                if not os.path.exists(path) and what != "missing":
                    self.skipTest(f"{path} is not on this system")
                self.fails(os.path.join(self.d, "a.zip"), path, 1, words, timeout=20)

    def test_the_archive_cannot_be_written(self):
        db = os.path.join(self.d, "db.mde")
        os.mkdir(os.path.join(self.d, "sub"))
        with open(db, "wb") as f:
            f.write(text(5000))
        for what, archive, words in [
            ("the folder is a file", os.path.join(db, "a.zip"), "not a folder"),
            ("no such folder", os.path.join(self.d, "none", "a.zip"), "no such file"),
            ("the archive is a folder", os.path.join(self.d, "sub"), "folder"),
        ]:
            with self.subTest(what):
                self.fails(archive, db, 2, words)

    def test_an_earlier_archive_stays_when_packing_fails(self):
        archive = os.path.join(self.d, "a.zip")
        with open(archive, "wb") as f:
            f.write(b"earlier")
        self.fails(archive, os.path.join(self.d, "missing.mde"), 1, "no such file")
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), b"earlier")

    def test_the_command_line_is_the_archive_and_the_file(self):
        for args in ([], ["a.zip"], ["a.zip", "b", "c"]):
            with self.subTest(args=args):
                r = run([ZIP, *args], cwd=self.d)
                self.assertEqual(r.returncode, 3)
                self.assertIn(b"usage", r.stderr)
                self.assertEqual(os.listdir(self.d), [])


if __name__ == "__main__":
    ZIP = os.path.abspath(sys.argv.pop(1))
    if WINDOWS:
        sys.argv.remove("--windows")
    if "--check" in sys.argv:
        at = sys.argv.index("--check")
        CHECK = os.path.abspath(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    if "--large" in sys.argv:
        sys.argv.remove("--large")
        sys.argv.append("Large")
    else:
        sys.argv += ["Readers", "Failures"] + (["DamagedArchives"] if CHECK else [])
    unittest.main(verbosity=2)
