#pragma once
// The Qt widgets behind the controls of window.h, for the toolkit's own code and for tests
// that drive the widgets as a user does.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "platform/window.h"

namespace tavrin::platform {

QWidget* WidgetOf(const Control& control);
QWidget* WidgetOf(const Form& form);

inline QPushButton* WidgetOf(const CommandButton& b) {
  return static_cast<QPushButton*>(WidgetOf(static_cast<const Control&>(b)));
}
inline QLineEdit* WidgetOf(const TextBox& t) {
  return static_cast<QLineEdit*>(WidgetOf(static_cast<const Control&>(t)));
}
inline QLabel* WidgetOf(const Label& l) {
  return static_cast<QLabel*>(WidgetOf(static_cast<const Control&>(l)));
}
inline QGroupBox* WidgetOf(const Frame& f) {
  return static_cast<QGroupBox*>(WidgetOf(static_cast<const Control&>(f)));
}
inline QComboBox* WidgetOf(const DriveList& d) {
  return static_cast<QComboBox*>(WidgetOf(static_cast<const Control&>(d)));
}
inline QListWidget* WidgetOf(const ListBox& l) {
  return static_cast<QListWidget*>(WidgetOf(static_cast<const Control&>(l)));
}

}  // namespace tavrin::platform
