// Windows only. A stick root that is a drive letter of the computer's own disk, under Wine: the
// backup run refuses it by the volume the letter stands for, not by its name. The test's fixture
// links two letters in the Wine prefix before this program starts: one to a folder of drive C, one
// to a folder of /dev/shm, a file system apart from the system's. Wine opens files on such a
// letter at once, but lists it among the drives only once its wineserver starts again, which
// the other test programs beside this one share: so the drive list is given here, and all
// that the run asks of the letters themselves is asked of the system.

#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "archive/ArchiveCheck.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using tavrin::testing::Entries;
using tavrin::testing::Fs;
using tavrin::testing::Messages;
using tavrin::testing::Native;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

// What every refusal of a stick on the computer's own disk ends with: what to do, and the copy
// kept on this computer.
std::string WhatToDo(const std::string& kept) {
  return " Please put the memory stick in, choose it under Memory Stick Drive and press "
         "\"Backup Data\" again. A copy of this backup was kept on this computer: " +
         kept;
}

// The letters the fixture gave the prefix ("O:|P:|Z:\dev\shm\folder"): one for a folder of
// drive C, one for a folder of /dev/shm, and that folder by its path through the Unix root.
struct Letters {
  std::string own, apart, apart_by_path;
};
Letters GivenLetters() {
  const char* given = std::getenv("TAVRIN_OWN_DISK_LETTERS");
  if (!given) return {};
  const std::string s = given;
  const size_t a = s.find('|'), b = s.find('|', a + 1);
  if (a == std::string::npos || b == std::string::npos) return {};
  return {s.substr(0, a), s.substr(a + 1, b - a - 1), Native(s.substr(b + 1))};
}

// True when `zip_file` is a sound archive of exactly the bytes of `file`.
bool ArchiveHolds(const std::string& zip_file, const std::string& file) {
  const std::string bytes = ReadFile(file);
  const archive::ArchiveCheck check =
      archive::CheckArchive(zip_file, static_cast<std::int64_t>(bytes.size()));
  return check.sound && check.length == bytes.size() &&
         check.crc32 == crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
}

// A subst'ed drive letter for a folder, made with the system's own call and removed at the end
// of the scope; `letter` is empty when no free letter could be given.
class SubstLetter {
 public:
  explicit SubstLetter(const std::string& folder) {
    const DWORD used = ::GetLogicalDrives();
    for (char c = 'S'; c <= 'Y' && letter_.empty(); ++c) {
      if (used & (1u << (c - 'A'))) continue;
      const std::wstring name = {static_cast<wchar_t>(c), L':'};
      if (::DefineDosDeviceW(0, name.c_str(), fs::path(folder).wstring().c_str())) {
        letter_ = std::string(1, c) + ":";
      }
    }
  }
  ~SubstLetter() {
    if (letter_.empty()) return;
    const std::wstring name = fs::path(letter_).wstring();
    ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, name.c_str(), nullptr);
  }
  SubstLetter(const SubstLetter&) = delete;
  SubstLetter& operator=(const SubstLetter&) = delete;
  const std::string& Letter() const { return letter_; }

 private:
  std::string letter_;
};

// The window over an application folder on drive C and a database beside it; the drives
// listed are C: and the two letters of the fixture. The clock reads 5 March 2009, 09:07.
class OwnDiskLetters : public ::testing::Test {
 protected:
  void SetUp() override {
    letters_ = GivenLetters();
    ASSERT_FALSE(letters_.own.empty()) << "run by ctest, which gives the prefix its letters";
    app_ = dir_ / "Tavrin Backup";
    ASSERT_TRUE(tavrin::testing::MakeApplicationFolder(app_, TAVRIN_ZIP_PROGRAM));
    platform::SetApplicationFolderForTesting(app_);
    platform::SetClockForTesting([] { return platform::DateTime{2009, 3, 5, 9, 7, 0}; }, {});
    database_ = dir_ / "daten.mde";
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "toy " + std::to_string(i * 37 % 1001) + "\n";
    WriteFile(database_, bytes);
    platform::SetVolumesForTesting(std::vector<platform::Volume>{
        {"C:\\", ""}, {letters_.own + "\\", "OWN"}, {letters_.apart + "\\", "APART"}});
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
    window_->txtFileName.SetText(database_);
  }

  // Presses "Backup Data" with the stick `root` chosen, as the drive list gives it; the boxes
  // it showed are in Messages().
  void BackUpTo(const std::string& root) {
    window_->Drive = root;
    Messages().clear();
    window_->BackupTavrin_Click();
  }

  // The one box the run showed, or a note of how many it showed.
  static std::string TheBox() {
    if (Messages().size() != 1) return std::to_string(Messages().size()) + " boxes";
    const platform::ShownMessage& m = Messages()[0];
    return (m.style == platform::style::kCritical ? "critical: " : "not critical: ") + m.prompt;
  }

  std::string LocalArchive() const { return Native(app_ + "/backup/TL_TAVRIN_5_3_2009_9_7.ZIP"); }

  // Empties a stick's root of what a run left there.
  static void Empty(const std::string& root) {
    for (const std::string& name : Entries(root)) fs::remove_all(Fs(root + name));
  }

  Letters letters_;
  TempDir dir_;  // on drive C, the system's own disk
  std::string app_, database_;
  std::unique_ptr<frmMain> window_;
};

