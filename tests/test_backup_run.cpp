// The backup run of "Backup Data" and the transfer run, with the real zip program, real files
// in a temporary application folder and a folder standing in for the memory stick, on the real
// window of each system: Qt's widgets on Linux, the system's own controls under Wine. The
// tests that need what only Linux has (shell scripts as zip programs, sticks mounted for the
// test, FUSE, pipes, links, names whose bytes are not UTF-8, a private "/") are in the part for
// Linux at the end.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frmMain.h"
#include "archive/ArchiveCheck.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tavrin;
using tavrin::testing::Entries;
using tavrin::testing::Exists;
using tavrin::testing::Fs;
using tavrin::testing::kSeparator;
using tavrin::testing::kZipFile;
using tavrin::testing::Messages;
using tavrin::testing::Native;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::Text;
using tavrin::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSuccess =
    "You file has been successfully transferred from the toy library computer to ";

// The root of the system drive: "/" on Linux, "C:\" on Windows.
const std::string kSystemRoot = platform::NativePath("C:\\");

// One "Tavrin" box was shown since the messages were cleared: of `style`, saying `text` whole,
// or beginning with it unless `whole`.
::testing::AssertionResult OneBox(int style, const std::string& text = "", bool whole = false) {
  if (Messages().size() != 1) {
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    r << Messages().size() << " boxes were shown";
    for (const auto& m : Messages()) r << "\n  " << m.prompt;
    return r;
  }
  const platform::ShownMessage& m = Messages()[0];
  const bool said = whole ? m.prompt == text : m.prompt.rfind(text, 0) == 0;
  if (m.style != style || m.title != "Tavrin" || !said) {
    return ::testing::AssertionFailure()
           << "the box was \"" << m.title << "\", style " << m.style << ", saying: " << m.prompt;
  }
  return ::testing::AssertionSuccess();
}

// A failure told in one critical box whose text begins with `cause`.
::testing::AssertionResult ToldFailure(const std::string& cause) {
  return OneBox(platform::style::kCritical, cause);
}

// True when `zip_file` is a sound archive that holds exactly the bytes of `file`: tested and
// unpacked by the unzip program on Linux; on Windows, where there is none, its one entry's
// length and CRC-32 (as the tool's check inflates and sums it) held against zlib's CRC-32 of
// the file.
bool ArchiveHolds(const std::string& zip_file, const std::string& file);

// The temporary files of cut-off copies in a folder.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(folder)) {
    if (!platform::FinalNameOfTemporary(name).empty()) found.push_back(name);
  }
  return found;
}

// What a folder holds, every file under it by its path below it, a folder as such: for
// showing that a run changed nothing there.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> held;
  if (!fs::is_directory(Fs(folder))) return held;
  for (const auto& e : fs::recursive_directory_iterator(Fs(folder))) {
    const std::string name = Text(fs::relative(e.path(), Fs(folder)));
    held[name] = e.is_directory() ? "folder" : ReadFile(Text(e.path()));
  }
  return held;
}

// An application folder with blanks in its name holding the shipped zip program, a stick,
// a database, and the window loaded over them. The clock reads 5 March 2009, 09:07.
class BackupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_ / "Tavrin Backup";
    stick_ = sticks_ / "STICK";
    ASSERT_TRUE(tavrin::testing::MakeFolder(app_));
    ASSERT_TRUE(tavrin::testing::MakeFolder(Native(app_ + "/zip")));
    ASSERT_TRUE(tavrin::testing::MakeFolder(stick_));
    PutZipBack();
    platform::SetApplicationFolderForTesting(app_);
    UseStick(stick_, "STICK");
    SetClock({2009, 3, 5, 9, 7, 0});
    database_ = dir_ / "daten.mde";
    std::string bytes;
    for (int i = 0; i < 40000; ++i) bytes += "toy " + std::to_string(i * 37 % 1001) + "\n";
    WriteFile(database_, bytes);
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
    Messages().clear();
    window_->txtFileName.SetText(database_);
    window_->SetDriveListDrive(stick_ + kSeparator);
  }

  // The shipped zip program in its place, unless one is there.
  void PutZipBack() {
    fs::copy_file(TAVRIN_ZIP_PROGRAM, Fs(ZipProgram()), fs::copy_options::skip_existing);
  }

  static void SetClock(platform::DateTime t) {
    platform::SetClockForTesting([t] { return t; }, {});
  }

  // Makes the folder `root` (a stick mounted there) the machine's one stick, labelled `label`,
  // and the chosen drive.
  void UseStick(const std::string& root, const std::string& label) {
    platform::SetVolumesForTesting(
        std::vector<platform::Volume>{{kSystemRoot, ""}, {root + kSeparator, label}});
    if (window_) window_->Drive = root + kSeparator;
  }

  std::string LocalArchive(const std::string& stamp) const {
    return Native(app_ + "/backup/TL_TAVRIN_" + stamp + ".ZIP");
  }
  std::string StickArchive(const std::string& stamp) const {
    return Native(stick_ + "/Backup/TL_TAVRIN_" + stamp + ".ZIP");
  }
  std::string SuccessText(const std::string& stamp) const {
    return kSuccess + Native(stick_ + "/backup") + " , and backed up to  " + LocalArchive(stamp);
  }
  // The run told its success in one box, naming the archive of `stamp`.
  ::testing::AssertionResult ToldSuccess(const std::string& stamp) const {
    return OneBox(platform::style::kInformation, SuccessText(stamp), true);
  }

#ifndef _WIN32
  // Puts a shell script in the place of the zip program; $1 is the archive, $2 the database.
  void UseZip(const std::string& body) {
    fs::remove(app_ + "/zip/zip");
    WriteFile(app_ + "/zip/zip", "#!/bin/sh\n" + body + "\n");
    fs::permissions(app_ + "/zip/zip", fs::perms::owner_all);
  }
  static std::string RealZip() { return tavrin::testing::ShellQuote(TAVRIN_ZIP_PROGRAM); }
  // The zip program of the first release, which can also pack several files into one archive.
  static std::string InfoZip() {
    return std::string(TAVRIN_INFOZIP).empty() ? "false"
                                               : tavrin::testing::ShellQuote(TAVRIN_INFOZIP);
  }
#endif

 public:
  std::string ZipProgram() const { return Native(app_ + "/zip/") + kZipFile; }

  TempDir dir_;
  tavrin::testing::StickDir sticks_;  // another disk than the database's and the system's
  std::string app_, stick_, database_;
  std::unique_ptr<frmMain> window_;
};

class TransferRun : public BackupRun {};
// Faults a desktop tool meets while it works.
class BackupFaults : public BackupRun {};

TEST_F(BackupRun, MakesTheBackupAndSaysWhereItIs) {
  window_->BackupTavrin.Click();

  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  EXPECT_EQ(window_->BackupFilename, LocalArchive("5_3_2009_9_7"));
  EXPECT_EQ(platform::ScreenMousePointer(), platform::pointer::kDefault);

  // The settings were saved first, and the stick holds the same file.
  const std::string ini = ReadFile(Native(app_ + "/backup.ini"));
  EXPECT_NE(ini.find("LocationBackup=" + stick_ + kSeparator), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database=" + database_), std::string::npos) << ini;
  EXPECT_EQ(ReadFile(Native(stick_ + "/Backup/backup.ini")), ini);

  EXPECT_TRUE(ArchiveHolds(Native(app_ + "/backup/Tavrinv5.zip"), database_));
  EXPECT_TRUE(ArchiveHolds(LocalArchive("5_3_2009_9_7"), database_));
  EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), database_));
  EXPECT_EQ(Entries(stick_), (std::vector<std::string>{"Backup"}));
  EXPECT_EQ(Entries(Native(stick_ + "/Backup")),
            (std::vector<std::string>{"TL_TAVRIN_5_3_2009_9_7.ZIP", "backup.ini"}));
}

TEST_F(BackupRun, OddDatabasePathsReachTheZipProgramUnchanged) {
  const std::vector<std::string> names = {
      "Spielzeug Bücherei/daten 2009.mde",
      "-r.mde",
      "--help.mde",
      "Daten [2009]/toys.mde",
#ifndef _WIN32
      "say \"hi\" 'there'.mde",  // Windows names hold no quote
#endif
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir_ / name;
    tavrin::testing::MakeFolder(Text(Fs(path).parent_path()));
    WriteFile(path, "records of " + name);
    window_->txtFileName.SetText(path);
    Messages().clear();
    window_->BackupTavrin_Click();
    ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
    EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), path));
  }
  // A path written with the other separator and in other letter case names the same file.
#ifdef _WIN32
  window_->txtFileName.SetText(dir_.Path() + "/DATEN.MDE");
#else
  window_->txtFileName.SetText(dir_.Path() + "\\DATEN.MDE");
#endif
  Messages().clear();
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), database_));

  // A relative path that begins with "-" is still a file to pack, not an option.
  const fs::path cwd = fs::current_path();
  fs::current_path(Fs(dir_.Path()));
  window_->txtFileName.SetText("-r.mde");
  Messages().clear();
  window_->BackupTavrin_Click();
  fs::current_path(cwd);
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), dir_ / "-r.mde"));
}

TEST_F(BackupRun, EachNameIsOneMomentOfTheClock) {
  // Midnight turns while the local name is built; the stick's name is built later, from a
  // reading of its own. No name may carry a day that never was (30 May for 30 April), and an
  // older archive that carries such a name is not touched.
  std::vector<platform::DateTime> readings = {{2009, 4, 30, 23, 59, 59}, {2009, 5, 1, 0, 0, 0}};
  size_t next = 0;
  platform::SetClockForTesting([&] { return readings[std::min(next++, readings.size() - 1)]; }, {});
  ASSERT_TRUE(tavrin::testing::MakeFolder(Native(app_ + "/backup")));
  ASSERT_TRUE(tavrin::testing::MakeFolder(Native(stick_ + "/Backup")));
  WriteFile(LocalArchive("30_5_2009_0_0"), "older");
  WriteFile(StickArchive("30_5_2009_0_0"), "older");
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldSuccess("30_4_2009_23_59"));
  EXPECT_TRUE(ArchiveHolds(LocalArchive("30_4_2009_23_59"), database_));
  EXPECT_TRUE(ArchiveHolds(StickArchive("1_5_2009_0_0"), database_));
  EXPECT_EQ(ReadFile(LocalArchive("30_5_2009_0_0")), "older");
  EXPECT_EQ(ReadFile(StickArchive("30_5_2009_0_0")), "older");
  EXPECT_EQ(next, 2u);

  // Unpadded numbers; a second run in the same minute replaces both archives.
  SetClock({2009, 11, 21, 14, 30, 0});
  WriteFile(LocalArchive("21_11_2009_14_30"), "older");
  WriteFile(StickArchive("21_11_2009_14_30"), "older");
  Messages().clear();
  window_->BackupTavrin_Click();
  EXPECT_TRUE(ArchiveHolds(LocalArchive("21_11_2009_14_30"), database_));
  EXPECT_TRUE(ArchiveHolds(StickArchive("21_11_2009_14_30"), database_));
}

