// A full stick and the room a backup makes on it with the user's consent: older backups of
// this program removed, the oldest by their moment first, the newest earlier one kept, no other
// file touched. And failures of a backup told by their real cause first: a file too large for
// the stick's file system, a lock file that is no file, a database another program holds. The
// stick is a folder of the test whose free space, where a test sets it, is its capacity less
// what its files hold, as the disk fault seam reports it; the zip program and the window are
// real.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/fileio.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/volume_limits.h"
#include "tests/support/testsupport.h"

#ifndef _WIN32
#include <unistd.h>

#include <cstdlib>
#endif

using namespace tavrin;
using tavrin::testing::Bytes;
using tavrin::testing::Entries;
using tavrin::testing::Exists;
using tavrin::testing::Fs;
using tavrin::testing::kSeparator;
using tavrin::testing::Messages;
using tavrin::testing::Native;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string kSystemRoot = platform::NativePath("C:\\");
constexpr std::int64_t kKiB = 1024;
constexpr int kQuestionStyle =
    platform::style::kYesNo | platform::style::kQuestion | platform::style::kDefaultButton2;

// The bytes the files under `folder` hold.
std::int64_t Held(const std::string& folder) {
  std::int64_t held = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(Fs(folder), ec)) {
    if (e.is_regular_file()) held += static_cast<std::int64_t>(e.file_size());
  }
  return held;
}

// The names a room question lists to be removed ("<name>, made <when>" lines, and the last
// line of a shortened list), in its order, and the backup it says is kept.
struct Asked {
  std::vector<std::string> removed;
  std::string kept;
  std::string more;  // the line that stands for the rest of a long list, if any
};
Asked Parse(const std::string& question) {
  Asked a;
  const size_t start = question.find(":\n\n");
  const size_t end = question.find("\n\nThe newest earlier backup, ");
  if (start == std::string::npos || end == std::string::npos || end < start) return a;
  size_t at = start + 3;
  while (at < end) {
    size_t nl = question.find('\n', at);
    if (nl == std::string::npos || nl > end) nl = end;
    const std::string line = question.substr(at, nl - at);
    if (line.rfind("... and ", 0) == 0) {
      a.more = line;
    } else {
      a.removed.push_back(line.substr(0, line.find(", made ")));
    }
    at = nl + 1;
  }
  const std::string kept =
      question.substr(end + std::string("\n\nThe newest earlier backup, ").size());
  a.kept = kept.substr(0, kept.find(", made "));
  return a;
}

// An application folder with the shipped zip program, a stick of a capacity the test sets, a
// database of incompressible bytes (so that its archive is as large) and the window over them.
// The clock reads 15 January 2027, 09:07.
class RunOnStick : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_ / "Tavrin Backup";
    stick_ = sticks_ / "STICK";
    ASSERT_TRUE(tavrin::testing::MakeApplicationFolder(app_, TAVRIN_ZIP_PROGRAM));
    ASSERT_TRUE(tavrin::testing::MakeFolder(stick_));
    ASSERT_TRUE(tavrin::testing::MakeFolder(Native(stick_ + "/Backup")));
    platform::SetApplicationFolderForTesting(app_);
    platform::SetVolumesForTesting(
        std::vector<platform::Volume>{{kSystemRoot, ""}, {stick_ + kSeparator, "STICK"}});
    const platform::DateTime now{2027, 1, 15, 9, 7, 0};
    platform::SetClockForTesting([now] { return now; }, {});
    database_ = dir_ / "daten.mde";
    WriteFile(database_, Bytes(300 * kKiB));
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
    window_->txtFileName.SetText(database_);
    window_->SetDriveListDrive(stick_ + kSeparator);
    window_->Drive = stick_ + kSeparator;
    Messages().clear();
  }
  void TearDown() override {
    platform::faults::ResetForTesting();
    platform::SetFileSizeLimitForTesting({});
  }

  std::string Backup() const { return Native(stick_ + "/Backup"); }
  std::string OnStick(const std::string& name) const { return Native(stick_ + "/Backup/" + name); }

  // The stick holds what is in it now and `free` bytes more, until the end of the test.
  void LeaveFree(std::int64_t free) {
    const std::int64_t capacity = Held(stick_) + free;
    const std::string stick = stick_;
    platform::faults::SetFreeSpaceForTesting([capacity, stick](const std::string& path) {
      if (path.rfind(stick, 0) != 0) return std::int64_t{1} << 40;
      return capacity - Held(stick);
    });
  }

  TempDir dir_;
  tavrin::testing::StickDir sticks_;  // on a disk apart from the database's and the system's
  std::string app_, stick_, database_;
  std::unique_ptr<frmMain> window_;
};

