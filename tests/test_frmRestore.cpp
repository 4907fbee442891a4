// The restore window on the real toolkit of each system (Qt's widgets offscreen on Linux, the
// system's own controls under Wine on Windows), over real archives of the real zip program in a
// temporary application folder, a database folder and a stick: what it lists, Check, and
// Restore as a user does it, answered through the message box seam.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/characters.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/messagebox.h"
#include "platform/runlock.h"
#include "platform/runtime.h"
#include "restore/frmRestore.h"
#include "tests/support/testsupport.h"
#include "util/Useful.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QTest>

#include "platform/qt/window_widgets.h"
#endif

namespace tavrin {
namespace {

using platform::ShownMessage;
using restore::frmRestore;
using testing::Entries;
using testing::kSeparator;
using testing::Messages;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kOlder[] = "TL_TAVRIN_5_3_2009_9_7.ZIP";
constexpr char kNewer[] = "TL_TAVRIN_18_12_2026_14_5.ZIP";

// Packs `contents` into `archive` with the zip program the runs use.
void MakeArchive(const TempDir& scratch, const std::string& archive, const std::string& contents) {
  const std::string db = scratch / "Tavrinv7.mde";
  WriteFile(db, contents);
  const Useful::RunOutcome run = Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {archive, db}}, 0);
  ASSERT_TRUE(run.started && run.ended) << run.failure;
  ASSERT_EQ(run.exit_code, 0u) << run.last_line;
}

// A library's machine: the application folder with backup.ini and an older backup, the
// database beside its own folder, and a stick with a newer backup in its Backup folder.
class Library {
 public:
  Library() {
#ifdef _WIN32
    // The stick is the drive letter that the test's set-up gives a folder of its own (Wine's
    // drive letters are links of its prefix); without it, the tests that need it are skipped.
    const char* stick = std::getenv("TAVRIN_RESTORE_STICK");
    stick_ = stick ? stick : "";
    stick_folder_ = stick_.empty() ? std::string() : stick_.substr(0, 2);
#else
    stick_ = media_.Path() + "/";
    stick_folder_ = media_.Path();
#endif
    PutStickIn();
    platform::SetApplicationFolderForTesting(app_.Path());
    WriteFile(app_ / "backup.ini",
              "[Setup]\r\nLocationBackup=" + stick_ + "\r\nDatabase=" + Database() + "\r\n");
    testing::MakeFolder(app_ / "backup");
    MakeArchive(scratch_, app_ / (std::string("backup") + kSeparator + kOlder), older_);
    if (HaveStick()) {
      std::filesystem::remove_all(testing::Fs(StickFolder()));
      testing::MakeFolder(StickFolder());
      MakeArchive(scratch_, StickArchive(), newer_);
    }
    WriteFile(Database(), broken_);
  }
  ~Library() {
    if (HaveStick()) std::filesystem::remove_all(testing::Fs(StickFolder()));
  }
  bool HaveStick() const { return !stick_folder_.empty(); }
  std::string Database() const { return library_ / "Tavrinv7.mde"; }
  std::string StickFolder() const { return stick_folder_ + kSeparator + "Backup"; }
  std::string StickArchive() const { return StickFolder() + kSeparator + kNewer; }
  std::vector<std::string> LibraryFolder() const { return Entries(library_.Path()); }
  std::string LibraryPath(const std::string& name) const { return library_ / name; }
  std::string AppPath(const std::string& name) const { return app_ / name; }
  std::string Stick() const { return stick_; }
  // A new computer: the tool just installed, without settings; the stick's Backup folder holds
  // the backup.ini of the computer that made the backups, which names the database at `db`.
  void NewComputer(const std::string& db) {
    std::filesystem::remove(testing::Fs(app_ / "backup.ini"));
    std::filesystem::remove_all(testing::Fs(app_ / "backup"));
    WriteFile(StickFolder() + kSeparator + "backup.ini",
              "[Setup]\r\nLocationBackup=" + stick_ + "\r\nDatabase=" + db + "\r\n");
  }
  // The newest backup made of a database of another name.
  void OtherDatabaseOnStick() {
    const std::string other = scratch_ / "Otherdb.mde";
    WriteFile(other, newer_);
    const Useful::RunOutcome run =
        Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {StickArchive(), other}}, 0);
    ASSERT_EQ(run.exit_code, 0u) << run.last_line;
  }
  // The stick taken out: its volume gone; and put back in.
  void PullStick() {
    platform::SetVolumesForTesting(std::vector<platform::Volume>{{System(), ""}});
  }
  void PutStickIn() {
    platform::SetVolumesForTesting(
        std::vector<platform::Volume>{{System(), ""}, {stick_, "STICK"}});
  }

  const std::string older_ = testing::Bytes(300 * 1024, 7);
  const std::string newer_ = testing::Bytes(200 * 1024, 8) + "the newest";
  const std::string broken_ = "a database broken on purpose";

 private:
  static std::string System() {
#ifdef _WIN32
    return "C:\\";
#else
    return "/";
#endif
  }

  TempDir app_, library_, media_, scratch_;
  std::string stick_;
  std::string stick_folder_;  // where the stick's files are reached
};

