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

}  // namespace