class StickRoom : public RunOnStick {};
class RealCause : public RunOnStick {};

const char* const kNew = "TL_TAVRIN_15_1_2027_9_7.ZIP";  // the backup the run makes

TEST_F(StickRoom, OlderBackupsAreRemovedOnlyWithConsentOldestByTheirMomentFirst) {
  const std::int64_t k250 = 250 * kKiB;
  struct Case {
    const char* name;
    std::map<std::string, std::int64_t> files;  // on the stick before the run
    std::int64_t free;
    bool yes;
    std::vector<std::string> asked =
        {};                 // the backups the question lists, in order; none: none asked
    std::string kept = {};  // the backup it says is kept
    std::string more = {};  // the line that ends a shortened list
  } cases[] = {
      {"names that sort otherwise: the oldest by date goes",
       {{"TL_TAVRIN_9_12_2026_10_0.ZIP", k250},
        {"TL_TAVRIN_10_1_2027_9_5.ZIP", k250},
        {"TL_TAVRIN_1_1_2027_8_0.ZIP", k250}},
       100 * kKiB,
       true,
       {"TL_TAVRIN_9_12_2026_10_0.ZIP"},
       "TL_TAVRIN_10_1_2027_9_5.ZIP"},
      {"as few as make room, the newest earlier backup kept",
       {{"TL_TAVRIN_9_12_2026_10_0.ZIP", k250},
        {"TL_TAVRIN_10_1_2027_9_5.ZIP", k250},
        {"TL_TAVRIN_1_1_2027_8_0.ZIP", k250}},
       10 * kKiB,
       true,
       {"TL_TAVRIN_9_12_2026_10_0.ZIP", "TL_TAVRIN_1_1_2027_8_0.ZIP"},
       "TL_TAVRIN_10_1_2027_9_5.ZIP"},
      {"files the tool did not make are never touched; its own in any letter case are",
       {{"holiday.zip", 2048 * kKiB},
        {"TL_TAVRIN_copy.ZIP", 2048 * kKiB},
        {"TL_TAVRIN_31_2_2026_9_0.ZIP", 2048 * kKiB},  // a day that never was
        {"TL_TAVRIN_1_1_2026_9_0.ZIP.old", 2048 * kKiB},
        {"tl_tavrin_5_3_2026_9_7.zip", k250},
        {"TL_TAVRIN_6_3_2026_9_7.ZIP", k250}},
       100 * kKiB,
       true,
       {"tl_tavrin_5_3_2026_9_7.zip"},
       "TL_TAVRIN_6_3_2026_9_7.ZIP"},
      {"no set of older backups makes room: told as a full stick, nothing asked",
       {{"holiday.zip", 2048 * kKiB},
        {"TL_TAVRIN_1_1_2026_9_0.ZIP", 100 * kKiB},
        {"TL_TAVRIN_2_1_2026_9_0.ZIP", 100 * kKiB}},
       10 * kKiB,
       true,
       {}},
      {"the only backup is the newest one, which is kept",
       {{"TL_TAVRIN_2_1_2026_9_0.ZIP", 2048 * kKiB}},
       10 * kKiB,
       true,
       {}},
      {"No (the default answer) removes nothing",
       {{"TL_TAVRIN_9_12_2026_10_0.ZIP", k250},
        {"TL_TAVRIN_10_1_2027_9_5.ZIP", k250},
        {"TL_TAVRIN_1_1_2027_8_0.ZIP", k250}},
       100 * kKiB,
       false,
       {"TL_TAVRIN_9_12_2026_10_0.ZIP"},
       "TL_TAVRIN_10_1_2027_9_5.ZIP"},
  };
  // A month of small backups, of which 15 must go (the new one needs some 300.4 KiB, 290.4 KiB
  // more than is free): the list names the first 11 and how many more up to the last to go.
  Case month{"a month of backups, the list shortened", {}, 10 * kKiB, true, {}, {}, {}};
  for (int day = 1; day <= 30; ++day) {
    const std::string name = "TL_TAVRIN_" + std::to_string(day) + "_11_2026_20_0.ZIP";
    month.files[name] = 20 * kKiB;
    if (day <= 11) month.asked.push_back(name);
  }
  month.kept = "TL_TAVRIN_30_11_2026_20_0.ZIP";
  month.more = "... and 4 more, up to TL_TAVRIN_15_11_2026_20_0.ZIP, made 15 November 2026, 20:00";

  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(month);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Fs(Backup()));
    ASSERT_TRUE(tavrin::testing::MakeFolder(Backup()));
    for (const auto& [name, length] : c.files) WriteFile(OnStick(name), std::string(length, 'b'));
    LeaveFree(c.free);
    platform::SetMessageBoxAnswerForTesting([&c](const platform::ShownMessage&) {
      return c.yes ? platform::answer::kYes : platform::DefaultAnswer(kQuestionStyle);
    });
    Messages().clear();
    window_->BackupTavrin_Click();

    std::vector<platform::ShownMessage> boxes = Messages();
    ASSERT_FALSE(boxes.empty());
    std::vector<std::string> removed;
    if (!c.asked.empty()) {
      ASSERT_EQ(boxes.size(), 2u) << boxes[0].prompt;
      const platform::ShownMessage& q = boxes[0];
      EXPECT_EQ(q.style, kQuestionStyle);
      EXPECT_EQ(q.title, "Tavrin");
      EXPECT_EQ(q.prompt.rfind("The memory stick " + stick_ + kSeparator +
                                   " has no room for the new backup: it needs ",
                               0),
                0u)
          << q.prompt;
      const Asked asked = Parse(q.prompt);
      EXPECT_EQ(asked.removed, c.asked) << q.prompt;
      EXPECT_EQ(asked.kept, c.kept) << q.prompt;
      EXPECT_EQ(asked.more, c.more) << q.prompt;
      EXPECT_NE(q.prompt.find(Backup()), std::string::npos) << q.prompt;
      if (c.yes) {
        removed = c.asked;
        if (!c.more.empty()) {  // the list's rest: the backups after those named, by date
          for (int day = 12; day <= 15; ++day) {
            removed.push_back("TL_TAVRIN_" + std::to_string(day) + "_11_2026_20_0.ZIP");
          }
        }
      }
    } else {
      ASSERT_EQ(boxes.size(), 1u) << boxes[0].prompt;
    }
    const platform::ShownMessage& last = boxes.back();
    if (c.yes && !c.asked.empty()) {
      EXPECT_EQ(last.style, platform::style::kInformation) << last.prompt;
      EXPECT_TRUE(Exists(OnStick(kNew)));
    } else {
      EXPECT_EQ(last.style, platform::style::kCritical);
      EXPECT_EQ(
          last.prompt.rfind(
              "The memory stick " + stick_ + kSeparator + " has no room: the backup needs ", 0),
          0u)
          << last.prompt;
      EXPECT_NE(
          last.prompt.find(" are free. Delete older backups from " + Backup() + " and try again."),
          std::string::npos)
          << last.prompt;
      EXPECT_FALSE(Exists(OnStick(kNew)));
    }
    // Exactly the backups listed are gone; every other file is as it was.
    for (const auto& [name, length] : c.files) {
      const bool gone = std::find(removed.begin(), removed.end(), name) != removed.end();
      EXPECT_EQ(Exists(OnStick(name)), !gone) << name;
      if (!gone) {
        EXPECT_EQ(tavrin::testing::ReadFile(OnStick(name)), std::string(length, 'b'));
      }
    }
    platform::faults::ResetForTesting();
  }
}

