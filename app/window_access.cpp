#include "app/window_access.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "platform/toolkittext.h"

namespace tavrin::app {

namespace {
QLineEdit* FileNameBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "frmMain") {
      return w->findChild<QLineEdit*>("txtFileName");
    }
  }
  return nullptr;
}
}  // namespace

std::string MainFileNameText() {
  QLineEdit* box = FileNameBox();
  return box ? platform::FromToolkitText(box->text()) : std::string();
}

void FocusMainFileName() {
  if (QLineEdit* box = FileNameBox()) box->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavrin::app
