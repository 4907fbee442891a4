/*
 * Gives Qt widgets numeric window handles and style words, so that code written for the Win32
 * style calls can work on them. A registry maps each handle to a record of the widget, its style
 * bits and its text box settings; the widget carries its handle back as a dynamic property.
 * AddStyledWidget must register a control before the handle calls or most StyledWidget setters can
 * reach it. Changes go to the record first, and the Apply functions then bring the widget into
 * line with it.
 */
#include "platform/qt/styled_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QWidget>
#include <map>

#include "platform/window_impl.h"

namespace tavrin::platform {

namespace {

constexpr const char* kHandleProperty = "tavrinWindowHandle";

constexpr const char* kFlatButtonSheet =
    "QPushButton { border: 1px solid palette(shadow); background: palette(button); padding: 0; }"
    "QPushButton:hover { background: palette(light); }"
    "QPushButton:pressed { background: palette(mid); }"
    "QPushButton:focus { border: 1px solid palette(highlight); }";

// The record, not the widget, is the source for later reads. The QPointer turns null when Qt
// deletes the widget, so a stale entry is noticed instead of dereferenced.
struct Window {
  QPointer<QWidget> widget;
  std::int32_t style = 0;
  std::int32_t exstyle = 0;
  Qt::FocusPolicy natural_focus = Qt::NoFocus;  // the policy the widget had with a tab stop
  int appearance = 1;
  int border_style = 0;
};

struct Registry {
  std::map<HWND, Window> windows;
  HWND next = 0x00010010;
};

Registry& Reg() {
  static Registry r;
  return r;
}

// Null for an unknown handle and also for a known one whose widget is gone, so callers need only
// one test.
Window* Find(HWND hwnd) {
  auto it = Reg().windows.find(hwnd);
  if (it == Reg().windows.end() || !it->second.widget) return nullptr;
  return &it->second;
}

// 0 means the widget was never registered; handles start above it.
HWND HandleOf(const QWidget* w) {
  const QVariant v = w->property(kHandleProperty);
  return v.isValid() ? static_cast<HWND>(v.toInt()) : 0;
}

Window* WindowOf(const QWidget* w) {
  const HWND h = w ? HandleOf(w) : 0;
  return h ? Find(h) : nullptr;
}

// For a child this asks whether it would show if its parent did, so a control on a form not yet
// shown still counts as visible.
bool IsVisibleBit(const QWidget* w) {
  return w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : w->isVisible();
}

// Shown or hidden, tab stop and the push-button look follow the style word.
void ApplyStyle(Window& win) {
  QWidget* w = win.widget;
  const bool visible = (win.style & WS_VISIBLE) != 0;
  if (IsVisibleBit(w) != visible) w->setVisible(visible);
  // A widget that never took Tab focus keeps its policy whatever the bit says. Others fall back to
  // click focus without WS_TABSTOP and regain their first policy with it.
  if (win.natural_focus & Qt::TabFocus) {
    w->setFocusPolicy((win.style & WS_TABSTOP) ? win.natural_focus : Qt::ClickFocus);
  }
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    // A flat push button keeps a one-pixel outline, so it still reads as a button.
    const bool flat = (win.style & BS_FLAT) != 0;
    b->setFlat(flat);
    const QString sheet = flat ? QString(kFlatButtonSheet) : QString();
    // Setting a sheet makes Qt restyle the widget, so an unchanged one is left alone.
    if (b->styleSheet() != sheet) b->setStyleSheet(sheet);
  }
}

// The edges of a text box: the sunken client edge is the box's own frame; the thin static
// edge and the plain border are drawn by a style sheet, one pixel each, outside the client
// edge when both are present.
void ApplyEdges(Window& win) {
  auto* box = qobject_cast<QLineEdit*>(win.widget.data());
  if (!box) return;
  const bool client = (win.exstyle & WS_EX_CLIENTEDGE) != 0;
  const bool thin = (win.exstyle & WS_EX_STATICEDGE) != 0;
  const bool border = (win.style & WS_BORDER) != 0;
  QString sheet;
  if (client && !thin && !border) {
    sheet = QString();
  } else if (!client && !thin && !border) {
    sheet = "QLineEdit { border: none; }";
  } else {
    // The client edge counts two pixels and the others one each: client with thin gives a 3px
    // inset grey border, while a plain border alone gives 1px solid black.
    const int width = (client ? 2 : 0) + (thin ? 1 : 0) + (border ? 1 : 0);
    const char* kind = client ? "inset" : "solid";
    const char* colour = border && !thin && !client ? "#000000" : "#808080";
    sheet = QString("QLineEdit { border: %1px %2 %3; }").arg(width).arg(kind).arg(colour);
  }
  // The frame stays on even with no edges, where the sheet hides it. After this, hasFrame() no
  // longer tells whether the box has a border; border_style does.
  box->setFrame(true);
  if (box->styleSheet() != sheet) box->setStyleSheet(sheet);
}

// Appearance and BorderStyle of a text box decide its plain border and its client edge.
void ApplyTextBoxProperties(Window& win) {
  // Both bits are cleared first so that the two settings alone decide them. BorderStyle 1 gives
  // the client edge with Appearance 1 and WS_BORDER with Appearance 0; BorderStyle 0 gives
  // neither. A static edge set through SetWindowLongA survives.
  win.style &= ~WS_BORDER;
  win.exstyle &= ~WS_EX_CLIENTEDGE;
  if (win.border_style != 0) {
    if (win.appearance != 0) {
      win.exstyle |= WS_EX_CLIENTEDGE;
    } else {
      win.style |= WS_BORDER;
    }
  }
  ApplyEdges(win);
}

[[noreturn]] void NoSuch(const QWidget* w, const std::string& what) {
  FailNoSuchProperty(w ? w->objectName().toStdString() : std::string("(destroyed)"), what);
}

}  // namespace