// A removal that fails is told, with what failed, and nothing is copied to the stick; the
// backups after it in the list stay.
TEST_F(StickRoom, ARemovalThatFailsIsTold) {
  const std::int64_t k250 = 250 * kKiB;
  for (const char* name : {"TL_TAVRIN_9_12_2026_10_0.ZIP", "TL_TAVRIN_1_1_2027_8_0.ZIP",
                           "TL_TAVRIN_10_1_2027_9_5.ZIP"}) {
    WriteFile(OnStick(name), std::string(k250, 'b'));
  }
  LeaveFree(10 * kKiB);
  // While the question is open, the oldest backup becomes a folder of that name, which no
  // removal of a file takes away.
  platform::SetMessageBoxAnswerForTesting([this](const platform::ShownMessage&) {
    fs::remove(Fs(OnStick("TL_TAVRIN_9_12_2026_10_0.ZIP")));
    tavrin::testing::MakeFolder(OnStick("TL_TAVRIN_9_12_2026_10_0.ZIP"));
    return platform::answer::kYes;
  });
  window_->BackupTavrin_Click();
  ASSERT_EQ(Messages().size(), 2u) << Messages()[0].prompt;
  const platform::ShownMessage& told = Messages()[1];
  EXPECT_EQ(told.style, platform::style::kCritical);
  EXPECT_EQ(told.prompt.rfind("The older backup " + OnStick("TL_TAVRIN_9_12_2026_10_0.ZIP") +
                                  " could not be removed from the memory stick " + stick_ +
                                  kSeparator + ", so there is still no room for the new backup.",
                              0),
            0u)
      << told.prompt;
  EXPECT_NE(told.prompt.find("\n\nDetails: "), std::string::npos) << told.prompt;
  EXPECT_TRUE(Exists(OnStick("TL_TAVRIN_1_1_2027_8_0.ZIP")));
  EXPECT_TRUE(Exists(OnStick("TL_TAVRIN_10_1_2027_9_5.ZIP")));
  EXPECT_FALSE(Exists(OnStick(kNew)));
}