TEST_F(BackupRun, FailuresSayTheCauseFirstAndReachNothingOnTheStick) {
  struct Case {
    const char* name;
    std::function<void(BackupRun&)> arrange;
    std::function<std::string(BackupRun&)> cause;  // what the box begins with
  };
  std::vector<Case> cases = {
      {"zip missing", [](BackupRun& t) { fs::remove(Fs(t.ZipProgram())); },
       [](BackupRun& t) {
         return "The zip program " + t.ZipProgram() + " could not be started: no such file.";
       }},
      {"empty database path", [](BackupRun& t) { t.window_->txtFileName.SetText(""); },
       [](BackupRun&) {
         return std::string(
             "No database file is given. Please enter the Tavrin Data File Location");
       }},
      {"database path names no file",
       [](BackupRun& t) { t.window_->txtFileName.SetText(t.dir_ / "no.mde"); },
       [](BackupRun& t) {
         return "The database file " + t.dir_ / "no.mde" +
                " was not found. Please check the Tavrin Data File Location.";
       }},
      {"database path names a folder",
       [](BackupRun& t) { t.window_->txtFileName.SetText(t.dir_.Path()); },
       [](BackupRun& t) {
         return "The database file " + t.dir_.Path() + " is a folder, not a file.";
       }},
      {"backup folder is a file",
       [](BackupRun& t) {
         fs::remove_all(Fs(Native(t.app_ + "/backup")));
         WriteFile(Native(t.app_ + "/backup"), "not a folder");
       },
       [](BackupRun& t) {
         return "The backup folder " + Native(t.app_ + "/backup") + " is not a folder.";
       }},
      {"stick not present",
       [](BackupRun&) {
         platform::SetVolumesForTesting(std::vector<platform::Volume>{{kSystemRoot, ""}});
       },
       [](BackupRun& t) {
         return "The memory stick " + t.stick_ + kSeparator + " is not present. Please insert it";
       }},
  };
#ifndef _WIN32
  cases.push_back({"database is a pipe",
                   [](BackupRun& t) {
                     ASSERT_EQ(::mkfifo((t.dir_ / "pipe.mde").c_str(), 0600), 0);
                     t.window_->txtFileName.SetText(t.dir_ / "pipe.mde");
                   },
                   [](BackupRun& t) {
                     return "The database file " + t.dir_ / "pipe.mde" +
                            " is not an ordinary file (it is a pipe).";
                   }});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    Messages().clear();
    int pointer_while_shown = -1;
    platform::SetMessageBoxHookForTesting([&](const platform::ShownMessage& m) {
      Messages().push_back(m);
      pointer_while_shown = platform::ScreenMousePointer();
    });
    window_->BackupTavrin_Click();
    EXPECT_TRUE(ToldFailure(c.cause(*this)));
    EXPECT_EQ(pointer_while_shown, platform::pointer::kHourglass);
    EXPECT_EQ(platform::ScreenMousePointer(), platform::pointer::kDefault);
    EXPECT_TRUE(Entries(stick_).empty());
    // The settings were saved before the failure.
    EXPECT_TRUE(Exists(Native(app_ + "/backup.ini")));
    // Put the fixture back for the next case.
    PutZipBack();
    UseStick(stick_, "STICK");
    window_->txtFileName.SetText(database_);
    if (!fs::is_directory(Fs(Native(app_ + "/backup")))) fs::remove(Fs(Native(app_ + "/backup")));
  }
}

TEST_F(BackupRun, AnOrdinaryFileNamedBackupStopsTheRunBeforeTheStick) {
  WriteFile(Native(app_ + "/Backup"), "not a folder");
  window_->BackupTavrin_Click();
  // Named as the disk names it: Linux finds the file's own name in any letter case; Windows
  // takes the tool's own spelling for it.
#ifdef _WIN32
  const std::string shown = Native(app_ + "/backup");
#else
  const std::string shown = app_ + "/Backup";
#endif
  EXPECT_TRUE(ToldFailure("The backup folder " + shown + " is not a folder."));
  EXPECT_TRUE(Entries(stick_).empty());
}

// A settings file that cannot be written stops the run before anything is packed: read-only,
// a folder in its place, a disk that fails its rename. No archive is made, and the stick keeps
// its earlier backup, whose backup.ini names the database of the archive beside it. Once the
// file can be written again, the next run backs up the new database and names it there.
TEST_F(BackupRun, ASettingsFileThatCannotBeWrittenStopsTheRunBeforeAnythingIsPacked) {
  const int kGone = tavrin::testing::DiskGoneError();
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  const std::string ini = Native(app_ + "/backup.ini");
  const std::string settings = ReadFile(ini);
  const std::string other = dir_ / "other.mde";
  WriteFile(other, "the records of another database");
  window_->txtFileName.SetText(other);
  SetClock({2009, 3, 5, 9, 8, 0});
  const auto local_before = Contents(Native(app_ + "/backup"));
  const auto stick_before = Contents(stick_);

  struct Case {
    const char* what;
    std::function<void()> arrange, put_back;
    std::string cause;  // what the box begins with
  };
  const Case cases[] = {
      {"read-only", [&] { tavrin::testing::SetReadOnly(ini); },
       [&] { tavrin::testing::SetReadOnly(ini, false); },
       "The settings file " + ini +
           " is read-only, so the settings could not be saved in it. "
           "Nothing was saved, and nothing was backed up. Please right-click the file, choose "
           "Properties and untick Read-only"},
      {"a folder in its place",
       [&] {
         fs::remove(Fs(ini));
         ASSERT_TRUE(tavrin::testing::MakeFolder(ini));
       },
       [&] {
         fs::remove(Fs(ini));
         WriteFile(ini, settings);
       },
       "There is a folder named backup.ini where the settings file of this program belongs, so "
       "the settings cannot be saved. Nothing was saved, and nothing was backed up. Please move "
       "or rename the folder " +
           ini},
      {"the disk fails its rename",
       [&] { platform::faults::FailCallForTesting(platform::faults::Kind::kRename, 1, kGone); },
       [] {},
       "The settings could not be saved in the settings file " + ini +
           ". Nothing was saved, and nothing was backed up."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    Messages().clear();
    window_->BackupTavrin_Click();
    platform::faults::ResetForTesting();
    EXPECT_TRUE(ToldFailure(c.cause));
    EXPECT_NE(Messages()[0].prompt.find("press \"Backup Data\" again.\n\nDetails: "),
              std::string::npos)
        << Messages()[0].prompt;
    EXPECT_EQ(platform::ScreenMousePointer(), platform::pointer::kDefault);
    // Nothing was packed: the last run's working archive and backups are as they were.
    EXPECT_TRUE(Contents(Native(app_ + "/backup")) == local_before);
    EXPECT_TRUE(Contents(stick_) == stick_before);
    c.put_back();
    EXPECT_EQ(ReadFile(ini), settings);
  }

  Messages().clear();
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_8"));
  EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_8"), other));
  EXPECT_NE(ReadFile(Native(stick_ + "/Backup/backup.ini")).find("Database=" + other),
            std::string::npos);
}

// A database that is a file the run writes itself is refused before anything is saved or
// packed, whichever path names it: the settings file, the working archive, a time-stamped
// archive here or on the stick, the stick's settings file, in any letter case, and on Linux
// through a symbolic or a hard link. A database that only lies in such a folder under a name
// of its own is backed up.
TEST_F(BackupRun, ADatabaseThatTheRunWritesItselfIsRefused) {
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  WriteFile(Native(stick_ + "/Backup/tl_tavrin_1_1_2001_1_1.zip"), "an older backup");
  SetClock({2009, 3, 5, 9, 8, 0});
  const std::string here = "the settings file of this program";
  const std::string local = "an archive that this program makes in its backup folder";
  const std::string on_stick =
      "a file that the backup writes in the backup folder of the "
      "memory stick";
  struct Case {
    std::string database, what;
  };
  std::vector<Case> cases = {
      {Native(app_ + "/backup.ini"), here},
      {Native(app_ + "/backup/Tavrinv5.zip"), local},
      {LocalArchive("5_3_2009_9_7"), local},
      {Native(stick_ + "/Backup/backup.ini"), on_stick},
      {Native(stick_ + "/BACKUP/Backup.INI"), on_stick},
      {StickArchive("5_3_2009_9_7"), on_stick},
      {Native(stick_ + "/Backup/tl_tavrin_1_1_2001_1_1.zip"), on_stick},
  };
#ifndef _WIN32
  fs::create_symlink(Fs(stick_ + "/Backup/backup.ini"), Fs(dir_ / "linked.mde"));
  fs::create_hard_link(Fs(StickArchive("5_3_2009_9_7")), Fs(sticks_ / "hard.mde"));
  cases.push_back({dir_ / "linked.mde", on_stick});
  cases.push_back({sticks_ / "hard.mde", on_stick});
#endif
  const auto app_before = Contents(app_);
  const auto stick_before = Contents(stick_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    window_->txtFileName.SetText(c.database);
    Messages().clear();
    window_->BackupTavrin_Click();
    EXPECT_TRUE(ToldFailure("The Tavrin Data File Location, " + c.database + ", is " + c.what +
                            ", not the library's database. The backup cannot be made of a file "
                            "that it writes itself, so nothing was copied to the memory stick. "
                            "Please choose the library's database file with \"...\", then press "
                            "\"Backup Data\" again.\n\nDetails: "));
    EXPECT_TRUE(Contents(app_) == app_before);
    EXPECT_TRUE(Contents(stick_) == stick_before);
  }

  const std::string beside = Native(app_ + "/backup/daten.mde");
  fs::copy_file(Fs(database_), Fs(beside));
  window_->txtFileName.SetText(beside);
  Messages().clear();
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_8"));
  EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_8"), beside));
  // On the stick, such a database is refused all the same: the stick is the disk that holds
  // it, where a backup is lost with the database.
  const std::string on_the_stick = Native(stick_ + "/Backup/daten.mde");
  fs::copy_file(Fs(database_), Fs(on_the_stick));
  window_->txtFileName.SetText(on_the_stick);
  Messages().clear();
  window_->BackupTavrin_Click();
  EXPECT_TRUE(ToldFailure("The chosen drive " + stick_ + kSeparator +
                          " is not a memory stick: it is the disk that holds the database"));
}

// The stick is read again as the copies to it begin: another stick chosen while the zip
// program worked, whose backup folder holds the database, gets nothing, and the database
// stays as it was.
TEST_F(BackupRun, ADatabaseOnAStickChosenDuringTheRunIsNotWrittenOver) {
  const std::string other = sticks_ / "OTHER";
  ASSERT_TRUE(tavrin::testing::MakeFolder(other));
  ASSERT_TRUE(tavrin::testing::MakeFolder(Native(other + "/Backup")));
  const std::string database = Native(other + "/Backup/backup.ini");
  WriteFile(database, "the records");
  platform::SetVolumesForTesting(std::vector<platform::Volume>{
      {kSystemRoot, ""}, {stick_ + kSeparator, "STICK"}, {other + kSeparator, "OTHER"}});
  window_->txtFileName.SetText(database);
  // The local copy of the archive begins: the zip program has packed the database.
  const std::string local = Native(app_ + "/backup");
  platform::faults::SetCallHookForTesting([&](const platform::faults::Call& c) {
    if (c.kind == platform::faults::Kind::kCreateTemporary && c.path.starts_with(local)) {
      window_->Drive = other + kSeparator;
    }
  });
  window_->BackupTavrin_Click();
  platform::faults::ResetForTesting();
  // That stick holds the database: it is refused as the disk of the database, before anything
  // on it is looked at.
  EXPECT_TRUE(ToldFailure("The chosen drive " + other + kSeparator +
                          " is not a memory stick: it is the disk that holds the database"));
  EXPECT_EQ(ReadFile(database), "the records");
  EXPECT_EQ(Entries(Native(other + "/Backup")), (std::vector<std::string>{"backup.ini"}));
  EXPECT_TRUE(Entries(stick_).empty());
}

// A copy on the computer's own disk is no backup: a stick root on the volume that holds the
// database, or on the system's own volume, is refused by both runs before anything is written
// there, with the copy kept on this computer named; the volume is the one the root stands for,
// whatever the volume list calls it. A stick on another file system is the stick (every other
// test here).
TEST_F(BackupRun, AStickOnTheComputersOwnDiskIsRefusedAndTheCopyKeptHereIsNamed) {
  const std::string kept =
      " Please put the memory stick in, choose it under Memory Stick Drive "
      "and press \"Backup Data\" again. A copy of this backup was kept on "
      "this computer: " +
      LocalArchive("5_3_2009_9_7");
  const bool temp_on_system_disk =
      platform::OwnDiskOf(dir_.Path(), "") == platform::OwnDisk::kSystem;
#ifdef _WIN32
  // The temporary folder is on drive C, which under Wine is a link to a folder of the Unix
  // side: it is the system's own disk all the same.
  ASSERT_TRUE(temp_on_system_disk);
#endif
  struct Case {
    const char* name;
    std::string root;      // a folder listed as a volume
    std::string database;  // where the database lies
    std::string cause;     // what the box begins with
  };
  std::vector<Case> cases = {
      {"a folder of the disk that holds the database", sticks_ / "OWN", sticks_ / "daten.mde",
       "The chosen drive " + sticks_ / "OWN" + kSeparator +
           " is not a memory stick: it is the disk that holds the database, and a backup there "
           "would be lost with the computer, so nothing was copied to it."},
  };
  if (temp_on_system_disk) {
    cases.push_back({"a folder of the system's own disk", dir_ / "OWN", database_,
                     "The chosen drive " + dir_ / "OWN" + kSeparator +
                         " is not a memory stick: it is this computer's own disk, and a backup "
                         "there would be lost with the computer, so nothing was copied to it."});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tavrin::testing::MakeFolder(c.root));
    if (c.database != database_) fs::copy_file(Fs(database_), Fs(c.database));
    window_->txtFileName.SetText(c.database);
    UseStick(c.root, "OWN");
    Messages().clear();
    window_->BackupTavrin_Click();
    EXPECT_TRUE(OneBox(platform::style::kCritical, c.cause + kept, true));
    EXPECT_TRUE(ArchiveHolds(LocalArchive("5_3_2009_9_7"), c.database));
    Messages().clear();
    FrmMainTestAccess::TransferData(*window_);
    EXPECT_TRUE(Messages().empty());  // a failed transfer ends silently
    EXPECT_TRUE(Entries(c.root).empty());
  }
}

