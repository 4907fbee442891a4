#pragma once
// The style words of the Qt widgets that stand for windowed controls.
//
// Every windowed control gets a plain 32-bit handle that maps back to its widget, a style word
// and an extended style word, which the functions of winstyle.h read and write. Labels are
// windowless: they have no handle.

#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/winstyle.h"

namespace tavrin::platform {

// Gives a windowed control its handle; the first style words come from the widget as it stands.
// Nothing for a label or a widget that has one already.
void AddStyledWidget(QWidget* control);

// The widget a handle names, or null.
QWidget* WidgetOfHandle(HWND hwnd);

// The settings of one widget as a form's code sees them.
class StyledWidget {
 public:
  explicit StyledWidget(QWidget* widget) : widget_(widget) {}
  QWidget* Widget() const { return widget_.data(); }

  // The window handle; fails for a windowless control (a label) or a destroyed one.
  HWND hwnd() const;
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
