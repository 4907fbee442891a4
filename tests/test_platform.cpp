// Paths, file services and durable writes of the platform layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/paths.h"
#ifndef _WIN32
#include "platform/qt/toolkittext.h"  // the Qt window's strings: Linux only
#endif
#include "tests/support/testsupport.h"

using namespace tavrin;
using tavrin::testing::TempDir;

TEST(NativePath, SeparatorsAndSystemDrive) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
#ifdef _WIN32
      // Windows paths stay Windows paths: "/" is a separator too, doubled ones count as one,
      // and a network share keeps its leading pair.
      {"C:\\tavrin", "C:\\tavrin"},
      {"c:/", "c:\\"},
      {"C:", "C:"},
      {"E:/Backup//x\\\\y", "E:\\Backup\\x\\y"},
      {"a\\\\b//c", "a\\b\\c"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"/x/", "\\x\\"},
      {"", ""},
#else
      {"C:\\tavrin", "/tavrin"},
      {"c:\\", "/"},
      {"C:", "/"},
      {"/media/STICK/\\Backup", "/media/STICK/Backup"},
      {"a\\\\b//c", "a/b/c"},
      {"/x/", "/x/"},
      {"", ""},
      {"Cx:\\a", "Cx:/a"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(platform::NativePath(c.in), c.out) << c.in;
}

TEST(NativePath, ParentAndLastComponent) {
  struct Case {
    const char* path;
    const char* parent;
    const char* last;
  } cases[] = {
#ifdef _WIN32
      {"C:\\a\\b.zip", "C:\\a", "b.zip"},
      {"C:\\b.zip", "C:\\", "b.zip"},
      {"E:\\", "E:\\", ""},
      {"b.zip", ".", "b.zip"},
#else
      {"/a/b.zip", "/a", "b.zip"},
      {"/b.zip", "/", "b.zip"},
      {"b.zip", ".", "b.zip"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ParentOf(c.path), c.parent) << c.path;
    EXPECT_EQ(platform::LastComponentOf(c.path), c.last) << c.path;
  }
}

TEST(ResolvePath, MatchesOtherLetterCaseOnDisk) {
  TempDir dir;
  platform::CreateDirectoryA(dir / "Backup");
  tavrin::testing::WriteFile(dir / "Backup/File.ZIP", "x");
  // Folder names that differ only in case are one folder to the tool.
  EXPECT_FALSE(platform::CreateDirectoryA(dir / "backup"));
  EXPECT_EQ(platform::FindOrdinaryFile(dir.Path() + "\\backup\\file.zip"), "File.ZIP");
#ifdef _WIN32
  GTEST_SKIP() << "Windows matches names in any letter case itself: paths are not rewritten";
#endif
  EXPECT_EQ(platform::ResolvePath(dir.Path() + "\\backup\\file.zip"), dir / "Backup/File.ZIP");
  // A missing name keeps its spelling, and so does everything after it.
  EXPECT_EQ(platform::ResolvePath(dir.Path() + "/backup/New/x"), dir / "Backup/New/x");
  // When both exist on disk, the exact name wins.
  std::filesystem::create_directory(dir / "backup");
  EXPECT_EQ(platform::ResolvePath(dir.Path() + "/backup"), dir / "backup");
}

// Names whose bytes are not UTF-8 (here Latin-1 "caf\xE9") match only names equal to them after
// case folding of their real characters; a byte that is no character matches only itself, never
// through a replacement character. What matches nothing stays as written: not found.
TEST(ResolvePath, NamesThatAreNotUtf8NeverMatchAnotherFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps file names in UTF-16: a name cannot hold bytes that are not UTF-8";
#endif
  TempDir dir;
  for (const char* folder : {"both", "sibling", "replacement", "utf8"}) {
    std::filesystem::create_directory(dir / folder);
  }
  tavrin::testing::WriteFile(dir / "both/caf\xE9.mde", "right");
  tavrin::testing::WriteFile(dir / "both/caf\xE8.mde", "sibling");
  tavrin::testing::WriteFile(dir / "sibling/caf\xE8.mde", "sibling");
  tavrin::testing::WriteFile(dir / "replacement/caf\xEF\xBF\xBD.mde", "replacement character");
  tavrin::testing::WriteFile(dir / "utf8/Caf\xC3\xA9.mde", "utf-8");

  struct Case {
    const char* wanted;
    const char* found;
  } cases[] = {
      {"both/caf\xE9.mde", "both/caf\xE9.mde"},
      {"both/CAF\xE9.MDE", "both/caf\xE9.mde"},
      {"both/caf\xE7.mde", "both/caf\xE7.mde"},
      {"sibling/caf\xE9.mde", "sibling/caf\xE9.mde"},
      {"sibling/CAF\xE9.MDE", "sibling/CAF\xE9.MDE"},
      // What a text made from those bytes would hold: a replacement character.
      {"sibling/caf\xEF\xBF\xBD.mde", "sibling/caf\xEF\xBF\xBD.mde"},
      {"sibling/caf\xC3\xA9.mde", "sibling/caf\xC3\xA9.mde"},
      {"replacement/caf\xE9.mde", "replacement/caf\xE9.mde"},
      {"replacement/CAF\xEF\xBF\xBD.MDE", "replacement/caf\xEF\xBF\xBD.mde"},
      {"utf8/CAF\xC3\x89.MDE", "utf8/Caf\xC3\xA9.mde"},
      {"utf8/caf\xE9.mde", "utf8/caf\xE9.mde"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ResolvePath(dir / c.wanted), dir / c.found) << c.wanted;
  }
  // A name that matches nothing fails as not found wherever it is used.
  try {
    platform::FileLength(dir / "sibling/caf\xE9.mde");
    ADD_FAILURE() << "the length of a missing file was taken";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.Code(), platform::code::kFileNotFound) << f.Description();
  }
  EXPECT_EQ(platform::FindOrdinaryFile(dir / "sibling/caf\xE9.mde"), "");
}