TEST_F(BackupRun, ADamagedCopyOnTheStickIsAFailure) {
  // The stick gives back other bytes for the settings file.
  platform::SetReadBackHookForTesting([](std::int64_t, char* data, size_t size) {
    if (std::string_view(data, size).rfind("[Setup]", 0) == 0) data[0] ^= 0x55;
  });
  window_->BackupTavrin_Click();
  EXPECT_TRUE(ToldFailure("The copy of " + Native(app_ + "/backup.ini") + " on the memory stick " +
                          stick_ + kSeparator + " is damaged"));
}

// "Backup Data" pressed again while the run waits for a zip program that takes a moment: no
// second run starts inside the first. On Linux the zip program, a script, logs each start; on
// Windows it is the test programs' slow zip program, and a second run would show a box of its
// own.
TEST_F(BackupRun, ASecondPressDuringTheZipWaitStartsNoRun) {
#ifdef _WIN32
  fs::rename(Fs(ZipProgram()), Fs(Native(app_ + "/zip/zip.real.exe")));
  fs::copy_file(TAVRIN_SLOW_ZIP, Fs(ZipProgram()));
#else
  const std::string log = dir_ / "zip.log";
  fs::remove(ZipProgram());
  WriteFile(ZipProgram(), "#!/bin/sh\necho started >> " + tavrin::testing::ShellQuote(log) +
                              "\nsleep 2\nexec " + tavrin::testing::ShellQuote(TAVRIN_ZIP_PROGRAM) +
                              " \"$@\"\n");
  fs::permissions(ZipProgram(), fs::perms::owner_all);
#endif
  bool pressed = false;
  tavrin::testing::AfterMilliseconds(300, [&] {
    window_->BackupTavrin.Click();
    pressed = true;
  });
  window_->BackupTavrin.Click();
  EXPECT_TRUE(pressed);
#ifndef _WIN32
  EXPECT_EQ(ReadFile(log), "started\n");
#endif
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), database_));
}

TEST_F(TransferRun, CarriesTheDatabaseAndTheArchiveToTheStick) {
  FrmMainTestAccess::TransferData(*window_);
  // The transfer saves no settings, so a missing settings file is reported and the run goes on.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0].style, platform::style::kCritical);
  EXPECT_EQ(Messages()[1].prompt,
            "You file has been successfully transferred from the toy library computer, and "
            "backed up to  " +
                LocalArchive("5_3_2009_9_7"));
  EXPECT_FALSE(Exists(Native(app_ + "/backup/Tavrinv5.zip")));
  EXPECT_TRUE(ArchiveHolds(LocalArchive("5_3_2009_9_7"), database_));
  const std::string transfer = Native(stick_ + "/Transfer/");
  EXPECT_EQ(Entries(transfer),
            (std::vector<std::string>{"TL_TAVRIN_5_3_2009_9_7.ZIP", "TL_TAVRIN_5_3_2009_9_7.mde",
                                      "Tavrinv7.mde"}));
  EXPECT_EQ(ReadFile(transfer + "Tavrinv7.mde"), ReadFile(database_));
  EXPECT_EQ(ReadFile(transfer + "TL_TAVRIN_5_3_2009_9_7.mde"), ReadFile(database_));
  EXPECT_TRUE(ArchiveHolds(transfer + "TL_TAVRIN_5_3_2009_9_7.ZIP", database_));
  // The settings file is copied when there is one, and never written.
  WriteFile(Native(app_ + "/backup.ini"), "[Setup]\nDatabase=x\n");
  Messages().clear();
  FrmMainTestAccess::TransferData(*window_);
  EXPECT_EQ(ReadFile(transfer + "backup.ini"), "[Setup]\nDatabase=x\n");
  EXPECT_EQ(ReadFile(Native(app_ + "/backup.ini")), "[Setup]\nDatabase=x\n");
}

TEST_F(TransferRun, AFailedTransferEndsSilently) {
  WriteFile(Native(app_ + "/backup.ini"), "[Setup]\n");
  fs::remove(Fs(ZipProgram()));
  FrmMainTestAccess::TransferData(*window_);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(platform::ScreenMousePointer(), platform::pointer::kDefault);
  EXPECT_TRUE(Entries(stick_).empty());
}

TEST_F(TransferRun, ADamagedCopyEndsTheTransferSilently) {
  WriteFile(Native(app_ + "/backup.ini"), "[Setup]\n");
  platform::SetReadBackHookForTesting([](std::int64_t, char* data, size_t) { data[0] ^= 1; });
  FrmMainTestAccess::TransferData(*window_);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(platform::ScreenMousePointer(), platform::pointer::kDefault);
  // The first copy read back, the settings file, was found damaged: it was removed, and nothing
  // followed it.
  EXPECT_TRUE(Entries(Native(stick_ + "/Transfer")).empty());
}

