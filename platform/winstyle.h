#pragma once
// Window style words for the controls of a form.
//
// Every windowed control gets a plain 32-bit handle that maps back to its widget, a style word
// and an extended style word. Changing a word changes the widget: the style word at once (shown
// or hidden, tab stop, flat push button), the extended word's edges when the frame is refreshed
// with SetWindowPos and SWP_FRAMECHANGED. Labels are windowless: they have no handle.
//
// A form keeps its collection of controls in the order in which it made them.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::platform {

namespace code {
// Asking a control for something it does not have, such as the handle of a label.
constexpr long kNoSuchProperty = 438;
}  // namespace code

using HWND = std::int32_t;

constexpr std::int32_t GWL_STYLE = -16;
constexpr std::int32_t GWL_EXSTYLE = -20;

constexpr std::int32_t WS_CHILD = 0x40000000;
constexpr std::int32_t WS_VISIBLE = 0x10000000;
constexpr std::int32_t WS_BORDER = 0x00800000;
constexpr std::int32_t WS_TABSTOP = 0x00010000;
constexpr std::int32_t BS_TYPEMASK = 0x0000000F;
constexpr std::int32_t BS_FLAT = 0x8000;
constexpr std::int32_t ES_AUTOHSCROLL = 0x0080;

constexpr std::int32_t WS_EX_CLIENTEDGE = 0x200;
constexpr std::int32_t WS_EX_STATICEDGE = 0x20000;

constexpr std::uint32_t SWP_NOSIZE = 0x0001;
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr std::uint32_t SWP_NOOWNERZORDER = 0x0200;

// The style word (GWL_STYLE) or extended style word (GWL_EXSTYLE) of a window; 0 for a handle
// or an index that names nothing.
std::int32_t GetWindowLongA(HWND hwnd, std::int32_t index);
// Replaces a style word and gives the old one (0 when nothing was changed). A new style word
// takes effect on the widget at once.
std::int32_t SetWindowLongA(HWND hwnd, std::int32_t index, std::int32_t value);
// Only the frame refresh is honoured: with SWP_FRAMECHANGED the edges of the extended style
// word are applied to the widget. Position, size and stacking are not changed here; the
// toolkit's own geometry is used for those. Gives non-zero when the handle names a window.
std::int32_t SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                          std::uint32_t flags);

// Adds a control to the end of the collection of `form`, and gives it a handle when it is
// windowed. The first style words come from the widget as it stands.
void AddControl(QWidget* form, QWidget* control);
// The controls of `form` in the order they were added; controls destroyed since are left out.
std::vector<QWidget*> ControlsOf(QWidget* form);

// The properties of one control as a form's code sees them.
class Control {
 public:
  explicit Control(QWidget* widget) : widget_(widget) {}
  QWidget* Widget() const { return widget_.data(); }

  // The window handle; fails for a windowless control (a label) or a destroyed one.
  HWND hwnd() const;
  std::string Name() const;
  bool IsCommandButton() const;
  bool IsTextBox() const;

  void SetVisible(bool visible);
  void SetTabStop(bool tab_stop);
  // Text boxes only (anything else fails). Appearance 1 is the sunken 3D look, 0 flat;
  // BorderStyle 1 is a border, 0 none. Together they decide the edge: 3D and a border is the
  // client edge, flat and a border a thin plain border, no border no edge.
  void SetAppearance(int appearance);
  void SetBorderStyle(int border_style);
  int Appearance() const;
  int BorderStyle() const;

 private:
  QPointer<QWidget> widget_;
};

}  // namespace tavrin::platform
