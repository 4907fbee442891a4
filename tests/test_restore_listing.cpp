// The backups the restore lists, over real folders: this computer's backup folder and the
// Backup folder of every volume that is in (volumes given through the volume seam), the words
// of their rows and of the window's label, dates the computer's clock got wrong, and the
// restore window that shows them with no backup.ini at all.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/characters.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "restore/Backups.h"
#include "restore/frmRestore.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using restore::Backup;
using restore::Place;
using restore::Stamp;
using tavrin::testing::Exists;
using tavrin::testing::kSeparator;
using tavrin::testing::MakeFolder;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

const std::string kSystemRoot = platform::NativePath("C:\\");

bool operator==(const Stamp& a, const Stamp& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year && a.hour == b.hour &&
         a.minute == b.minute;
}

void UseClock(int day, int month, int year, int hour, int minute) {
  platform::SetClockForTesting(
      [=] { return platform::DateTime{year, month, day, hour, minute, 0}; }, {});
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Windows gives a path in the letter case it was asked in.
bool SamePath(const std::string& a, const std::string& b) {
  return platform::FoldCase(a) == platform::FoldCase(b);
}

// An application folder with its backup folder, and a stick with its own: both hold archives
// of the runs' names among other files.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(app_ / "backup");
    MakeFolder(stick_ / "Backup");  // any letter case, as the runs take it
    UseClock(2, 1, 2027, 12, 0);
    SetStickThere(true);
  }
  void SetStickThere(bool there) {
    std::vector<platform::Volume> volumes = {{kSystemRoot, ""}};
    if (there) volumes.push_back({StickRoot(), "STICK"});
    platform::SetVolumesForTesting(volumes);
  }
  std::string StickRoot() const { return stick_.Path() + kSeparator; }
  std::string Local(const std::string& name) const { return app_ / ("backup/" + name); }
  std::string OnStick(const std::string& name) const { return stick_ / ("Backup/" + name); }

  TempDir app_, stick_;
};

TEST_F(Folders, BothFoldersAreListedNewestFirstWithTheSticksFirstAtOneMoment) {
  WriteFile(Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), "a");
  WriteFile(Local("TL_TAVRIN_6_3_2009_10_0.ZIP"), "bb");
  WriteFile(Local("Tavrinv5.zip"), "working archive");
  WriteFile(Local(".TL_TAVRIN_7_3_2009_9_7.ZIP.tmp-a1B2c3"), "cut-off copy");
  MakeFolder(Local("TL_TAVRIN_8_3_2009_9_7.ZIP"));
  WriteFile(OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), "ccc");
  WriteFile(OnStick("tl_tavrin_1_1_2010_0_0.zip"), "dddd");
  WriteFile(OnStick("backup.ini"), "[Setup]\n");

  const restore::Listing listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_TRUE(listing.stick_present);
  EXPECT_EQ(listing.stick_problem, "");
  struct Seen {
    std::string path;
    Place place;
    std::int64_t size;
    std::string where;
  };
  const std::vector<Seen> expected = {
      {OnStick("tl_tavrin_1_1_2010_0_0.zip"), Place::kStick, 4, "memory stick STICK"},
      {OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), Place::kStick, 3, "memory stick STICK"},
      {Local("TL_TAVRIN_6_3_2009_10_0.ZIP"), Place::kThisComputer, 2, "this computer"},
      {Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), Place::kThisComputer, 1, "this computer"},
  };
  ASSERT_EQ(listing.backups.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(SamePath(listing.backups[i].path, expected[i].path))
        << i << ": " << listing.backups[i].path;
    EXPECT_EQ(listing.backups[i].place, expected[i].place) << i;
    EXPECT_EQ(listing.backups[i].size, expected[i].size) << i;
    EXPECT_EQ(listing.backups[i].where, expected[i].where) << i;
    EXPECT_FALSE(listing.backups[i].future) << i;
  }
  EXPECT_TRUE(listing.backups[0].when == (Stamp{1, 1, 2010, 0, 0}));
  EXPECT_EQ(listing.chosen, 0);
  EXPECT_EQ(restore::RowText(listing.backups[0]),
            "1 January 2010, 00:00  (4 bytes, memory stick STICK)");
  EXPECT_EQ(restore::RowText(listing.backups[3]), "5 March 2009, 09:07  (1 byte, this computer)");
  EXPECT_EQ(restore::ListingText(listing, app_.Path(), ""),
            "The backups on the memory stick STICK and this computer are listed.");
}