// A stick that goes away during the run is told as not present, whichever call first notices
// it, with that call's own failure as the detail: as the stick's free space is read, or while
// a file is copied to it; dropped from the volumes, or still listed (as Wine keeps a pulled
// stick's drive letter). Nothing is made where the stick was. A folder that holds an open file
// cannot be removed on Windows, so there the stick goes only before the copies.
TEST_F(BackupFaults, AStickThatGoesAwayDuringTheRunIsToldAsNotPresent) {
  // The copy kept on this computer is named.
  const std::string not_present = "The memory stick " + stick_ + kSeparator +
                                  " is not present. Please insert it, choose it under Memory "
                                  "Stick Drive and try again. A copy of this backup was kept on "
                                  "this computer: " +
                                  LocalArchive("5_3_2009_9_7") + "\n\nDetails: ";
#ifdef _WIN32
  for (const bool at_copy : {false}) {
#else
  for (const bool at_copy : {false, true}) {
#endif
    for (const bool listed : {false, true}) {
      SCOPED_TRACE(std::string(at_copy ? "while a file is copied" : "as the free space is read") +
                   (listed ? ", still listed" : ", dropped from the volumes"));
      bool gone = false;
      auto go_away = [&] {
        if (gone) return;
        gone = true;
        std::error_code ec;
        fs::remove_all(Fs(stick_), ec);
        if (!listed) {
          platform::SetVolumesForTesting(std::vector<platform::Volume>{{kSystemRoot, ""}});
        }
      };
      if (at_copy) {
        platform::SetReadBackHookForTesting([&](std::int64_t, char*, size_t) {
          if (Exists(Native(stick_ + "/Backup"))) go_away();
        });
      } else {
        platform::faults::SetCallHookForTesting([&](const platform::faults::Call& c) {
          if (c.kind == platform::faults::Kind::kFreeSpace && c.path.starts_with(stick_)) go_away();
        });
      }
      Messages().clear();
      window_->BackupTavrin_Click();
      platform::faults::ResetForTesting();
      platform::SetReadBackHookForTesting({});
      ASSERT_TRUE(gone);
      ASSERT_TRUE(ToldFailure(not_present));
      const std::string detail = Messages()[0].prompt.substr(not_present.size());
      if (!at_copy) {
        EXPECT_EQ(detail, "Cannot read the free space of " + stick_ + kSeparator +
                              ": no such file or folder");
      }
      EXPECT_NE(detail.find("no such file or folder"), std::string::npos) << detail;
      EXPECT_FALSE(Exists(stick_));
      EXPECT_TRUE(ArchiveHolds(LocalArchive("5_3_2009_9_7"), database_));
      ASSERT_TRUE(tavrin::testing::MakeFolder(stick_));
      UseStick(stick_, "STICK");
    }
  }
}

// Each failure is told by its real cause first, not as the part that met it: the program's
// folder that cannot be written to, a stick that stops working though it says it has room.
TEST_F(BackupFaults, DiskFaultsAreToldByTheirRealCauseFirst) {
  const int kAccessDenied = tavrin::testing::AccessDeniedError();
  const int kGone = tavrin::testing::DiskGoneError();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string cause;   // what the box begins with
    std::string detail;  // what its details hold
  } cases[] = {
      {"the program's folder cannot be written to",
       [this, kAccessDenied] {
         platform::faults::FailCallForTesting(platform::faults::Kind::kOpen, 1, kAccessDenied,
                                              Native(app_ + "/run.lock"));
       },
       "The folder of this program, " + app_ + ", cannot be written to, so no backup can be made.",
       "permission denied"},
      {"a stick that fails to write though it says it has room: failing, not short of room",
       [this, kGone] {
         platform::faults::FailCallForTesting(platform::faults::Kind::kWrite, 1, kGone, stick_);
         platform::faults::SetFreeSpaceForTesting([](const std::string&) { return 1LL << 30; });
       },
       "The memory stick " + stick_ + kSeparator + " reported an error while " +
           Native(app_ + "/backup.ini") + " was written to it: the stick may be failing.",
       "the disk reported an error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Messages().clear();
    window_->BackupTavrin_Click();
    platform::faults::ResetForTesting();
    ASSERT_TRUE(ToldFailure(c.cause));
    const std::string said = Messages()[0].prompt;
    EXPECT_NE(said.find("\n\nDetails: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.detail), std::string::npos) << said;
  }
}

// A copy that fails its check is removed, and the earlier file of that name stays: on the
// stick, and in the local backup folder.
TEST_F(BackupFaults, ACopyThatFailsItsCheckKeepsTheEarlierFileOfThatName) {
  window_->BackupTavrin_Click();
  const std::string stick = ReadFile(StickArchive("5_3_2009_9_7"));
  ASSERT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), database_));
  WriteFile(database_, "the records of a later hour");

  for (int damaged_archive : {2, 1}) {  // the copy to the stick, then the local copy
    SCOPED_TRACE(damaged_archive);
    const std::string local = ReadFile(LocalArchive("5_3_2009_9_7"));
    int archives = 0;
    platform::SetReadBackHookForTesting([&](std::int64_t, char* data, size_t size) {
      if (std::string_view(data, size).rfind("PK", 0) == 0 && ++archives == damaged_archive) {
        data[size / 2] ^= 1;
      }
    });
    Messages().clear();
    window_->BackupTavrin_Click();
    if (damaged_archive == 2) {
      ASSERT_TRUE(ToldFailure("The copy of " + LocalArchive("5_3_2009_9_7") +
                              " on the memory stick " + stick_ + kSeparator + " is damaged"));
    } else {
      ASSERT_TRUE(ToldFailure("The copy " + LocalArchive("5_3_2009_9_7") + " is damaged"));
      EXPECT_TRUE(ReadFile(LocalArchive("5_3_2009_9_7")) == local);
    }
    EXPECT_NE(Messages()[0].prompt.find("An earlier file of that name"), std::string::npos)
        << Messages()[0].prompt;
    EXPECT_TRUE(ReadFile(StickArchive("5_3_2009_9_7")) == stick);
    EXPECT_TRUE(Temporaries(Native(app_ + "/backup")).empty());
    EXPECT_TRUE(Temporaries(Native(stick_ + "/Backup")).empty());
  }
}

// Copies to a slow stick take long: the window's events are handled between their steps, as
// during the zip wait, with the same guard against a second run, and the stick is read once
// as the stick steps begin.
TEST_F(BackupRun, CopiesHandleTheWindowsEventsAndTheStickIsReadOnceAsTheyBegin) {
  // An archive of several steps of a copy: bytes that do not shrink.
  WriteFile(database_, tavrin::testing::Bytes(13 << 20));
  const std::string other = dir_ / "OTHER";
  ASSERT_TRUE(tavrin::testing::MakeFolder(other));
  platform::SetVolumesForTesting(std::vector<platform::Volume>{
      {kSystemRoot, ""}, {stick_ + kSeparator, "STICK"}, {other + kSeparator, "OTHER"}});
  // The window's turns, counted on its thread; the copies go on on a thread of their own.
  std::atomic<int> events{0};
  // Events seen at each block read back, by copy: the local archive, then the stick's files.
  std::vector<std::vector<int>> seen;
  std::atomic<bool> on_stick{false}, pressed{false};
  // Waits for `done`, as a slow stick would take its time; a minute at most.
  auto slow_until = [](const std::function<bool()>& done) {
    for (int ms = 0; ms < 60000 && !done(); ++ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  {
    tavrin::testing::Ticker ticker(0, [&] {
      ++events;
      if (on_stick && !pressed) {
        // The user picks another stick while the settings file is read back from this one,
        // and presses "Backup Data" again, which starts no second run.
        window_->Drive = other + kSeparator;
        window_->BackupTavrin.Click();
        pressed = true;
      }
    });
    platform::SetReadBackHookForTesting([&](std::int64_t offset, char*, size_t) {
      if (offset == 0) seen.emplace_back();
      seen.back().push_back(events);
      // A slow stick: its first block takes until the window has had a turn.
      if (seen.back().size() == 1) {
        const int first = seen.back().front();
        slow_until([&] { return events > first; });
      }
      if (!on_stick && Exists(Native(stick_ + "/Backup"))) {
        on_stick = true;
        slow_until([&] { return pressed.load(); });  // the press comes within this copy
      }
    });
    window_->BackupTavrin_Click();
  }

  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), database_));
  EXPECT_TRUE(Exists(Native(stick_ + "/Backup/backup.ini")));
  EXPECT_TRUE(Entries(other).empty());
  EXPECT_EQ(window_->Drive, other + kSeparator);  // for the next run
  // Local archive, settings file, stick archive; events were handled within the long copies.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GT(seen[0].back(), seen[0].front());
  EXPECT_GT(seen[2].back(), seen[2].front());
}

// The copies, their flushes and their read-backs go on beside the window: while one call of
// theirs takes long (a slow disk or stick, made here by the call waiting for the window's
// turns), the window keeps taking its turns, counted by a ticker of the window system. A
// window served only between the copies' steps would take none while the call waits.
TEST_F(BackupRun, TheWindowTakesItsTurnsWhileACallOfACopyTakesLong) {
  using platform::faults::Kind;
  // An archive of several steps of a copy: bytes that do not shrink.
  WriteFile(database_, tavrin::testing::Bytes(9 << 20));
  WriteFile(Native(app_ + "/backup.ini"), "[Setup]\nDatabase=" + database_ + "\n");
  const std::string local = Native(app_ + "/backup") + kSeparator;
  const std::string stick = Native(stick_ + kSeparator);
  const struct {
    const char* name;
    bool transfer;
    Kind kind;
    std::string under;
  } cases[] = {
      {"a write of the copy kept here", false, Kind::kWrite, local},
      {"a read of the archive, copied and checked", false, Kind::kRead, local},
      {"a write to the stick", false, Kind::kWrite, stick},
      {"a flush on the stick", false, Kind::kFlush, stick},
      {"a read-back from the stick", false, Kind::kRead, stick},
      {"a write of the transfer to the stick", true, Kind::kWrite, stick},
      {"a flush of the transfer on the stick", true, Kind::kFlush, stick},
  };
  constexpr int kTurns = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Fs(stick_));
    ASSERT_TRUE(tavrin::testing::MakeFolder(stick_));
    Messages().clear();
    std::atomic<int> turns{0};
    std::atomic<int> paused{0};
    std::atomic<int> turns_while_paused{-1};
    {
      tavrin::testing::Ticker ticker(0, [&] { ++turns; });
      platform::faults::SetCallHookForTesting([&](const platform::faults::Call& call) {
        if (call.kind != c.kind || !call.path.starts_with(c.under) || paused++ != 0) return;
        // This call takes until the window has taken its turns; a minute at most.
        const int before = turns;
        for (int ms = 0; ms < 60000 && turns - before < kTurns; ++ms) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        turns_while_paused = turns - before;
      });
      if (c.transfer) {
        FrmMainTestAccess::TransferData(*window_);
      } else {
        window_->BackupTavrin_Click();
      }
      platform::faults::ResetForTesting();
    }
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().style, platform::style::kInformation) << Messages().back().prompt;
    ASSERT_GT(paused, 0) << "no such call was made";
    EXPECT_GE(turns_while_paused, kTurns);
  }
}

// "Exit" while a copy goes to the stick: run in a copy of this test program over the folder
// of the test that starts it, where the fixture made the application folder, the stick and
// the database.
TEST(BackupExit, DISABLED_ChildExitsDuringTheCopy) {
  // The folder, and the stick's root after a "|".
  const char* folders = std::getenv("TAVRIN_EXIT_RUN");
  ASSERT_TRUE(folders);
  const std::string given = folders;
  const std::string dir = given.substr(0, given.find('|'));
  const std::string stick = given.substr(given.find('|') + 1);
  platform::SetApplicationFolderForTesting(Native(dir + "/Tavrin Backup"));
  platform::SetVolumesForTesting(
      std::vector<platform::Volume>{{kSystemRoot, ""}, {stick, "STICK"}});
  frmMain window;
  window.Form_Load();
  window.txtFileName.SetText(Native(dir + "/daten.mde"));
  window.SetDriveListDrive(stick);
  // The copy goes on on a thread of its own while the window takes its turns: "Exit" is
  // pressed in one of them.
  std::atomic<bool> pressed{false};
  tavrin::testing::Ticker ticker(0, [&] {
    if (pressed) window.Exit.Click();
  });
  platform::SetReadBackHookForTesting([&](std::int64_t, char*, size_t) {
    if (!pressed && Exists(stick + "Backup")) {
      pressed = true;
      // A slow stick: the read-back takes until the press has ended the program, so the press
      // comes within this copy (a minute at most).
      for (int ms = 0; ms < 60000; ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  window.BackupTavrin_Click();
  std::_Exit(3);  // not reached when the program ended
}

TEST_F(BackupRun, ExitDuringACopyEndsTheToolAtOnceAndTheNextRunRemovesWhatItLeft) {
  WriteFile(database_, tavrin::testing::Bytes(6 << 20));
  {
    tavrin::testing::TestProgramCopy child("BackupExit.DISABLED_ChildExitsDuringTheCopy",
                                           "TAVRIN_EXIT_RUN",
                                           dir_.Path() + "|" + stick_ + kSeparator);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.Wait(60));
  }
  // It ended in the copy of the settings file, before the copy replaced anything: a copy that
  // went on would have made the whole backup.
  const std::vector<std::string> left = Entries(Native(stick_ + "/Backup"));
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0].rfind(".backup.ini.tmp-", 0), 0u) << left[0];

  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  EXPECT_EQ(Entries(Native(stick_ + "/Backup")),
            (std::vector<std::string>{"TL_TAVRIN_5_3_2009_9_7.ZIP", "backup.ini"}));
}

// A file the run means to copy that is gone by the time of its copy (deleted while the
// settings file went to a slow stick) is a failure that names it, never a copy skipped with
// success shown; both runs.
TEST_F(BackupRun, ACopyWhoseSourceIsGoneIsAFailureNeverASkip) {
  struct Case {
    const char* name;
    bool transfer;
    std::string gone;               // deleted as the settings file is read back from the stick
    std::vector<std::string> kept;  // what the run's folder on the stick then holds
  } cases[] = {
      {"backup run, the local archive", false, LocalArchive("5_3_2009_9_7"), {"backup.ini"}},
      {"transfer run, the database", true, database_, {"backup.ini"}},
      {"transfer run, the local archive",
       true,
       LocalArchive("5_3_2009_9_7"),
       {"TL_TAVRIN_5_3_2009_9_7.mde", "Tavrinv7.mde", "backup.ini"}},
  };
  const std::string database = ReadFile(database_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Fs(stick_));
    ASSERT_TRUE(tavrin::testing::MakeFolder(stick_));
    WriteFile(database_, database);
    WriteFile(Native(app_ + "/backup.ini"), "[Setup]\nDatabase=" + database_ + "\n");
    const std::string folder = Native(stick_ + (c.transfer ? "/Transfer" : "/Backup"));
    platform::SetReadBackHookForTesting([&](std::int64_t offset, char*, size_t) {
      if (offset == 0 && Exists(folder)) fs::remove(Fs(c.gone));
    });
    Messages().clear();
    if (c.transfer) {
      FrmMainTestAccess::TransferData(*window_);
    } else {
      window_->BackupTavrin_Click();
    }
    platform::SetReadBackHookForTesting({});
    EXPECT_FALSE(Exists(c.gone));
    EXPECT_EQ(Entries(folder), c.kept);
    for (const auto& m : Messages()) {
      EXPECT_NE(m.style, platform::style::kInformation) << m.prompt;
    }
    if (!c.transfer) {  // the transfer run ends silently
      EXPECT_TRUE(ToldFailure("The file " + c.gone +
                              " was gone from the computer when it was to be copied to the "
                              "memory stick " +
                              stick_ + kSeparator +
                              ", so the backup on the stick is not complete."));
    }
    EXPECT_TRUE(Temporaries(folder).empty());
  }
}

