// The drive list while the window is open: it follows volumes that come and go (read again when
// the system tells of a change, its chosen drive kept and Drive unchanged), and its tooltip tells
// when the newest backup on the chosen stick was made. On the real window of each system, over
// the test's own volume list, or over real volumes mounted in the test's own mount namespace
// (Linux, root only); under Wine the system's device-change message is sent to the window as
// Windows sends it.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <dbt.h>
#else
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QHelpEvent>

#include "platform/qt/window_widgets.h"
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/events.h"
#include "platform/messagebox.h"
#include "platform/runtime.h"
#include "tests/support/main_window_machine.h"
#include "tests/support/testsupport.h"

namespace tavrin {
namespace {

using testing::kSeparator;
using testing::kSystemRoot;
using testing::LoadAndShow;
using testing::Machine;
using testing::MakeFolder;
using testing::Messages;
using testing::Native;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kNoBackup = "No backup on this stick yet.";

// The tooltip's lines are broken as each system breaks them.
#ifdef _WIN32
constexpr const char* kTipBreak = "\r\n";
#else
constexpr const char* kTipBreak = "\n";
#endif

// The tooltip of a drive that is there: what the list says of it, then the note.
std::string TipOf(const platform::Volume& v, const std::string& note) {
  return platform::DriveListEntryOf(v, true).tip + kTipBreak + note;
}

// Handles the window's events until `done` holds, for at most a minute (a busy machine is slow,
// never that slow); gives whether it held.
bool HandleEventsUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::RunningEventLoop()->WaitForEvents(50);
  }
  return true;
}

bool Lists(const frmMain& w, const std::string& root) {
  const std::vector<std::string> roots = w.DriveListBox.Roots();
  return std::find(roots.begin(), roots.end(), root) != roots.end();
}

std::string EntryRoot(const platform::Volume& v) {
  return platform::DriveListEntryOf(v, true).root;
}

// What the list shows of its chosen drive, and the window's Drive.
struct Shown {
  std::vector<std::string> roots;
  std::string closed, tip, drive;
};

Shown ShownBy(const frmMain& w) {
  return {w.DriveListBox.Roots(), w.DriveListBox.Text(), w.DriveListBox.TipText(), w.Drive};
}

void ExpectShown(const frmMain& w, const Shown& want) {
  const Shown got = ShownBy(w);
  EXPECT_EQ(got.roots, want.roots);
  EXPECT_EQ(got.closed, want.closed);
  EXPECT_EQ(got.tip, want.tip);
  EXPECT_EQ(got.drive, want.drive);
}

