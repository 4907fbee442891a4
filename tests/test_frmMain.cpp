// The main window on the offscreen platform: its layout, its load from real settings files in
// a temporary application folder, its handlers, Save, and the end of the program.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "app/frmMain.h"
#include "look/Flat_Btns.h"
#include "platform/drives.h"
#include "platform/messagebox.h"
#include "platform/qt/styled_widget.h"
#include "platform/qt/window_widgets.h"
#include "platform/runtime.h"
#include "platform/winstyle.h"
#include "settings/INIClass.h"
#include "tests/support/file_dialog_driver.h"
#include "tests/support/testsupport.h"

namespace tavrin {
namespace {

using platform::ShownMessage;
using testing::Messages;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A temporary application folder and a fake stick: the volume list holds the root file
// system, the drive of the current folder, and a folder of the TempDir as a mounted stick.
struct Machine {
  TempDir app;
  TempDir media;
  std::string stick = media / "STICK";
  std::string here = platform::CurrentFolder();

  Machine() {
    std::filesystem::create_directory(stick);
    stick += "/";
    platform::SetApplicationFolderForTesting(app.Path());
    SetVolumes({{"/", ""}, {stick, "STICK"}});
  }
  static void SetVolumes(std::vector<platform::Volume> v) {
    platform::SetVolumesForTesting(std::move(v));
  }
  std::string Ini() const { return app / "backup.ini"; }
  void WriteIni(const std::string& text) const { WriteFile(Ini(), text); }
};

std::unique_ptr<frmMain> LoadAndShow() {
  auto w = std::make_unique<frmMain>();
  w->Form_Load();
  w->Me.Show();
  return w;
}

// The widgets behind the window and its controls.
using platform::WidgetOf;
template <typename C>
auto W(const C& control) {
  return WidgetOf(control);
}
QWidget* F(const frmMain& w) { return WidgetOf(w.Me); }

template <typename T = QWidget>
T* Child(QWidget& w, const char* name, int index = -1) {
  for (T* c : w.findChildren<T*>(name)) {
    if (index < 0 || c->property("Index").toInt() == index) return c;
  }
  return nullptr;
}

bool SameMessage(const ShownMessage& m, const std::string& prompt, int style) {
  return m.prompt == prompt && m.style == style && m.title == "Tavrin";
}

TEST(MainWindowLayout, WindowCaptionSizeFlagsFontIconAndPlace) {
  Machine s;
  auto w = LoadAndShow();
  EXPECT_EQ(F(*w)->objectName(), "frmMain");
  EXPECT_EQ(F(*w)->windowTitle(), "Tavrin Backup Program");
  EXPECT_EQ(F(*w)->size(), QSize(431, 194));
  EXPECT_EQ(F(*w)->minimumSize(), F(*w)->maximumSize());
  const Qt::WindowFlags f = F(*w)->windowFlags();
  EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred by its frame, title bar included, as a window of Windows is.
  const QRect frame = F(*w)->frameGeometry();
  EXPECT_EQ(frame.topLeft(), QPoint(screen.x() + (screen.width() - frame.width()) / 2,
                                    screen.y() + (screen.height() - frame.height()) / 2));

  for (QWidget* c : F(*w)->findChildren<QWidget*>()) {
    SCOPED_TRACE(c->objectName().toStdString());
    EXPECT_EQ(c->font().family(), "Tahoma");
    EXPECT_DOUBLE_EQ(c->font().pointSizeF(), 8.25);
    EXPECT_FALSE(c->font().bold() || c->font().italic() || c->font().underline());
  }

  const QIcon icon = F(*w)->windowIcon();
  const QImage large = icon.pixmap(32, 32).toImage();
  const QImage small = icon.pixmap(16, 16).toImage();
  ASSERT_EQ(large.size(), QSize(32, 32));
  ASSERT_EQ(small.size(), QSize(16, 16));
  std::set<QRgb> colours;
  bool small_opaque = false;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) EXPECT_EQ(qAlpha(large.pixel(x, y)), 0);
  }
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      colours.insert(small.pixel(x, y));
      small_opaque |= qAlpha(small.pixel(x, y)) == 255;
    }
  }
  EXPECT_TRUE(small_opaque);
  EXPECT_LE(colours.size(), 16u);
}