using tavrin::testing::Entries;
using tavrin::testing::FileSizeLimit;

TEST(CopyFile, ReplacesTheDestinationAndLeavesNoTemporaryFile) {
  TempDir dir;
  tavrin::testing::WriteFile(dir / "a.zip", std::string(3 << 20, 'x') + "end");
  tavrin::testing::WriteFile(dir / "b.zip", "older and longer than nothing");
  platform::CopyFile(dir / "a.zip", dir.Path() + "\\B.zip");  // other case names b.zip
  EXPECT_EQ(tavrin::testing::ReadFile(dir / "b.zip"), tavrin::testing::ReadFile(dir / "a.zip"));
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.zip", "b.zip"}));
}

TEST(CopyFile, FailuresNameWhatFailedWhereAndWhy) {
  TempDir dir;
  tavrin::testing::WriteFile(dir / "a.zip", std::string(1 << 20, 'x'));
  tavrin::testing::WriteFile(dir / "old.zip", "earlier backup");
  tavrin::testing::WriteFile(dir / "ro.zip", "read-only");
  tavrin::testing::SetReadOnly(dir / "ro.zip");
  std::filesystem::create_directory(dir / "folder");

  struct Case {
    std::string from, to, reason;
    long code;
  } cases[] = {
      {dir / "missing.zip", dir / "x.zip", "no such file or folder", platform::code::kFileNotFound},
      {dir / "a.zip", dir / "nofolder/x.zip", "no such file or folder",
       platform::code::kFileNotFound},
      {dir / "a.zip", dir / "ro.zip", "is read-only", platform::code::kPermissionDenied},
      {dir / "a.zip", dir / "folder", "it is a folder", platform::code::kPathFileAccess},
      {dir / "folder", dir / "x.zip", "it is a folder", platform::code::kPathFileAccess},
  };
  for (const Case& c : cases) {
    try {
      platform::CopyFile(c.from, c.to);
      ADD_FAILURE() << "copy to " << c.to << " succeeded";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.Code(), c.code) << f.Description();
      EXPECT_NE(f.Description().find("Cannot copy " + c.from + " to " + c.to), std::string::npos)
          << f.Description();
      EXPECT_NE(f.Description().find(c.reason), std::string::npos) << f.Description();
    }
  }
  EXPECT_EQ(tavrin::testing::ReadFile(dir / "ro.zip"), "read-only");
  EXPECT_EQ(Entries(dir.Path()),
            (std::vector<std::string>{"a.zip", "folder", "old.zip", "ro.zip"}));
}

TEST(CopyFile, ADiskThatFillsUpKeepsTheEarlierFile) {
  if (!FileSizeLimit::Supported()) {
    GTEST_SKIP() << "this system has no limit of a file's size to make a full disk with";
  }
  TempDir dir;
  tavrin::testing::WriteFile(dir / "a.zip", std::string(4 << 20, 'x'));
  tavrin::testing::WriteFile(dir / "old.zip", "earlier backup");
  {
    FileSizeLimit limit(1 << 20);
    try {
      platform::CopyFile(dir / "a.zip", dir / "old.zip");
      ADD_FAILURE() << "copy succeeded on a full disk";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.Code(), platform::code::kDiskFull) << f.Description();
    }
  }
  EXPECT_EQ(tavrin::testing::ReadFile(dir / "old.zip"), "earlier backup");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.zip", "old.zip"}));
}

TEST(ReplaceFileContents, WritesNewFilesAndRefusesReadOnlyOnes) {
  TempDir dir;
  platform::ReplaceFileContents(dir / "new.ini", "[Setup]\n");
  EXPECT_EQ(tavrin::testing::ReadFile(dir / "new.ini"), "[Setup]\n");
  EXPECT_EQ(
      std::filesystem::status(dir / "new.ini").permissions() & std::filesystem::perms::owner_write,
      std::filesystem::perms::owner_write);

  tavrin::testing::SetReadOnly(dir / "new.ini");
  EXPECT_THROW(platform::ReplaceFileContents(dir / "new.ini", "changed"), platform::Failure);
  EXPECT_EQ(tavrin::testing::ReadFile(dir / "new.ini"), "[Setup]\n");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"new.ini"}));
}