// A volume comes or goes and the list is read again, as the system's notice has it read: the
// chosen drive stays chosen by its root wherever its entry moves, a stored stick shown absent is
// shown present once it is back (its absent entry gone), a chosen stick that went away is listed
// as not present, and a drive that is not chosen comes and goes. The change handler never runs:
// a Drive that no entry gives stays as it is.
TEST(DriveListFollows, ARebuildKeepsTheChosenDriveAndRunsNoChangeHandler) {
  Machine s;
  const std::string other = s.media / "OTHER";
  ASSERT_TRUE(MakeFolder(other));
  const platform::Volume system{kSystemRoot, ""}, stick{s.stick, "STICK"},
      second{other + kSeparator, "OTHER"};
  // The stored stick as the list keeps it while it is out.
  const platform::DriveListEntry out =
      platform::DriveListEntryOf({platform::DriveRoot(s.stick), ""}, false);
  const std::string stick_root = EntryRoot(stick), system_root = EntryRoot(system),
                    second_root = EntryRoot(second);
  struct Case {
    const char* what;
    std::vector<platform::Volume> before, after;
    Shown shown;  // after the rebuild; drive is the Drive the load gave
  } cases[] = {
      {"the stored stick that was out is put in",
       {system},
       {system, stick},
       {{system_root, stick_root},
        platform::DriveListEntryOf(stick, true).closed,
        TipOf(stick, kNoBackup),
        out.root}},
      {"another stick is put in, its entry before the chosen one",
       {system, stick},
       {system, second, stick},
       {{system_root, second_root, stick_root},
        platform::DriveListEntryOf(stick, true).closed,
        TipOf(stick, kNoBackup),
        stick_root}},
      {"the chosen stick is pulled out",
       {system, second, stick},
       {system, second},
       {{system_root, second_root, stick_root}, out.closed, out.tip, stick_root}},
      {"a stick that is not chosen is pulled out",
       {system, second, stick},
       {system, stick},
       {{system_root, stick_root},
        platform::DriveListEntryOf(stick, true).closed,
        TipOf(stick, kNoBackup),
        stick_root}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine::SetVolumes(c.before);
    s.WriteIni("[Setup]\r\nLocationBackup=" + s.stick + "\r\nDatabase=toys.mde\r\n");
    auto w = LoadAndShow();
    EXPECT_EQ(w->Drive, c.shown.drive);
    Machine::SetVolumes(c.after);
    w->Drive = "a drive no entry gives";
    w->DriveListBox_VolumesChanged();
    ExpectShown(*w, {c.shown.roots, c.shown.closed, c.shown.tip, "a drive no entry gives"});
    EXPECT_EQ(w->DriveListBox.Drive(), stick_root);
    EXPECT_TRUE(Messages().empty());
  }
}

// The tooltip tells when the newest backup in the chosen stick's Backup folder was made, by the
// moment in its name, whatever order the names sort in; it counts names of the runs' form only
// (any letter case), and says when there is none. A drive that is not there keeps the tooltip
// it has, and so does a drive listed whose folder cannot be read; the note follows the chosen
// drive as the user picks another.
TEST(DriveListTooltip, TellsTheNewestBackupByTheMomentInItsName) {
  Machine s;
  const std::string backup = Native(s.stick + "Backup");
  const std::vector<std::string> foreign = {
      "notes.txt",
      "TL_TAVRIN_3_1_2027_1_0.ZIP.txt",
      "TL_TAVRIN_5_1_2027_1_0.mde",    // a transfer's copy of the database
      "TL_TAVRIN_31_2_2027_1_0.ZIP",   // a moment that never was
      "TL_TAVRIN_6_1_2027_1_0_1.ZIP",  // a number too many
      "Tavrinv5.zip",
      "backup.ini",
  };
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string note;
  } cases[] = {
      {"names that sort otherwise than their moments",
       {"TL_TAVRIN_10_12_2026_9_5.ZIP", "TL_TAVRIN_2_1_2027_4_41.ZIP", "TL_TAVRIN_2_1_2027_4_9.ZIP",
        "TL_TAVRIN_31_12_2026_0_0.ZIP", "TL_TAVRIN_9_12_2026_23_59.ZIP"},
       "Last backup on this stick: 2 January 2027, 04:41"},
      {"a year's change: 10 January after 9 December",
       {"TL_TAVRIN_10_1_2027_4_41.ZIP", "TL_TAVRIN_9_12_2026_23_59.ZIP"},
       "Last backup on this stick: 10 January 2027, 04:41"},
      {"any letter case",
       {"tl_tavrin_1_1_2027_5_0.zip"},
       "Last backup on this stick: 1 January 2027, 05:00"},
      {"foreign files only", {}, kNoBackup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(testing::Fs(backup));
    ASSERT_TRUE(MakeFolder(backup));
    for (const std::string& name : c.files) WriteFile(Native(backup + "/" + name), "zip");
    for (const std::string& name : foreign) WriteFile(Native(backup + "/" + name), "other");
    // A folder of the runs' form holds no backup.
    ASSERT_TRUE(MakeFolder(Native(backup + "/TL_TAVRIN_7_1_2027_1_0.ZIP")));
    s.WriteIni("[Setup]\r\nLocationBackup=" + s.stick + "\r\nDatabase=toys.mde\r\n");
    auto w = LoadAndShow();
    EXPECT_EQ(w->DriveListBox.TipText(), TipOf({s.stick, "STICK"}, c.note));
  }

  // No Backup folder; then a drive that is not there; then a stick picked by the user.
  std::filesystem::remove_all(testing::Fs(backup));
  s.WriteIni("[Setup]\r\nLocationBackup=" + s.stick + "\r\nDatabase=toys.mde\r\n");
  auto w = LoadAndShow();
  EXPECT_EQ(w->DriveListBox.TipText(), TipOf({s.stick, "STICK"}, kNoBackup));
  const std::string gone = s.media / "GONE";
  s.WriteIni("[Setup]\r\nLocationBackup=" + gone + "\r\nDatabase=toys.mde\r\n");
  w = LoadAndShow();
  EXPECT_EQ(w->DriveListBox.TipText(),
            platform::DriveListEntryOf({platform::DriveRoot(gone), ""}, false).tip);
  // A drive still listed whose folder has gone (Wine keeps a letter after the folder it maps
  // has gone) holds no backup to tell of: the tooltip tells only what the list says.
  std::filesystem::remove_all(testing::Fs(s.stick));
  w->SetDriveListDrive(s.stick);
  EXPECT_EQ(w->DriveListBox.TipText(), platform::DriveListEntryOf({s.stick, "STICK"}, true).tip);
  ASSERT_TRUE(MakeFolder(s.stick.substr(0, s.stick.size() - 1)));
  ASSERT_TRUE(MakeFolder(backup));
  WriteFile(Native(backup + "/TL_TAVRIN_2_1_2027_4_41.ZIP"), "zip");
  w->SetDriveListDrive(gone);
  w->SetDriveListDrive(s.stick);
  EXPECT_EQ(w->DriveListBox.TipText(),
            TipOf({s.stick, "STICK"}, "Last backup on this stick: 2 January 2027, 04:41"));
#ifndef _WIN32
  // What the box shows when the mouse rests on it.
  QComboBox* box = platform::WidgetOf(w->DriveListBox);
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(box, &help);
  EXPECT_EQ(box->toolTip().toStdString(), w->DriveListBox.TipText());
#endif
  EXPECT_TRUE(Messages().empty());
}

// The tooltip is read again when the list is, and after a run, whatever its outcome: a backup
// that reached the stick meanwhile is told.
TEST(DriveListTooltip, IsReadAgainWhenTheListIsAndAfterARun) {
  Machine s;
  s.WriteIni("[Setup]\r\nLocationBackup=" + s.stick + "\r\nDatabase=\r\n");
  auto w = LoadAndShow();
  const platform::Volume stick{s.stick, "STICK"};
  EXPECT_EQ(w->DriveListBox.TipText(), TipOf(stick, kNoBackup));
  const std::string backup = Native(s.stick + "Backup");
  ASSERT_TRUE(MakeFolder(backup));
  WriteFile(Native(backup + "/TL_TAVRIN_9_12_2026_23_59.ZIP"), "zip");
  w->DriveListBox_VolumesChanged();
  EXPECT_EQ(w->DriveListBox.TipText(),
            TipOf(stick, "Last backup on this stick: 9 December 2026, 23:59"));

  // A run without a database ends with its box; the stick got a newer backup meanwhile.
  WriteFile(Native(backup + "/TL_TAVRIN_10_1_2027_4_41.ZIP"), "zip");
  w->txtFileName.SetText("");
  w->BackupTavrin.Click();
  EXPECT_FALSE(Messages().empty());
  EXPECT_EQ(w->DriveListBox.TipText(),
            TipOf(stick, "Last backup on this stick: 10 January 2027, 04:41"));
}

#ifdef _WIN32

// Windows tells each top-level window of a volume that came or went: WM_DEVICECHANGE, sent,
// with the volume's header and the mask of its drive letters.
void SendVolumeNotice(const frmMain& w, WPARAM event, char letter, DWORD device_type) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof(volume);
  volume.dbcv_devicetype = device_type;
  volume.dbcv_unitmask = 1u << (letter - 'A');
  SendMessageW(reinterpret_cast<HWND>(static_cast<std::intptr_t>(w.Me.hwnd())), WM_DEVICECHANGE,
               event, reinterpret_cast<LPARAM>(&volume));
}

