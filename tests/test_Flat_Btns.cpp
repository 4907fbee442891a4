// The flat look on a small form of real widgets: style words, and what they do to the widgets.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>

#include "look/Flat_Btns.h"
#include "platform/failure.h"
#include "platform/qt/styled_widget.h"
#include "platform/qt/window_widgets.h"
#include "platform/window.h"
#include "platform/winstyle.h"

namespace tavrin {
namespace {

using namespace platform;

// The tests compare whole style words with this, so a bit too many fails them as much as a missing
// one.
constexpr std::int32_t kFlatButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_FLAT;

// A form like the main window: buttons on the form and in a frame, a text box, labels. The
// handles are the controls as the window's code sees them, the pointers their widgets.
struct TestForm {
  // Members are initialised in the order they are declared: the form comes first, the frame before
  // the controls placed in it, and the widget pointers after the controls they are taken from.
  // Positions and sizes are in units of 15 to a pixel.
  platform::Form form{"frmTest", "Test", 4500, 1800};
  platform::CommandButton onFormC =
      form.AddCommandButton({"cmdClearHist", 1, {}, "Hist", {0, 1650, 600, 300}, 2, ""});
  platform::Frame frameC = form.AddFrame({"Frame1", -1, {}, "", {0, 120, 4200, 1500}, 0, ""});
  platform::CommandButton inFrameC =
      form.AddCommandButton({"cmdClear", 0, frameC, "Clear", {3300, 480, 600, 285}, 1, ""});
  platform::TextBox boxC =
      form.AddTextBox({"txtFileName", -1, frameC, "", {240, 480, 3000, 285}, 3, ""});
  platform::Label labelC =
      form.AddLabel({"Label5", -1, frameC, "Drive:", {240, 960, 900, 255}, 4, ""});
  // These pointers own nothing and dangle once their widget is deleted.
  QPushButton* onForm = WidgetOf(onFormC);
  QGroupBox* frame = WidgetOf(frameC);
  QPushButton* inFrame = WidgetOf(inFrameC);
  QLineEdit* box = WidgetOf(boxC);
  QLabel* label = WidgetOf(labelC);

