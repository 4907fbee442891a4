// The check of an archive against the file it should hold, on archives made by the zip
// program the tool ships and on damaged copies of them.

#include "archive/ArchiveCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/testsupport.h"

using tavrin::archive::CheckArchive;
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

// Runs a zip program in `dir` with `arguments` (quoted by the caller): the tool's own, or,
// for the variants it does not write (stored, Zip64, streamed, several entries), the one the
// first release shipped.
void Zip(const TempDir& dir, const std::string& arguments, bool own = false) {
  const std::string program =
      own ? ShellQuote(TAVRIN_ZIP_PROGRAM) : ShellQuote(TAVRIN_INFOZIP) + " -q";
  ASSERT_EQ(Shell("cd " + ShellQuote(dir.Path()) + " && " + program + " " + arguments), 0);
}

TEST(ArchiveCheck, SoundArchivesOfOneFilePass) {
  if (std::string(TAVRIN_INFOZIP).empty()) GTEST_SKIP() << "no reference zip program installed";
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
    std::string arguments;  // to make a.zip
    std::string file;
    bool own = false;  // made by the tool's own zip program
  } cases[] = {
      {"made by the tool's zip program", "a.zip daten.mde", "daten.mde", true},
      {"random bytes, by the tool's zip program", "a.zip random.mde", "random.mde", true},
      {"an empty file, by the tool's zip program", "a.zip empty.mde", "empty.mde", true},
      {"deflated", "a.zip daten.mde", "daten.mde"},
      {"stored, as zip keeps data it cannot shrink", "a.zip random.mde", "random.mde"},
      {"stored on request", "-0 a.zip daten.mde", "daten.mde"},
      {"an empty file", "a.zip empty.mde", "empty.mde"},
      {"with Zip64 records", "-fz a.zip daten.mde", "daten.mde"},
      {"written to a pipe, with a data descriptor", "- daten.mde | cat > a.zip", "daten.mde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "a.zip");
    Zip(dir, c.arguments, c.own);
    const std::string bytes = ReadFile(dir / c.file);
    const auto check = CheckArchive(dir / "a.zip", static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(check.sound) << check.problem;
    EXPECT_EQ(check.length, bytes.size());
    EXPECT_TRUE(CheckArchive(dir / "a.zip", -1).sound);
  }
}

TEST(ArchiveCheck, WhatIsNotASoundArchiveOfTheFileIsNamed) {
  if (std::string(TAVRIN_INFOZIP).empty()) GTEST_SKIP() << "no reference zip program installed";
  TempDir dir;
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "record " + std::to_string(i) + "\n";
  WriteFile(dir / "daten.mde", text);
  WriteFile(dir / "other.mde", "another file");
  Zip(dir, "good.zip daten.mde", true);
  const std::string good = ReadFile(dir / "good.zip");
  const auto length = static_cast<std::int64_t>(text.size());
  // Where the records are: the end record is the last 22 bytes (no comment), and says where
  // the directory's one header begins; the local header is at the start.
  const size_t end = good.size() - 22;
  const size_t central = Field(good, end + 16);
  const size_t local = 0;
  // An archive with a Zip64 end record, whose locator stands before the end record.
  Zip(dir, "-fz zip64.zip daten.mde");
  const std::string zip64 = ReadFile(dir / "zip64.zip");
  const size_t zip64_end = Field(zip64, zip64.size() - 22 - 20 + 8, 8);

  struct Case {
    const char* name;
    std::function<void()> make;  // writes bad.zip
    std::int64_t expected_length;
    std::string problem;
  } cases[] = {
      {"empty file", [&] { WriteFile(dir / "bad.zip", ""); }, length, "it is empty"},
      {"an archive without entries",
       [&] { WriteFile(dir / "bad.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')); },
       length, "it holds no file"},
      {"not an archive", [&] { WriteFile(dir / "bad.zip", std::string(1000, 'x')); }, length,
       "it is not a zip archive"},
      {"two files", [&] { Zip(dir, "bad.zip daten.mde other.mde"); }, length,
       "it holds more than one file"},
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
       length, "it holds more than one file"},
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
      {"missing", [&] { std::filesystem::remove(dir / "bad.zip"); }, length, "it cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "bad.zip");
    c.make();
    const auto check = CheckArchive(dir / "bad.zip", c.expected_length);
    EXPECT_FALSE(check.sound);
    EXPECT_FALSE(check.problem.empty());
    if (!c.problem.empty()) {
      EXPECT_EQ(check.problem, c.problem);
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
  Zip(dir, ShellQuote(dir / "data.zip") + " " + ShellQuote(dir / "data"), true);
  const auto check = CheckArchive(dir / "data.zip", -1);
  ASSERT_TRUE(check.sound) << check.problem;
  sum = SumOfFile(dir / "data");
  EXPECT_TRUE(sum.read);
  EXPECT_EQ(sum.length, check.length);
  EXPECT_EQ(sum.crc32, check.crc32);
}

}  // namespace