TEST_F(Folders, AStickThatIsNotThereIsSaidPlainlyAndTheLocalBackupsAreStillListed) {
  WriteFile(Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), "a");
  WriteFile(OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), "ccc");
  SetStickThere(false);
  restore::Listing listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_FALSE(listing.stick_present);
  EXPECT_TRUE(Holds(listing.stick_problem, "The memory stick " + StickRoot() + " is not there"))
      << listing.stick_problem;
  ASSERT_EQ(listing.backups.size(), 1u);
  EXPECT_EQ(listing.backups[0].place, Place::kThisComputer);
  EXPECT_EQ(restore::ListingText(listing, app_.Path(), ""), listing.stick_problem);

  // No stick in the settings at all: the stick that is in is found all the same, and nothing
  // is wrong.
  SetStickThere(true);
  listing = restore::ListBackups(app_.Path(), "");
  EXPECT_FALSE(listing.stick_present);
  EXPECT_EQ(listing.stick_problem, "");
  ASSERT_EQ(listing.backups.size(), 2u);
  EXPECT_EQ(listing.backups[0].where, "memory stick STICK");

  // A stick without a backup folder: told when it is the chosen one, and then even with no
  // backup anywhere; any other such stick is not the user's concern.
  std::filesystem::remove_all(tavrin::testing::Fs(stick_ / "Backup"));
  listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_TRUE(listing.stick_present);
  EXPECT_TRUE(Holds(listing.stick_problem, "holds no backup folder")) << listing.stick_problem;
  EXPECT_EQ(listing.backups.size(), 1u);
  listing = restore::ListBackups(app_.Path(), "");
  EXPECT_EQ(listing.stick_problem, "");
  EXPECT_TRUE(Holds(restore::ListingText(listing, app_.Path(), ""), "No memory stick with a"));

  std::filesystem::remove_all(tavrin::testing::Fs(app_ / "backup"));
  listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_TRUE(listing.backups.empty());
  EXPECT_EQ(listing.chosen, -1);
  const std::string says = restore::ListingText(listing, app_.Path(), "");
  EXPECT_TRUE(Holds(says, "The memory stick " + StickRoot() + " holds no backup folder")) << says;
  EXPECT_EQ(restore::ListingText(restore::ListBackups(app_.Path(), ""), app_.Path(), ""),
            "No memory stick with a backup folder was found, so only the backups on this "
            "computer are listed. To restore a backup from a memory stick, put it in and press "
            "\"List again\".\nNo backups were found.");
}

// A stick whose Backup folder is this computer's own backup folder (the tool kept in the
// stick's root) lists each backup once, as this computer's.
TEST_F(Folders, AFolderReachedTwiceIsListedOnce) {
  WriteFile(Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), "a");
  const std::string app_root = app_.Path() + kSeparator;
  platform::SetVolumesForTesting(
      std::vector<platform::Volume>{{kSystemRoot, ""}, {app_root, "APP"}, {StickRoot(), ""}});
  for (const std::string& chosen : {std::string(), app_root}) {
    const restore::Listing listing = restore::ListBackups(app_.Path(), chosen);
    ASSERT_EQ(listing.backups.size(), 1u) << chosen;
    EXPECT_EQ(listing.backups[0].place, Place::kThisComputer);
    EXPECT_EQ(listing.stick_problem, "");
  }
}

// The backup.ini of the settings, and the words the label gives of it beside the sticks'.
TEST_F(Folders, TheSettingsProblemIsToldBesideTheSticksAndAMissingBackupIniIsNone) {
  WriteFile(OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), "ccc");
  const std::string no_database = "The settings file names no database file.";
  SetStickThere(false);
  restore::Listing listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_EQ(restore::ListingText(listing, app_.Path(), no_database), listing.stick_problem)
      << "without backup.ini there is no settings problem to tell";
  WriteFile(app_ / "backup.ini", "[Setup]\r\nLocationBackup=" + StickRoot() + "\r\n");
  EXPECT_EQ(restore::ListingText(listing, app_.Path(), no_database),
            listing.stick_problem + "\n" + no_database);
  SetStickThere(true);
  listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_EQ(restore::ListingText(listing, app_.Path(), no_database), no_database);
}