// The transfer run asks nothing: its folder holds no backups of the backup run.
TEST_F(StickRoom, TheTransferRunRemovesNothing) {
  ASSERT_TRUE(tavrin::testing::MakeFolder(Native(stick_ + "/Transfer")));
  for (const char* name : {"TL_TAVRIN_9_12_2026_10_0.ZIP", "TL_TAVRIN_10_1_2027_9_5.ZIP"}) {
    WriteFile(OnStick(name), std::string(2048 * kKiB, 'b'));
    WriteFile(Native(stick_ + "/Transfer/") + name, std::string(2048 * kKiB, 't'));
  }
  WriteFile(Native(app_ + "/backup.ini"),
            "[Setup]\nLocationBackup=" + stick_ + kSeparator + "\nDatabase=" + database_ + "\n");
  LeaveFree(10 * kKiB);
  platform::SetMessageBoxAnswerForTesting(
      [](const platform::ShownMessage&) { return platform::answer::kYes; });
  FrmMainTestAccess::TransferData(*window_);
  EXPECT_TRUE(Messages().empty()) << Messages()[0].prompt;
  EXPECT_EQ(
      Entries(Native(stick_ + "/Transfer")),
      (std::vector<std::string>{"TL_TAVRIN_10_1_2027_9_5.ZIP", "TL_TAVRIN_9_12_2026_10_0.ZIP"}));
  EXPECT_EQ(Entries(Backup()).size(), 2u);
}