  QWidget* operator*() { return WidgetOf(form); }
};

// A new StyledWidget is made for every call, here and in the tests; what is set through one is
// seen through the next, so the state does not live in the wrapper.
std::int32_t Style(QWidget* w) { return GetWindowLongA(StyledWidget(w).hwnd(), GWL_STYLE); }
std::int32_t ExStyle(QWidget* w) { return GetWindowLongA(StyledWidget(w).hwnd(), GWL_EXSTYLE); }

// How many pixels of edge the box draws on its left side, read from a rendering of it.
int LeftEdgeWidth(QLineEdit* box) {
  const QImage img = box->grab().toImage();
  // The centre pixel stands for the background. This holds because the box is empty: text reaching
  // the middle row could be taken for an edge.
  const QRgb base = img.pixel(img.width() / 2, img.height() / 2);
  // Counts inwards from the left until the background colour is met, and stops at the middle at
  // the latest.
  int x = 0;
  while (x < img.width() / 2 && img.pixel(x, img.height() / 2) != base) ++x;
  return x;
}

TEST(FlatButtons, EveryButtonOnFormAndInFrameBecomesAVisibleFlatTabStop) {
  TestForm f;
  // Each button first loses one of the expected bits, so the routine has to put back both
  // visibility and the tab stop.
  StyledWidget(f.onForm).SetVisible(false);
  StyledWidget(f.inFrame).SetTabStop(false);
  const std::int32_t box_style = Style(f.box);
  const std::int32_t frame_style = Style(f.frame);

  Flat_Btns::FlattenButtons(f.form);

  for (QPushButton* b : {f.onForm, f.inFrame}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(Style(b), kFlatButton);
    EXPECT_TRUE(b->isFlat());
    // Asks whether the button would be visible if the form were, so the form need not be shown.
    EXPECT_TRUE(b->isVisibleTo(*f));
    EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
  }
  EXPECT_EQ(Style(f.box), box_style);
  EXPECT_EQ(Style(f.frame), frame_style);
}

TEST(FlatButtons, FormWithoutButtonsOrTextBoxesIsLeftAlone) {
  platform::Form form("frmTest", "Test", 4500, 1800);
  QGroupBox* frame = WidgetOf(form.AddFrame({"Frame1", -1, {}, "", {0, 120, 4200, 1500}, 0, ""}));
  QLabel* label = WidgetOf(form.AddLabel({"Label5", -1, {}, "x", {240, 240, 600, 255}, 1, ""}));
  const std::int32_t style = Style(frame), ex = ExStyle(frame);

  Flat_Btns::FlattenButtons(form);
  Flat_Btns::FlattenTextBoxes(form);

  EXPECT_EQ(Style(frame), style);
  EXPECT_EQ(ExStyle(frame), ex);
  EXPECT_TRUE(label->isVisibleTo(WidgetOf(form)));
}

TEST(FlatTextBoxes, SunkenBorderBecomesAThinStaticEdgeOnScreen) {
  TestForm f;
  // If the box did not start with the sunken edge, the checks below would prove no change.
  ASSERT_EQ(ExStyle(f.box), WS_EX_CLIENTEDGE);
  const std::int32_t button_style = Style(f.inFrame);

  Flat_Btns::FlattenTextBoxes(f.form);

  EXPECT_EQ(StyledWidget(f.box).Appearance(), 0);
  EXPECT_EQ(StyledWidget(f.box).BorderStyle(), 0);
  EXPECT_EQ(ExStyle(f.box), WS_EX_STATICEDGE);
  EXPECT_EQ(Style(f.box) & WS_BORDER, 0);
  EXPECT_EQ(LeftEdgeWidth(f.box), 1);
  EXPECT_EQ(Style(f.inFrame), button_style);
}

TEST(FlatTextBoxes, AppearanceAndBorderStyleDecideTheEdge) {
  struct Case {
    int appearance, border_style;
    std::int32_t ex, style_border;
  };
  // The border style decides whether there is an edge at all, and the appearance which one: 1/1
  // gives the client edge, 0/1 the plain border, and a border style of 0 none with either
  // appearance.
  for (const Case& c : {Case{1, 1, WS_EX_CLIENTEDGE, 0}, Case{0, 1, 0, WS_BORDER}, Case{1, 0, 0, 0},
                        Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.appearance << "/" << c.border_style);
    TestForm f;
    StyledWidget(f.box).SetAppearance(c.appearance);
    StyledWidget(f.box).SetBorderStyle(c.border_style);
    EXPECT_EQ(ExStyle(f.box), c.ex);
    EXPECT_EQ(Style(f.box) & WS_BORDER, c.style_border);
    // Compares only whether an edge is drawn, not how wide it is.
    EXPECT_EQ(LeftEdgeWidth(f.box) > 0, c.ex != 0 || c.style_border != 0);
  }
  TestForm f;
  // A button has no appearance to set and a label no border style; both refuse with a Failure
  // instead of ignoring the call.
  EXPECT_THROW(StyledWidget(f.inFrame).SetAppearance(0), Failure);
  EXPECT_THROW(StyledWidget(f.label).SetBorderStyle(0), Failure);
}

TEST(StaticEdge, AddKeepsTheClientEdgeAndReplaceDropsItOnceOrTwice) {
  struct Case {
    const char* name;
    std::function<void(TestForm&)> apply;
    std::int32_t expected;
    int edge;
  };
  const std::int32_t other = 0x8;  // an unrelated bit that both must keep
  const Case cases[] = {
      {"add", [](TestForm& f) { Flat_Btns::AddStaticEdge(f.boxC); },
       other | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, 3},
      {"replace", [](TestForm& f) { Flat_Btns::ClientEdgeToStaticEdge(f.boxC.hwnd()); },
       other | WS_EX_STATICEDGE, 1},
  };
  for (const Case& c : cases) {
    // The second run must change nothing: a routine that toggled the bits would pass once and fail
    // here.
    for (int times : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << " x" << times);
      TestForm f;
      // Writes the whole extended style word, so the test starts from exactly these two bits.
      SetWindowLongA(StyledWidget(f.box).hwnd(), GWL_EXSTYLE, other | WS_EX_CLIENTEDGE);
      for (int i = 0; i < times; ++i) c.apply(f);
      EXPECT_EQ(ExStyle(f.box), c.expected);
      // Both routines must refresh the frame themselves, since a changed style word alone does not
      // alter what is drawn. With both edges the box draws 3 pixels, with the static edge alone 1.
      EXPECT_EQ(LeftEdgeWidth(f.box), c.edge);
    }
  }
}

TEST(StaticEdge, NewEdgesShowOnlyWhenTheFrameIsRefreshed) {
  TestForm f;
  const HWND h = StyledWidget(f.box).hwnd();
  const int before = LeftEdgeWidth(f.box);
  // The word changes at once, but the box goes on drawing its old edge until SetWindowPos is
  // called with SWP_FRAMECHANGED.
  SetWindowLongA(h, GWL_EXSTYLE, WS_EX_STATICEDGE);
  EXPECT_EQ(LeftEdgeWidth(f.box), before);
  SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(LeftEdgeWidth(f.box), before);
  SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  EXPECT_EQ(LeftEdgeWidth(f.box), 1);
  // The zeros passed as position and size were ignored because of SWP_NOMOVE and SWP_NOSIZE. The
  // box was made at 240, 480 with size 3000 by 285, which divided by 15 gives 16, 32, 200 and 19.
  EXPECT_EQ(f.box->geometry(), QRect(16, 32, 200, 19));
}

TEST(ResetCmdButtons, SelectsByExactThreeLetterNamePrefixOfAnyKind) {
  TestForm f;
  // A text box whose name starts with "cmd" is reset too: the name decides, not the kind of
  // control.
  QLineEdit* other_kind =
      WidgetOf(f.form.AddTextBox({"cmdBox", -1, {}, "", {0, 0, 600, 285}, 5, ""}));
  QPushButton* upper =
      WidgetOf(f.form.AddCommandButton({"CmdUpper", -1, {}, "", {0, 0, 600, 285}, 6, ""}));
  QPushButton* shorter =
      WidgetOf(f.form.AddCommandButton({"cm", -1, {}, "", {0, 0, 600, 285}, 7, ""}));
  // Flattened first, so that the two buttons the prefix must not match have a style that a reset
  // would visibly change.
  Flat_Btns::FlattenButtons(f.form);
  StyledWidget(f.inFrame).SetTabStop(false);
  StyledWidget(f.onForm).SetVisible(false);

  Flat_Btns::ResetCmdButtons(f.form);

  // The whole style word is replaced by WS_CHILD, then only Visible is set again.
  for (QPushButton* b : {f.onForm, f.inFrame}) {
    SCOPED_TRACE(b->objectName().toStdString());
    // The tab stop is not restored, even for the button that still had it before the reset.
    EXPECT_EQ(Style(b), WS_CHILD | WS_VISIBLE);
    EXPECT_FALSE(b->isFlat());
    EXPECT_TRUE(b->isVisibleTo(*f));
    EXPECT_FALSE(b->focusPolicy() & Qt::TabFocus);
  }
  EXPECT_EQ(Style(other_kind), WS_CHILD | WS_VISIBLE);
  EXPECT_EQ(Style(upper), kFlatButton);
  EXPECT_EQ(Style(shorter), kFlatButton);
}

TEST(ResetCmdButtons, AMatchingControlWithoutAHandleEndsTheRoutine) {
  platform::Form form("frmTest", "Test", 4500, 1800);
  QPushButton* first =
      WidgetOf(form.AddCommandButton({"cmdFirst", -1, {}, "", {0, 0, 600, 285}, 1, ""}));
  // The label matches the prefix but has no window handle, and it stands between the two buttons
  // in the order they are added.
  form.AddLabel({"cmdLabel", -1, {}, "", {0, 300, 600, 285}, 2, ""});
  QPushButton* last =
      WidgetOf(form.AddCommandButton({"cmdLast", -1, {}, "", {0, 600, 600, 285}, 3, ""}));
  const std::int32_t last_style = Style(last);

  EXPECT_THROW(Flat_Btns::ResetCmdButtons(form), Failure);

  // Controls are handled in the order they were added and nothing is rolled back: the first button
  // stays reset, the last is never reached.
  EXPECT_EQ(Style(first), WS_CHILD | WS_VISIBLE);
  EXPECT_EQ(Style(last), last_style);
}

TEST(WindowHandles, UnknownHandlesAndIndexesAnswerZero) {
  TestForm f;
  EXPECT_EQ(GetWindowLongA(0, GWL_STYLE), 0);
  EXPECT_EQ(SetWindowLongA(12345, GWL_STYLE, WS_CHILD), 0);
  EXPECT_EQ(SetWindowPos(12345, 0, 0, 0, 0, 0, SWP_FRAMECHANGED), 0);
  // Here the handle is valid and only the index is unknown.
  EXPECT_EQ(GetWindowLongA(StyledWidget(f.box).hwnd(), -4), 0);
  Flat_Btns::ClientEdgeToStaticEdge(12345);  // nothing to change, nothing fails

  // The handle is taken before the widget is deleted, as the pointer cannot be used afterwards.
  HWND gone = StyledWidget(f.inFrame).hwnd();
  // Deleting a Qt child takes it out of its parent, so the form does not delete it a second time.
  delete f.inFrame;
  EXPECT_EQ(GetWindowLongA(gone, GWL_STYLE), 0);
  // The form still lists it, but a control that is gone refuses every use.
  EXPECT_EQ(f.form.Controls().size(), 5u);
  EXPECT_THROW(f.inFrameC.SetVisible(true), Failure);
}

}  // namespace
}  // namespace tavrin