TEST_F(Folders, ADateMoreThanADayAheadIsMarkedAndNeverChosen) {
  struct Case {
    platform::DateTime now;
    const char* name;
    bool future;
  };
  const Case cases[] = {
      {{2027, 1, 10, 12, 0, 0}, "TL_TAVRIN_10_1_2027_12_0.ZIP", false},
      {{2027, 1, 10, 12, 0, 0}, "TL_TAVRIN_11_1_2027_12_0.ZIP", false},  // a day exactly
      {{2027, 1, 10, 12, 0, 0}, "TL_TAVRIN_11_1_2027_12_1.ZIP", true},
      {{2027, 1, 10, 12, 0, 0}, "TL_TAVRIN_1_1_2031_0_0.ZIP", true},
      {{2027, 1, 10, 12, 0, 0}, "TL_TAVRIN_5_3_2009_9_7.ZIP", false},
      // Across the end of a month, of a year, and a leap day.
      {{2026, 12, 31, 23, 30, 0}, "TL_TAVRIN_1_1_2027_23_30.ZIP", false},
      {{2026, 12, 31, 23, 30, 0}, "TL_TAVRIN_1_1_2027_23_31.ZIP", true},
      {{2028, 2, 28, 12, 0, 0}, "TL_TAVRIN_29_2_2028_12_0.ZIP", false},
      {{2028, 2, 28, 12, 0, 0}, "TL_TAVRIN_1_3_2028_0_0.ZIP", true},
      {{2027, 2, 28, 12, 0, 0}, "TL_TAVRIN_1_3_2027_12_0.ZIP", false},
      {{2027, 4, 30, 0, 0, 0}, "TL_TAVRIN_1_5_2027_0_1.ZIP", true},
  };
  for (const Case& c : cases) {
    platform::SetClockForTesting([&] { return c.now; }, {});
    WriteFile(OnStick(c.name), "a");
    const restore::Listing listing = restore::ListBackups(app_.Path(), StickRoot());
    ASSERT_EQ(listing.backups.size(), 1u) << c.name;
    EXPECT_EQ(listing.backups[0].future, c.future) << c.name;
    EXPECT_EQ(listing.chosen, c.future ? -1 : 0) << c.name;
    EXPECT_EQ(Holds(restore::RowText(listing.backups[0]),
                    "  date in the future: the computer's clock was wrong"),
              c.future)
        << restore::RowText(listing.backups[0]);
    std::filesystem::remove(tavrin::testing::Fs(OnStick(c.name)));
  }

  // Among others: sorted by their dates all the same, the newest right one chosen.
  UseClock(10, 1, 2027, 12, 0);
  WriteFile(OnStick("TL_TAVRIN_1_1_2031_0_0.ZIP"), "a");
  WriteFile(OnStick("TL_TAVRIN_12_1_2027_9_0.ZIP"), "b");
  WriteFile(Local("TL_TAVRIN_10_1_2027_11_0.ZIP"), "c");
  WriteFile(OnStick("TL_TAVRIN_9_1_2027_11_0.ZIP"), "d");
  restore::Listing listing = restore::ListBackups(app_.Path(), StickRoot());
  ASSERT_EQ(listing.backups.size(), 4u);
  EXPECT_TRUE(listing.backups[0].when == (Stamp{1, 1, 2031, 0, 0}));
  EXPECT_TRUE(listing.backups[1].when == (Stamp{12, 1, 2027, 9, 0}));
  EXPECT_EQ(listing.chosen, 2);
  EXPECT_EQ(listing.backups[2].place, Place::kThisComputer);
  EXPECT_EQ(restore::RowText(listing.backups[0]),
            "1 January 2031, 00:00  (1 byte, memory stick STICK)  date in the future: the "
            "computer's clock was wrong");

  // Every one in the future: none chosen, and the label says why.
  UseClock(1, 1, 2000, 0, 0);
  listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_EQ(listing.chosen, -1);
  EXPECT_TRUE(Holds(restore::ListingText(listing, app_.Path(), ""), "Please choose one"));
}