TEST(MainWindowLayout, EveryControlWhereAndAsItWasLaidOut) {
  struct Want {
    const char* name;
    int index;
    const char* container;
    const char* text;
    QRect px;
    const char* tooltip;
  };
  const Want controls[] = {
      {"cmdClearHist", 1, "frmMain", "Clear", {376, 240, 33, 27}, ""},
      {"Frame1", -1, "frmMain", "", {0, 8, 417, 177}, ""},
      {"BackupTavrin", -1, "Frame1", "Backup Data", {16, 128, 89, 33}, ""},
      {"Save_Settings", -1, "Frame1", "Save Settings", {256, 128, 73, 33}, ""},
      {"DriveListBox", -1, "Frame1", nullptr, {264, 56, 81, 21}, ""},
      {"Selecttavrin", -1, "Frame1", "...", {344, 32, 25, 17}, ""},
      {"txtFileName", -1, "Frame1", "", {16, 32, 321, 19}, "Filename For Splitting And Joining"},
      {"Exit", -1, "Frame1", "Exit", {336, 128, 73, 33}, "Close This Program"},
      {"cmdClear", 0, "Frame1", "Clear", {376, 32, 33, 19}, ""},
      {"Label5", -1, "Frame1", "Memory Stick Drive:", {152, 56, 105, 17}, ""},
      {"Label1", 0, "Frame1", "Tavrin Data File Location:", {16, 8, 125, 13}, ""},
      {"Label1", 2, "frmMain", "TavrinV5", {16, 64, 45, 13}, ""},
  };
  Machine s;
  auto w = LoadAndShow();
  for (const Want& c : controls) {
    SCOPED_TRACE(::testing::Message() << c.name << "(" << c.index << ")");
    QWidget* ctl = Child(*F(*w), c.name, c.index);
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->parentWidget()->objectName(), c.container);
    EXPECT_EQ(ctl->toolTip(), c.tooltip);
    EXPECT_EQ(ctl->pos(), c.px.topLeft());
    if (auto* label = qobject_cast<QLabel*>(ctl)) {
      // Labels size themselves to their captions: never smaller than laid out, never cut.
      EXPECT_EQ(label->text(), c.text);
      EXPECT_GE(label->width(), c.px.width());
      EXPECT_GE(label->width(), label->sizeHint().width());
      EXPECT_GE(label->height(), c.px.height());
    } else {
      EXPECT_EQ(ctl->size(), c.px.size());
      if (auto* b = qobject_cast<QPushButton*>(ctl)) {
        EXPECT_EQ(b->text(), c.text);
        EXPECT_FALSE(b->isDefault() || b->autoDefault());
      }
      if (auto* g = qobject_cast<QGroupBox*>(ctl)) {
        EXPECT_EQ(g->title(), c.text);
      }
      if (auto* e = qobject_cast<QLineEdit*>(ctl)) {
        EXPECT_EQ(e->text(), c.text);
      }
    }
  }
  // The accessors reach the same controls; other indexes reach nothing.
  EXPECT_EQ(W(w->cmdClear(0)), Child(*F(*w), "cmdClear", 0));
  EXPECT_EQ(W(w->cmdClearHist(1)), Child(*F(*w), "cmdClearHist", 1));
  EXPECT_EQ(W(w->Label1(0)), Child(*F(*w), "Label1", 0));
  EXPECT_EQ(W(w->Label1(2)), Child(*F(*w), "Label1", 2));
  EXPECT_EQ(w->cmdClear(1).Impl(), nullptr);
  EXPECT_EQ(w->Label1(1).Impl(), nullptr);
  // cmdClearHist lies below the client area; Frame1 covers Label1(2).
  EXPECT_GE(W(w->cmdClearHist(1))->y(), F(*w)->height());
  QWidget* on_top = F(*w)->childAt(W(w->Label1(2))->geometry().center());
  EXPECT_TRUE(on_top == W(w->Frame1) || W(w->Frame1)->isAncestorOf(on_top));
  EXPECT_EQ(w->CommonDialog1.DialogTitle, "Tavrin");
}

