// The file dialog driven on Qt: the dialog and its message boxes are the application's modal
// widgets, found, read and pressed through their widgets.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "tests/support/file_dialog_driver.h"

namespace tavrin::testing {

namespace {

QLineEdit* NameBox(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }

}  // namespace

QFileDialog* FileDialogDriver::Dialog() const { return static_cast<QFileDialog*>(window_); }

QAbstractButton* FileDialogDriver::AcceptButton() const {
  auto* box = Dialog()->findChild<QDialogButtonBox*>("buttonBox");
  if (!box) return nullptr;
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return b;
  }
  return nullptr;
}

std::string FileDialogDriver::Title() const { return Dialog()->windowTitle().toStdString(); }

std::string FileDialogDriver::Folder() const {
  return Dialog()->directory().absolutePath().toStdString();
}

std::string FileDialogDriver::Filter() const {
  return Dialog()->selectedNameFilter().toStdString();
}

std::string FileDialogDriver::Name() const {
  QLineEdit* edit = NameBox(Dialog());
  return edit ? edit->text().toStdString() : std::string();
}

void FileDialogDriver::Type(const std::string& name) {
  QLineEdit* edit = NameBox(Dialog());
  if (edit) edit->setText(QString::fromStdString(name));
}

void FileDialogDriver::Press() {
  // Qt keeps Open disabled while the name names no file; the dialog's accept() makes the same
  // check and shows its warning, so the refusal is seen there.
  QAbstractButton* b = AcceptButton();
  if (b && b->isEnabled()) {
    b->click();
  } else {
    QMetaObject::invokeMethod(Dialog(), "accept");
  }
}

void FileDialogDriver::Cancel() { Dialog()->reject(); }

bool FileDialogDriver::IsOpen() const { return Dialog()->isVisible(); }

namespace toolkit {

void* FileDialogOnTop() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }

void* MessageBoxOnTop() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

std::string MessageBoxText(void* box) {
  return static_cast<QMessageBox*>(box)->text().toStdString();
}

bool AnswerMessageBox(void* box, Answer answer) {
  auto* b = static_cast<QMessageBox*>(box);
  const QMessageBox::StandardButton wanted = answer == Answer::kYes  ? QMessageBox::Yes
                                             : answer == Answer::kNo ? QMessageBox::No
                                                                     : QMessageBox::Ok;
  if (QAbstractButton* button = b->button(wanted)) {
    button->click();
    return true;
  }
  b->reject();
  return false;
}

void CloseWindowOnTop() {
  if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
}

}  // namespace toolkit

}  // namespace tavrin::testing