// A run's folder made directly in the system's root: on Linux in a private "/" of the test's
// own (tests/support/private_root.sh, as root), so the system disk never gets it; under Wine
// on drive C of the tests' own prefix.
class SystemRootFolder {
 public:
  explicit SystemRootFolder(const std::string& name) : path_(kSystemRoot + name) {
    made_ = !Exists(path_) && MakeFolder(path_);
  }
  ~SystemRootFolder() {
    if (made_) std::filesystem::remove_all(tavrin::testing::Fs(path_));
  }
  SystemRootFolder(const SystemRootFolder&) = delete;
  SystemRootFolder& operator=(const SystemRootFolder&) = delete;
  bool Made() const { return made_; }
  std::string operator/(const std::string& name) const { return path_ + kSeparator + name; }
  void Remove() { std::filesystem::remove_all(tavrin::testing::Fs(path_)); }

 private:
  std::string path_;
  bool made_;
};

#ifndef _WIN32
bool InPrivateRoot() { return std::getenv("TAVRIN_PRIVATE_ROOT") != nullptr; }

// Runs the current test again in a private "/"; gives its status and output.
int RunInPrivateRoot(const TempDir& dir, std::string& log, std::string& made) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  const std::string report = dir / "made-in-root", log_file = dir / "log";
  using tavrin::testing::ShellQuote;
  const int status = std::system(
      ("bash " + ShellQuote(std::string(TAVRIN_SOURCE_DIR) + "/tests/support/private_root.sh") +
       " " + ShellQuote(report) + " " +
       ShellQuote(std::filesystem::read_symlink("/proc/self/exe")) + " --gtest_filter=" + filter +
       " > " + ShellQuote(log_file) + " 2>&1")
          .c_str());
  log = tavrin::testing::ReadFile(log_file);
  made = Exists(report) ? tavrin::testing::ReadFile(report) : "";
  return status;
}
#endif

// Two sticks with Backup folders and the computer's own root with one, and no backup.ini: the
// sticks' backups are listed, the root's not, each row saying which stick; named in
// backup.ini, the root is this computer's disk, read but never told as a stick.
TEST_F(Folders, WithoutSettingsEveryStickIsListedAndTheComputersOwnRootIsNot) {
#ifndef _WIN32
  if (!InPrivateRoot()) {
    if (::geteuid() != 0 || std::system("command -v unshare >/dev/null") != 0) {
      GTEST_SKIP() << "needs root and unshare for a private /";
    }
    std::string log, made;
    const int status = RunInPrivateRoot(app_, log, made);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << log;
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(Holds(log, "[  PASSED  ] 1 test")) << log;
    EXPECT_EQ(made, "") << "left in /";
    return;
  }
#endif
  SystemRootFolder system_backup("Backup");
  if (!system_backup.Made()) GTEST_SKIP() << kSystemRoot << "Backup exists on this machine";
  TempDir other;
  MakeFolder(other / "BACKUP");
  const std::string other_root = other.Path() + kSeparator;
  platform::SetVolumesForTesting(std::vector<platform::Volume>{
      {kSystemRoot, "SYSTEM"}, {StickRoot(), "STICK"}, {other_root, ""}});
  WriteFile(system_backup / "TL_TAVRIN_1_1_2020_0_0.ZIP", "on the system disk");
  WriteFile(OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), "ccc");
  WriteFile(other / "BACKUP/TL_TAVRIN_6_3_2009_10_0.ZIP", "dddd");
  WriteFile(other / "BACKUP/TL_TAVRIN_7_3_2009_8_0.ZIP", "ee");
  WriteFile(Local("TL_TAVRIN_6_3_2009_10_0.ZIP"), "f");
  ASSERT_FALSE(Exists(app_ / "backup.ini"));

  struct Row {
    std::int64_t size;
    std::string where;
  };
  const auto rows = [](const restore::Listing& listing) {
    std::vector<Row> got;
    for (const Backup& b : listing.backups) got.push_back({b.size, b.where});
    return got;
  };
  const auto expect_rows = [&](const restore::Listing& listing, const std::vector<Row>& want) {
    const std::vector<Row> got = rows(listing);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].size, want[i].size) << i;
      EXPECT_TRUE(SamePath(got[i].where, want[i].where)) << i << ": " << got[i].where;
    }
  };
  const std::string other_where = "memory stick " + other_root;

  // Nothing chosen: the sticks in the volumes' order at one moment, then this computer.
  restore::Listing listing = restore::ListBackups(app_.Path(), "");
  expect_rows(
      listing,
      {{2, other_where}, {3, "memory stick STICK"}, {4, other_where}, {1, "this computer"}});
  EXPECT_EQ(listing.stick_problem, "");
  EXPECT_EQ(listing.chosen, 0);
  EXPECT_TRUE(SamePath(restore::RowText(listing.backups[2]),
                       "6 March 2009, 10:00  (4 bytes, memory stick " + other_root + ")"));
  EXPECT_TRUE(SamePath(restore::ListingText(listing, app_.Path(), "no backup.ini"),
                       "The backups on the memory stick STICK, the memory stick " + other_root +
                           " and this computer are listed."));

  // The chosen one first at one moment.
  listing = restore::ListBackups(app_.Path(), other_root);
  expect_rows(
      listing,
      {{2, other_where}, {4, other_where}, {3, "memory stick STICK"}, {1, "this computer"}});
  EXPECT_TRUE(listing.stick_present);

  // The root named as the stick (the runs write there while no stick is chosen).
  listing = restore::ListBackups(app_.Path(), kSystemRoot);
  EXPECT_FALSE(listing.stick_present);
  ASSERT_EQ(listing.backups.size(), 5u);
  EXPECT_EQ(listing.backups[0].where, "this computer's disk " + kSystemRoot);
  EXPECT_EQ(listing.backups[0].place, Place::kStick);
  system_backup.Remove();
  listing = restore::ListBackups(app_.Path(), kSystemRoot);
  EXPECT_EQ(listing.backups.size(), 4u);
  EXPECT_EQ(listing.stick_problem, "") << "the computer's own disk is told as no stick";
}