TEST(MainWindowLayout, FocusStartsOnClearAndTabFollowsTheTabIndexes) {
  Machine s;
  auto w = LoadAndShow();
  EXPECT_EQ(F(*w)->focusWidget(), W(w->cmdClear(0)));
  std::vector<std::string> order;
  QWidget* at = W(w->cmdClear(0));
  do {
    if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(F(*w)) && at->isEnabled()) {
      order.push_back(at->objectName().toStdString());
    }
    at = at->nextInFocusChain();
  } while (at != W(w->cmdClear(0)));
  EXPECT_EQ(order, (std::vector<std::string>{"cmdClear", "Exit", "txtFileName", "Selecttavrin",
                                             "DriveListBox", "Save_Settings", "BackupTavrin",
                                             "cmdClearHist"}));
}

TEST(MainWindowLoad, WithoutSettingsFileReportsItAndOpensEmptyOnTheCurrentDrive) {
  Machine s;
  auto w = LoadAndShow();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(SameMessage(
      Messages()[0],
      "Cannot find file " + s.Ini() + " , you need this file to configure Tavrin backup program.",
      platform::style::kCritical));
  EXPECT_EQ(w->txtFileName.Text(), "");
  EXPECT_EQ(w->Drive, "/");
  EXPECT_EQ(W(w->DriveListBox)->currentData().toString().toStdString(),
            platform::VolumeOf(s.here).root);
  EXPECT_EQ(w->BackupFilename, "");
  EXPECT_TRUE(W(w->BackupTavrin)->isFlat());  // the load went on to the restyling
}

// The tooltip the drive list shows when the mouse rests on it.
std::string ShownTip(const platform::DriveList& list) {
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), W(list)->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(W(list), &help);
  return W(list)->toolTip().toStdString();
}