// The database read again after the zip program has packed it, and that read refused: its
// open or a read failed by the disk (the fault seam), and on Windows the file held alone by
// another holder (a handle that shares nothing, as another program's exclusive open; the
// system refuses every other open, whichever program asks). The run tells a database that
// could not be read, never one that changed, and keeps the first backup of the minute.
TEST_F(BackupFaults, ADatabaseThatCannotBeReadAgainAfterTheZipIsToldSo) {
  namespace faults = platform::faults;
  const int kGone = tavrin::testing::DiskGoneError();
  // A first backup, whose record shows the database's opens and reads in this program (the
  // zip program's are its own): the read after the zip is the last open that reads (on
  // Windows a look at a file's state opens it too).
  faults::RecordCallsForTesting(true);
  window_->BackupTavrin_Click();
  const std::vector<faults::Call> calls = faults::RecordedCallsForTesting();
  faults::ResetForTesting();
  ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
  const std::string local = ReadFile(LocalArchive("5_3_2009_9_7"));
  const std::string stick = ReadFile(StickArchive("5_3_2009_9_7"));
  std::string recorded;
  int opens = 0, reads = 0, reads_at_open = 0;
  int reading_open = 0, reads_before = 0, reading_sessions = 0;
  for (const faults::Call& c : calls) {
    if (!c.path.ends_with("daten.mde")) continue;
    recorded = c.path;
    if (c.kind == faults::Kind::kOpen) {
      ++opens;
      reads_at_open = reads;
    }
    if (c.kind != faults::Kind::kRead) continue;
    if (reading_open != opens) {
      reading_open = opens;  // the first read through this open
      reads_before = reads_at_open;
      ++reading_sessions;
    }
    ++reads;
  }
  ASSERT_EQ(reading_sessions, 2) << "the database is read before and after the zip";

  platform::Handle held = platform::INVALID_HANDLE_VALUE;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string detail;  // what its details begin with
  } cases[] = {
      {"its open fails",
       [&] { faults::FailCallForTesting(faults::Kind::kOpen, reading_open, kGone, recorded); },
       "Cannot open " + database_ + ": "},
      {"a read fails",
       [&] { faults::FailCallForTesting(faults::Kind::kRead, reads_before + 1, kGone, recorded); },
       "Cannot read " + database_ + ": "},
#ifdef _WIN32
      {"another holder has it alone",
       [&] {
         auto seen = std::make_shared<std::atomic<int>>(0);
         faults::SetCallHookForTesting([&, seen](const faults::Call& c) {
           if (c.kind != faults::Kind::kOpen || c.path != recorded) return;
           // The holder's own open comes here too, as one more: it is let through.
           if (++*seen != reading_open) return;
           held = platform::CreateFileA(database_, platform::GENERIC_READ, 0, nullptr,
                                        platform::OPEN_EXISTING, 0, 0);
         });
       },
       "Cannot open " + database_ + ": the file is in use by another program"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages().clear();
    c.arrange();
    window_->BackupTavrin_Click();
    const bool met = faults::FaultMetForTesting();
    faults::ResetForTesting();
    if (held != platform::INVALID_HANDLE_VALUE) {
      platform::CloseHandle(held);
      held = platform::INVALID_HANDLE_VALUE;
    } else {
      EXPECT_TRUE(met) << "the fault was not reached";
    }
    const std::string cause = "The database file " + database_ +
                              " could not be read again after it was packed: another program "
                              "may hold it open, or its disk may have gone away. So the archive "
                              "cannot be shown to be a true copy of it, and nothing was copied "
                              "to the memory stick. Please close the program that has the "
                              "database open and press \"Backup Data\" again.\n\nDetails: ";
    ASSERT_TRUE(ToldFailure(cause));
    EXPECT_EQ(Messages()[0].prompt.substr(cause.size(), c.detail.size()), c.detail)
        << Messages()[0].prompt;
    EXPECT_TRUE(ReadFile(LocalArchive("5_3_2009_9_7")) == local);
    EXPECT_TRUE(ReadFile(StickArchive("5_3_2009_9_7")) == stick);
    EXPECT_TRUE(Temporaries(Native(app_ + "/backup")).empty());
    EXPECT_TRUE(Temporaries(Native(stick_ + "/Backup")).empty());
  }
}

}  // namespace

#ifdef _WIN32

namespace {
bool ArchiveHolds(const std::string& zip_file, const std::string& file) {
  const std::string bytes = ReadFile(file);
  const archive::ArchiveCheck check =
      archive::CheckArchive(zip_file, static_cast<std::int64_t>(bytes.size()));
  return check.sound && check.length == bytes.size() &&
         check.crc32 == crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
}
}  // namespace

#else

// ---- Linux only: shell scripts as zip programs, sticks mounted for the test (as root), FUSE,
// pipes, links, names whose bytes are not UTF-8, a private "/".

namespace {

using tavrin::testing::ShellQuote;

// Runs `command` through the shell and gives its exit status (test-side checks only).
int Shell(const std::string& command) { return std::system(command.c_str()); }

bool ArchiveHolds(const std::string& zip_file, const std::string& file) {
  return Shell("unzip -tq " + ShellQuote(zip_file) + " >/dev/null") == 0 &&
         Shell("unzip -p " + ShellQuote(zip_file) + " | cmp -s - " + ShellQuote(file)) == 0;
}

// A tmpfs mounted as a stick for one test (root only), unmounted at the end of the scope.
class TmpfsStick {
 public:
  TmpfsStick(const std::string& folder, const std::string& size) : folder_(folder) {
    fs::create_directory(folder);
    tavrin::testing::KeepMountsToThisProgram();  // no other test's drive list meets it
    mounted_ = ::geteuid() == 0 &&
               Shell("mount -t tmpfs -o size=" + size + " tavrin-stick " + ShellQuote(folder)) == 0;
  }
  ~TmpfsStick() {
    if (mounted_) Shell("umount " + ShellQuote(folder_));
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// A file bound over another name (root only), as another disk's file mounted there; undone at
// the end of the scope.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& over) : over_(over) {
    tavrin::testing::KeepMountsToThisProgram();
    mounted_ =
        ::geteuid() == 0 && Shell("mount --bind " + ShellQuote(from) + " " + ShellQuote(over)) == 0;
  }
  ~BindMount() {
    if (mounted_) Shell("umount " + ShellQuote(over_));
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string over_;
  bool mounted_ = false;
};

bool InPrivateRoot() { return std::getenv("TAVRIN_PRIVATE_ROOT") != nullptr; }

// Runs the current test again with a private "/" (tests/support/private_root.sh), so that
// what a run makes directly in "/" never reaches the system disk.
struct PrivateRun {
  int status = 0;
  std::string log;
  std::string made;  // the names made in "/", one a line
};
PrivateRun RunInPrivateRoot(const TempDir& dir) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  const std::string report = dir / "made-in-root", log = dir / "log";
  PrivateRun run;
  run.status = Shell(
      "bash " + ShellQuote(std::string(TAVRIN_SOURCE_DIR) + "/tests/support/private_root.sh") +
      " " + ShellQuote(report) + " " + ShellQuote(fs::read_symlink("/proc/self/exe")) +
      " --gtest_filter=" + filter + " > " + ShellQuote(log) + " 2>&1");
  run.log = ReadFile(log);
  run.made = ReadFile(report);
  return run;
}

// Outside the private "/": runs the test body there, checks that it passed and that it made
// exactly `made_in_root` in "/", and returns. Inside: goes on with the body.
#define ONLY_IN_PRIVATE_ROOT(made_in_root)                                          \
  if (!InPrivateRoot()) {                                                           \
    if (::geteuid() != 0 || Shell("command -v unshare >/dev/null") != 0) {          \
      GTEST_SKIP() << "needs root and unshare for a private /";                     \
    }                                                                               \
    const PrivateRun run = RunInPrivateRoot(dir_);                                  \
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 77) {                   \
      GTEST_SKIP() << run.log;                                                      \
    }                                                                               \
    if (run.log.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << run.log; \
    EXPECT_EQ(run.status, 0) << run.log;                                            \
    EXPECT_NE(run.log.find("[  PASSED  ] 1 test"), std::string::npos) << run.log;   \
    EXPECT_EQ(run.made, made_in_root) << "made in /";                               \
    return;                                                                         \
  }

// A folder that holds an open file cannot be removed on Windows: only here can the stick's
// folder go while a copy is read back from it.
TEST_F(BackupFaults, StickFolderDeletedDuringTheCopy) {
  // The folder goes while the settings file is read back, before the archive is copied.
  platform::SetReadBackHookForTesting([&](std::int64_t, char*, size_t) {
    std::error_code ec;
    fs::remove_all(stick_ + "/Backup", ec);
  });
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldFailure(""));
  EXPECT_NE(Messages()[0].prompt.find("went away from the memory stick " + stick_ + "/"),
            std::string::npos)
      << Messages()[0].prompt;
  EXPECT_TRUE(Entries(stick_).empty());
}

