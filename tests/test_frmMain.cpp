// The main window's logic on the real window of each system (Qt's widgets on the offscreen
// platform on Linux, the system's own controls under Wine on Windows), driven through the
// controls as the window's logic sees them: its load from real settings files in a temporary
// application folder, its handlers, Save and FileExists. What the widgets themselves show and
// do (pixels, fonts, keys, the focus chain) is in test_frmMain_widgets.cpp.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "look/Flat_Btns.h"
#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/winstyle.h"
#include "settings/INIClass.h"
#include "tests/support/file_dialog_driver.h"
#include "tests/support/main_window_machine.h"
#include "tests/support/testsupport.h"

namespace tavrin {
namespace {

using platform::ShownMessage;
using testing::kSeparator;
using testing::kSystemRoot;
using testing::LoadAndShow;
using testing::Machine;
using testing::Messages;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// One message box was shown since the last clear, a "Tavrin" box of `style` saying `prompt`.
::testing::AssertionResult OneBoxSaying(const std::string& prompt, int style) {
  if (Messages().size() != 1) {
    return ::testing::AssertionFailure() << Messages().size() << " boxes were shown";
  }
  const ShownMessage& m = Messages()[0];
  if (m.prompt != prompt || m.style != style || m.title != "Tavrin") {
    return ::testing::AssertionFailure()
           << "the box was \"" << m.title << "\", style " << m.style << ": " << m.prompt;
  }
  return ::testing::AssertionSuccess();
}

bool IsFlat(const platform::Control& c) {
  return (platform::GetWindowLongA(c.hwnd(), platform::GWL_STYLE) & platform::BS_FLAT) != 0;
}

TEST(MainWindowLoad, WithoutSettingsFileReportsItAndOpensEmptyOnTheCurrentDrive) {
  Machine s;
  auto w = LoadAndShow();
  EXPECT_TRUE(OneBoxSaying(
      "Cannot find file " + s.Ini() + " , you need this file to configure Tavrin backup program.",
      platform::style::kCritical));
  EXPECT_EQ(w->txtFileName.Text(), "");
  EXPECT_EQ(w->Drive, kSystemRoot);
  EXPECT_EQ(w->DriveListBox.Drive(), s.HereRoot());
  EXPECT_EQ(w->BackupFilename, "");
  EXPECT_TRUE(IsFlat(w->BackupTavrin));  // the load went on to the restyling
  // The focus is on the control of the lowest tab index.
  EXPECT_TRUE(w->cmdClear(0).HasFocus());
}

TEST(MainWindowLoad, StoredDriveIsChosenAndAnAbsentOneStaysChosen) {
  // A stored stick that is not mounted stays the chosen drive, listed as not present: the
  // closed box shows it absent, the opened list and the tooltip mark it not present, and a
  // save keeps it. Only with no stick stored do the list and Drive start on the current drive
  // and the system drive.
  struct Case {
    std::string stored;  // {stick} stands for the fake stick's root
    std::string drive;   // the expected Drive; {stick} or {here}
    std::string closed;  // what the closed box shows for an absent stick
    std::string listed;  // and what the opened list and the tooltip show
  };
#ifdef _WIN32
  const std::string gone = "C:\\media\\nobody\\GONE\\";
  const Case cases[] = {
      {"{stick}", "{stick}", "", ""},
      {"{stick-no-slash}", "{stick}", "", ""},
      {"E:\\", "e:\\", "e: (absent)", "e: (not present)"},
      {"e:", "e:\\", "e: (absent)", "e: (not present)"},
      {gone, gone, gone + " (absent)", gone + " (not present)"},
      {"", "{here}", "", ""},
      {"{no-key}", "{here}", "", ""},
  };
#else
  const std::string gone = "/media/nobody/GONE/";
  const Case cases[] = {
      {"{stick}", "{stick}", "", ""},
      {"{stick-no-slash}", "{stick}", "", ""},
      {gone, gone, "(absent)", gone + " (not present)"},
      {"/media/nobody/GONE", gone, "(absent)", gone + " (not present)"},
      {"..", "../", "(absent)", "../ (not present)"},
      {"relative/stick", "relative/stick/", "(absent)", "relative/stick/ (not present)"},
      {"/proc", "/proc/", "(absent)", "/proc/ (not present)"},
      {"/etc/hostname", "/etc/hostname/", "(absent)", "/etc/hostname/ (not present)"},
      {"", "{here}", "", ""},
      {"{no-key}", "{here}", "", ""},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Machine s;
    std::string stored = c.stored;
    if (stored == "{stick}") stored = s.stick;
    if (stored == "{stick-no-slash}") stored = s.stick.substr(0, s.stick.size() - 1);
    s.WriteIni(stored == "{no-key}"
                   ? "[Setup]\nDatabase=toys.mde\n"
                   : "[Setup]\nLocationBackup=" + stored + "\nDatabase=toys.mde\n");
    testing::ClearMessages();
    auto w = LoadAndShow();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(w->txtFileName.Text(), "toys.mde");
    if (c.drive == "{here}") {
      EXPECT_EQ(w->Drive, kSystemRoot);
      EXPECT_EQ(w->DriveListBox.Drive(), s.HereRoot());
    } else if (c.drive == "{stick}") {
      const platform::DriveListEntry entry = platform::DriveListEntryOf({s.stick, "STICK"}, true);
      EXPECT_EQ(w->Drive, s.stick);
      EXPECT_EQ(w->DriveListBox.Text(), entry.closed);
      EXPECT_EQ(w->DriveListBox.ListText(), entry.opened);
    } else {
      EXPECT_EQ(w->Drive, c.drive);
      EXPECT_EQ(w->DriveListBox.Text(), c.closed);
      EXPECT_EQ(w->DriveListBox.ListText(), c.listed);
      EXPECT_EQ(w->DriveListBox.TipText(), c.listed);
      // A save keeps the stick that is out.
      w->Save(0);
      EXPECT_NE(ReadFile(s.Ini()).find("LocationBackup=" + c.drive + "\n"), std::string::npos)
          << ReadFile(s.Ini());
    }
  }
}

TEST(MainWindowLoad, StoredDriveAlreadyShownStillSetsDrive) {
  Machine s;
  const std::string here = s.here.back() == kSeparator ? s.here : s.here + kSeparator;
  Machine::SetVolumes({{kSystemRoot, ""}, {here, "HERE"}, {s.stick, "STICK"}});
  s.WriteIni("[Setup]\nLocationBackup=" + here + "\nDatabase=x\n");
  auto w = LoadAndShow();
  EXPECT_EQ(w->DriveListBox.Drive(), s.HereRoot());
  EXPECT_EQ(w->Drive, s.HereRoot());
}

TEST(MainWindowLoad, SettingsFileWrittenOnWindowsIsRead) {
  Machine s;
  s.WriteIni("; made by hand\r\n[SETUP]\r\nlocationbackup = " + s.stick +
             "\r\nDATABASE = Toy Library.mde\r\n\r\n[Other]\r\nDatabase=no\r\n");
  auto w = LoadAndShow();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(w->txtFileName.Text(), "Toy Library.mde");
  EXPECT_EQ(w->Drive, s.stick);
}

TEST(MainWindowLoad, BadSettingsFilesGiveAClearOutcome) {
  {
    SCOPED_TRACE("garbage");
    Machine s;
    const char garbage[] = "\x00\xff\xfe garbage [ = ]]\n=\n\x01\x02";
    s.WriteIni(std::string(garbage, sizeof garbage - 1));
    auto w = LoadAndShow();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(w->txtFileName.Text(), "*** PROBLEM *** Setup : Database");
    EXPECT_EQ(w->Drive, kSystemRoot);
  }
  {
    SCOPED_TRACE("a folder");
    Machine s;
    ASSERT_TRUE(testing::MakeFolder(s.Ini()));
    auto w = LoadAndShow();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt.rfind("Cannot find file " + s.Ini(), 0), 0u);
    EXPECT_EQ(w->txtFileName.Text(), "");
    EXPECT_EQ(w->Drive, kSystemRoot);
  }
}

TEST(MainWindowLoad, DriveTheListDoesNotHoldIsReportedAndEndsTheLoad) {
  Machine s;
  Machine::SetVolumes({{kSystemRoot, ""}});
  frmMain w;  // its list knows only the system drive
  Machine::SetVolumes({{kSystemRoot, ""}, {s.stick, "STICK"}});
  s.WriteIni("[Setup]\nLocationBackup=" + s.stick + "\nDatabase=d.mde\n");
  w.Form_Load();
  EXPECT_TRUE(OneBoxSaying("The drive list has no drive " + s.stick, platform::style::kCritical));
  EXPECT_EQ(w.txtFileName.Text(), "d.mde");
  EXPECT_EQ(w.Drive, kSystemRoot);
  EXPECT_FALSE(IsFlat(w.BackupTavrin));
}

TEST(MainWindowLoad, ButtonsAreFlatAndTheTextBoxHasAThinEdge) {
  Machine s;
  auto w = LoadAndShow();
  int buttons = 0;
  for (const platform::Control& c : w->Me.Controls()) {
    if (!c.IsCommandButton()) continue;
    SCOPED_TRACE(c.Name());
    ++buttons;
    EXPECT_TRUE(IsFlat(c));
  }
  EXPECT_EQ(buttons, 6);
  const std::int32_t edge = platform::GetWindowLongA(w->txtFileName.hwnd(), platform::GWL_EXSTYLE);
  EXPECT_TRUE(edge & platform::WS_EX_STATICEDGE);
  EXPECT_FALSE(edge & platform::WS_EX_CLIENTEDGE);

  // Only the two controls whose names begin with "cmd" would be made plain.
  Flat_Btns::ResetCmdButtons(w->Me);
  for (const platform::Control& c : w->Me.Controls()) {
    if (!c.IsCommandButton()) continue;
    SCOPED_TRACE(c.Name());
    EXPECT_EQ(IsFlat(c), c.Name().rfind("cmd", 0) != 0);
  }
}

TEST(MainWindowDrives, PickingADriveSetsDriveAndWritesNothing) {
  Machine s;
  s.WriteIni("[Setup]\nLocationBackup=" + kSystemRoot + "\nDatabase=d.mde\n");
  const std::string before = ReadFile(s.Ini());
  auto w = LoadAndShow();
  ASSERT_TRUE(w->DriveListBox.SetDrive(s.stick));
  EXPECT_EQ(w->Drive, s.stick);
  EXPECT_FALSE(w->DriveListBox.SetDrive(s.media / "OTHER"));
  EXPECT_EQ(w->Drive, s.stick);
  EXPECT_EQ(ReadFile(s.Ini()), before);
}

#ifndef _WIN32
// Sticks mounted under names whose bytes are not UTF-8 (Latin-1 "caf\xE9" and "caf\xE8"), which
// only Linux has: each is its own drive, chosen with its own bytes, never the other. A
// settings file holding such bytes is not UTF-8 and so reads in the Windows code page, where
// the name is "caf\xC3\xA9" and names neither stick; a save keeps the name's own bytes in a
// UTF-8 file with its mark, which reads them back as they are, so the next load chooses that
// stick again.
TEST(MainWindowDrives, StickNamesThatAreNotUtf8StayApart) {
  Machine s;
  const std::string latin1 = s.media / "caf\xE9/";
  const std::string sibling = s.media / "caf\xE8/";
  Machine::SetVolumes({{"/", ""}, {sibling, ""}, {latin1, ""}});
  s.WriteIni("[Setup]\nLocationBackup=" + latin1 + "\nDatabase=\n");
  auto w = LoadAndShow();
  EXPECT_NE(w->Drive, latin1);
  EXPECT_NE(w->Drive, sibling);
  w->SetDriveListDrive(latin1);
  EXPECT_EQ(w->Drive, latin1);
  w->SetDriveListDrive(sibling);
  EXPECT_EQ(w->Drive, sibling);
  s.WriteIni("[Setup]\nLocationBackup=/\nDatabase=\n");
  Messages().clear();
  w->Save(-1);
  EXPECT_EQ(ReadFile(s.Ini()), "\xEF\xBB\xBF[Setup]\nLocationBackup=" + sibling + "\nDatabase=\n");
  EXPECT_EQ(Messages().size(), 1u);
  w.reset();
  EXPECT_EQ(LoadAndShow()->Drive, sibling);
}
#endif

TEST(MainWindowSave, WritesBothValuesAndConfirmsOnlyWhenAsked) {
  for (bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "Save Settings" : "Save(0)");
    Machine s;
    auto w = LoadAndShow();
    testing::ClearMessages();
    w->Drive = s.stick;
    w->txtFileName.SetText("toys.mde");
    if (by_button) {
      w->Save_Settings.Click();
      EXPECT_TRUE(
          OneBoxSaying("Successfully saved to backup.ini file!", platform::style::kInformation));
    } else {
      w->Save(0);
      EXPECT_TRUE(Messages().empty());
    }
    INIClass check;
    check.ReadINI();
    EXPECT_EQ(check.LocationBackup, s.stick);
    EXPECT_EQ(check.Database, "toys.mde");
  }
}