// Each failure is told by its cause first, in one box that says what to do, before anything
// is written to the stick; what failed where stays in the details.
TEST_F(RealCause, EachFailureIsToldByItsCauseFirst) {
  const std::string archive = Native(app_ + "/backup/") + kNew;
  struct Case {
    const char* name;
    std::function<std::function<void()>()> arrange;  // gives what puts things back
    std::string cause;                               // what the box begins with
    std::string detail;                              // what its details hold, if any
  } cases[] = {
      {"a file too large for the stick's file system, however much room it has",
       [this] {
         const std::string stick = stick_;
         platform::SetFileSizeLimitForTesting(
             [stick](const std::string& path) -> std::optional<platform::FileSizeLimit> {
               if (path.rfind(stick, 0) != 0) return std::nullopt;
               return platform::FileSizeLimit{"FAT32", 200 * kKiB};
             });
         return [] { platform::SetFileSizeLimitForTesting({}); };
       },
       "The file " + archive + " is 0.3 MB, too large for the memory stick " + stick_ + kSeparator +
           ": its file system (FAT32) takes no file larger than 0.2 MB, however much room the "
           "stick has. Nothing more was copied to it. Please use a memory stick formatted as "
           "exFAT or NTFS.",
       ""},
      {"the lock file of the runs is a folder",
       [this] {
         fs::remove(Fs(Native(app_ + "/run.lock")));  // the file an earlier run made
         EXPECT_TRUE(tavrin::testing::MakeFolder(Native(app_ + "/run.lock")));
         return [this] { fs::remove_all(Fs(Native(app_ + "/run.lock"))); };
       },
       "The file " + Native(app_ + "/run.lock") +
           ", which this program makes while it works, is a folder, so no backup can be made. "
           "Nothing was changed. Please delete or rename " +
           Native(app_ + "/run.lock") + ", then press \"Backup Data\" again.",
       "run.lock"},
#ifdef _WIN32
      // Windows only: there a program that opens a file sharing nothing keeps every other
      // program from reading it, the zip program too.
      {"the database held by another program that shares it with none",
       [this] {
         const platform::Handle held = platform::CreateFileA(
             database_, platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING, 0, 0);
         EXPECT_NE(held, platform::INVALID_HANDLE_VALUE);
         return [held] { platform::CloseHandle(held); };
       },
       "The database file " + database_ +
           " is held open by another program, most likely the library program, which lets no "
           "other program read it, so it could not be packed. Nothing was copied to the memory "
           "stick. Please close the library program, then press \"Backup Data\" again.",
       "exit status 1"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::function<void()> put_back = c.arrange();
    Messages().clear();
    window_->BackupTavrin_Click();
    put_back();
    ASSERT_EQ(Messages().size(), 1u);
    const platform::ShownMessage& told = Messages()[0];
    EXPECT_EQ(told.style, platform::style::kCritical);
    EXPECT_EQ(told.prompt.substr(0, c.cause.size()), c.cause);
    if (!c.detail.empty()) {
      EXPECT_NE(told.prompt.find("\n\nDetails: "), std::string::npos) << told.prompt;
      EXPECT_NE(told.prompt.find(c.detail, c.cause.size()), std::string::npos) << told.prompt;
    }
    EXPECT_TRUE(Entries(Backup()).empty());
  }
  // Put back, the same run succeeds.
  Messages().clear();
  window_->BackupTavrin_Click();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].style, platform::style::kInformation) << Messages()[0].prompt;
}

// The limit is read from the volume itself: none on the test's stick (no FAT file system
// there); 4 GiB less a byte on a FAT volume, where one can be made and mounted (Linux, root).
TEST_F(RealCause, TheFileSizeLimitIsReadFromTheVolume) {
  EXPECT_FALSE(platform::FileSizeLimitOf(stick_ + kSeparator));
#ifndef _WIN32
  const std::string image = dir_ / "fat.img", point = dir_ / "FAT";
  auto shell = [](const std::string& command) { return std::system(command.c_str()); };
  const bool made =
      ::geteuid() == 0 && tavrin::testing::KeepMountsToThisProgram() &&
      shell("truncate -s 40M " + tavrin::testing::ShellQuote(image) + " && mkfs.vfat -F 32 " +
            tavrin::testing::ShellQuote(image) + " >/dev/null 2>&1") == 0 &&
      tavrin::testing::MakeFolder(point) &&
      shell("mount -o loop " + tavrin::testing::ShellQuote(image) + " " +
            tavrin::testing::ShellQuote(point) + " >/dev/null 2>&1") == 0;
  if (!made)
    GTEST_SKIP() << "cannot make and mount a FAT volume here (needs root, mkfs.vfat, vfat)";
  const std::optional<platform::FileSizeLimit> limit = platform::FileSizeLimitOf(point);
  shell("umount " + tavrin::testing::ShellQuote(point));
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->largest, (std::int64_t{1} << 32) - 1);
  EXPECT_EQ(limit->file_system, "FAT");
#endif
}