// A database named in Latin-1 (bytes that are not UTF-8) beside a sibling whose name differs
// only in that byte. The box keeps the name's own bytes; the zip program and the transfer's
// copies get the database itself, in any letter case too, never the sibling.
TEST_F(BackupRun, ANameThatIsNotUtf8KeepsItsBytesAndNeverNamesItsSibling) {
  const std::string latin1 = dir_ / "caf\xE9.mde";
  WriteFile(latin1, "the library's records");
  WriteFile(dir_ / "caf\xE8.mde", "a sibling's records");  // made last: listed first on tmpfs
  for (const std::string& typed : {latin1, dir_ / "CAF\xE9.MDE"}) {
    window_->txtFileName.SetText(typed);
    EXPECT_EQ(window_->txtFileName.Text(), typed);
    Messages().clear();
    window_->BackupTavrin_Click();
    ASSERT_TRUE(ToldSuccess("5_3_2009_9_7"));
    EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), latin1)) << typed;
  }
  FrmMainTestAccess::TransferData(*window_);
  EXPECT_EQ(ReadFile(stick_ + "/Transfer/Tavrinv7.mde"), "the library's records");
}

// The same name read from the settings file: it names the database or, where the file is read
// in the Windows code page and the name becomes "café" in UTF-8, no file at all; the backup is
// never the sibling's, and saving keeps the name's bytes in the file.
TEST_F(BackupRun, ASettingsFileNamingALatin1DatabaseNeverBacksUpTheSibling) {
  const std::string latin1 = dir_ / "caf\xE9.mde";
  WriteFile(latin1, "the library's records");
  WriteFile(dir_ / "caf\xE8.mde", "a sibling's records");
  WriteFile(app_ + "/backup.ini",
            "[Setup]\r\nLocationBackup=" + stick_ + "/\r\nDatabase=" + latin1 + "\r\n");
  window_ = std::make_unique<frmMain>();
  window_->Form_Load();
  Messages().clear();
  window_->BackupTavrin_Click();
  ASSERT_EQ(Messages().size(), 1u);
  if (Messages()[0].style == platform::style::kInformation) {
    EXPECT_TRUE(ArchiveHolds(StickArchive("5_3_2009_9_7"), latin1));
  } else {
    EXPECT_FALSE(Exists(StickArchive("5_3_2009_9_7"))) << Messages()[0].prompt;
  }
  EXPECT_NE(ReadFile(app_ + "/backup.ini").find("Database=" + latin1), std::string::npos);
}

TEST_F(BackupFaults, ZipKilledWhileItWorks) {
  // The zip program's process is killed while the tool waits for it: a script in its place
  // starts the real one, kills it, then itself, so that no timer has to win a race with it.
  UseZip(RealZip() + " \"$1\" \"$2\" &\nkill -KILL $!\nwait $!\nkill -KILL $$");
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldFailure("The zip program was stopped before it had packed the database file " +
                          database_));
  EXPECT_NE(Messages()[0].prompt.find("ended by signal 9"), std::string::npos);
  EXPECT_FALSE(Exists(LocalArchive("5_3_2009_9_7")));
  EXPECT_TRUE(Entries(stick_).empty());
}

// One stick for the whole run. A stick swapped for another at the same root while the run
// copies to it gets nothing, whether the swap comes while a file is read back or between two
// copies, though the other stick holds a Backup folder of its own; the run says so, the first
// stick keeps what was whole on it, and the local backup stays.
TEST_F(BackupFaults, AStickSwappedForAnotherDuringTheRunGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount sticks";
  for (const bool while_read_back : {true, false}) {
    SCOPED_TRACE(while_read_back ? "while backup.ini is read back" : "between two copies");
    const std::string mnt = dir_ / (while_read_back ? "SWAP-1" : "SWAP-2");
    TmpfsStick first(mnt, "8m");
    ASSERT_TRUE(first.Mounted());
    UseStick(mnt, "FIRST");
    std::unique_ptr<TmpfsStick> other;
    auto swap = [&] {
      if (other) return;
      other = std::make_unique<TmpfsStick>(mnt, "8m");
      ASSERT_TRUE(other->Mounted());
      fs::create_directory(mnt + "/Backup");
    };
    if (while_read_back) {
      platform::SetReadBackHookForTesting([&](std::int64_t, char* data, size_t size) {
        if (std::string_view(data, size).rfind("[Setup]", 0) == 0) swap();
      });
    } else {
      platform::faults::SetCallHookForTesting([&](const platform::faults::Call& c) {
        if (c.kind == platform::faults::Kind::kFolderFlush && c.path.starts_with(mnt) &&
            Exists(mnt + "/Backup/backup.ini")) {
          swap();
        }
      });
    }
    Messages().clear();
    window_->BackupTavrin_Click();
    platform::SetReadBackHookForTesting({});
    platform::faults::ResetForTesting();
    ASSERT_TRUE(other);
    ASSERT_TRUE(ToldFailure("The memory stick " + mnt +
                            "/ was changed for another stick or disk while the "
                            "backup was copied to it, so nothing more was "
                            "copied."));
    EXPECT_TRUE(Entries(mnt + "/Backup").empty());
    other.reset();
    const std::vector<std::string> on_first = Entries(mnt + "/Backup");
    EXPECT_EQ(on_first, while_read_back ? std::vector<std::string>{}
                                        : std::vector<std::string>{"backup.ini"});
    EXPECT_TRUE(ArchiveHolds(LocalArchive("5_3_2009_9_7"), database_));
  }
}

// The system disk mounted at the stick's root (a bind mount) is no stick: the run says so and
// writes nothing there. Where the temporary folder is on the system disk, a folder of it is
// mounted there; else the system root itself, read-only, so that nothing can reach it.
TEST_F(BackupFaults, TheSystemDiskMountedAtTheSticksRootIsNoStick) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const bool temp_on_system_disk =
      platform::StateOf(dir_.Path()).device == platform::StateOf("/").device;
  const std::string system_folder = temp_on_system_disk ? dir_ / "system-disk" : "/";
  fs::create_directories(system_folder);
  BindMount system(system_folder, stick_);
  ASSERT_TRUE(system.Mounted());
  if (!temp_on_system_disk) {
    ASSERT_EQ(Shell("mount -o remount,bind,ro " + ShellQuote(stick_)), 0);
  }
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldFailure("The memory stick " + stick_ +
                          "/ is not a memory stick: the computer's own disk is "
                          "mounted there, so nothing was copied to it."));
  if (temp_on_system_disk) {
    EXPECT_TRUE(Entries(system_folder).empty());
  }
  EXPECT_TRUE(ArchiveHolds(LocalArchive("5_3_2009_9_7"), database_));
}

