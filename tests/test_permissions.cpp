// Every file the tool replaces keeps its permissions, as the system's own replacement of a file
// keeps them: on Linux its permission bits (and its owner and group as far as the user may
// give them), on Windows its attributes and its access list. A private backup.ini stays
// private, a database shared with a staff group stays the group's. First each way of the
// platform layer to replace a file, then each file that the settings save, the backup run, the
// restore and the join replace.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "restore/Restore.h"
#include "split/SplitModule.h"
#include "tests/support/permissions.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using tavrin::testing::kZipFile;
using tavrin::testing::Messages;
using tavrin::testing::Native;
using tavrin::testing::Permissions;
using tavrin::testing::PermissionsANewFileLacks;
using tavrin::testing::PermissionsOf;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

// The error of a file system that gives no file a second name: ERROR_NOT_SUPPORTED on Windows.
#ifdef _WIN32
constexpr int kNoSecondNames = 50;
#else
constexpr int kNoSecondNames = EPERM;
#endif

// A file at `path` holding `bytes` with the permissions `p`; gives what the system shows of
// them, which must differ from what a file made new beside it gets.
Permissions EarlierFile(const std::string& path, const std::string& bytes, const Permissions& p) {
  WriteFile(path, bytes);
  EXPECT_TRUE(tavrin::testing::SetPermissions(path, p)) << path << ": " << p;
  const Permissions shown = PermissionsOf(path);
  const std::string fresh = platform::ParentOf(path) + tavrin::testing::kSeparator + "fresh";
  WriteFile(fresh, "new");
  EXPECT_NE(shown, PermissionsOf(fresh)) << "a new file has these permissions already: " << p;
  platform::DeleteFile(fresh);
  return shown;
}

TEST(KeptPermissions, EveryWayOfReplacingAFileKeepsThem) {
  struct Way {
    const char* name;
    std::function<void(const std::string& path, const std::string& from, const std::string& in)>
        replace;
  };
  const Way ways[] = {
      {"ReplaceFileContents",
       [](const std::string& path, const std::string&, const std::string&) {
         platform::ReplaceFileContents(path, "the new bytes");
       }},
      {"ReplaceFileThrough",
       [](const std::string& path, const std::string&, const std::string&) {
         EXPECT_TRUE(platform::ReplaceFileThrough(path, [](platform::Handle file) {
           std::uint32_t written = 0;
           return platform::WriteFile(file, "the new bytes", 13, &written, nullptr) &&
                  written == 13;
         }));
       }},
      {"CopyFile", [](const std::string& path, const std::string& from,
                      const std::string&) { platform::CopyFile(from, path); }},
      {"CopyFile held to a volume",
       [](const std::string& path, const std::string& from, const std::string& in) {
         platform::CopyFile(from, path, in);
       }},
      {"kept aside under a second name",
       [](const std::string& path, const std::string&, const std::string& in) {
         platform::StagedFile staged(path, "Cannot write " + path);
         staged.Write("the new bytes", 13);
         staged.Finish();
         EXPECT_TRUE(staged.CommitKeepingAside(in + tavrin::testing::kSeparator + "kept"));
       }},
      {"kept aside where files have no second names",
       [](const std::string& path, const std::string&, const std::string& in) {
         platform::StagedFile staged(path, "Cannot write " + path);
         staged.Write("the new bytes", 13);
         staged.Finish();
         platform::faults::FailCallForTesting(platform::faults::Kind::kLink, 1, kNoSecondNames);
         EXPECT_FALSE(staged.CommitKeepingAside(in + tavrin::testing::kSeparator + "kept"));
         EXPECT_TRUE(platform::faults::FaultMetForTesting());
         platform::faults::ResetForTesting();
       }},
  };
  for (const Way& way : ways) {
    for (const Permissions& p : PermissionsANewFileLacks()) {
      SCOPED_TRACE(std::string(way.name) + ", earlier file with " + ::testing::PrintToString(p));
      TempDir dir;
      WriteFile(dir / "from", "the new bytes");
      const Permissions earlier = EarlierFile(dir / "file", "the earlier bytes", p);
      way.replace(dir / "file", dir / "from", dir.Path());
      EXPECT_EQ(ReadFile(dir / "file"), "the new bytes");
      EXPECT_EQ(PermissionsOf(dir / "file"), earlier);
      if (tavrin::testing::Exists(dir / "kept")) {
        EXPECT_EQ(ReadFile(dir / "kept"), "the earlier bytes");
        EXPECT_EQ(PermissionsOf(dir / "kept"), earlier);
      }
    }
  }
}

// A file the tool makes anew keeps nothing of a file that was there before it.
TEST(KeptPermissions, ANewFileHasTheSystemsOwn) {
  TempDir dir;
  WriteFile(dir / "plain", "made by the test");
  platform::ReplaceFileContents(dir / "new", "made by the tool");
  EXPECT_EQ(PermissionsOf(dir / "new"), PermissionsOf(dir / "plain"));
}

