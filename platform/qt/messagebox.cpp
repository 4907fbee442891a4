#include "platform/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

namespace tavrin::platform {

namespace {
std::function<void(const ShownMessage&)>& Hook() {
  static std::function<void(const ShownMessage&)> hook;
  return hook;
}
}  // namespace

void MsgBox(const std::string& prompt, int style, const std::string& title) {
  if (Hook()) {
    Hook()({prompt, style, title});
    return;
  }
  QMessageBox box(style == style::kCritical ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromStdString(title), QString::fromStdString(prompt), QMessageBox::Ok,
                  QApplication::activeWindow());
  // The text can be selected and copied, so that a message can be passed on to whoever helps.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

void SetMessageBoxHookForTesting(std::function<void(const ShownMessage&)> hook) {
  Hook() = std::move(hook);
}

}  // namespace tavrin::platform