// Each failure is told by its real cause first, not as the part that met it: the database
// gone while zip read it, the computer's disk full under the zip program, a stick that says it
// has room it does not have and fills up (as a stick that stops working is, on both systems).
TEST_F(BackupFaults, FailuresNameTheirRealCauseFirst) {
  const bool root = ::geteuid() == 0;
  using Mounted = std::unique_ptr<TmpfsStick>;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<Mounted()> arrange;    // gives the disk it mounts for the case, if any
    std::function<std::string()> cause;  // what the box begins with
    const char* detail;                  // what its details hold
  } cases[] = {
      {"the database gone while it is packed", false,
       [this] {
         UseZip("rm -f \"$2\"\nexec " + RealZip() + " \"$1\" \"$2\"");
         return Mounted();
       },
       [this] {
         return "The database file " + database_ +
                " could not be read while it was packed: no such file or folder. Its disk or "
                "network share may have gone away.";
       },
       "exit status 1"},
      {"the computer's disk full under the zip program", true,
       [this] {
         WriteFile(database_, tavrin::testing::Bytes(3 << 20));
         fs::create_directories(app_ + "/backup");
         return std::make_unique<TmpfsStick>(app_ + "/backup", "512k");
       },
       [this] { return "The computer's disk has no room for the backup in " + app_ + "/backup."; },
       "the disk is full"},
      {"a stick that becomes full though it says it has room", true,
       [this] {
         WriteFile(database_, tavrin::testing::Bytes(3 << 20));
         Mounted stick = std::make_unique<TmpfsStick>(stick_, "1m");
         platform::faults::SetFreeSpaceForTesting([](const std::string&) { return 1LL << 30; });
         return stick;
       },
       [this] {
         return "The memory stick " + stick_ +
                "/ may hold less than it claims: it says 1024.0 MB are free, yet it became full "
                "while " +
                LocalArchive("5_3_2009_9_7") + " was copied to it.";
       },
       "the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    Mounted disk = c.arrange();
    if (c.needs_root) {
      ASSERT_TRUE(disk && disk->Mounted());
    }
    Messages().clear();
    window_->BackupTavrin_Click();
    platform::faults::ResetForTesting();
    ASSERT_TRUE(ToldFailure(c.cause()));
    const std::string said = Messages()[0].prompt;
    EXPECT_NE(said.find("\n\nDetails: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.detail), std::string::npos) << said;
    // Put the fixture back for the next case.
    disk.reset();
    UseZip("exec " + RealZip() + " \"$1\" \"$2\"");
    WriteFile(database_, "a database\n");
  }
}

TEST_F(BackupFaults, StickRemountedReadOnlyBeforeTheCopy) {
  const std::string mnt = dir_ / "RO-STICK";
  TmpfsStick stick(mnt, "8m");
  if (!stick.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs as a stick here (needs root)";
  UseStick(mnt, "RO");
  ASSERT_EQ(Shell("mount -o remount,ro " + ShellQuote(mnt)), 0);
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldFailure(""));
  EXPECT_TRUE(Entries(mnt).empty());
  EXPECT_NE(Messages()[0].prompt.find("read-only"), std::string::npos) << Messages()[0].prompt;
}

// A small stick, mounted for the test (root only), and a database that will not fit on it.
TEST_F(BackupFaults, AStickTooSmallIsToldBeforeAnythingIsWritten) {
  const std::string mnt = dir_ / "SMALL";
  TmpfsStick stick(mnt, "256k");
  if (!stick.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs as a stick here (needs root)";
  WriteFile(database_, tavrin::testing::Bytes(3 << 20));
  UseStick(mnt, "SMALL");
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldFailure(""));
  EXPECT_TRUE(Entries(mnt).empty());
  EXPECT_NE(Messages()[0].prompt.find("the backup needs 3.0 MB but only 0.3 MB are free"),
            std::string::npos)
      << Messages()[0].prompt;
  EXPECT_TRUE(ArchiveHolds(LocalArchive("5_3_2009_9_7"), database_));
}

// Without a stick ever chosen, the drive list starts on the system disk's root, and a copy
// there is no backup: both runs refuse it, saying that no stick is chosen and naming the copy
// kept on this computer, and write nothing in "/". In a private "/" (root only), so that a
// run that wrote there would never reach the system disk.
TEST_F(BackupFaults, NoStickEverChosenIsRefusedAndTheCopyIsKeptOnThisComputer) {
  ONLY_IN_PRIVATE_ROOT("");
  auto window = std::make_unique<frmMain>();
  window->Form_Load();
  window->txtFileName.SetText(database_);
  ASSERT_EQ(window->Drive, "/");
  SetClock({1999, 12, 31, 23, 59, 0});
  Messages().clear();
  window->BackupTavrin_Click();
  EXPECT_TRUE(OneBox(platform::style::kCritical,
                     "No memory stick is chosen: / is this computer's own disk, and a backup "
                     "there would be lost with the computer, so nothing was copied to it. Please "
                     "put the memory stick in, choose it under Memory Stick Drive and press "
                     "\"Backup Data\" again. A copy of this backup was kept on this computer: " +
                         LocalArchive("31_12_1999_23_59"),
                     true));
  EXPECT_TRUE(ArchiveHolds(LocalArchive("31_12_1999_23_59"), database_));
  // The transfer run ends silently, as every failed transfer does, and writes nothing in "/".
  SetClock({1999, 12, 31, 23, 58, 0});
  Messages().clear();
  FrmMainTestAccess::TransferData(*window);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(ArchiveHolds(LocalArchive("31_12_1999_23_58"), database_));
}

// A zip program that fails, or ends well without a sound archive of the database: the run
// says so, and the first backup of the same minute stays as it was, locally and on the stick.
TEST_F(BackupFaults, AZipProgramThatFailsOrMakesNoSoundArchiveKeepsTheEarlierBackup) {
  window_->BackupTavrin_Click();
  ASSERT_TRUE(OneBox(platform::style::kInformation));
  const std::string local = ReadFile(LocalArchive("5_3_2009_9_7"));
  const std::string stick = ReadFile(StickArchive("5_3_2009_9_7"));
  const std::string damaged =
      "The archive that the zip program made of the database file " + database_ + " is damaged: ";
  struct Case {
    const char* name;
    std::string script;
    std::string cause;   // what the box begins with
    std::string detail;  // found further on
  } cases[] = {
      {"exit 14 after 1000 bytes that are no archive",
       "head -c 1000 /dev/zero | tr '\\0' x > \"$1\"\necho 'zip I/O error: No space' >&2\nexit 14",
       "The zip program could not pack the database file " + database_ +
           ": it ended with exit status 14.",
       "its last message: zip I/O error: No space"},
      {"exit 0 with an empty archive",
       "printf 'PK\\005\\006' > \"$1\"\nhead -c 18 /dev/zero >> \"$1\"",
       damaged + "it holds no file.", ""},
      {"exit 0 with two files", InfoZip() + " -q \"$1\" \"$2\" /etc/hostname",
       damaged + "it holds more than one file.", ""},
      {"exit 0 with another file", RealZip() + " \"$1\" /etc/hostname", damaged + "it holds ", ""},
      {"exit 0 without an archive", "exit 0",
       "The zip program made no archive of the database file " + database_ + ".", ""},
      {"killed", "kill -9 $$",
       "The zip program was stopped before it had packed the database file " + database_ + ".",
       "ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseZip(c.script);
    Messages().clear();
    window_->BackupTavrin_Click();
    ASSERT_TRUE(ToldFailure(c.cause));
    EXPECT_NE(Messages()[0].prompt.find(c.detail), std::string::npos) << Messages()[0].prompt;
    EXPECT_TRUE(ReadFile(LocalArchive("5_3_2009_9_7")) == local);
    EXPECT_TRUE(ReadFile(StickArchive("5_3_2009_9_7")) == stick);
    EXPECT_TRUE(Temporaries(app_ + "/backup").empty());
    EXPECT_EQ(Entries(stick_ + "/Backup"),
              (std::vector<std::string>{"TL_TAVRIN_5_3_2009_9_7.ZIP", "backup.ini"}));
  }
}

// A shell step that repeats `change` on the database ($2) until its change time differs from
// the one it had as the step began (file times move in ticks of a few milliseconds), at most
// a thousand times.
namespace {
std::string UntilChangeTimeMoves(const std::string& change) {
  return "was=$(stat -c %z \"$2\"); i=0\n"
         "while [ \"$(stat -c %z \"$2\")\" = \"$was\" ] && [ $i -lt 1000 ]; do " +
         change + "; i=$((i+1)); done";
}
}  // namespace

// The database written while the zip program reads it: the archive would hold a state the
// file never had, so nothing of the run is kept.
TEST_F(BackupFaults, ADatabaseThatChangesWhileItIsPackedIsNotBackedUp) {
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"one byte written in place, same length",
       RealZip() + " \"$1\" \"$2\" && printf X | dd of=\"$2\" bs=1 seek=10 conv=notrunc "
                   "2>/dev/null"},
      {"grown while packed", "echo 'toy 1001' >> \"$2\"\nexec " + RealZip() + " \"$1\" \"$2\""},
      // Only the change time moves: the same bytes, their permissions set again.
      {"its permissions set again", RealZip() + " \"$1\" \"$2\" || exit 1\n" +
                                        UntilChangeTimeMoves("chmod g+w \"$2\"; chmod g-w \"$2\"")},
      // A write of the same length whose modification time is put back: only the change time
      // tells.
      {"written in place, its modification time put back",
       RealZip() + " \"$1\" \"$2\" || exit 1\ntouch -r \"$2\" \"$2.times\"\n" +
           "printf Y | dd of=\"$2\" bs=1 seek=20 conv=notrunc 2>/dev/null\n" +
           UntilChangeTimeMoves("touch -m -r \"$2.times\" \"$2\"") + "\nrm \"$2.times\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseZip(c.script);
    Messages().clear();
    window_->BackupTavrin_Click();
    ASSERT_TRUE(
        OneBox(platform::style::kCritical,
               "The database file " + database_ +
                   " changed while it was being packed, so the archive is not a true copy of it. "
                   "Nothing was copied to the memory stick. Please close the program that has "
                   "the database open and press \"Backup Data\" again.",
               true));
    EXPECT_FALSE(Exists(LocalArchive("5_3_2009_9_7")));
    EXPECT_TRUE(Entries(stick_).empty());
  }
}

// The stick fills up while the archive is copied (a second backup in the same minute): the
// earlier archive of that name stays whole, and so does the stick's free space.
TEST_F(BackupFaults, AStickThatFillsDuringTheCopyKeepsTheEarlierArchive) {
  const std::string mnt = dir_ / "FILLS";
  TmpfsStick tmpfs(mnt, "2m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs as a stick here (needs root)";
  WriteFile(database_, tavrin::testing::Bytes(600 << 10));
  UseStick(mnt, "FILLS");
  window_->BackupTavrin_Click();
  ASSERT_TRUE(OneBox(platform::style::kInformation));
  const std::string first = ReadFile(mnt + "/Backup/TL_TAVRIN_5_3_2009_9_7.ZIP");

  // Another program fills the stick while the settings file is read back.
  WriteFile(database_, tavrin::testing::Bytes(600 << 10, 2));
  platform::SetReadBackHookForTesting([&](std::int64_t, char* data, size_t size) {
    if (std::string_view(data, size).rfind("[Setup]", 0) == 0 && !Exists(mnt + "/filler")) {
      Shell("head -c 1100000 /dev/zero > " + ShellQuote(mnt + "/filler") + " 2>/dev/null");
    }
  });
  Messages().clear();
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldFailure("The memory stick " + mnt + "/ became full while"));
  EXPECT_TRUE(ReadFile(mnt + "/Backup/TL_TAVRIN_5_3_2009_9_7.ZIP") == first);
  EXPECT_TRUE(Temporaries(mnt + "/Backup").empty());
}

// A copy cut off (the tool killed, the stick pulled) leaves a temporary file; the next run
// removes the tool's own leftovers before it counts the free space, and keeps everything else.
TEST_F(BackupFaults, LeftoversOfCutOffCopiesAreRemovedAndNeverFillTheStick) {
  const std::string mnt = dir_ / "LEFTOVER";
  TmpfsStick tmpfs(mnt, "1m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs as a stick here (needs root)";
  UseStick(mnt, "LEFT");
  fs::create_directories(mnt + "/Backup");
  fs::create_directories(app_ + "/backup");
  WriteFile(mnt + "/Backup/.TL_TAVRIN_4_3_2009_18_2.ZIP.tmp-Qx81aZ",
            tavrin::testing::Bytes(900 << 10));
  WriteFile(mnt + "/Backup/.backup.ini.tmp-AAAAAA", "[Setup]\n");
  WriteFile(mnt + "/Backup/.notes.tmp-abcdef", "the user's own");
  WriteFile(app_ + "/backup/.Tavrinv5.zip.tmp-zzzzzz", "cut off");
  WriteFile(app_ + "/.backup.ini.tmp-Ab12Cd", "[Setup]\n");
  window_->BackupTavrin_Click();
  ASSERT_TRUE(OneBox(platform::style::kInformation));
  EXPECT_EQ(
      Entries(mnt + "/Backup"),
      (std::vector<std::string>{".notes.tmp-abcdef", "TL_TAVRIN_5_3_2009_9_7.ZIP", "backup.ini"}));
  EXPECT_TRUE(Temporaries(app_ + "/backup").empty());
  EXPECT_TRUE(Temporaries(app_).empty());
}

// A pipe where a file belongs is refused at once; nothing waits for a writer that never comes.
TEST_F(BackupFaults, PipesAreRefusedNeverWaitedFor) {
  ASSERT_EQ(::mkfifo((app_ + "/backup.ini").c_str(), 0600), 0);
  window_->BackupTavrin_Click();
  // The save meets it first, and the run packs nothing.
  ASSERT_TRUE(ToldFailure("The settings file " + app_ +
                          "/backup.ini is not an ordinary file (it is a pipe), so the settings "
                          "cannot be saved in it. Nothing was saved, and nothing was backed up."));
  EXPECT_TRUE(Entries(app_ + "/backup").empty());
  EXPECT_TRUE(Entries(stick_).empty());

  // The transfer copies the database itself: a pipe there ends it, silently, at once.
  fs::remove(app_ + "/backup.ini");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.mde").c_str(), 0600), 0);
  window_->txtFileName.SetText(dir_ / "pipe.mde");
  Messages().clear();
  FrmMainTestAccess::TransferData(*window_);
  ASSERT_EQ(Messages().size(), 1u);  // only the missing settings file
  EXPECT_TRUE(Entries(stick_ + "/Transfer").empty());
}

// The stick's Backup folder, and every file written in it, must be the stick's own: a link to
// the system disk or another disk mounted there is named, and nothing is written through it.
TEST_F(BackupFaults, TheStickFolderMustBeTheSticksOwn) {
  const std::string elsewhere = dir_ / "system disk folder";
  fs::create_directories(elsewhere);
  {
    SCOPED_TRACE("Backup is a link to a folder of the system disk");
    fs::create_directory_symlink(elsewhere, stick_ + "/Backup");
    window_->BackupTavrin_Click();
    ASSERT_TRUE(ToldFailure("The folder " + stick_ +
                            "/Backup on the memory stick is a link to another "
                            "place, not a folder of the stick"));
    EXPECT_TRUE(Entries(elsewhere).empty());
    EXPECT_TRUE(fs::is_symlink(stick_ + "/Backup"));
    fs::remove(stick_ + "/Backup");
  }
  {
    SCOPED_TRACE("backup.ini on the stick is a link to a file of the system disk");
    fs::create_directory(stick_ + "/Backup");
    WriteFile(elsewhere + "/victim.ini", "not the tool's");
    fs::create_symlink(elsewhere + "/victim.ini", stick_ + "/Backup/backup.ini");
    Messages().clear();
    window_->BackupTavrin_Click();
    ASSERT_TRUE(ToldFailure(stick_ + "/Backup/backup.ini on the memory stick is a link"));
    EXPECT_EQ(ReadFile(elsewhere + "/victim.ini"), "not the tool's");
    EXPECT_TRUE(fs::is_symlink(stick_ + "/Backup/backup.ini"));
    fs::remove_all(stick_ + "/Backup");
  }
  {
    SCOPED_TRACE("backup.ini on the stick is a file of another disk mounted over it");
    fs::create_directory(stick_ + "/Backup");
    const std::string other = dir_ / "other disk";
    TmpfsStick disk(other, "1m");
    if (!disk.Mounted()) return;  // needs root
    WriteFile(other + "/victim.ini", "not the tool's");
    WriteFile(stick_ + "/Backup/backup.ini", "");
    BindMount over(other + "/victim.ini", stick_ + "/Backup/backup.ini");
    ASSERT_TRUE(over.Mounted());
    Messages().clear();
    window_->BackupTavrin_Click();
    ASSERT_TRUE(ToldFailure(stick_ +
                            "/Backup/backup.ini on the memory stick is a link to another place "
                            "or another disk"));
    EXPECT_NE(Messages()[0].prompt.find("backup.ini is on another disk"), std::string::npos)
        << Messages()[0].prompt;
    EXPECT_EQ(ReadFile(other + "/victim.ini"), "not the tool's");
    EXPECT_TRUE(Temporaries(stick_ + "/Backup").empty());
  }
  fs::remove_all(stick_ + "/Backup");
  {
    SCOPED_TRACE("another disk mounted on Backup");
    fs::create_directory(stick_ + "/Backup");
    TmpfsStick other(stick_ + "/Backup", "1m");
    if (!other.Mounted()) return;  // needs root; the links above are the main case
    Messages().clear();
    window_->BackupTavrin_Click();
    EXPECT_TRUE(ToldFailure("The folder " + stick_ +
                            "/Backup is another disk mounted on the memory stick"));
    EXPECT_TRUE(Entries(stick_ + "/Backup").empty());
  }
}

// The stored stick is out when the tool starts (its mount folder left behind on the system
// disk), or the stored stick is no drive at all: it stays the chosen stick, the run says it is
// not present, the settings keep it, and nothing is written to the system disk.
TEST_F(BackupFaults, AStickThatIsOutStaysChosenAndNothingIsWrittenToTheSystemDisk) {
  ONLY_IN_PRIVATE_ROOT("");
  const std::string gone = dir_ / "media/staff/STICK";
  fs::create_directories(gone);
  const std::vector<std::string> root_before = Entries("/");
  for (const std::string& stored :
       {gone + "/", gone, std::string(".."), std::string("relative/stick"), database_,
        std::string("/proc")}) {
    SCOPED_TRACE(stored);
    platform::SetVolumesForTesting(std::vector<platform::Volume>{{"/", ""}});
    WriteFile(app_ + "/backup.ini",
              "[Setup]\nLocationBackup=" + stored + "\nDatabase=" + database_ + "\n");
    auto window = std::make_unique<frmMain>();
    window->Form_Load();
    const std::string root = platform::DriveRoot(stored);
    EXPECT_EQ(window->Drive, root);
    EXPECT_EQ(window->DriveListBox.ListText(), root + " (not present)");
    Messages().clear();
    window->BackupTavrin_Click();
    ASSERT_TRUE(OneBox(platform::style::kCritical,
                       "The memory stick " + root +
                           " is not present. Please insert it, choose it under "
                           "Memory Stick Drive and try again. A copy of this backup was kept "
                           "on this computer: " +
                           LocalArchive("5_3_2009_9_7"),
                       true));
    EXPECT_NE(ReadFile(app_ + "/backup.ini").find("LocationBackup=" + root + "\n"),
              std::string::npos)
        << ReadFile(app_ + "/backup.ini");
    EXPECT_TRUE(Entries(gone).empty());
    EXPECT_EQ(Entries("/"), root_before);
  }
}

// A second backup in the same minute needs room for its archive beside the first one, which it
// replaces only once the new copy is proven: a stick without that room is told so before
// anything is written, and the first archive stays.
TEST_F(BackupFaults, ASecondArchiveThatCannotFitBesideTheFirstIsToldFirst) {
  const std::string mnt = dir_ / "HALF";
  TmpfsStick tmpfs(mnt, "1m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs as a stick here (needs root)";
  WriteFile(database_, tavrin::testing::Bytes(600 << 10));
  UseStick(mnt, "HALF");
  window_->BackupTavrin_Click();
  ASSERT_TRUE(OneBox(platform::style::kInformation));
  const std::string first = ReadFile(mnt + "/Backup/TL_TAVRIN_5_3_2009_9_7.ZIP");

  WriteFile(database_, tavrin::testing::Bytes(600 << 10, 2));
  Messages().clear();
  window_->BackupTavrin_Click();
  ASSERT_TRUE(ToldFailure("The memory stick " + mnt +
                          "/ has no room: the backup needs 0.6 MB but only 0.4 MB "
                          "are free. Delete older backups from " +
                          mnt + "/Backup and try again."));
  EXPECT_TRUE(ReadFile(mnt + "/Backup/TL_TAVRIN_5_3_2009_9_7.ZIP") == first);
  EXPECT_TRUE(Temporaries(mnt + "/Backup").empty());
}

// ---- The backup is the database as it is now, and every copy the run means to make is made
// or told.

namespace {

// A volume in user space (the test programs' FUSE stick, "cached": it keeps what is written)
// whose change time is its modification time, so that `touch` sets both back: a file system of
// coarse times (exFAT through FUSE keeps seconds), where a write of the same length within the
// same second leaves the times as they were, stood in for by putting them back. Unmounted at
// the end of the scope.
class CoarseTimesVolume {
 public:
  explicit CoarseTimesVolume(const std::string& point) : point_(point) {
    const std::string daemon = fs::read_symlink("/proc/self/exe").parent_path() / "fuse_stick";
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || !fs::exists(daemon)) {
      return;
    }
    fs::create_directories(point);
    tavrin::testing::KeepMountsToThisProgram();
    if (Shell(ShellQuote(daemon) + " cached " + ShellQuote(point) + " >/dev/null 2>&1 &") != 0) {
      return;
    }
    // Until it is mounted: bounded.
    for (int i = 0; i < 1000 && !(up_ = Shell("mountpoint -q " + ShellQuote(point)) == 0); ++i) {
      ::usleep(10000);
    }
  }
  ~CoarseTimesVolume() {
    if (up_) Shell("umount " + ShellQuote(point_));
  }
  bool Up() const { return up_; }

 private:
  std::string point_;
  bool up_ = false;
};

}  // namespace

class DatabaseCheck : public BackupRun {
 protected:
  // A first backup at 09:07 whose archives a failed run of the same minute must leave alone.
  void FirstBackup() {
    window_->BackupTavrin_Click();
    ASSERT_TRUE(OneBox(platform::style::kInformation));
    local_ = ReadFile(LocalArchive("5_3_2009_9_7"));
    stick_archive_ = ReadFile(StickArchive("5_3_2009_9_7"));
    Messages().clear();
  }
  // The run failed with a box that begins with `cause`, and kept the first backup as it was.
  void ExpectRefused(const std::string& cause) {
    ASSERT_TRUE(ToldFailure(cause));
    EXPECT_NE(Messages()[0].prompt.find("CRC-32"), std::string::npos) << Messages()[0].prompt;
    EXPECT_TRUE(ReadFile(LocalArchive("5_3_2009_9_7")) == local_);
    EXPECT_TRUE(ReadFile(StickArchive("5_3_2009_9_7")) == stick_archive_);
    EXPECT_TRUE(Temporaries(app_ + "/backup").empty());
    EXPECT_TRUE(Temporaries(stick_ + "/Backup").empty());
  }
  std::string local_, stick_archive_;
};

// The database written in place while it is packed, on a volume where its times then read as
// before: only its content, read again, shows that the archive is not the database now.
TEST_F(DatabaseCheck, ADatabaseWrittenWhilePackedWithItsTimesPutBackIsNotBackedUp) {
  const std::string volume = dir_ / "EXFAT";
  CoarseTimesVolume coarse(volume);
  if (!coarse.Up()) GTEST_SKIP() << "cannot mount the FUSE test volume here (needs root)";
  database_ = volume + "/daten.mde";
  WriteFile(database_, tavrin::testing::Bytes(3 << 20));
  window_->txtFileName.SetText(database_);
  FirstBackup();

  // The zip program packs, then the database's last bytes are written and its times put back.
  UseZip("touch -r \"$2\" \"$1.times\"\n" + RealZip() + " \"$1\" \"$2\" || exit 1\n" +
         "printf Y | dd of=\"$2\" bs=1 seek=3000000 conv=notrunc 2>/dev/null\n" +
         "touch -m -r \"$1.times\" \"$2\"\nrm -f \"$1.times\"");
  const platform::FileState before = platform::StateOf(database_);
  window_->BackupTavrin_Click();
  ASSERT_TRUE(platform::SameState(before, platform::StateOf(database_)))
      << "the volume's times moved: this is no stand-in for coarse times";
  ExpectRefused("The database file " + database_ +
                " changed while it was being packed, so the archive is not a true copy of it. "
                "Nothing was copied to the memory stick. Please close the program that has the "
                "database open and press \"Backup Data\" again.");
}

// A zip program that ends well with a sound archive of one entry of the database's length
// that is other bytes: the archive is told as not the database, and replaces nothing.
TEST_F(DatabaseCheck, AnArchiveOfOtherBytesIsNotTheDatabase) {
  FirstBackup();
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"zeros of its length", "head -c $(stat -c %s \"$2\") /dev/zero > \"$1.other\""},
      {"its bytes with one changed",
       "cp \"$2\" \"$1.other\"\nprintf Z | dd of=\"$1.other\" bs=1 "
       "seek=77 conv=notrunc 2>/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseZip(c.script + "\n" + RealZip() + " \"$1\" \"$1.other\"\nst=$?\nrm -f \"$1.other\"\n" +
           "exit $st");
    Messages().clear();
    window_->BackupTavrin_Click();
    ExpectRefused("The archive that the zip program made of the database file " + database_ +
                  " is not a copy of it: it holds other bytes than the database. Nothing was "
                  "copied to the memory stick.");
  }
}

// A file the run means to copy that is gone by the time of its copy (deleted while the
// settings file went to a slow stick) is a failure that names it, never a copy skipped with
// success shown; both runs.

}  // namespace

#endif
