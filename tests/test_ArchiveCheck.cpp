// The check of an archive against the file it should hold, on archives made by the zip
// program the tool ships and on damaged copies of them. Built on Linux and for Wine.

#include "archive/ArchiveCheck.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/damaged_archives.h"
#include "tests/support/testsupport.h"
#include "util/Useful.h"

#ifndef TAVRIN_INFOZIP
#define TAVRIN_INFOZIP ""  // the Windows build has no other zip program to run
#endif

using tavrin::archive::CheckArchive;
using tavrin::testing::Fs;
using tavrin::testing::ReadFile;
using tavrin::testing::ShellQuote;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

int Shell(const std::string& command) { return std::system(command.c_str()); }

// The little-endian field of `width` bytes at `at` in an archive's bytes.
std::uint64_t Field(const std::string& bytes, size_t at, int width = 4) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}
std::string WithField(std::string bytes, size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

bool HaveInfoZip() { return !std::string(TAVRIN_INFOZIP).empty(); }

// Runs the zip program the first release shipped in `dir` with `arguments` (quoted by the
// caller), for the variants the tool's own does not write (stored, Zip64, streamed, several
// entries).
void Zip(const TempDir& dir, const std::string& arguments) {
  ASSERT_EQ(Shell("cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(TAVRIN_INFOZIP) + " -q " +
                  arguments),
            0);
}

// Runs the tool's own zip program, as the runs call it: `archive` made of `file`.
void OwnZip(const std::string& archive, const std::string& file) {
  const tavrin::Useful::RunOutcome run =
      tavrin::Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {archive, file}}, 0);
  ASSERT_TRUE(run.started && run.ended) << run.failure;
  ASSERT_EQ(run.exit_code, 0u) << run.last_line;
}