// What a user does: a key on the focused list. Enter presses the default button, Restore; Esc
// presses Close.
enum class ListKey { kEnter, kEsc };
void PressKeyOnTheList(frmRestore& w, ListKey key) {
  w.lstBackups.SetFocus();
#ifdef _WIN32
  const ::HWND list = reinterpret_cast<::HWND>(static_cast<std::intptr_t>(w.lstBackups.hwnd()));
  const WPARAM vk = key == ListKey::kEnter ? VK_RETURN : VK_ESCAPE;
  PostMessageW(list, WM_KEYDOWN, vk, 1);
  PostMessageW(list, WM_KEYUP, vk, 1 | (3u << 30));
  platform::DoEvents();
#else
  QTest::keyClick(platform::WidgetOf(w.lstBackups),
                  key == ListKey::kEnter ? Qt::Key_Return : Qt::Key_Escape);
#endif
}

std::vector<std::string> Rows(const frmRestore& w) {
  std::vector<std::string> rows;
  for (int i = 0; i < w.lstBackups.RowCount(); ++i) rows.push_back(w.lstBackups.Row(i));
  return rows;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(RestoreWindow, ListsBothFoldersNewestFirstAndRestoresTheChosenOneKeepingTheOldAside) {
  Library lib;
  if (!lib.HaveStick()) GTEST_SKIP() << "no drive letter could be given to the stick";
  auto w = std::make_unique<frmRestore>(platform::ApplicationFolder());
  w->Me.Show();
  EXPECT_EQ(w->Me.Caption(), "Restore Tavrin Backup");
  ASSERT_EQ(Rows(*w).size(), 2u) << w->lblStick.Caption();
  EXPECT_TRUE(Holds(Rows(*w)[0], "18 December 2026, 14:05")) << Rows(*w)[0];
  EXPECT_TRUE(Holds(Rows(*w)[0], "memory stick")) << Rows(*w)[0];
  EXPECT_TRUE(Holds(Rows(*w)[1], "5 March 2009, 09:07")) << Rows(*w)[1];
  EXPECT_TRUE(Holds(Rows(*w)[1], "this computer")) << Rows(*w)[1];
  EXPECT_EQ(w->lstBackups.SelectedIndex(), 0);
  EXPECT_TRUE(Messages().empty());

  // The older one, from this computer, put back.
  w->lstBackups.SetSelectedIndex(1);
  PressKeyOnTheList(*w, ListKey::kEnter);
  ASSERT_EQ(Messages().size(), 2u);
  const ShownMessage& asked = Messages()[0];
  EXPECT_EQ(asked.style & 0x0F, platform::style::kYesNo);
  EXPECT_EQ(asked.style & platform::style::kDefaultButton2, 0) << "the default answer restores";
  EXPECT_EQ(asked.title, "Tavrin");
  EXPECT_TRUE(Holds(asked.prompt, "5 March 2009, 09:07")) << asked.prompt;
  EXPECT_TRUE(Holds(asked.prompt, lib.Database())) << asked.prompt;
  const ShownMessage& told = Messages()[1];
  EXPECT_EQ(told.style, platform::style::kInformation) << told.prompt;
  EXPECT_EQ(told.title, "Tavrin");

  EXPECT_TRUE(ReadFile(lib.Database()) == lib.older_) << "the database is not the archive's";
  // The database before the restore is kept aside beside it, under a name the message gives.
  const std::vector<std::string> after = lib.LibraryFolder();
  ASSERT_EQ(after.size(), 2u) << testing::ShellQuote(after.back());
  const std::string kept = after[0] == "Tavrinv7.mde" ? after[1] : after[0];
  EXPECT_TRUE(Holds(kept, "before-restore")) << kept;
  EXPECT_TRUE(ReadFile(lib.LibraryPath(kept)) == lib.broken_);
  EXPECT_TRUE(Holds(told.prompt, lib.LibraryPath(kept))) << told.prompt;
  EXPECT_EQ(platform::ScreenMousePointer(), platform::pointer::kDefault);

  // And then the newest, from the stick: the restored one is kept aside in its turn, the
  // earlier kept file stays.
  w->cmdRestore.SetFocus();
  w->lstBackups.SetSelectedIndex(0);
  w->cmdRestore.Click();
  EXPECT_TRUE(ReadFile(lib.Database()) == lib.newer_);
  EXPECT_EQ(lib.LibraryFolder().size(), 3u);
  EXPECT_TRUE(ReadFile(lib.LibraryPath(kept)) == lib.broken_);
}

TEST(RestoreWindow, ADeclinedConfirmationChangesNothing) {
  Library lib;
  frmRestore w(platform::ApplicationFolder());
  platform::SetMessageBoxAnswerForTesting(
      [](const ShownMessage&) { return platform::answer::kNo; });
  const std::vector<std::string> before = lib.LibraryFolder();
  w.cmdRestore.Click();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(ReadFile(lib.Database()) == lib.broken_);
  EXPECT_EQ(lib.LibraryFolder(), before);
}

TEST(RestoreWindow, WithTheStickOutTheLocalBackupsAreListedAndListAgainFindsItOncePutIn) {
  Library lib;
  lib.PullStick();
  frmRestore w(platform::ApplicationFolder());
  ASSERT_EQ(Rows(w).size(), 1u);
  EXPECT_TRUE(Holds(Rows(w)[0], "this computer"));
  EXPECT_TRUE(Holds(w.lblStick.Caption(), "not there")) << w.lblStick.Caption();
  EXPECT_TRUE(Messages().empty());

  // The label asks to put the stick in and look again; the window can.
  if (!lib.HaveStick()) GTEST_SKIP() << "no drive letter could be given to the stick";
  lib.PutStickIn();
  w.cmdListAgain.Click();
  ASSERT_EQ(Rows(w).size(), 2u) << w.lblStick.Caption();
  EXPECT_TRUE(Holds(Rows(w)[0], "memory stick")) << Rows(w)[0];
  EXPECT_EQ(w.lstBackups.SelectedIndex(), 0);
  EXPECT_FALSE(Holds(w.lblStick.Caption(), "not there")) << w.lblStick.Caption();
  EXPECT_TRUE(Messages().empty());
}

TEST(RestoreWindow, ADamagedArchiveIsToldByCheckAndNeverRestored) {
  Library lib;
  if (!lib.HaveStick()) GTEST_SKIP() << "no drive letter could be given to the stick";
  // A byte in the middle of the newest archive's data turned over.
  std::string bytes = ReadFile(lib.StickArchive());
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
  WriteFile(lib.StickArchive(), bytes);
  frmRestore w(platform::ApplicationFolder());
  ASSERT_EQ(w.lstBackups.SelectedIndex(), 0);

  w.cmdCheck.Click();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].style, platform::style::kCritical) << Messages()[0].prompt;

  testing::ClearMessages();
  const std::vector<std::string> before = lib.LibraryFolder();
  w.cmdRestore.Click();
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].style, platform::style::kCritical) << Messages()[1].prompt;
  EXPECT_TRUE(ReadFile(lib.Database()) == lib.broken_);
  EXPECT_EQ(lib.LibraryFolder(), before);

  // The sound one beside it checks as sound.
  testing::ClearMessages();
  w.lstBackups.SetSelectedIndex(1);
  w.cmdCheck.Click();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].style, platform::style::kInformation) << Messages()[0].prompt;
}