std::int32_t GetWindowLongA(HWND hwnd, std::int32_t index) {
  Window* win = Find(hwnd);
  if (!win) return 0;
  if (index == GWL_STYLE) return win->style;
  if (index == GWL_EXSTYLE) return win->exstyle;
  return 0;
}

// A new style word takes effect at once for visibility, tab stop and flatness. Edge bits in either
// word are only stored, and show after SetWindowPos with SWP_FRAMECHANGED. Returns the former
// value, or 0 for an unknown handle or index.
std::int32_t SetWindowLongA(HWND hwnd, std::int32_t index, std::int32_t value) {
  Window* win = Find(hwnd);
  if (!win) return 0;
  std::int32_t old = 0;
  if (index == GWL_STYLE) {
    old = win->style;
    win->style = value;
    ApplyStyle(*win);
  } else if (index == GWL_EXSTYLE) {
    old = win->exstyle;
    win->exstyle = value;
  }
  return old;
}

// Position, size and stacking order are ignored; only the frame flag has an effect.
std::int32_t SetWindowPos(HWND hwnd, HWND, int, int, int, int, std::uint32_t flags) {
  Window* win = Find(hwnd);
  if (!win) return 0;
  if (flags & SWP_FRAMECHANGED) ApplyEdges(*win);
  return 1;
}

void AddStyledWidget(QWidget* control) {
  Registry& reg = Reg();
  // Labels get no handle, and a second call for the same control changes nothing.
  if (qobject_cast<QLabel*>(control) || HandleOf(control) != 0) return;

  Window win;
  win.widget = control;
  // Taken before ApplyStyle can narrow the policy, since this is what restoring the tab stop puts
  // back.
  win.natural_focus = control->focusPolicy();
  win.style = WS_CHILD;
  if (IsVisibleBit(control)) win.style |= WS_VISIBLE;
  if (control->focusPolicy() & Qt::TabFocus) win.style |= WS_TABSTOP;
  if (auto* b = qobject_cast<QPushButton*>(control)) {
    if (b->isFlat()) win.style |= BS_FLAT;
  } else if (auto* box = qobject_cast<QLineEdit*>(control)) {
    win.style |= ES_AUTOHSCROLL;
    win.border_style = box->hasFrame() ? 1 : 0;
    // Matches what ApplyTextBoxProperties would derive from border style 1 and the default
    // appearance 1.
    if (box->hasFrame()) win.exstyle |= WS_EX_CLIENTEDGE;
  }
  const HWND h = reg.next;
  reg.next += 2;
  reg.windows.emplace(h, win);
  control->setProperty(kHandleProperty, static_cast<int>(h));
  // The lambda captures the handle, not the widget, which is already being destroyed when the
  // signal comes.
  QObject::connect(control, &QObject::destroyed, [h] { Reg().windows.erase(h); });
}

QWidget* WidgetOfHandle(HWND hwnd) {
  Window* win = Find(hwnd);
  return win ? win->widget.data() : nullptr;
}

HWND StyledWidget::hwnd() const {
  if (!WindowOf(widget_)) NoSuch(widget_, "window handle");
  return HandleOf(widget_);
}

bool StyledWidget::IsTextBox() const { return qobject_cast<QLineEdit*>(widget_) != nullptr; }

void StyledWidget::SetVisible(bool visible) {
  if (!widget_) NoSuch(widget_, "Visible setting");
  // A control without a record, such as a label, is shown or hidden directly; a registered one
  // goes through its style word so that the bit and the widget agree.
  if (Window* win = WindowOf(widget_)) {
    win->style = visible ? (win->style | WS_VISIBLE) : (win->style & ~WS_VISIBLE);
    ApplyStyle(*win);
  } else if (IsVisibleBit(widget_) != visible) {
    widget_->setVisible(visible);
  }
}

void StyledWidget::SetTabStop(bool tab_stop) {
  Window* win = WindowOf(widget_);
  if (!win) NoSuch(widget_, "TabStop setting");
  win->style = tab_stop ? (win->style | WS_TABSTOP) : (win->style & ~WS_TABSTOP);
  ApplyStyle(*win);
}

void StyledWidget::SetAppearance(int appearance) {
  // Anything but a registered text box ends in NoSuch, including a null widget.
  Window* win = IsTextBox() ? WindowOf(widget_) : nullptr;
  if (!win) NoSuch(widget_, "Appearance setting");
  win->appearance = appearance;
  ApplyTextBoxProperties(*win);
}

void StyledWidget::SetBorderStyle(int border_style) {
  Window* win = IsTextBox() ? WindowOf(widget_) : nullptr;
  if (!win) NoSuch(widget_, "BorderStyle setting");
  win->border_style = border_style;
  ApplyTextBoxProperties(*win);
}

int StyledWidget::Appearance() const {
  Window* win = IsTextBox() ? WindowOf(widget_) : nullptr;
  if (!win) NoSuch(widget_, "Appearance setting");
  return win->appearance;
}

int StyledWidget::BorderStyle() const {
  Window* win = IsTextBox() ? WindowOf(widget_) : nullptr;
  if (!win) NoSuch(widget_, "BorderStyle setting");
  return win->border_style;
}

}  // namespace tavrin::platform