TEST(ArchiveCheck, SoundArchivesOfOneFilePass) {
  TempDir dir;
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "toy " + std::to_string(i % 977) + "\n";
    return s;
  }();
  WriteFile(dir / "daten.mde", text);
  WriteFile(dir / "random.mde", tavrin::testing::Bytes(300000));
  WriteFile(dir / "empty.mde", "");
  struct Case {
    const char* name;
    std::string arguments;  // to make a.zip with the first release's zip program
    std::string file;
    bool own = false;  // made by the tool's own zip program instead
  } cases[] = {
      {"made by the tool's zip program", "", "daten.mde", true},
      {"random bytes, by the tool's zip program", "", "random.mde", true},
      {"an empty file, by the tool's zip program", "", "empty.mde", true},
      {"deflated", "a.zip daten.mde", "daten.mde"},
      {"stored, as zip keeps data it cannot shrink", "a.zip random.mde", "random.mde"},
      {"stored on request", "-0 a.zip daten.mde", "daten.mde"},
      {"an empty file", "a.zip empty.mde", "empty.mde"},
      {"with Zip64 records", "-fz a.zip daten.mde", "daten.mde"},
      {"written to a pipe, with a data descriptor", "- daten.mde | cat > a.zip", "daten.mde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.own && !HaveInfoZip()) continue;  // no reference zip program installed
    std::filesystem::remove(Fs(dir / "a.zip"));
    if (c.own) {
      OwnZip(dir / "a.zip", dir / c.file);
    } else {
      Zip(dir, c.arguments);
    }
    const std::string bytes = ReadFile(dir / c.file);
    const auto check = CheckArchive(dir / "a.zip", static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(check.sound) << check.problem;
    EXPECT_EQ(check.length, bytes.size());
    EXPECT_TRUE(CheckArchive(dir / "a.zip", -1).sound);
  }
}

TEST(ArchiveCheck, WhatIsNotASoundArchiveOfTheFileIsNamed) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "record " + std::to_string(i) + "\n";
  WriteFile(dir / "daten.mde", text);
  WriteFile(dir / "other.mde", "another file");
  OwnZip(dir / "good.zip", dir / "daten.mde");
  const std::string good = ReadFile(dir / "good.zip");
  const auto length = static_cast<std::int64_t>(text.size());
  // Where the records are: the end record is the last 22 bytes (no comment), and says where
  // the directory's one header begins; the local header is at the start.
  const size_t end = good.size() - 22;
  const size_t central = Field(good, end + 16);
  const size_t local = 0;
  // An archive with a Zip64 end record, whose locator stands before the end record.
  std::string zip64;
  size_t zip64_end = 0;
  if (HaveInfoZip()) {
    Zip(dir, "-fz zip64.zip daten.mde");
    zip64 = ReadFile(dir / "zip64.zip");
    zip64_end = Field(zip64, zip64.size() - 22 - 20 + 8, 8);
  }

  struct Case {
    const char* name;
    std::function<void()> make;  // writes bad.zip
    std::int64_t expected_length;
    std::string problem;
    bool info_zip = false;  // made with the first release's zip program
  } cases[] = {
      {"empty file", [&] { WriteFile(dir / "bad.zip", ""); }, length, "it is empty"},
      {"an archive without entries",
       [&] { WriteFile(dir / "bad.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')); },
       length, "it holds no file"},
      {"not an archive", [&] { WriteFile(dir / "bad.zip", std::string(1000, 'x')); }, length,
       "it is not a zip archive"},
      {"two files", [&] { Zip(dir, "bad.zip daten.mde other.mde"); }, length,
       "it holds more than one file", true},
      {"cut short", [&] { WriteFile(dir / "bad.zip", good.substr(0, good.size() / 2)); }, length,
       "it ends too early"},
      {"a changed byte in the packed data",
       [&] {
         std::string b = good;
         b[b.size() / 2] ^= 0x20;
         WriteFile(dir / "bad.zip", b);
       },
       length, ""},
      {"a changed check sum",
       [&] {
         std::string b = good;
         b[14] ^= 1;  // the CRC-32 in the local header
         WriteFile(dir / "bad.zip", b);
       },
       length, "its content does not match its check sum (CRC-32)"},
      {"bytes after its end", [&] { WriteFile(dir / "bad.zip", good + "tail"); }, length,
       "it has bytes after its end"},
      {"an end record that counts two files",
       [&] {
         // On this disk and in all, so that the two counts agree.
         WriteFile(dir / "bad.zip", WithField(WithField(good, end + 8, 2, 2), end + 10, 2, 2));
       },
       length, "it holds more than one file"},
      {"a Zip64 end record that counts two files",
       [&] {
         WriteFile(dir / "bad.zip",
                   WithField(WithField(zip64, zip64_end + 24, 2, 8), zip64_end + 32, 2, 8));
       },
       length, "it holds more than one file", true},
      {"a recorded length that is not the content's, in both headers",
       [&] {
         WriteFile(dir / "bad.zip", WithField(WithField(good, local + 22, length + 1, 4),
                                              central + 24, length + 1, 4));
       },
       length, "its content does not have the recorded length"},
      {"a directory that records another length than the local header",
       [&] { WriteFile(dir / "bad.zip", WithField(good, central + 24, length + 1, 4)); }, length,
       "its directory does not match the file it holds"},
      {"a directory that records another packed size than the local header",
       [&] {
         WriteFile(dir / "bad.zip",
                   WithField(good, central + 20, Field(good, central + 20) + 1, 4));
       },
       length, "its directory does not match the file it holds"},
      {"another length than the file's", [&] { WriteFile(dir / "bad.zip", good); }, length + 1,
       "it holds " + std::to_string(length) + " bytes, but the file has " +
           std::to_string(length + 1)},
      {"missing", [&] { std::filesystem::remove(Fs(dir / "bad.zip")); }, length,
       "it cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.info_zip && !HaveInfoZip()) continue;  // no reference zip program installed
    std::filesystem::remove(Fs(dir / "bad.zip"));
    c.make();
    const auto check = CheckArchive(dir / "bad.zip", c.expected_length);
    EXPECT_FALSE(check.sound);
    EXPECT_FALSE(check.problem.empty());
    if (!c.problem.empty()) {
      EXPECT_EQ(check.problem, c.problem);
    }
  }
}

// The table of damaged archives, made of the zip program's own: each one fault in one field
// (the deflate stream without its final block; the directory, the local header or a data
// descriptor disagreeing in CRC-32, a size, the name, the method or a flag; the disks), which
// Info-ZIP's unzip, Python's zipfile, 7-Zip or bsdtar refuses (tests/zip_readers.py holds the
// check against them on the same table). The check refuses each, side by side with segments
// cut at every mark of the zip program's pieces and in one pass alike, and takes the few
// sound ones that show the making changes nothing else.
TEST(ArchiveCheck, RefusesEveryArchiveOfTheDamagedTable) {
  TempDir dir;
  std::string text;
  for (std::uint64_t i = 0; text.size() < (3u << 20) + 5; ++i) {
    text +=
        "loan " + std::to_string(i * 7919 % 100003) + " of toy " + std::to_string(i % 97) + "\n";
  }
  WriteFile(dir / "daten.mde", text);
  WriteFile(dir / "Spielzeug f\xC3\xBCr alle.mde", text.substr(0, 5000));
  OwnZip(dir / "pieces.zip", dir / "daten.mde");
  OwnZip(dir / "small.zip", dir / "Spielzeug f\xC3\xBCr alle.mde");
  const auto table =
      tavrin::testing::DamagedArchives(ReadFile(dir / "pieces.zip"), ReadFile(dir / "small.zip"));
  struct SmallSegments {
    SmallSegments() { tavrin::archive::SetSmallestSegmentForTesting(8); }
    ~SmallSegments() { tavrin::archive::SetSmallestSegmentForTesting(512 << 10); }
  } small_segments;
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "a.zip", c.bytes);
    const auto side_by_side = CheckArchive(dir / "a.zip", -1);
    const auto one_pass = CheckArchive(dir / "a.zip", -1, [](const unsigned char*, size_t) {});
    EXPECT_EQ(one_pass.sound, c.sound) << one_pass.problem;
    EXPECT_EQ(side_by_side.sound, c.sound) << side_by_side.problem;
    EXPECT_EQ(side_by_side.problem, one_pass.problem);
    if (!c.problem.empty()) {
      EXPECT_EQ(one_pass.problem, c.problem);
    }
  }
}

// A zip archive of one entry `name` holding `content`, deflated as `deflated`.
std::string OneEntryArchive(const std::string& name, const std::string& content,
                            const std::string& deflated) {
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  auto le = [](std::string& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto header = [&](std::string& out, bool central) {
    le(out, central ? 0x02014b50 : 0x04034b50, 4);
    if (central) le(out, 20, 2);
    for (std::uint64_t v : {20, 0, 8, 0}) le(out, v, 2);  // version, flags, method, time
    le(out, 0, 2);                                        // date
    for (std::uint64_t v :
         {std::uint64_t{crc}, std::uint64_t{deflated.size()}, std::uint64_t{content.size()}}) {
      le(out, v, 4);
    }
    le(out, name.size(), 2);
    le(out, 0, 2);  // extra
    if (central) {
      for (int field = 0; field < 3; ++field) le(out, 0, 2);  // comment, disk, attributes
      le(out, 0, 4);                                          // attributes
      le(out, 0, 4);                                          // the local header's offset
    }
    out += name;
  };
  std::string zip;
  header(zip, false);
  zip += deflated;
  const size_t directory = zip.size();
  header(zip, true);
  const size_t directory_size = zip.size() - directory;
  le(zip, 0x06054b50, 4);
  for (std::uint64_t v : {0, 0, 1, 1}) le(zip, v, 2);
  le(zip, directory_size, 4);
  le(zip, directory, 4);
  le(zip, 0, 2);
  return zip;
}

// `content` deflated in one stream, flushed to a byte boundary (with an empty stored block)
// after every `flush_every` bytes; later bytes may refer back across those boundaries.
std::string DeflatedWithFlushes(const std::string& content, size_t flush_every) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, content.size()) + content.size() / flush_every * 8 + 64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (size_t at = 0; at < content.size() || at == 0; at += flush_every) {
    const size_t n = std::min(flush_every, content.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
    z.avail_in = static_cast<uInt>(n);
    const bool last = at + n >= content.size();
    EXPECT_NE(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), Z_STREAM_ERROR);
    if (last) break;
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The packed data of large archives is inflated in segments side by side, cut after the
// marks that end the zip program's pieces. Whatever it finds, it must say what one pass from
// the start says (the check with a taker of the bytes makes one pass): on the zip program's
// own archives, on streams whose later parts refer back across the marks, on marks that are
// stored data inside a block, and on damage in any segment.
TEST(ArchiveCheck, SideBySideItSaysWhatOnePassSays) {
  TempDir dir;
  std::string text;
  for (std::uint64_t i = 0; text.size() < (6u << 20); ++i) {
    text +=
        "loan " + std::to_string(i * 7919 % 100003) + " of toy " + std::to_string(i % 997) + "\n";
  }
  WriteFile(dir / "daten.mde", text);
  OwnZip(dir / "own.zip", dir / "daten.mde");
  const std::string own = ReadFile(dir / "own.zip");
  // Random bytes, stored, with the mark inside the stored data every 100 000 bytes.
  std::string marked = tavrin::testing::Bytes(5u << 20);
  for (size_t at = 1000; at + 4 < marked.size(); at += 100000)
    marked.replace(at, 4, "\0\0\xff\xff");
  auto damaged = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  const std::string flushed =
      OneEntryArchive("daten.mde", text, DeflatedWithFlushes(text, 64 << 10));
  const std::string stored_marks =
      OneEntryArchive("daten.mde", marked, DeflatedWithFlushes(marked, 1 << 20));
  // Two whole streams with a mark between them: one pass ends at the first stream's end.
  const std::string halves = tavrin::testing::Bytes(3u << 20);
  const std::string two_streams = OneEntryArchive(
      "daten.mde", halves,
      DeflatedWithFlushes(halves.substr(0, 2u << 20), 1 << 20) + std::string("\0\0\xff\xff", 4) +
          DeflatedWithFlushes(halves.substr(2u << 20), 1 << 20));
  struct Case {
    const char* what;
    std::string archive;
    size_t length;
    bool sound;
  } cases[] = {
      {"the zip program's own", own, text.size(), true},
      {"flushed every 64 KiB, referring back across", flushed, text.size(), true},
      {"marks inside stored blocks", stored_marks, marked.size(), true},
      {"a stream that ends before a mark", two_streams, halves.size(), false},
      {"a byte changed in the first segment", damaged(own, 5000), text.size(), false},
      {"a byte changed in a middle segment", damaged(own, own.size() / 2), text.size(), false},
      {"a byte changed in the last segment", damaged(own, own.size() - 2000), text.size(), false},
      {"a byte changed where the back-references go", damaged(flushed, flushed.size() / 2),
       text.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "a.zip", c.archive);
    const auto side_by_side = CheckArchive(dir / "a.zip", static_cast<std::int64_t>(c.length));
    const auto one_pass = CheckArchive(dir / "a.zip", static_cast<std::int64_t>(c.length),
                                       [](const unsigned char*, size_t) {});
    EXPECT_EQ(one_pass.sound, c.sound) << one_pass.problem;
    EXPECT_EQ(side_by_side.sound, one_pass.sound) << side_by_side.problem;
    EXPECT_EQ(side_by_side.problem, one_pass.problem);
    EXPECT_EQ(side_by_side.length, one_pass.length);
    EXPECT_EQ(side_by_side.crc32, one_pass.crc32);
  }
}

// The caller has its turns during a long check, side by side or in one pass: as the archive
// is read, and as an archive that inflates to far more than its size is inflated. What the
// caller throws in its turn is its own failure, passed on, not a damaged archive.
TEST(ArchiveCheck, TheCallerHasItsTurnsAndItsFailureIsPassedOn) {
  TempDir dir;
  WriteFile(dir / "random", tavrin::testing::Bytes(9 << 20, 4));
  WriteFile(dir / "zeros", std::string(32 << 20, '\0'));
  OwnZip(dir / "random.zip", dir / "random");
  OwnZip(dir / "zeros.zip", dir / "zeros");
  const tavrin::archive::EntryBytes ignore = [](const unsigned char*, size_t) {};
  for (const char* name : {"random.zip", "zeros.zip"}) {
    for (bool one_pass : {false, true}) {
      SCOPED_TRACE(std::string(name) + (one_pass ? ", one pass" : ", side by side"));
      int turns = 0;
      const auto check =
          CheckArchive(dir / name, -1, one_pass ? ignore : nullptr, [&] { ++turns; });
      EXPECT_TRUE(check.sound) << check.problem;
      // Zeros inflated side by side may be done before a turn is due.
      if (!one_pass && std::string(name) == "zeros.zip") continue;
      EXPECT_GE(turns, 4);
      struct Stopped {};
      EXPECT_THROW(
          CheckArchive(dir / name, -1, one_pass ? ignore : nullptr, [] { throw Stopped{}; }),
          Stopped);
    }
  }
}

// A file's own sum, to hold against an entry's: the standard CRC-32 of its bytes, across the
// reader's blocks of 1 MiB too, and the same as the check finds for the entry that holds it.
TEST(FileSum, IsTheCrc32AndLengthOfTheWholeFile) {
  TempDir dir;
  using tavrin::archive::SumOfFile;
  WriteFile(dir / "nine", "123456789");
  auto sum = SumOfFile(dir / "nine");
  EXPECT_TRUE(sum.read);
  EXPECT_EQ(sum.length, 9u);
  EXPECT_EQ(sum.crc32, 0xcbf43926u);
  WriteFile(dir / "empty", "");
  sum = SumOfFile(dir / "empty");
  EXPECT_TRUE(sum.read);
  EXPECT_EQ(sum.length, 0u);
  EXPECT_EQ(sum.crc32, 0u);
  EXPECT_FALSE(SumOfFile(dir / "missing").read);

  WriteFile(dir / "data", tavrin::testing::Bytes((3 << 20) + 17));
  OwnZip(dir / "data.zip", dir / "data");
  const auto check = CheckArchive(dir / "data.zip", -1);
  ASSERT_TRUE(check.sound) << check.problem;
  sum = SumOfFile(dir / "data");
  EXPECT_TRUE(sum.read);
  EXPECT_EQ(sum.length, check.length);
  EXPECT_EQ(sum.crc32, check.crc32);
}

}  // namespace