TEST(MainWindowLoad, StoredDriveIsChosenAndAnAbsentOneStaysChosen) {
  // A stored stick that is not mounted stays the chosen drive, listed as not present: the
  // closed box shows "(absent)", the opened list and the tooltip its root
  // marked not present. Only with no stick stored do the list and Drive start on the current
  // drive and "/".
  struct Case {
    std::string stored;  // {stick} stands for the fake stick's root
    std::string drive;   // the expected Drive; {stick} or {here} ("/" in the list)
    std::string closed;  // what the closed box shows for an absent stick
  };
  const Case cases[] = {
      {"{stick}", "{stick}", ""},
      {"{stick-no-slash}", "{stick}", ""},
      {"/media/nobody/GONE/", "/media/nobody/GONE/", "(absent)"},
      {"/media/nobody/GONE", "/media/nobody/GONE/", "(absent)"},
      {"..", "../", "(absent)"},
      {"relative/stick", "relative/stick/", "(absent)"},
      {"/proc", "/proc/", "(absent)"},
      {"/etc/hostname", "/etc/hostname/", "(absent)"},
      {"", "{here}", ""},
      {"{no-key}", "{here}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Machine s;
    std::string stored = c.stored;
    if (stored == "{stick}") stored = s.stick;
    if (stored == "{stick-no-slash}") stored = s.stick.substr(0, s.stick.size() - 1);
    s.WriteIni(stored == "{no-key}"
                   ? "[Setup]\nDatabase=/data/toys.mde\n"
                   : "[Setup]\nLocationBackup=" + stored + "\nDatabase=/data/toys.mde\n");
    testing::ClearMessages();
    auto w = LoadAndShow();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(w->txtFileName.Text(), "/data/toys.mde");
    // The closed box shows the short name, the opened list the root.
    const std::string shown = W(w->DriveListBox)->currentText().toStdString();
    const std::string listed = w->DriveListBox.ListText();
    if (c.drive == "{here}") {
      EXPECT_EQ(w->Drive, "/");
      EXPECT_EQ(shown, platform::DriveListEntryOf(platform::VolumeOf(s.here), true).closed);
      EXPECT_EQ(listed.rfind(platform::VolumeOf(s.here).root, 0), 0u) << listed;
    } else if (c.drive == "{stick}") {
      EXPECT_EQ(w->Drive, s.stick);
      EXPECT_EQ(shown, "STICK");
      EXPECT_EQ(listed, s.stick + " [STICK]");
    } else {
      EXPECT_EQ(w->Drive, c.drive);
      EXPECT_EQ(shown, c.closed);
      EXPECT_EQ(w->DriveListBox.Text(), c.closed);
      // The mark is read whole in the closed box.
      QComboBox* box = W(w->DriveListBox);
      QStyleOptionComboBox option;
      option.initFrom(box);
      const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, box);
      EXPECT_LE(box->fontMetrics().horizontalAdvance(box->currentText()), field.width());
      EXPECT_EQ(listed, c.drive + " (not present)");
      EXPECT_EQ(ShownTip(w->DriveListBox), c.drive + " (not present)");
      // A save keeps the stick that is out.
      w->Save(0);
      EXPECT_NE(ReadFile(s.Ini()).find("LocationBackup=" + c.drive + "\n"), std::string::npos)
          << ReadFile(s.Ini());
    }
  }
}

TEST(MainWindowLoad, StoredDriveAlreadyShownStillSetsDrive) {
  Machine s;
  const std::string here = s.here == "/" ? "/" : s.here + "/";
  Machine::SetVolumes({{"/", ""}, {here, "HERE"}, {s.stick, "STICK"}});
  s.WriteIni("[Setup]\nLocationBackup=" + here + "\nDatabase=x\n");
  auto w = LoadAndShow();
  EXPECT_EQ(W(w->DriveListBox)->currentData().toString().toStdString(), here);
  EXPECT_EQ(w->Drive, here);
}

TEST(MainWindowLoad, SettingsFileWrittenOnWindowsIsRead) {
  Machine s;
  s.WriteIni("; made by hand\r\n[SETUP]\r\nlocationbackup = " + s.stick +
             "\r\nDATABASE = /data/Toy Library.mde\r\n\r\n[Other]\r\nDatabase=no\r\n");
  auto w = LoadAndShow();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(w->txtFileName.Text(), "/data/Toy Library.mde");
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
    EXPECT_EQ(w->Drive, "/");
  }
  {
    SCOPED_TRACE("a folder");
    Machine s;
    std::filesystem::create_directory(s.Ini());
    auto w = LoadAndShow();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt.rfind("Cannot find file " + s.Ini(), 0), 0u);
    EXPECT_EQ(w->txtFileName.Text(), "");
    EXPECT_EQ(w->Drive, "/");
  }
}

TEST(MainWindowLoad, DriveTheListDoesNotHoldIsReportedAndEndsTheLoad) {
  Machine s;
  Machine::SetVolumes({{"/", ""}});
  frmMain w;  // its list knows only "/"
  Machine::SetVolumes({{"/", ""}, {s.stick, "STICK"}});
  s.WriteIni("[Setup]\nLocationBackup=" + s.stick + "\nDatabase=/d.mde\n");
  w.Form_Load();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(SameMessage(Messages()[0], "The drive list has no drive " + s.stick,
                          platform::style::kCritical));
  EXPECT_EQ(w.txtFileName.Text(), "/d.mde");
  EXPECT_EQ(w.Drive, "/");
  EXPECT_FALSE(W(w.BackupTavrin)->isFlat());
}