// Esc presses Close as a click of it does, except while a restore works: Close is disabled then,
// and the window stays until the restore has ended. (Close itself ends the program; here its
// handler counts the presses.)
TEST(RestoreWindow, EscPressesCloseExceptWhileARestoreWorks) {
  Library lib;
  frmRestore w(platform::ApplicationFolder());
  w.Me.Show();
  int closes = 0;
  w.cmdClose.OnClick([&] { ++closes; });
  ASSERT_GE(w.lstBackups.RowCount(), 1);
  w.lstBackups.SetSelectedIndex(w.lstBackups.RowCount() - 1);  // the one on this computer

  // Esc waits for the window, as a key pressed while the restore works does, and is handled
  // when the restore next lets the window's events be handled.
  bool handled_while_working = false;
#ifdef _WIN32
  const ::HWND form = reinterpret_cast<::HWND>(static_cast<std::intptr_t>(w.Me.hwnd()));
  PostMessageW(form, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageW(form, WM_KEYUP, VK_ESCAPE, 1 | (3u << 30));
#else
  QWidget* form = platform::WidgetOf(w.Me);
  QCoreApplication::postEvent(form,
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::postEvent(form,
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
  QMetaObject::invokeMethod(
      form, [&] { handled_while_working = !w.cmdClose.Enabled(); }, Qt::QueuedConnection);
#endif
  w.cmdRestore.Click();
#ifdef _WIN32
  // Within the click, only the restore handles the window's events: a key no longer waiting
  // was handled while it worked.
  MSG waiting;
  handled_while_working = !PeekMessageW(&waiting, form, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE);
#endif
  ASSERT_TRUE(handled_while_working) << "the restore handled no events of the window";
  EXPECT_EQ(closes, 0);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].style, platform::style::kInformation) << Messages()[1].prompt;
  EXPECT_TRUE(ReadFile(lib.Database()) == lib.older_);

  // Once it has ended, Esc on the list presses Close. (Under Wine the test programs share one
  // desktop, whose focus another program's window may hold at that moment: the key is sent to
  // the list itself there.)
#ifndef _WIN32
  ASSERT_TRUE(w.lstBackups.HasFocus());
#endif
  PressKeyOnTheList(w, ListKey::kEsc);
  EXPECT_EQ(closes, 1);
}

// The restore writes the database beside the window: while one of its writes or its flush
// takes long (a slow disk, made here by the call waiting for the window's turns), the window
// keeps taking its turns, counted by a ticker of the window system.
TEST(RestoreWindow, TheWindowTakesItsTurnsWhileACallOfTheRestoreTakesLong) {
  using platform::faults::Kind;
  constexpr int kTurns = 3;
  for (const Kind kind : {Kind::kWrite, Kind::kFlush}) {
    SCOPED_TRACE(platform::faults::KindName(kind));
    Library lib;
    testing::ClearMessages();
    // The window of the case before asked the event loop to end as it went: forgotten here, as
    // a pending end keeps the window system's timers from firing.
    testing::ForgetEndOfEventLoop();
    frmRestore w(platform::ApplicationFolder());
    ASSERT_GE(w.lstBackups.RowCount(), 1);
    w.lstBackups.SetSelectedIndex(w.lstBackups.RowCount() - 1);  // the one on this computer
    const std::string folder = lib.LibraryPath("");
    std::atomic<int> turns{0}, paused{0}, turns_while_paused{-1};
    {
      testing::Ticker ticker(0, [&] { ++turns; });
      platform::faults::SetCallHookForTesting([&](const platform::faults::Call& call) {
        if (call.kind != kind || !call.path.starts_with(folder) || paused++ != 0) return;
        // This call takes until the window has taken its turns; a minute at most.
        const int before = turns;
        for (int ms = 0; ms < 60000 && turns - before < kTurns; ++ms) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        turns_while_paused = turns - before;
      });
      w.cmdRestore.Click();
      platform::faults::ResetForTesting();
    }
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1].style, platform::style::kInformation) << Messages()[1].prompt;
    EXPECT_TRUE(ReadFile(lib.Database()) == lib.older_);
    ASSERT_GT(paused, 0) << "no such call was made";
    EXPECT_GE(turns_while_paused, kTurns);
  }
}

