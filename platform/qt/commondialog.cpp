#include "platform/commondialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/window_widgets.h"
#include "platform/runtime.h"

namespace tavrin::platform {

bool CommonDialog::ShowOpen(const Form* owner) {
  // A folder that is not there (the usual "C:\tavrin") leaves the dialog in the current folder,
  // with nothing typed in its name field.
  std::string folder = ResolvePath(InitDir);
  if (InitDir.empty() || !QFileInfo(QString::fromStdString(folder)).isDir())
    folder = CurrentFolder();
  QFileDialog dialog(owner ? WidgetOf(*owner) : nullptr, QString::fromStdString(DialogTitle),
                     QString::fromStdString(folder));
  dialog.setObjectName("CommonDialogOpen");
  // Our own dialog rather than the desktop's: the same on every desktop, and reachable by tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Open gives only a file that is there: a name that names nothing keeps the dialog open.
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QString name = QString::fromStdString(FileName);
  if (name.contains('*') || name.contains('?')) {
    dialog.setNameFilter(name);
  } else if (!name.isEmpty()) {
    dialog.selectFile(name);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  const std::string path = chosen.front().toStdString();
  if (!IsExistingNonFolder(path)) return false;
  FileName = path;
  return true;
}

}  // namespace tavrin::platform