// A stick put in and pulled out while the window is open, told as Windows tells it: the list
// follows within the window's events, the stored stick marked absent is present once it is back,
// and a stick that is not chosen leaves the list again. A notice of another kind of device reads
// nothing again.
TEST(DriveListFollows, TheSystemsNoticeOfAVolumeHasTheListReadAgain) {
  Machine s;
  const platform::Volume system{"C:\\", ""}, stick{"E:\\", "STICK"}, other{"F:\\", "OTHER"};
  Machine::SetVolumes({system});
  s.WriteIni("[Setup]\r\nLocationBackup=E:\\\r\nDatabase=toys.mde\r\n");
  auto w = LoadAndShow();
  ASSERT_EQ(w->DriveListBox.Text(), "e: (absent)");

  Machine::SetVolumes({system, stick});
  SendVolumeNotice(*w, DBT_DEVICEARRIVAL, 'E', DBT_DEVTYP_PORT);
  platform::RunningEventLoop()->HandleWaitingEvents();  // what the notice posted is handled
  EXPECT_EQ(w->DriveListBox.Text(), "e: (absent)");

  SendVolumeNotice(*w, DBT_DEVICEARRIVAL, 'E', DBT_DEVTYP_VOLUME);
  ASSERT_TRUE(HandleEventsUntil([&] { return w->DriveListBox.Text() == "e: [STICK]"; }));
  EXPECT_EQ(w->DriveListBox.Roots(), (std::vector<std::string>{"c:\\", "e:\\"}));
  // The list's text first; the prefix has no drive E: to read a Backup folder of.
  EXPECT_EQ(w->DriveListBox.TipText().substr(0, 10), "e: [STICK]");
  EXPECT_EQ(w->Drive, "e:\\");

  Machine::SetVolumes({system, stick, other});
  SendVolumeNotice(*w, DBT_DEVICEARRIVAL, 'F', DBT_DEVTYP_VOLUME);
  ASSERT_TRUE(HandleEventsUntil([&] { return Lists(*w, "f:\\"); }));
  Machine::SetVolumes({system, stick});
  SendVolumeNotice(*w, DBT_DEVICEREMOVECOMPLETE, 'F', DBT_DEVTYP_VOLUME);
  ASSERT_TRUE(HandleEventsUntil([&] { return !Lists(*w, "f:\\"); }));
  EXPECT_EQ(w->DriveListBox.Text(), "e: [STICK]");

  Machine::SetVolumes({system});
  SendVolumeNotice(*w, DBT_DEVICEREMOVECOMPLETE, 'E', DBT_DEVTYP_VOLUME);
  ASSERT_TRUE(HandleEventsUntil([&] { return w->DriveListBox.Text() == "e: (absent)"; }));
  EXPECT_EQ(w->DriveListBox.TipText(), "e: (not present)");
  EXPECT_EQ(w->Drive, "e:\\");
  EXPECT_TRUE(Messages().empty());
}

