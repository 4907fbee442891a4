#include "platform/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace tavrin::platform {

namespace {

QMessageBox::Icon IconOf(int style) {
  switch (style & 0x70) {
    case style::kCritical:
      return QMessageBox::Critical;
    case style::kQuestion:
      return QMessageBox::Question;
    case style::kExclamation:
      return QMessageBox::Warning;
    case style::kInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

int native::ShowMessageBox(const std::string& prompt, int style, const std::string& title) {
  QMessageBox box(IconOf(style), QString::fromStdString(title), QString::fromStdString(prompt),
                  QMessageBox::NoButton, QApplication::activeWindow());
  // The buttons in the order Windows shows them, each with the answer it gives.
  struct Choice {
    QMessageBox::StandardButton button;
    int answer;
  };
  std::vector<Choice> choices;
  switch (style & 0x0F) {
    case style::kOkCancel:
      choices = {{QMessageBox::Ok, answer::kOk}, {QMessageBox::Cancel, answer::kCancel}};
      break;
    case style::kYesNo:
      choices = {{QMessageBox::Yes, answer::kYes}, {QMessageBox::No, answer::kNo}};
      break;
    default:
      choices = {{QMessageBox::Ok, answer::kOk}};
      break;
  }
  for (const Choice& c : choices) box.addButton(c.button);
  const int wanted = DefaultAnswer(style);
  for (const Choice& c : choices) {
    if (c.answer == wanted) box.setDefaultButton(c.button);
  }
  // Escape gives Cancel (or OK), as on Windows, where a Yes/No box takes no Escape.
  if ((style & 0x0F) != style::kYesNo) box.setEscapeButton(choices.back().button);
  // The text can be selected and copied, so that a message can be passed on to whoever helps.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
  for (const Choice& c : choices) {
    if (box.clickedButton() == box.button(c.button)) return c.answer;
  }
  return choices.back().answer;
}

}  // namespace tavrin::platform