TEST(MainWindowSave, EmptyTextAndOtherKeysSurvive) {
  Machine s;
  s.WriteIni("[setup]\nSplit=1\nDatabase=old.mde\nHistory=h\n[Else]\nk=v\n");
  auto w = LoadAndShow();
  w->txtFileName.SetText("");
  w->Save(-1);
  INIClass check;
  check.ReadINI();
  EXPECT_EQ(check.Database, "");
  EXPECT_EQ(check.split, "1");
  EXPECT_EQ(check.History, "h");
  EXPECT_EQ(check.LocationBackup, kSystemRoot);
  const std::string text = ReadFile(s.Ini());
  EXPECT_EQ(text.find("[Setup]"), std::string::npos) << text;  // no second section
  EXPECT_NE(text.find("k=v"), std::string::npos);
}

// A settings file that cannot be written makes "Save Settings" say so, cause first, with what
// to do and the details, and never confirm: read-only, a folder in its place, a disk that
// fails the write of the first value, or the rename of the second (the first then stays
// written, and the box says which was not saved).
TEST(MainWindowSave, ASettingsFileThatCannotBeWrittenIsToldAndNotConfirmed) {
  const int kGone = tavrin::testing::DiskGoneError();
  const std::string earlier = "[Setup]\nLocationBackup=" + kSystemRoot + "\nDatabase=old.mde\n";
  struct Case {
    const char* what;
    std::function<void(const Machine&)> arrange;
    std::function<std::string(const Machine&)> cause;  // what the box begins with
    std::string detail;                                // the value that was not written
    std::string saved_after;                           // backup.ini afterwards; empty: as it was
  };
  const Case cases[] = {
      {"read-only", [](const Machine& s) { testing::SetReadOnly(s.Ini()); },
       [](const Machine& s) {
         return "The settings file " + s.Ini() +
                " is read-only, so the settings could not be saved in it. Nothing was saved. "
                "Please right-click the file, choose Properties and untick Read-only";
       },
       "LocationBackup=", ""},
      {"a folder in its place",
       [](const Machine& s) {
         std::filesystem::remove(testing::Fs(s.Ini()));
         ASSERT_TRUE(testing::MakeFolder(s.Ini()));
       },
       [](const Machine& s) {
         return "There is a folder named backup.ini where the settings file of this program "
                "belongs, so the settings cannot be saved. Nothing was saved. Please move or "
                "rename the folder " +
                s.Ini();
       },
       "LocationBackup=", ""},
      {"the disk fails the first write",
       [](const Machine&) {
         platform::faults::FailCallForTesting(platform::faults::Kind::kWrite, 1,
                                              testing::DiskFullError());
       },
       [](const Machine& s) {
         return "The settings could not be saved in the settings file " + s.Ini() +
                ". Nothing was saved. The computer's disk may be full";
       },
       "LocationBackup=", ""},
      {"the disk fails the second rename",
       [=](const Machine&) {
         platform::faults::FailCallForTesting(platform::faults::Kind::kRename, 2, kGone);
       },
       [](const Machine& s) {
         return "The settings could not be saved in the settings file " + s.Ini() +
                ". The Tavrin Data File Location was not saved. The computer's disk may be full";
       },
       "Database=new.mde", "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine s;
    s.WriteIni(earlier);
    auto w = LoadAndShow();
    w->Drive = s.stick;
    w->txtFileName.SetText("new.mde");
    c.arrange(s);
    testing::ClearMessages();
    w->Save_Settings.Click();
    platform::faults::ResetForTesting();
    ASSERT_EQ(Messages().size(), 1u);
    const ShownMessage& m = Messages()[0];
    EXPECT_EQ(m.style, platform::style::kCritical);
    EXPECT_EQ(m.title, "Tavrin");
    EXPECT_EQ(m.prompt.rfind(c.cause(s), 0), 0u) << m.prompt;
    EXPECT_NE(m.prompt.find("press \"Save Settings\" again.\n\nDetails: " + c.detail),
              std::string::npos)
        << m.prompt;
    if (c.saved_after.empty()) {
      if (!std::filesystem::is_directory(testing::Fs(s.Ini()))) {
        EXPECT_EQ(ReadFile(s.Ini()), earlier);
      }
    } else {
      INIClass check;
      check.ReadINI();
      EXPECT_EQ(check.LocationBackup, s.stick);
      EXPECT_EQ(check.Database, "old.mde");
    }
    testing::SetReadOnly(s.Ini(), false);
  }
}

TEST(MainWindowSave, NonAsciiPathsSurviveSaveAndLoad) {
  Machine s;
  const std::string stick = s.media / "Stick Ölkännchen";
  ASSERT_TRUE(testing::MakeFolder(stick));
  const std::string root = stick + kSeparator;
  Machine::SetVolumes({{kSystemRoot, ""}, {root, "ÖL"}});
  const std::string db = s.media / "Spielzeug-Bibliothek" + kSeparator + "Datenbank Ära ü €.mde";
  {
    auto w = LoadAndShow();
    w->Drive = root;
    w->txtFileName.SetText(db);
    w->Save(0);
  }
  testing::ClearMessages();
  auto again = LoadAndShow();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(again->txtFileName.Text(), db);
  EXPECT_EQ(again->Drive, root);
}

TEST(MainWindowHandlers, ClearEmptiesTheBoxFocusesItAndWritesNothing) {
  Machine s;
  s.WriteIni("[Setup]\nLocationBackup=" + kSystemRoot + "\nDatabase=d.mde\n");
  const std::string before = ReadFile(s.Ini());
  auto w = LoadAndShow();
  ASSERT_EQ(w->txtFileName.Text(), "d.mde");
  w->cmdClear(0).Click();
  EXPECT_EQ(w->txtFileName.Text(), "");
  EXPECT_TRUE(w->txtFileName.HasFocus());
  EXPECT_EQ(ReadFile(s.Ini()), before);
}

// Clicks "..." and works its file dialog as soon as it is on screen. The driver's waits are
// bounded: a dialog that stays open fails the test and is closed, never a hang.
void ChooseWithDialog(const frmMain& w,
                      const std::function<void(testing::FileDialogDriver&)>& act) {
  testing::DriveFileDialog(
      [&] {
        platform::CommandButton(w.Selecttavrin).Click();
        return std::string();
      },
      act);
}

TEST(MainWindowHandlers, ChooseFileTakesTheChoiceAndCancelKeepsTheText) {
  Machine s;
  TempDir data;
  const std::string chosen = data / "toys.mde";
  WriteFile(chosen, "db");
  auto w = LoadAndShow();
  w->txtFileName.SetText("before.mde");

  // The full name typed into the dialog's name box, then Open, as a user does.
  std::string title, filter, offered;
  ChooseWithDialog(*w, [&](testing::FileDialogDriver& d) {
    title = d.Title();
    filter = d.Filter();
    offered = d.Name();
    d.Type(chosen);
    d.Press();
  });
  EXPECT_EQ(title, "Tavrin");
  // The name "*.mde" narrows the list: Qt's dialog makes it its filter; the system's dialog of
  // Windows, given no filter, offers it in the name box, where it filters the list.
#ifdef _WIN32
  EXPECT_EQ(filter, "");
  EXPECT_EQ(offered, "*.mde");
#else
  EXPECT_EQ(filter, "*.mde");
  EXPECT_EQ(offered, "");
#endif
  EXPECT_EQ(w->txtFileName.Text(), chosen);

  ChooseWithDialog(*w, [](testing::FileDialogDriver& d) { d.Cancel(); });
  EXPECT_EQ(w->txtFileName.Text(), chosen);
  EXPECT_LE(Messages().size(), 1u);  // only the load's notice
}

TEST(MainWindowFileExists, OnlyExistingNonFoldersAnswerTrue) {
  Machine s;
  TempDir d;
  WriteFile(d / "plain.mde", "x");
  WriteFile(d / "readonly.mde", "x");
  testing::SetReadOnly(d / "readonly.mde");
  WriteFile(d / ".hidden", "x");
  ASSERT_TRUE(testing::MakeFolder(d / "folder"));
  frmMain w;
  const std::pair<std::string, bool> cases[] = {
      {d / "plain.mde", true}, {d / "readonly.mde", true}, {d / ".hidden", true},
      {d / "folder", false},   {d / "missing", false},     {"", false},
      {d / "*.mde", false},    {d / "plain.md?", false},
  };
  for (const auto& [path, expected] : cases) {
    std::string arg = path;
    EXPECT_EQ(w.FileExists(arg), expected) << path;
    EXPECT_EQ(arg, path);
  }
  testing::SetReadOnly(d / "readonly.mde", false);
}

}  // namespace
}  // namespace tavrin