#else

// A tmpfs mounted at `point` in this test program's own mount namespace while it lives.
class OwnStick {
 public:
  explicit OwnStick(const std::string& point) : point_(point) {
    mounted_ = ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~OwnStick() { Pull(); }
  OwnStick(const OwnStick&) = delete;
  OwnStick& operator=(const OwnStick&) = delete;
  bool Mounted() const { return mounted_; }
  void Pull() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
    mounted_ = false;
  }

 private:
  std::string point_;
  bool mounted_ = false;
};

// Real volumes need root and a mount namespace of this program's own, made before the window
// watches the mount table: the window watches the namespace it opened the table in.
bool CanMountOwnSticks() { return ::geteuid() == 0 && testing::KeepMountsToThisProgram(); }

// The window's notices of changes of the mount table, counted, each handled as the window handles
// it. A volume whose answer a busy machine gives after the volumes' bound is left out of that
// reading, as it would be for a user until the next change; so once a notice has come, the list is
// read again while the test waits, as a later notice would have it read, and the test never waits
// for a notice that the system gives once.
class Notices {
 public:
  explicit Notices(frmMain& w) : w_(w) {
    w_.Me.OnVolumesChanged([this] {
      ++count_;
      w_.DriveListBox_VolumesChanged();
    });
  }
  int Count() const { return count_; }
  // Handles the window's events until a notice came after this call and `done` holds, for at most
  // a minute; gives whether it did.
  bool Until(const std::function<bool()>& done) {
    const int before = count_;
    return HandleEventsUntil([&] {
      if (count_ == before) return false;
      if (done()) return true;
      w_.DriveListBox_VolumesChanged();
      return done();
    });
  }

 private:
  frmMain& w_;
  int count_ = 0;
};

// A stick put in and pulled out while the window is open, with the real volumes and the mount
// table's own notice: the stored stick shown absent is shown present once it is mounted, another
// stick comes and goes, and the chosen stick pulled out is listed as not present; Drive stays.
TEST(DriveListFollows, AStickMountedAndUnmountedWhileTheWindowIsOpen) {
  if (!CanMountOwnSticks()) GTEST_SKIP() << "mounting a stick needs root";
  TempDir app, media;
  platform::SetApplicationFolderForTesting(app.Path());
  const std::string point = media / "STICK", root = point + "/";
  const std::string other_point = media / "OTHER", other_root = other_point + "/";
  ASSERT_TRUE(MakeFolder(point));
  ASSERT_TRUE(MakeFolder(other_point));
  WriteFile(app / "backup.ini", "[Setup]\nLocationBackup=" + point + "\nDatabase=toys.mde\n");
  auto w = LoadAndShow();
  ASSERT_EQ(w->DriveListBox.Text(), "(absent)");
  ASSERT_EQ(w->Drive, root);
  Notices notices(*w);

  OwnStick stick(point);
  ASSERT_TRUE(stick.Mounted());
  ASSERT_TRUE(notices.Until([&] { return w->DriveListBox.Text() == "STICK"; }));
  const std::vector<std::string> roots = w->DriveListBox.Roots();
  EXPECT_EQ(std::count(roots.begin(), roots.end(), root), 1) << "the absent entry stayed";
  EXPECT_EQ(w->DriveListBox.TipText(), root + "\n" + kNoBackup);
  EXPECT_EQ(w->Drive, root);

  // A backup put on the stick is told once the list is read again.
  ASSERT_TRUE(MakeFolder(point + "/Backup"));
  WriteFile(point + "/Backup/TL_TAVRIN_2_1_2027_4_41.ZIP", "zip");
  {
    OwnStick other(other_point);
    ASSERT_TRUE(other.Mounted());
    ASSERT_TRUE(notices.Until([&] {
      return Lists(*w, other_root) &&
             w->DriveListBox.TipText() ==
                 root + "\nLast backup on this stick: 2 January 2027, 04:41";
    })) << w->DriveListBox.TipText();
  }
  ASSERT_TRUE(notices.Until([&] { return !Lists(*w, other_root); }));
  EXPECT_EQ(w->DriveListBox.Text(), "STICK");

  stick.Pull();
  ASSERT_TRUE(notices.Until([&] { return w->DriveListBox.Text() == "(absent)"; }));
  EXPECT_EQ(w->DriveListBox.TipText(), root + " (not present)");
  EXPECT_EQ(w->DriveListBox.Drive(), root);
  EXPECT_EQ(w->Drive, root);
  EXPECT_TRUE(Messages().empty());
}

