#include "platform/messagebox.h"

#include <QApplication>
#include <QMessageBox>

namespace tavrin::platform {

void native::ShowMessageBox(const std::string& prompt, int style, const std::string& title) {
  QMessageBox box(style == style::kCritical ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromStdString(title), QString::fromStdString(prompt), QMessageBox::Ok,
                  QApplication::activeWindow());
  // The text can be selected and copied, so that a message can be passed on to whoever helps.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

}  // namespace tavrin::platform
