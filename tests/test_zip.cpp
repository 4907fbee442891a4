// The zip program as the runs start it, and the tool's own check of what it makes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archive/ArchiveCheck.h"
#include "support/testsupport.h"
#include "util/Useful.h"

namespace {

using tavrin::testing::Bytes;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

constexpr size_t kBlock = 128 * 1024;

std::string Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "loan " + std::to_string(i * 7919 % 1000) + " toy\n";
  s.resize(n);
  return s;
}

// The name an archive gives a file: its path without the root, "/" between folders.
std::string EntryNameOf(std::string path) {
#ifdef _WIN32
  if (path.size() >= 3 && path[1] == ':') path.erase(0, 2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path.substr(1);
}

struct Case {
  const char* name;
  std::string contents;
};

TEST(ZipProgram, TheToolsCheckPassesOnEveryArchiveItMakes) {
  const std::vector<Case> cases = {
      {"empty.mde", ""},
      {"one.mde", "x"},
      {"block.mde", Text(kBlock)},
      {"block and one.mde", Text(kBlock + 1)},
      {"text.mde", Text(20 * kBlock + 3)},
      {"random.mde", Bytes(12 * kBlock + 5)},
      {"zeros.mde", std::string(12 * kBlock, '\0')},
#ifdef _WIN32
      {"toy 'library' \xC3\xBC.mde", Text(2 * kBlock + 9)},  // Windows names hold no quote
#else
      {"toy \"library\" '\xC3\xBC'.mde", Text(2 * kBlock + 9)},
#endif
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    const std::string archive = dir / "Tavrinv5.zip";
    WriteFile(file, c.contents);
    const tavrin::Useful::RunOutcome run =
        tavrin::Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {archive, file}}, 0);
    ASSERT_TRUE(run.started && run.ended) << run.failure;
    ASSERT_EQ(run.exit_code, 0u) << run.last_line;

    const tavrin::archive::ArchiveCheck check =
        tavrin::archive::CheckArchive(archive, static_cast<std::int64_t>(c.contents.size()));
    EXPECT_TRUE(check.sound) << check.problem;
    EXPECT_EQ(check.entry_name, EntryNameOf(file));
    EXPECT_EQ(check.length, c.contents.size());
    EXPECT_EQ(check.crc32,
              crc32_z(0, reinterpret_cast<const Bytef*>(c.contents.data()), c.contents.size()));
  }
}

}  // namespace