// A stick put in while a run waits for the zip program: the list is read again during the wait
// (the zip program mounts it, and packs only once the list shows it), and the run still goes to
// the stick it was given, all of it; the tooltip then tells the run's backup.
TEST(DriveListFollows, AStickPutInDuringTheZipWaitChangesNothingTheRunUses) {
  if (!CanMountOwnSticks()) GTEST_SKIP() << "mounting a stick needs root";
  TempDir app, media;
  platform::SetApplicationFolderForTesting(app.Path());
  platform::SetClockForTesting([] { return platform::DateTime{2027, 1, 2, 4, 41, 0}; }, {});
  const std::string point = media / "STICK", root = point + "/";
  // Sorted before the chosen stick, so that the chosen entry moves down the list.
  const std::string other_point = media / "ASTICK", other_root = other_point + "/";
  ASSERT_TRUE(MakeFolder(point));
  ASSERT_TRUE(MakeFolder(other_point));
  OwnStick stick(point);
  ASSERT_TRUE(stick.Mounted());
  const std::string database = app / "toys.mde";
  WriteFile(database, testing::Bytes(100000));
  WriteFile(app / "backup.ini",
            "[Setup]\nLocationBackup=" + point + "\nDatabase=" + database + "\n");
  const std::string listed = media / "listed";
  ASSERT_TRUE(MakeFolder(app / "zip"));
  WriteFile(app / "zip/zip", "#!/bin/sh\nmount -t tmpfs -o size=1m tmpfs " +
                                 testing::ShellQuote(other_point) +
                                 " || exit 9\ni=0\nwhile [ ! -e " + testing::ShellQuote(listed) +
                                 " ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\nexec " +
                                 testing::ShellQuote(TAVRIN_ZIP_PROGRAM) + " \"$@\"\n");
  std::filesystem::permissions(app / "zip/zip", std::filesystem::perms::owner_all);
  auto w = LoadAndShow();
  ASSERT_EQ(w->Drive, root);

  // The zip program's stick is taken out however the test ends.
  struct Unmount {
    std::string point;
    ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
  } unmount{other_point};
  Notices notices(*w);
  bool seen_in_wait = false;
  {
    testing::Ticker look(20, [&] {
      if (seen_in_wait || notices.Count() == 0) return;
      // Read again while the stick is not listed yet (see Notices).
      if (!Lists(*w, other_root)) w->DriveListBox_VolumesChanged();
      if (Lists(*w, other_root)) {
        seen_in_wait = true;
        WriteFile(listed, "");
      }
    });
    w->BackupTavrin.Click();
  }
  EXPECT_TRUE(testing::Entries(other_point).empty());
  EXPECT_TRUE(seen_in_wait) << "the list did not show the stick put in during the zip wait";
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].style, platform::style::kInformation) << Messages()[0].prompt;
  EXPECT_TRUE(testing::Exists(point + "/Backup/TL_TAVRIN_2_1_2027_4_41.ZIP"));
  EXPECT_TRUE(testing::Exists(point + "/Backup/backup.ini"));
  EXPECT_EQ(w->Drive, root);
  EXPECT_EQ(w->DriveListBox.Drive(), root);
  EXPECT_EQ(w->DriveListBox.TipText(), root + "\nLast backup on this stick: 2 January 2027, 04:41");
}

#endif

}  // namespace
}  // namespace tavrin