// The window on a new computer: no backup.ini, only the stick. Its backups are listed, the
// newest with a right date chosen, and nothing is said about settings.
TEST_F(Folders, TheWindowWithoutBackupIniListsTheSticksBackups) {
  UseClock(10, 1, 2027, 12, 0);
  WriteFile(OnStick("TL_TAVRIN_1_1_2031_0_0.ZIP"), "a");
  WriteFile(OnStick("TL_TAVRIN_9_1_2027_11_0.ZIP"), "bb");
  restore::frmRestore w(app_.Path());
  ASSERT_EQ(w.lstBackups.RowCount(), 2);
  EXPECT_EQ(w.lstBackups.Row(0),
            "1 January 2031, 00:00  (1 byte, memory stick STICK)  date in the future: the "
            "computer's clock was wrong");
  EXPECT_EQ(w.lstBackups.Row(1), "9 January 2027, 11:00  (2 bytes, memory stick STICK)");
  EXPECT_EQ(w.lstBackups.SelectedIndex(), 1);
  EXPECT_EQ(w.lblStick.Caption(),
            "The backups on the memory stick STICK and this computer are listed.");
  EXPECT_TRUE(tavrin::testing::Messages().empty());

  // Every backup in the future: none chosen; List again keeps to it.
  UseClock(1, 1, 2000, 0, 0);
  w.cmdListAgain.Click();
  EXPECT_EQ(w.lstBackups.RowCount(), 2);
  EXPECT_EQ(w.lstBackups.SelectedIndex(), -1);
  EXPECT_TRUE(Holds(w.lblStick.Caption(), "Please choose one")) << w.lblStick.Caption();
}

// The settings' stick is the system's own root (the installer's first backup.ini names C:\,
// and "/" on Linux): never called a memory stick that is not there, also while the drives have
// not answered yet (no volume listed at all).
TEST_F(Folders, TheSystemRootAsTheSettingsStickIsNeverAStickThatIsNotThere) {
  platform::SetVolumesForTesting(std::vector<platform::Volume>{});
  const restore::Listing listing = restore::ListBackups(app_.Path(), kSystemRoot);
  EXPECT_EQ(listing.stick_problem.find("memory stick"), std::string::npos) << listing.stick_problem;
  EXPECT_FALSE(listing.stick_present);
}

}  // namespace