TEST(MainWindowLoad, ButtonsAreFlatAndTheTextBoxHasAThinEdge) {
  Machine s;
  auto w = LoadAndShow();
  for (QPushButton* b : F(*w)->findChildren<QPushButton*>()) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_TRUE(b->isFlat());
    EXPECT_EQ(platform::GetWindowLongA(platform::StyledWidget(b).hwnd(), platform::GWL_STYLE),
              platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP | platform::BS_FLAT);
  }
  const platform::HWND box = w->txtFileName.hwnd();
  EXPECT_EQ(platform::GetWindowLongA(box, platform::GWL_EXSTYLE), platform::WS_EX_STATICEDGE);
  EXPECT_FALSE(W(w->txtFileName)->styleSheet().isEmpty());

  // Only the two controls whose names begin with "cmd" would be made plain.
  Flat_Btns::ResetCmdButtons(w->Me);
  for (QPushButton* b : F(*w)->findChildren<QPushButton*>()) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->isFlat(), !b->objectName().startsWith("cmd"));
  }
}

// A user sees which stick is chosen in the narrow box: its label, or the last folder of its
// root; the opened list shows each root with its label, as wide as the longest entry needs; the
// box's tooltip names the chosen root.
TEST(MainWindowDrives, TheBoxShowsTheShortNameTheListTheRootAndTheTooltipTheChosenRoot) {
  Machine s;
  const std::string unlabelled = s.media / "stick-ok/";
  const std::string long_label = "SPIELZEUG-BUECHEREI-SICHERUNG";
  const std::string labelled =
      "/media/staff/B\xC3\xBC"
      "cherei Sicherung/";
  Machine::SetVolumes({{"/", ""}, {s.stick, "STICK"}, {unlabelled, ""}, {labelled, long_label}});
  s.WriteIni("[Setup]\r\nLocationBackup=/\r\nDatabase=\r\n");
  auto w = LoadAndShow();
  struct Case {
    std::string root, shown, listed;
  } cases[] = {
      {"/", "/", "/"},
      {s.stick, "STICK", s.stick + " [STICK]"},
      {unlabelled, "stick-ok", unlabelled},
      {labelled, long_label, labelled + " [" + long_label + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    w->SetDriveListDrive(c.root);
    EXPECT_EQ(w->Drive, c.root);
    EXPECT_EQ(W(w->DriveListBox)->currentText().toStdString(), c.shown);
    EXPECT_EQ(w->DriveListBox.ListText(), c.listed);
    EXPECT_EQ(ShownTip(w->DriveListBox), c.root);
  }
  // The opened list has room for its longest entry; the box keeps its 81 pixels.
  W(w->DriveListBox)->showPopup();
  QAbstractItemView* view = W(w->DriveListBox)->view();
  const int needed =
      QFontMetrics(view->font()).horizontalAdvance(QString::fromStdString(cases[3].listed));
  EXPECT_GT(view->viewport()->width(), needed);
  EXPECT_EQ(W(w->DriveListBox)->width(), 81);
  W(w->DriveListBox)->hidePopup();
}

TEST(MainWindowDrives, PickingADriveSetsDriveAndWritesNothing) {
  Machine s;
  s.WriteIni("[Setup]\nLocationBackup=/\nDatabase=/d.mde\n");
  const std::string before = ReadFile(s.Ini());
  auto w = LoadAndShow();
  W(w->DriveListBox)
      ->setCurrentIndex(W(w->DriveListBox)->findData(QString::fromStdString(s.stick)));
  EXPECT_EQ(w->Drive, s.stick);
  EXPECT_EQ(ReadFile(s.Ini()), before);
}

// Sticks mounted under names whose bytes are not UTF-8 (Latin-1 "caf\xE9" and "caf\xE8"): each
// is its own drive, chosen with its own bytes, never the other. A settings file holding such
// bytes is not UTF-8 and so reads in the Windows code page, where the name is "caf\xC3\xA9"
// and names neither stick; a save keeps the name's own bytes in a UTF-8 file with its mark,
// which reads them back as they are, so the next load chooses that stick again.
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

TEST(MainWindowDrives, OpeningTheListFindsNewDrivesAndKeepsTheChosenOne) {
  Machine s;
  s.WriteIni("[Setup]\nLocationBackup=" + s.stick + "\nDatabase=\n");
  auto w = LoadAndShow();
  ASSERT_EQ(w->Drive, s.stick);
  const std::string later = s.media / "LATER/";
  std::filesystem::create_directory(later);
  // The chosen stick is pulled out and another one is put in.
  Machine::SetVolumes({{"/", ""}, {later, ""}});
  W(w->DriveListBox)->showPopup();
  W(w->DriveListBox)->hidePopup();
  EXPECT_GE(W(w->DriveListBox)->findData(QString::fromStdString(later)), 0);
  EXPECT_EQ(W(w->DriveListBox)->currentData().toString().toStdString(), s.stick);
  EXPECT_EQ(w->Drive, s.stick);
}

TEST(MainWindowSave, WritesBothValuesAndConfirmsOnlyWhenAsked) {
  for (bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "Save Settings" : "Save(0)");
    Machine s;
    auto w = LoadAndShow();
    testing::ClearMessages();
    w->Drive = s.stick;
    W(w->txtFileName)->setText("/data/toys.mde");
    if (by_button) {
      QTest::mouseClick(W(w->Save_Settings), Qt::LeftButton);
    } else {
      w->Save(0);
    }
    if (by_button) {
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_TRUE(SameMessage(Messages()[0], "Successfully saved to backup.ini file!",
                              platform::style::kInformation));
    } else {
      EXPECT_TRUE(Messages().empty());
    }
    INIClass check;
    check.ReadINI();
    EXPECT_EQ(check.LocationBackup, s.stick);
    EXPECT_EQ(check.Database, "/data/toys.mde");
  }
}