TEST(Attributes, FoldersFilesAndBadNames) {
  TempDir dir;
  tavrin::testing::WriteFile(dir / "file", "x");
  tavrin::testing::WriteFile(dir / ".hidden", "x");
  tavrin::testing::SetReadOnly(dir / ".hidden");
  EXPECT_TRUE(platform::IsExistingNonFolder(dir / "file"));
  EXPECT_TRUE(platform::IsExistingNonFolder(dir / ".hidden"));
#ifdef _WIN32
  // Hidden is a bit of its own on Windows, which a leading "." need not set.
  const unsigned checked = platform::attribute::kReadOnly;
#else
  const unsigned checked = platform::attribute::kHidden | platform::attribute::kReadOnly;
#endif
  EXPECT_EQ(platform::GetAttr(dir / ".hidden") & checked, checked);
  for (const std::string& p : {dir.Path(), dir / "missing", std::string(), dir / "*"}) {
    EXPECT_FALSE(platform::IsExistingNonFolder(p)) << p;
  }
  EXPECT_EQ(platform::FindOrdinaryFile(dir.Path() + "\\FILE"), "file");
  EXPECT_EQ(platform::FindOrdinaryFile(dir.Path()), "");
  EXPECT_FALSE(platform::CreateDirectoryA(dir / "file"));
  EXPECT_TRUE(platform::CreateDirectoryA(dir / "sub"));
  EXPECT_FALSE(platform::CreateDirectoryA(dir / "sub"));
}

TEST(VerifyCopy, ReadsTheCopyBackAndFindsADifference) {
  TempDir dir;
  const std::string bytes = tavrin::testing::Bytes(5 * (1 << 20) + 123);
  tavrin::testing::WriteFile(dir / "a.zip", bytes);
  platform::CopyFile(dir / "a.zip", dir / "b.zip");
  EXPECT_NO_THROW(platform::VerifyCopy(dir / "b.zip", dir / "a.zip"));

  tavrin::testing::WriteFile(dir / "short.zip", bytes.substr(0, bytes.size() - 1));
  tavrin::testing::WriteFile(dir / "long.zip", bytes + "x");
  for (const char* name : {"short.zip", "long.zip"}) {
    EXPECT_THROW(platform::VerifyCopy(dir / name, dir / "a.zip"), platform::Failure) << name;
  }

  // A device that gives back other bytes than were written.
  platform::SetReadBackHookForTesting([](std::int64_t offset, char* data, size_t size) {
    if (offset + static_cast<std::int64_t>(size) > 3 << 20) data[size - 1] ^= 1;
  });
  try {
    platform::VerifyCopy(dir / "b.zip", dir / "a.zip");
    ADD_FAILURE() << "a damaged copy passed";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.Code(), platform::code::kDamagedCopy);
    EXPECT_NE(f.Description().find("The copy " + dir / "b.zip" + " is damaged"), std::string::npos)
        << f.Description();
  }
  platform::SetReadBackHookForTesting({});

  // A read of the copy that fails, the first (read alone) or one read ahead beside others.
  for (int n : {1, 5}) {
    platform::faults::FailCallForTesting(platform::faults::Kind::kRead, n, EIO, dir / "b.zip");
    try {
      platform::VerifyCopy(dir / "b.zip", dir / "a.zip");
      ADD_FAILURE() << "a failed read passed, read " << n;
    } catch (const platform::Failure& f) {
      EXPECT_NE(f.Description().find("reading it back failed"), std::string::npos)
          << f.Description();
    }
    EXPECT_TRUE(platform::faults::FaultMetForTesting()) << n;
    platform::faults::ResetForTesting();
  }
}

#ifndef _WIN32
// The window toolkit's strings carry every byte of a text: file names that are not UTF-8
// come back out exactly as they went in, and UTF-8 texts are the toolkit's ordinary strings.
TEST(ToolkitText, CarriesEveryByteOfATextAndBack) {
  const std::string texts[] = {
      "/home/staff/daten.mde",
      "/home/staff/Spielzeug B\xC3\xBC"
      "cherei/daten.mde",         // UTF-8
      "/home/staff/caf\xE9.mde",  // Latin-1
      "M\xC3\xBCller\xFC",        // both in one name
      "\xE2\x82 cut short",
      "\xC0\xAF overlong",
      "\xED\xA0\x80 surrogate",
      "\xF4\x90\x80\x80",
      "\xF0\x9F\x93\x80 four bytes",
      "\xEF\xBF\xBD a real replacement character",
      std::string("nul\0inside", 10),
      "\x80\xFF",
  };
  for (const std::string& t : texts) {
    EXPECT_EQ(platform::FromToolkitText(platform::ToToolkitText(t)), t) << t;
  }
  EXPECT_EQ(platform::ToToolkitText(texts[1]), QString::fromUtf8(texts[1]));
  EXPECT_NE(platform::ToToolkitText("caf\xE9"), platform::ToToolkitText("caf\xE8"));
  // Lone halves that carry no byte are replacement characters, never a "?" that is a wildcard.
  const QString halves = QString(QChar(0xD800)) + "x" + QChar(0xDC41);
  EXPECT_EQ(platform::FromToolkitText(halves), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}
#endif