// The application folder with the shipped zip program, a stick and a database, the window
// loaded over them; the clock reads 5 March 2009, 09:07, so that a second run replaces the
// archives of the first.
class ToolReplacements : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_ / "app";
    stick_ = sticks_ / "STICK";
    database_ = dir_ / "daten.mde";
    for (const std::string& folder : {app_, Native(app_ + "/zip"), stick_}) {
      ASSERT_TRUE(tavrin::testing::MakeFolder(folder));
    }
    std::filesystem::copy_file(TAVRIN_ZIP_PROGRAM,
                               tavrin::testing::Fs(Native(app_ + "/zip/") + kZipFile));
    platform::SetApplicationFolderForTesting(app_);
    platform::SetVolumesForTesting(std::vector<platform::Volume>{
        {platform::NativePath("C:\\"), ""}, {stick_ + tavrin::testing::kSeparator, "STICK"}});
    platform::SetClockForTesting([] { return platform::DateTime{2009, 3, 5, 9, 7, 0}; }, {});
    WriteFile(database_, tavrin::testing::Bytes(150000, 8));
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
    window_->txtFileName.SetText(database_);
    window_->SetDriveListDrive(stick_ + tavrin::testing::kSeparator);
  }

  // The last box said `text` at its start.
  static ::testing::AssertionResult Said(const std::string& text) {
    if (Messages().empty()) return ::testing::AssertionFailure() << "no box was shown";
    if (Messages().back().prompt.rfind(text, 0) != 0) {
      return ::testing::AssertionFailure() << "the box said: " << Messages().back().prompt;
    }
    return ::testing::AssertionSuccess();
  }
  void Backup() {
    Messages().clear();
    window_->BackupTavrin_Click();
    EXPECT_TRUE(Said("You file has been successfully transferred"));
  }

  TempDir dir_;
  tavrin::testing::StickDir sticks_;  // another disk than the database's and the system's
  std::string app_, stick_, database_;
  std::unique_ptr<frmMain> window_;
};

// The settings file the save replaces, and every file a backup over an earlier one replaces:
// backup.ini and the time-stamped archive here and on the stick. (The working archive
// Tavrinv5.zip is deleted before the zip program makes it anew: it replaces nothing.)
TEST_F(ToolReplacements, TheSettingsSaveAndTheBackupRunKeepThem) {
  const std::vector<Permissions> cases = PermissionsANewFileLacks();
  const std::string ini = Native(app_ + "/backup.ini");
  window_->Save(-1);
  const Permissions private_ini = EarlierFile(ini, ReadFile(ini), cases[0]);
  window_->Save(-1);
  ASSERT_TRUE(Said("Successfully saved to backup.ini file!"));
  EXPECT_EQ(PermissionsOf(ini), private_ini);

  Backup();
  const std::vector<std::string> replaced = {
      ini, Native(app_ + "/backup/TL_TAVRIN_5_3_2009_9_7.ZIP"),
      Native(stick_ + "/Backup/backup.ini"), Native(stick_ + "/Backup/TL_TAVRIN_5_3_2009_9_7.ZIP")};
  std::vector<Permissions> earlier;
  for (size_t i = 0; i < replaced.size(); ++i) {
    earlier.push_back(
        EarlierFile(replaced[i], ReadFile(replaced[i]), cases[(i + 1) % cases.size()]));
  }
  Backup();
  for (size_t i = 0; i < replaced.size(); ++i) {
    EXPECT_EQ(PermissionsOf(replaced[i]), earlier[i]) << replaced[i];
  }
}

// The restore puts the backup in the database's place and keeps the database aside: both keep
// the database's permissions.
TEST_F(ToolReplacements, TheRestoreKeepsThemOfTheDatabase) {
  Backup();
  const std::string archive = Native(stick_ + "/Backup/TL_TAVRIN_5_3_2009_9_7.ZIP");
  for (const Permissions& p : PermissionsANewFileLacks()) {
    SCOPED_TRACE(::testing::PrintToString(p));
    const Permissions earlier = EarlierFile(database_, "a damaged database", p);
    const restore::RestoreOutcome done = restore::RestoreBackup(
        {archive, restore::Place::kStick, {5, 3, 2009, 9, 7}, 0}, database_, {});
    EXPECT_EQ(ReadFile(database_), tavrin::testing::Bytes(150000, 8));
    EXPECT_EQ(PermissionsOf(database_), earlier);
    ASSERT_NE(done.kept_aside, "");
    EXPECT_EQ(ReadFile(done.kept_aside), "a damaged database");
    EXPECT_EQ(PermissionsOf(done.kept_aside), earlier);
    platform::DeleteFile(done.kept_aside);
  }
}

TEST(KeptPermissions, TheJoinsTargetKeepsThem) {
  for (const Permissions& p : PermissionsANewFileLacks()) {
    SCOPED_TRACE(::testing::PrintToString(p));
    TempDir dir;
    const std::string target = dir / "toys.mde";
    for (int n = 1; n <= 3; ++n) {
      WriteFile(SplitModule::PieceName(target, n), std::string(1000, static_cast<char>('0' + n)));
    }
    const Permissions earlier = EarlierFile(target, "the earlier target", p);
    tavrin::testing::StatusLabel status;
    ASSERT_TRUE(SplitModule::JoinFiles(target, *status));
    EXPECT_EQ(ReadFile(target).size(), 3000u);
    EXPECT_EQ(PermissionsOf(target), earlier);
  }
}

}  // namespace