TEST(MainWindowSave, EmptyTextAndOtherKeysSurvive) {
  Machine s;
  s.WriteIni("[setup]\nSplit=1\nDatabase=/old.mde\nHistory=h\n[Else]\nk=v\n");
  auto w = LoadAndShow();
  W(w->txtFileName)->clear();
  w->Save(-1);
  INIClass check;
  check.ReadINI();
  EXPECT_EQ(check.Database, "");
  EXPECT_EQ(check.split, "1");
  EXPECT_EQ(check.History, "h");
  EXPECT_EQ(check.LocationBackup, "/");
  const std::string text = ReadFile(s.Ini());
  EXPECT_EQ(text.find("[Setup]"), std::string::npos) << text;  // no second section
  EXPECT_NE(text.find("k=v"), std::string::npos);
}

TEST(MainWindowSave, ReadOnlySettingsFileIsRefusedWithoutConfirmation) {
  Machine s;
  s.WriteIni("[Setup]\nLocationBackup=/\nDatabase=/old.mde\n");
  ASSERT_EQ(::chmod(s.Ini().c_str(), 0444), 0);
  const std::string before = ReadFile(s.Ini());
  auto w = LoadAndShow();
  w->Drive = s.stick;
  W(w->txtFileName)->setText("/new.mde");
  testing::ClearMessages();
  w->Save(-1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadFile(s.Ini()), before);
}

TEST(MainWindowSave, NonAsciiPathsSurviveSaveAndLoad) {
  Machine s;
  const std::string stick = s.media / "Stick Ölkännchen/";
  std::filesystem::create_directory(stick);
  Machine::SetVolumes({{"/", ""}, {stick, "ÖL"}});
  const std::string db = "/home/staff/Spielzeug-Bibliothek/Datenbank Ära ü €.mde";
  {
    auto w = LoadAndShow();
    w->Drive = stick;
    W(w->txtFileName)->setText(QString::fromStdString(db));
    w->Save(0);
  }
  testing::ClearMessages();
  auto again = LoadAndShow();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(again->txtFileName.Text(), db);
  EXPECT_EQ(again->Drive, stick);
}