// A letter of a folder of drive C is this computer's own disk, whatever its name; a letter of a
// folder on another file system is not. Both in the lower case the drive list gives, and in
// the upper case a settings file may hold.
TEST_F(OwnDiskLetters, ALetterOfAFolderOfDriveCIsRefusedAndOneOfAnotherFileSystemIsNot) {
  for (const bool lower : {true, false}) {
    std::string own = letters_.own + "\\", apart = letters_.apart + "\\";
    if (lower) {
      own[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(own[0])));
      apart[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(apart[0])));
    }
    SCOPED_TRACE(own + " and " + apart);
    ASSERT_TRUE(platform::DriveIsPresent(own));
    ASSERT_TRUE(platform::DriveIsPresent(apart));
    EXPECT_EQ(platform::OwnDiskOf(own, database_), platform::OwnDisk::kSystem);
    EXPECT_EQ(platform::OwnDiskOf(apart, database_), platform::OwnDisk::kNo);

    BackUpTo(own);
    EXPECT_EQ(TheBox(), "critical: The chosen drive " + own +
                            " is not a memory stick: it is this computer's own disk, and a "
                            "backup there would be lost with the computer, so nothing was "
                            "copied to it." +
                            WhatToDo(LocalArchive()));
    EXPECT_TRUE(ArchiveHolds(LocalArchive(), database_));
    EXPECT_TRUE(Entries(own).empty()) << "written to " << own;

    // The run takes it as the stick. Its stick steps then read the letter's volume, which
    // this wineserver, started before the letter was made, does not know yet: what they say
    // of it (a backup on it is made through the real window, on a Wine started afresh) is not
    // what is tested here, only that the letter is not refused as this computer's disk.
    BackUpTo(apart);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt.find(" is not a memory stick"), std::string::npos)
        << Messages()[0].prompt;
    EXPECT_EQ(Messages()[0].prompt.find("No memory stick is chosen"), std::string::npos)
        << Messages()[0].prompt;
    Empty(apart);
  }
}

// The letter of the other file system is one volume with the folder it stands for: a database
// kept in that folder, named through the Unix root's drive, makes the letter the disk that
// holds the database.
TEST_F(OwnDiskLetters, ADatabaseOnTheMappedFolderMakesItsLetterTheDatabasesDisk) {
  const std::string apart = letters_.apart + "\\";
  const std::string database = letters_.apart_by_path + "\\daten.mde";
  fs::copy_file(Fs(database_), Fs(database));
  EXPECT_EQ(platform::OwnDiskOf(apart, database), platform::OwnDisk::kDatabase);
  window_->txtFileName.SetText(database);
  BackUpTo(apart);
  EXPECT_EQ(TheBox(), "critical: The chosen drive " + apart +
                          " is not a memory stick: it is the disk that holds the database, and a "
                          "backup there would be lost with the computer, so nothing was copied "
                          "to it." +
                          WhatToDo(LocalArchive()));
  EXPECT_EQ(Entries(apart), (std::vector<std::string>{"daten.mde"}));
  Empty(apart);
}

// "C:\", where the drive list starts when no stick was ever chosen: no stick is chosen, and
// nothing is written there.
TEST_F(OwnDiskLetters, TheSystemDrivesRootIsNoStickChosen) {
  const bool had_folder = fs::exists("C:\\Backup");
  for (const std::string root : {"C:\\", "c:\\"}) {
    SCOPED_TRACE(root);
    BackUpTo(root);
    EXPECT_EQ(TheBox(), "critical: No memory stick is chosen: " + root +
                            " is this computer's own disk, and a backup there would be lost "
                            "with the computer, so nothing was copied to it." +
                            WhatToDo(LocalArchive()));
    EXPECT_TRUE(ArchiveHolds(LocalArchive(), database_));
  }
  EXPECT_EQ(fs::exists("C:\\Backup"), had_folder);
}

// A subst'ed letter: the system keeps the folder it stands for, which is followed to the
// volume of that folder. Wine keeps the letter's folder, and QueryDosDeviceW gives it back, but
// opens no file through the letter (nor through one that its own subst program makes), so the
// run never finds such a stick present there: the volume it stands for is what is tested.
TEST_F(OwnDiskLetters, ASubstLetterStandsForTheVolumeOfItsFolder) {
  const std::string on_c = dir_ / "fakestick";
  const std::string apart = letters_.apart_by_path + "\\fakestick";
  ASSERT_TRUE(tavrin::testing::MakeFolder(on_c));
  ASSERT_TRUE(tavrin::testing::MakeFolder(apart));
  const std::string database_apart = letters_.apart_by_path + "\\daten.mde";
  fs::copy_file(Fs(database_), Fs(database_apart));
  struct Case {
    std::string folder, database;
    platform::OwnDisk own;
  } cases[] = {
      {on_c, database_, platform::OwnDisk::kSystem},
      {letters_.apart + "\\fakestick", database_, platform::OwnDisk::kNo},
      {apart, database_apart, platform::OwnDisk::kDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + ", the database " + c.database);
    const SubstLetter subst(c.folder);
    ASSERT_FALSE(subst.Letter().empty()) << "no subst'ed letter could be made";
    wchar_t target[MAX_PATH + 8] = {};
    ASSERT_NE(::QueryDosDeviceW(fs::path(subst.Letter()).wstring().c_str(), target, MAX_PATH + 8),
              0u);
    EXPECT_EQ(fs::path(target).string(), "\\??\\" + c.folder);
    EXPECT_EQ(platform::OwnDiskOf(subst.Letter() + "\\", c.database), c.own);
    EXPECT_EQ(platform::OwnDiskOf(subst.Letter(), c.database), c.own);
  }
  fs::remove_all(Fs(apart));
  fs::remove(Fs(database_apart));
}

}  // namespace
