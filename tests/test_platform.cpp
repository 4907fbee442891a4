// Paths, file services and durable writes of the platform layer.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using tavrin::testing::TempDir;

TEST(NativePath, SeparatorsAndSystemDrive) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\tavrin", "/tavrin"},       {"c:\\", "/"},
      {"C:", "/"},                     {"/media/STICK/\\Backup", "/media/STICK/Backup"},
      {"a\\\\b//c", "a/b/c"},           {"/x/", "/x/"},
      {"", ""},                        {"Cx:\\a", "Cx:/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::NativePath(c.in), c.out) << c.in;
}

TEST(ResolvePath, MatchesOtherLetterCaseOnDisk) {
  TempDir dir;
  platform::CreateDirectoryA(dir / "Backup");
  tavrin::testing::WriteFile(dir / "Backup/File.ZIP", "x");
  EXPECT_EQ(platform::ResolvePath(dir.Path() + "\\backup\\file.zip"), dir / "Backup/File.ZIP");
  // A missing name keeps its spelling, and so does everything after it.
  EXPECT_EQ(platform::ResolvePath(dir.Path() + "/backup/New/x"), dir / "Backup/New/x");
  // An exact match wins over another spelling.
  // Folder names that differ only in case are one folder to the tool...
  EXPECT_FALSE(platform::CreateDirectoryA(dir / "backup"));
  // ...but when both exist on disk, the exact name wins.
  std::filesystem::create_directory(dir / "backup");
  EXPECT_EQ(platform::ResolvePath(dir.Path() + "/backup"), dir / "backup");
}