// Why a folder cannot be made, as the stick says it: nothing when it is made or is there; a
// missing place as such; a volume mounted read-only (Linux, root) as a read-only disk.
TEST_F(RealCause, WhyAFolderCannotBeMadeIsTheVolumesAnswer) {
  const std::string made = stick_ + kSeparator + "made";
  EXPECT_FALSE(platform::WhyFolderCannotBeMade(made));
  EXPECT_TRUE(fs::is_directory(Fs(made)));
  EXPECT_FALSE(platform::WhyFolderCannotBeMade(made));  // there already
  const std::optional<platform::SystemError> missing =
      platform::WhyFolderCannotBeMade(Native(stick_ + "/gone/made"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->reason, "no such file or folder");
#ifndef _WIN32
  const std::string point = dir_ / "RO";
  auto shell = [](const std::string& command) { return std::system(command.c_str()); };
  const std::string quoted = tavrin::testing::ShellQuote(point);
  if (::geteuid() != 0 || !tavrin::testing::KeepMountsToThisProgram() ||
      !tavrin::testing::MakeFolder(point) ||
      shell("mount -t tmpfs -o size=1m,ro tavrin-ro " + quoted + " >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "cannot mount a read-only volume here (needs root)";
  }
  const std::optional<platform::SystemError> read_only =
      platform::WhyFolderCannotBeMade(point + "/Backup");
  shell("umount " + quoted);
  ASSERT_TRUE(read_only);
  EXPECT_EQ(read_only->reason, "the disk is read-only");
  EXPECT_EQ(read_only->code, platform::code::kPermissionDenied);
#endif
}

// A stick that turns read-only after it was looked at (its lock switch pushed, or the system
// remounting it after an error) is told as read-only where its backup folder cannot be made,
// not as a folder that is not there (Linux, root: a volume of the test remounted read-only as
// the run reads its free space).
TEST_F(RealCause, AStickThatTurnsReadOnlyIsToldSoNotAsAMissingFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a volume that can be remounted read-only (Linux, root)";
#else
  const std::string point = sticks_ / "LOCKED";
  const std::string quoted = tavrin::testing::ShellQuote(point);
  auto shell = [](const std::string& command) { return std::system(command.c_str()); };
  if (::geteuid() != 0 || !tavrin::testing::KeepMountsToThisProgram() ||
      !tavrin::testing::MakeFolder(point) ||
      shell("mount -t tmpfs -o size=8m tavrin-locked " + quoted + " >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "cannot mount a volume here (needs root)";
  }
  struct Unmount {
    std::string quoted;
    ~Unmount() { std::system(("umount " + quoted).c_str()); }
  } unmount{quoted};
  platform::SetVolumesForTesting(
      std::vector<platform::Volume>{{kSystemRoot, ""}, {point + "/", "LOCKED"}});
  // Chosen in the list as a volunteer chooses it, so that a notice of the mounts (this test's
  // own) that the window takes during the run keeps it chosen.
  window_->DriveListBox_VolumesChanged();
  window_->SetDriveListDrive(point + "/");
  // A first backup shows how many times the run reads the stick's state before it makes the
  // backup folder; the last of those readings is the moment to lock the stick.
  platform::faults::RecordCallsForTesting(true);
  window_->BackupTavrin_Click();
  int before_folder = 0;
  for (const platform::faults::Call& c : platform::faults::RecordedCallsForTesting()) {
    if (c.path.rfind(point + "/Backup", 0) == 0) break;
    if (c.kind == platform::faults::Kind::kFreeSpace && c.path.rfind(point, 0) == 0) {
      ++before_folder;
    }
  }
  platform::faults::RecordCallsForTesting(false);
  ASSERT_EQ(Messages().size(), 1u);
  ASSERT_EQ(Messages()[0].style, platform::style::kInformation) << Messages()[0].prompt;
  fs::remove_all(Fs(point + "/Backup"));
  Messages().clear();

  int readings = 0;
  bool locked = false;
  platform::faults::SetCallHookForTesting([&](const platform::faults::Call& c) {
    if (c.kind != platform::faults::Kind::kFreeSpace || c.path.rfind(point, 0) != 0) return;
    if (++readings == before_folder) locked = shell("mount -o remount,ro " + quoted) == 0;
  });
  window_->BackupTavrin_Click();
  platform::faults::ResetForTesting();
  ASSERT_TRUE(locked) << (Messages().empty() ? "" : Messages()[0].prompt);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].style, platform::style::kCritical);
  EXPECT_EQ(Messages()[0].prompt, "The memory stick " + point +
                                      "/ is read-only (write-protected). Nothing was copied to "
                                      "it. Please unlock the stick, or use another one.\n\n"
                                      "Details: Cannot make the folder " +
                                      point + "/Backup: the disk is read-only");
#endif
}

}  // namespace
