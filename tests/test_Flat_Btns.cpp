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
#include "platform/winstyle.h"

namespace tavrin {
namespace {

using namespace platform;

constexpr std::int32_t kFlatButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_FLAT;

// A form like the main window: buttons on the form and in a frame, a text box, labels.
struct Form {
  std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
  QGroupBox* frame = new QGroupBox(form.get());
  QPushButton* onForm = new QPushButton("Hist", form.get());
  QPushButton* inFrame = new QPushButton("Clear", frame);
  QLineEdit* box = new QLineEdit(frame);
  QLabel* label = new QLabel("Drive:", frame);

  Form() {
    form->resize(300, 120);
    frame->setGeometry(0, 8, 280, 100);
    box->setGeometry(16, 32, 200, 19);
    frame->setObjectName("Frame1");
    onForm->setObjectName("cmdClearHist");
    inFrame->setObjectName("cmdClear");
    box->setObjectName("txtFileName");
    label->setObjectName("Label5");
    for (QWidget* w : {static_cast<QWidget*>(onForm), static_cast<QWidget*>(frame),
                       static_cast<QWidget*>(inFrame), static_cast<QWidget*>(box),
                       static_cast<QWidget*>(label)}) {
      AddControl(form.get(), w);
    }
  }
  QWidget* operator*() { return form.get(); }
};

std::int32_t Style(QWidget* w) { return GetWindowLongA(Control(w).hwnd(), GWL_STYLE); }
std::int32_t ExStyle(QWidget* w) { return GetWindowLongA(Control(w).hwnd(), GWL_EXSTYLE); }

// How many pixels of edge the box draws on its left side, read from a rendering of it.
int LeftEdgeWidth(QLineEdit* box) {
  const QImage img = box->grab().toImage();
  const QRgb base = img.pixel(img.width() / 2, img.height() / 2);
  int x = 0;
  while (x < img.width() / 2 && img.pixel(x, img.height() / 2) != base) ++x;
  return x;
}

TEST(FlatButtons, EveryButtonOnFormAndInFrameBecomesAVisibleFlatTabStop) {
  Form f;
  Control(f.onForm).SetVisible(false);
  Control(f.inFrame).SetTabStop(false);
  const std::int32_t box_style = Style(f.box);
  const std::int32_t frame_style = Style(f.frame);

  Flat_Btns::FlattenButtons(*f);

  for (QPushButton* b : {f.onForm, f.inFrame}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(Style(b), kFlatButton);
    EXPECT_TRUE(b->isFlat());
    EXPECT_TRUE(b->isVisibleTo(*f));
    EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
  }
  EXPECT_EQ(Style(f.box), box_style);
  EXPECT_EQ(Style(f.frame), frame_style);
}

TEST(FlatButtons, FormWithoutButtonsOrTextBoxesIsLeftAlone) {
  QWidget form;
  auto* frame = new QGroupBox(&form);
  auto* label = new QLabel("x", frame);
  AddControl(&form, frame);
  AddControl(&form, label);
  const std::int32_t style = Style(frame), ex = ExStyle(frame);

  Flat_Btns::FlattenButtons(&form);
  Flat_Btns::FlattenTextBoxes(&form);

  EXPECT_EQ(Style(frame), style);
  EXPECT_EQ(ExStyle(frame), ex);
  EXPECT_TRUE(label->isVisibleTo(&form));
}

TEST(FlatTextBoxes, SunkenBorderBecomesAThinStaticEdgeOnScreen) {
  Form f;
  ASSERT_EQ(ExStyle(f.box), WS_EX_CLIENTEDGE);
  const std::int32_t button_style = Style(f.inFrame);

  Flat_Btns::FlattenTextBoxes(*f);

  EXPECT_EQ(Control(f.box).Appearance(), 0);
  EXPECT_EQ(Control(f.box).BorderStyle(), 0);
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
  for (const Case& c : {Case{1, 1, WS_EX_CLIENTEDGE, 0}, Case{0, 1, 0, WS_BORDER}, Case{1, 0, 0, 0},
                        Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.appearance << "/" << c.border_style);
    Form f;
    Control(f.box).SetAppearance(c.appearance);
    Control(f.box).SetBorderStyle(c.border_style);
    EXPECT_EQ(ExStyle(f.box), c.ex);
    EXPECT_EQ(Style(f.box) & WS_BORDER, c.style_border);
    EXPECT_EQ(LeftEdgeWidth(f.box) > 0, c.ex != 0 || c.style_border != 0);
  }
  Form f;
  EXPECT_THROW(Control(f.inFrame).SetAppearance(0), Failure);
  EXPECT_THROW(Control(f.label).SetBorderStyle(0), Failure);
}

TEST(StaticEdge, AddKeepsTheClientEdgeAndReplaceDropsItOnceOrTwice) {
  struct Case {
    const char* name;
    std::function<void(QLineEdit*)> apply;
    std::int32_t expected;
    int edge;
  };
  const std::int32_t other = 0x8;  // an unrelated bit that both must keep
  const Case cases[] = {
      {"add", [](QLineEdit* b) { Flat_Btns::AddStaticEdge(Control(b)); },
       other | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, 3},
      {"replace", [](QLineEdit* b) { Flat_Btns::ClientEdgeToStaticEdge(Control(b).hwnd()); },
       other | WS_EX_STATICEDGE, 1},
  };
  for (const Case& c : cases) {
    for (int times : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << " x" << times);
      Form f;
      SetWindowLongA(Control(f.box).hwnd(), GWL_EXSTYLE, other | WS_EX_CLIENTEDGE);
      for (int i = 0; i < times; ++i) c.apply(f.box);
      EXPECT_EQ(ExStyle(f.box), c.expected);
      EXPECT_EQ(LeftEdgeWidth(f.box), c.edge);
    }
  }
}

TEST(StaticEdge, NewEdgesShowOnlyWhenTheFrameIsRefreshed) {
  Form f;
  const HWND h = Control(f.box).hwnd();
  const int before = LeftEdgeWidth(f.box);
  SetWindowLongA(h, GWL_EXSTYLE, WS_EX_STATICEDGE);
  EXPECT_EQ(LeftEdgeWidth(f.box), before);
  SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(LeftEdgeWidth(f.box), before);
  SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  EXPECT_EQ(LeftEdgeWidth(f.box), 1);
  EXPECT_EQ(f.box->geometry(), QRect(16, 32, 200, 19));
}

TEST(ResetCmdButtons, SelectsByExactThreeLetterNamePrefixOfAnyKind) {
  Form f;
  auto* other_kind = new QLineEdit(*f);
  other_kind->setObjectName("cmdBox");
  auto* upper = new QPushButton(*f);
  upper->setObjectName("CmdUpper");
  auto* shorter = new QPushButton(*f);
  shorter->setObjectName("cm");
  for (QWidget* w : {static_cast<QWidget*>(other_kind), static_cast<QWidget*>(upper),
                     static_cast<QWidget*>(shorter)}) {
    AddControl(*f, w);
  }
  Flat_Btns::FlattenButtons(*f);
  Control(f.inFrame).SetTabStop(false);
  Control(f.onForm).SetVisible(false);

  Flat_Btns::ResetCmdButtons(*f);

  // The whole style word is replaced by WS_CHILD, then only Visible is set again.
  for (QPushButton* b : {f.onForm, f.inFrame}) {
    SCOPED_TRACE(b->objectName().toStdString());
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
  QWidget form;
  auto* first = new QPushButton(&form);
  first->setObjectName("cmdFirst");
  auto* label = new QLabel(&form);
  label->setObjectName("cmdLabel");
  auto* last = new QPushButton(&form);
  last->setObjectName("cmdLast");
  for (QWidget* w :
       {static_cast<QWidget*>(first), static_cast<QWidget*>(label), static_cast<QWidget*>(last)}) {
    AddControl(&form, w);
  }
  const std::int32_t last_style = Style(last);

  EXPECT_THROW(Flat_Btns::ResetCmdButtons(&form), Failure);

  EXPECT_EQ(Style(first), WS_CHILD | WS_VISIBLE);
  EXPECT_EQ(Style(last), last_style);
}

TEST(WindowHandles, UnknownHandlesAndIndexesAnswerZero) {
  Form f;
  EXPECT_EQ(GetWindowLongA(0, GWL_STYLE), 0);
  EXPECT_EQ(SetWindowLongA(12345, GWL_STYLE, WS_CHILD), 0);
  EXPECT_EQ(SetWindowPos(12345, 0, 0, 0, 0, 0, SWP_FRAMECHANGED), 0);
  EXPECT_EQ(GetWindowLongA(Control(f.box).hwnd(), -4), 0);
  Flat_Btns::ClientEdgeToStaticEdge(12345);  // nothing to change, nothing fails

  HWND gone = Control(f.inFrame).hwnd();
  delete f.inFrame;
  EXPECT_EQ(GetWindowLongA(gone, GWL_STYLE), 0);
  EXPECT_EQ(ControlsOf(*f).size(), 4u);
}

}  // namespace
}  // namespace tavrin
