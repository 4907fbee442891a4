// The window layer's list box, default and cancel buttons, refused close and question boxes, on the
// real toolkit of each system: Qt's widgets on Linux (offscreen), the system's own controls and
// message boxes on Windows (under Wine).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/messagebox.h"
#include "platform/runtime.h"
#include "platform/window.h"
#include "tests/support/testsupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/qt/window_widgets.h"
#endif

namespace tavrin {
namespace {

using platform::ControlDef;
using platform::Form;
using platform::ListBox;
using testing::Messages;

// A form with a list of three rows, the second button the default one.
struct ListForm {
  ListForm() : form("frmList", "List", 4800, 3000) {
    list = form.AddListBox({"lstRows", -1, {}, "", {120, 120, 3000, 1800}, 0, ""});
    other = form.AddCommandButton({"cmdOther", -1, {}, "Other", {120, 2100, 1200, 400}, 1, ""});
    fallback = form.AddCommandButton({"cmdDefault", -1, {}, "Go", {1440, 2100, 1200, 400}, 2, ""});
    for (const char* row : {"first", "second", "third"}) list.AddRow(row);
    list.OnChange([this] { changes.push_back(list.SelectedIndex()); });
    list.OnDoubleClick([this] { double_clicked.push_back(list.SelectedIndex()); });
    other.OnClick([this] { clicked.push_back("Other"); });
    fallback.OnClick([this] { clicked.push_back("Go"); });
    form.SetDefaultButton(fallback);
  }
  Form form;
  ListBox list;
  platform::CommandButton other, fallback;
  std::vector<int> changes, double_clicked;
  std::vector<std::string> clicked;
};

// What a user does to a control, as the toolkit takes it from the keyboard and the mouse.
#ifdef _WIN32
void PressKey(const platform::Control& c, WPARAM key) {
  const ::HWND w = reinterpret_cast<::HWND>(static_cast<std::intptr_t>(c.hwnd()));
  PostMessageW(w, WM_KEYDOWN, key, 1);
  PostMessageW(w, WM_KEYUP, key, 1 | (3u << 30));
  platform::DoEvents();
}
void PressDown(const platform::Control& c) { PressKey(c, VK_DOWN); }
void PressEnter(const platform::Control& c) { PressKey(c, VK_RETURN); }
void PressEscape(const platform::Control& c) { PressKey(c, VK_ESCAPE); }
#else
void PressDown(const platform::Control& c) { QTest::keyClick(platform::WidgetOf(c), Qt::Key_Down); }
void PressEnter(const platform::Control& c) {
  QTest::keyClick(platform::WidgetOf(c), Qt::Key_Return);
}
void PressEscape(const platform::Control& c) {
  QTest::keyClick(platform::WidgetOf(c), Qt::Key_Escape);
}
#endif

TEST(ListBox, RowsSelectionAndTheChangeHandler) {
  ListForm f;
  EXPECT_TRUE(f.list.IsListBox());
  EXPECT_EQ(f.list.RowCount(), 3);
  EXPECT_EQ(f.list.Row(1), "second");
  EXPECT_EQ(f.list.SelectedIndex(), -1);

  f.list.SetSelectedIndex(2);
  f.list.SetSelectedIndex(2);  // no move, no change
  EXPECT_EQ(f.list.SelectedIndex(), 2);
  f.list.SetSelectedIndex(-1);
  EXPECT_EQ(f.list.SelectedIndex(), -1);
  EXPECT_EQ(f.changes, (std::vector<int>{2, -1}));

  EXPECT_THROW(f.list.SetSelectedIndex(3), platform::Failure);
  EXPECT_THROW(f.list.Row(-1), platform::Failure);

  // Rows outside the ANSI code page and the rows' order are kept.
  f.list.AddRow("Zoë's 5 März");
  EXPECT_EQ(f.list.Row(3), "Zoë's 5 März");

  f.list.Clear();
  EXPECT_EQ(f.list.RowCount(), 0);
  EXPECT_EQ(f.list.SelectedIndex(), -1);
}

TEST(ListBox, TheUsersKeysMoveTheChoiceAndADoubleClickActs) {
  ListForm f;
  f.form.Show();
  f.list.SetSelectedIndex(0);
  f.list.SetFocus();
  f.changes.clear();
  PressDown(f.list);
  EXPECT_EQ(f.list.SelectedIndex(), 1);
  EXPECT_EQ(f.changes, (std::vector<int>{1}));

  f.list.DoubleClick(2);
  EXPECT_EQ(f.double_clicked, (std::vector<int>{2}));
#ifndef _WIN32
  // A double click of the mouse on a row chooses it and runs the handler.
  QListWidget* w = platform::WidgetOf(f.list);
  const QRect row = w->visualItemRect(w->item(0));
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(w->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(f.double_clicked, (std::vector<int>{2, 0}));
#endif
}

TEST(DefaultButton, EnterClicksItExceptOnAnotherButton) {
  ListForm f;
  f.form.Show();
  f.list.SetFocus();
  PressEnter(f.list);
  EXPECT_EQ(f.clicked, (std::vector<std::string>{"Go"}));
  f.other.SetFocus();
  PressEnter(f.other);
  EXPECT_EQ(f.clicked, (std::vector<std::string>{"Go", "Other"}));
  // A disabled default button is not clicked.
  f.fallback.SetEnabled(false);
  EXPECT_FALSE(f.fallback.Enabled());
  f.list.SetFocus();
  PressEnter(f.list);
  EXPECT_EQ(f.clicked.size(), 2u);
  // Esc is not Enter: a form without a cancel button clicks nothing for it.
  f.fallback.SetEnabled(true);
  PressEscape(f.list);
  EXPECT_EQ(f.clicked.size(), 2u);
}

// A form with a cancel button beside a control of every kind that can have the focus when Esc
// is pressed, a text box inside a frame among them.
struct CancelForm {
  CancelForm() : form("frmCancel", "Cancel", 6000, 3600) {
#ifdef _WIN32
    platform::SetVolumesForTesting(std::vector<platform::Volume>{{"C:\\", ""}});
#else
    platform::SetVolumesForTesting(std::vector<platform::Volume>{{"/", ""}});
#endif
    list = form.AddListBox({"lstRows", -1, {}, "", {120, 120, 2400, 1200}, 0, ""});
    frame = form.AddFrame({"fraName", -1, {}, "Name", {2700, 120, 3000, 1200}, 1, ""});
    text = form.AddTextBox({"txtName", -1, frame, "a name", {120, 360, 2700, 330}, 2, ""});
    drives = form.AddDriveList({"drvStick", -1, {}, "", {120, 1500, 2400, 330}, 3, ""});
    other = form.AddCommandButton({"cmdOther", -1, {}, "Other", {120, 2700, 1200, 400}, 4, ""});
    cancel = form.AddCommandButton({"cmdClose", -1, {}, "Close", {4500, 2700, 1200, 400}, 5, ""});
    list.AddRow("first");
    other.OnClick([this] { clicked.push_back("Other"); });
    cancel.OnClick([this] { clicked.push_back("Close"); });
    form.SetCancelButton(cancel);
  }
  Form form;
  ListBox list;
  platform::Frame frame;
  platform::TextBox text;
  platform::DriveList drives;
  platform::CommandButton other, cancel;
  std::vector<std::string> clicked;
};

TEST(CancelButton, EscClicksItWhereverTheFocusIs) {
  CancelForm f;
  f.form.Show();
  for (platform::Control c :
       {platform::Control(f.list), platform::Control(f.text), platform::Control(f.drives),
        platform::Control(f.other), platform::Control(f.cancel)}) {
    SCOPED_TRACE(c.Name());
    f.clicked.clear();
    c.SetFocus();
    ASSERT_TRUE(c.HasFocus());
    PressEscape(c);
    EXPECT_EQ(f.clicked, (std::vector<std::string>{"Close"}));
  }
  EXPECT_EQ(f.text.Text(), "a name");  // Esc clears no text
}

// While its window works, a cancel button is disabled; Esc then clicks nothing, and a hidden
// cancel button is not clicked either.
TEST(CancelButton, EscClicksNothingWhileItIsDisabledOrHidden) {
  CancelForm f;
  f.form.Show();
  f.list.SetFocus();
  f.cancel.SetEnabled(false);
  PressEscape(f.list);
  f.cancel.SetEnabled(true);
  f.cancel.SetVisible(false);
  PressEscape(f.list);
  EXPECT_TRUE(f.clicked.empty());
  f.cancel.SetVisible(true);
  f.list.SetFocus();
  PressEscape(f.list);
  EXPECT_EQ(f.clicked, (std::vector<std::string>{"Close"}));
}

TEST(Form, AQueryThatSaysNoKeepsTheWindowOpen) {
  Form form("frmQuery", "Query", 3000, 2000);
  bool may_close = false;
  int unloads = 0;
  form.OnQueryUnload([&] { return may_close; });
  form.OnUnload([&] { ++unloads; });
  form.Show();
#ifdef _WIN32
  const ::HWND w = reinterpret_cast<::HWND>(static_cast<std::intptr_t>(form.hwnd()));
  auto close = [&] { SendMessageW(w, WM_CLOSE, 0, 0); };
  auto shown = [&] { return IsWindowVisible(w) != 0; };
#else
  QWidget* w = platform::WidgetOf(form);
  auto close = [&] { w->close(); };
  auto shown = [&] { return w->isVisible(); };
#endif
  close();
  EXPECT_TRUE(shown());
  EXPECT_EQ(unloads, 0);
  may_close = true;
  close();
  EXPECT_EQ(unloads, 1);
}

TEST(QuestionBox, TheTestHookRecordsItAndGivesTheDefaultOrTheTestsAnswer) {
  using namespace platform;
  EXPECT_EQ(MsgBox("Done.", style::kInformation, "Tavrin"), answer::kOk);
  EXPECT_EQ(MsgBox("Go on?", style::kYesNo | style::kQuestion, "Tavrin"), answer::kYes);
  EXPECT_EQ(MsgBox("Go on?", style::kYesNo | style::kDefaultButton2, "Tavrin"), answer::kNo);
  EXPECT_EQ(MsgBox("Go on?", style::kOkCancel, "Tavrin"), answer::kOk);
  SetMessageBoxAnswerForTesting(
      [](const ShownMessage& m) { return m.prompt == "Go on?" ? answer::kNo : answer::kCancel; });
  EXPECT_EQ(MsgBox("Go on?", style::kYesNo, "Tavrin"), answer::kNo);
  EXPECT_EQ(MsgBox("Sure?", style::kOkCancel, "Tavrin"), answer::kCancel);
  ASSERT_EQ(Messages().size(), 6u);
  EXPECT_EQ(Messages()[1].style, style::kYesNo | style::kQuestion);
  EXPECT_EQ(Messages()[1].title, "Tavrin");
}

// The real box, answered with its default button, the one Enter presses.
#ifdef _WIN32
int enter_answer = 0;
void CALLBACK AnswerWithTheDefault(::HWND, UINT, UINT_PTR timer, DWORD) {
  ::HWND box = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](::HWND w, LPARAM found) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<::HWND*>(found) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&box));
  if (!box) return;  // not shown yet: the timer fires again
  KillTimer(nullptr, timer);
  // The default button is the one drawn as such, the one Enter presses. Enter itself is not
  // sent: when another program's window is in front, the box has no focus to take it.
  enter_answer = -1;
  EnumChildWindows(
      box,
      [](::HWND w, LPARAM found) -> BOOL {
        if ((GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK) != BS_DEFPUSHBUTTON) return TRUE;
        *reinterpret_cast<int*>(found) = GetDlgCtrlID(w);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&enter_answer));
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(enter_answer > 0 ? enter_answer : IDCANCEL, BN_CLICKED),
               0);
}
int AnswerWithEnter(int style) {
  // The forms of the tests before posted the end of the loop when they went; a box would end
  // at once on it.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  enter_answer = 0;
  SetTimer(nullptr, 0, 50, AnswerWithTheDefault);
  const int got = platform::MsgBox("Put it back?", style, "Tavrin");
  EXPECT_EQ(got, enter_answer);
  return got;
}
#else
int AnswerWithEnter(int style) {
  std::string default_text;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (box->defaultButton()) default_text = box->defaultButton()->text().toStdString();
    QTest::keyClick(box, Qt::Key_Return);
  });
  const int got = platform::MsgBox("Put it back?", style, "Tavrin");
  EXPECT_FALSE(default_text.empty());
  return got;
}
#endif

TEST(QuestionBox, TheSystemsBoxGivesItsDefaultAnswerToEnter) {
  using namespace platform;
  SetMessageBoxHookForTesting({});
  EXPECT_EQ(AnswerWithEnter(style::kYesNo | style::kQuestion), answer::kYes);
  EXPECT_EQ(AnswerWithEnter(style::kYesNo | style::kQuestion | style::kDefaultButton2),
            answer::kNo);
  EXPECT_EQ(AnswerWithEnter(style::kOkCancel | style::kDefaultButton2), answer::kCancel);
}

}  // namespace
}  // namespace tavrin
