// What the main window's widgets show and do on the offscreen platform: its layout, fonts and
// icon, the focus chain, the drive list's box, tooltip and opened list, keys on buttons, the
// file dialog's own widgets, and the end of the program. The window's logic, on both systems,
// is tested in test_frmMain.cpp.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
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
#include "tests/support/file_dialog_driver.h"
#include "tests/support/main_window_machine.h"
#include "tests/support/testsupport.h"

namespace tavrin {
namespace {

using testing::LoadAndShow;
using testing::Machine;
using testing::Messages;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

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

// The tooltip the drive list shows when the mouse rests on it.
std::string ShownTip(const platform::DriveList& list) {
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), W(list)->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(W(list), &help);
  return W(list)->toolTip().toStdString();
}

// A stored stick that is out: its mark is read whole in the narrow closed box, and the tooltip
// shown when the mouse rests on the box names it not present.
TEST(MainWindowDrives, AnAbsentSticksMarkFitsTheBoxAndItsTooltipIsShown) {
  Machine s;
  s.WriteIni("[Setup]\nLocationBackup=/media/nobody/GONE\nDatabase=\n");
  auto w = LoadAndShow();
  QComboBox* box = W(w->DriveListBox);
  EXPECT_EQ(box->currentText().toStdString(), "(absent)");
  QStyleOptionComboBox option;
  option.initFrom(box);
  const QRect field =
      box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
  EXPECT_LE(box->fontMetrics().horizontalAdvance(box->currentText()), field.width());
  EXPECT_EQ(ShownTip(w->DriveListBox), "/media/nobody/GONE/ (not present)");
}

// The style words the load sets show on the widgets: flat buttons, a thin edge drawn on the
// text box.
TEST(MainWindowLoad, TheStyleWordsShowOnTheWidgets) {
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
    // Its first line; the last backup's note below it is tested with the drive list's changes.
    const std::string tip = ShownTip(w->DriveListBox);
    EXPECT_EQ(tip.substr(0, tip.find('\n')), c.root);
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

// Each program, the tool and its restore program, says so in its own name and stops.
TEST(MainProgram, WithoutADisplaySaysSoAndStops) {
  for (const char* name : {"TavrinBackup", "TavrinRestore"}) {
    SCOPED_TRACE(name);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
    program.setProcessEnvironment(env);
    program.start(QString(TAVRIN_APP_DIR "/") + name, {});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              std::string(name) +
                  " needs a graphical desktop: no display was found (DISPLAY is not set).\n");
  }
}

}  // namespace
}  // namespace tavrin