TEST(MainWindowHandlers, ClearEmptiesTheBoxFocusesItAndWritesNothing) {
  Machine s;
  s.WriteIni("[Setup]\nLocationBackup=/\nDatabase=/d.mde\n");
  const std::string before = ReadFile(s.Ini());
  auto w = LoadAndShow();
  ASSERT_EQ(w->txtFileName.Text(), "/d.mde");
  QTest::mouseClick(W(w->cmdClear(0)), Qt::LeftButton);
  EXPECT_EQ(w->txtFileName.Text(), "");
  EXPECT_EQ(F(*w)->focusWidget(), W(w->txtFileName));
  EXPECT_EQ(ReadFile(s.Ini()), before);
}

// Clicks "..." and works its file dialog as soon as it is on screen. The driver's waits are
// bounded: a dialog that stays open fails the test and is closed, never a hang.
void ChooseWithDialog(const frmMain& w,
                      const std::function<void(testing::FileDialogDriver&)>& act) {
  testing::DriveFileDialog(
      [&] {
        QTest::mouseClick(W(w.Selecttavrin), Qt::LeftButton);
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
  W(w->txtFileName)->setText("/before.mde");

  // The full name typed into the dialog's name box, then Open, as a user does.
  std::string title, filter;
  ChooseWithDialog(*w, [&](testing::FileDialogDriver& d) {
    title = d.Title();
    filter = d.Filter();
    d.Type(chosen);
    d.Press();
  });
  EXPECT_EQ(title, "Tavrin");
  EXPECT_EQ(filter, "*.mde");
  EXPECT_EQ(w->txtFileName.Text(), chosen);

  ChooseWithDialog(*w, [](testing::FileDialogDriver& d) { d.Cancel(); });
  EXPECT_EQ(w->txtFileName.Text(), chosen);
  EXPECT_TRUE(Messages().empty() || Messages().size() == 1u);  // only the load's notice
}

// "..." where its folder C:\tavrin (/tavrin) is not there: the dialog opens in the current
// folder with nothing typed and its filter shown once; Enter at once, or a name that names no
// file, keeps it open and returns nothing; Escape closes it and leaves the text box as it was.
TEST(MainWindowHandlers, TheDialogOpensInTheCurrentFolderAndGivesOnlyAnExistingFile) {
  ASSERT_FALSE(std::filesystem::exists("/tavrin"));
  Machine s;
  TempDir here;
  WriteFile(here / "toys.mde", "db");
  const std::string cwd = platform::CurrentFolder();
  ASSERT_EQ(::chdir(here.Path().c_str()), 0);
  auto w = LoadAndShow();
  W(w->txtFileName)->setText("/before.mde");

  std::string folder, typed, notice;
  QStringList filters;
  bool open_after_enter = false, open_after_missing = false;
  ChooseWithDialog(*w, [&](testing::FileDialogDriver& d) {
    folder = d.Folder();
    typed = d.Name();
    auto* name = d.Dialog()->findChild<QLineEdit*>("fileNameEdit");
    auto* types = d.Dialog()->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_TRUE(name && types);
    for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
    QTest::keyClick(name, Qt::Key_Return);
    open_after_enter = d.IsOpen();
    d.Type("nothing.mde");
    d.AnswerNextBox(testing::Answer::kOk, &notice);  // the dialog's own "File not found"
    QTest::keyClick(name, Qt::Key_Return);
    open_after_missing = d.IsOpen();
    QTest::keyClick(name, Qt::Key_Escape);
  });
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_EQ(folder, here.Path());
  EXPECT_EQ(typed, "");
  EXPECT_EQ(filters, QStringList{"*.mde"});
  EXPECT_TRUE(open_after_enter);
  EXPECT_TRUE(open_after_missing);
  EXPECT_NE(notice.find("File not found"), std::string::npos) << notice;
  EXPECT_EQ(w->txtFileName.Text(), "/before.mde");
}

// Enter on a focused button clicks it, as Space does: Windows users press Enter.
TEST(MainWindowHandlers, EnterAndSpaceOnAFocusedButtonClickIt) {
  Machine s;
  s.WriteIni("[Setup]\r\nLocationBackup=/\r\nDatabase=\r\n");
  auto w = LoadAndShow();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool clicks;
  } cases[] = {
      {Qt::Key_Return, Qt::NoModifier, true},
      {Qt::Key_Enter, Qt::KeypadModifier, true},
      {Qt::Key_Space, Qt::NoModifier, true},
      {Qt::Key_Return, Qt::ControlModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
    W(w->txtFileName)->setText("/x.mde");
    W(w->cmdClear(0))->setFocus();
    QTest::keyClick(W(w->cmdClear(0)), c.key, c.mods);
    EXPECT_EQ(w->txtFileName.Text(), c.clicks ? "" : "/x.mde");

    Messages().clear();
    W(w->Save_Settings)->setFocus();
    QTest::keyClick(W(w->Save_Settings), c.key, c.mods);
    EXPECT_EQ(Messages().size(), c.clicks ? 1u : 0u);

    W(w->Selecttavrin)->setFocus();
    EXPECT_EQ(!testing::ShowsNoDialog([&] { QTest::keyClick(W(w->Selecttavrin), c.key, c.mods); }),
              c.clicks);
  }
}

TEST(MainWindowFileExists, OnlyExistingNonFoldersAnswerTrue) {
  Machine s;
  TempDir d;
  WriteFile(d / "plain.mde", "x");
  WriteFile(d / "readonly.mde", "x");
  ASSERT_EQ(::chmod((d / "readonly.mde").c_str(), 0444), 0);
  WriteFile(d / ".hidden", "x");
  std::filesystem::create_directory(d / "folder");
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
}

// Exit and the close box end the process at once: run in a child copy of this test program.
TEST(MainWindowEnd, DISABLED_ChildEndsOnRequest) {
  const char* action = std::getenv("TAVRIN_END_ACTION");
  const char* folder = std::getenv("TAVRIN_END_APP");
  ASSERT_TRUE(action && folder);
  platform::SetApplicationFolderForTesting(std::string(folder));
  auto w = LoadAndShow();
  W(w->txtFileName)->setText("/not/saved.mde");
  if (std::string(action) == "exit") {
    QTest::mouseClick(W(w->Exit), Qt::LeftButton);
  } else {
    F(*w)->close();
  }
  std::_Exit(3);  // not reached when the program ended
}

TEST(MainWindowEnd, ExitAndCloseBoxEndTheProgramAtOnceSavingNothing) {
  for (const char* action : {"exit", "close"}) {
    SCOPED_TRACE(action);
    Machine s;
    s.WriteIni("[Setup]\nLocationBackup=/\nDatabase=/kept.mde\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVRIN_END_ACTION", action);
    env.insert("TAVRIN_END_APP", QString::fromStdString(s.app.Path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=MainWindowEnd.DISABLED_ChildEndsOnRequest"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("[       OK ]") || out.contains("FAILED")) << out.toStdString();
    EXPECT_EQ(ReadFile(s.Ini()), "[Setup]\nLocationBackup=/\nDatabase=/kept.mde\n");
  }
}

TEST(MainProgram, WithoutADisplaySaysSoAndStops) {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
  program.setProcessEnvironment(env);
  program.start(TAVRIN_APP_DIR "/TavrinBackup", {});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_EQ(program.readAllStandardError().toStdString(),
            "TavrinBackup needs a graphical desktop: no display was found (DISPLAY is not "
            "set).\n");
}

}  // namespace
}  // namespace tavrin