// A new computer: no settings, the database's folder not there yet, only the stick. The
// stick's backups are listed, the stick's backup.ini names where the database belongs, the
// folder is made after the question says so, and the tool's settings then name the database
// and the stick, so that the next backup needs no set-up.
TEST(RestoreWindow, OnANewComputerTheStickAloneGivesTheDatabaseBack) {
  Library lib;
  if (!lib.HaveStick()) GTEST_SKIP() << "no drive letter could be given to the stick";
  const std::string db = lib.LibraryPath(std::string("Tavrin") + kSeparator + "Tavrinv7.mde");
  lib.NewComputer(db);
  frmRestore w(platform::ApplicationFolder());
  ASSERT_EQ(Rows(w).size(), 1u) << w.lblStick.Caption();
  EXPECT_TRUE(Holds(Rows(w)[0], "memory stick")) << Rows(w)[0];
  EXPECT_EQ(w.lstBackups.SelectedIndex(), 0);

  w.cmdRestore.Click();
  ASSERT_EQ(Messages().size(), 2u);
  const std::string& asked = Messages()[0].prompt;
  EXPECT_TRUE(Holds(asked, "18 December 2026, 14:05")) << asked;
  EXPECT_TRUE(Holds(asked, "The backup holds: Tavrinv7.mde")) << asked;
  EXPECT_TRUE(Holds(asked, db)) << asked;
  EXPECT_TRUE(Holds(asked, "is not on this computer yet: it will be made")) << asked;
  EXPECT_EQ(Messages()[1].style, platform::style::kInformation) << Messages()[1].prompt;
  EXPECT_TRUE(ReadFile(db) == lib.newer_);

  const std::string settings = ReadFile(lib.AppPath("backup.ini"));
  EXPECT_TRUE(Holds(settings, "Database=" + db)) << settings;
  EXPECT_TRUE(
      Holds(platform::FoldCase(settings), platform::FoldCase("LocationBackup=" + lib.Stick())))
      << settings;
}

