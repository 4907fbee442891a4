#include "platform/commondialog.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/paths.h"

namespace tavrin::platform {

bool CommonDialog::ShowOpen(QWidget* parent) {
  QFileDialog dialog(parent, QString::fromStdString(DialogTitle),
                     QString::fromStdString(ResolvePath(InitDir)));
  dialog.setObjectName("CommonDialogOpen");
  // Our own dialog rather than the desktop's: the same on every desktop, and reachable by tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString name = QString::fromStdString(FileName);
  if (name.contains('*') || name.contains('?')) {
    dialog.setNameFilter(name);
  } else if (!name.isEmpty()) {
    dialog.selectFile(name);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  FileName = chosen.front().toStdString();
  return true;
}

}  // namespace tavrin::platform