// A backup of another database is a question that names both, and its default answer keeps
// the database as it is.
TEST(RestoreWindow, ABackupOfAnotherDatabaseIsAskedAboutAndNoKeepsTheDatabase) {
  Library lib;
  if (!lib.HaveStick()) GTEST_SKIP() << "no drive letter could be given to the stick";
  lib.OtherDatabaseOnStick();
  frmRestore w(platform::ApplicationFolder());
  const std::vector<std::string> before = lib.LibraryFolder();
  w.cmdRestore.Click();
  ASSERT_EQ(Messages().size(), 1u);
  const ShownMessage& asked = Messages()[0];
  EXPECT_TRUE(Holds(asked.prompt, "holds the file Otherdb.mde, but the database is Tavrinv7.mde"))
      << asked.prompt;
  EXPECT_NE(asked.style & platform::style::kDefaultButton2, 0) << "the default answer restores";
  EXPECT_TRUE(ReadFile(lib.Database()) == lib.broken_);
  EXPECT_EQ(lib.LibraryFolder(), before);
}

// A restore while a backup runs (the run lock held) is told in plain words and changes
// nothing; once the backup has ended it goes ahead.
TEST(RestoreWindow, ARestoreWhileABackupRunsIsToldAndChangesNothing) {
  Library lib;
  frmRestore w(platform::ApplicationFolder());
  w.lstBackups.SetSelectedIndex(w.lstBackups.RowCount() - 1);
  {
    std::unique_ptr<platform::RunLock> backup_running = platform::RunLock::TryTake();
    ASSERT_TRUE(backup_running);
    w.cmdRestore.Click();
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1].style, platform::style::kCritical);
    EXPECT_TRUE(Holds(Messages()[1].prompt, "Tavrin Backup is working on the backups now"))
        << Messages()[1].prompt;
    EXPECT_TRUE(ReadFile(lib.Database()) == lib.broken_);
    EXPECT_EQ(lib.LibraryFolder(), std::vector<std::string>{"Tavrinv7.mde"});
  }
  testing::ClearMessages();
  w.cmdRestore.Click();
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].style, platform::style::kInformation) << Messages()[1].prompt;
  EXPECT_TRUE(ReadFile(lib.Database()) == lib.older_);
}

// The restore lets the run lock go before the box that tells how it went, which may stay open
// as long as the user leaves it: a backup may start then. So it is for a restore that failed
// (a damaged backup, found as it is put back) and for one that went well.
TEST(RestoreWindow, TheRunLockIsFreeWhileTheBoxThatTellsTheRestoreIsOpen) {
  Library lib;
  if (!lib.HaveStick()) GTEST_SKIP() << "no drive letter could be given to the stick";
  std::string bytes = ReadFile(lib.StickArchive());
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
  WriteFile(lib.StickArchive(), bytes);
  frmRestore w(platform::ApplicationFolder());
  std::vector<bool> free_at_box;
  platform::SetMessageBoxHookForTesting([&](const ShownMessage& m) {
    Messages().push_back(m);
    free_at_box.push_back(platform::RunLock::TryTake() != nullptr);
  });

  for (const int style : {platform::style::kCritical, platform::style::kInformation}) {
    SCOPED_TRACE(style == platform::style::kCritical ? "the damaged one" : "the sound one");
    testing::ClearMessages();
    free_at_box.clear();
    // The newest, the damaged one, first; then the older, sound one.
    w.lstBackups.SetSelectedIndex(style == platform::style::kCritical ? 0 : 1);
    w.cmdRestore.Click();
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1].style, style) << Messages()[1].prompt;
    EXPECT_TRUE(free_at_box[1]) << "the lock was still held while the box was open";
  }
  EXPECT_TRUE(ReadFile(lib.Database()) == lib.older_);
  platform::SetMessageBoxHookForTesting([](const ShownMessage& m) { Messages().push_back(m); });
}

}  // namespace
}  // namespace tavrin
