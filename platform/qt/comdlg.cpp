#include "platform/comdlg.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/styled_widget.h"

namespace tavrin::platform {

namespace {

// Our own dialog rather than the desktop's, so that the flags are honoured the same way on
// every desktop: the desktop's dialog would not check that the folder exists.
class FileDialog : public QFileDialog {
 public:
  FileDialog(QWidget* parent, bool path_must_exist)
      : QFileDialog(parent), path_must_exist_(path_must_exist) {
    setOption(QFileDialog::DontUseNativeDialog, true);
  }

  void accept() override {
    if (path_must_exist_) {
      const QStringList files = selectedFiles();
      if (!files.isEmpty() && !files.front().isEmpty()) {
        const QFileInfo info(files.front());
        if (!info.isDir() && !QFileInfo(info.absolutePath()).isDir()) {
          QMessageBox::warning(this, windowTitle(),
                               QStringLiteral("The folder %1 does not exist.\n"
                                              "Check the path and try again.")
                                   .arg(QDir::toNativeSeparators(info.absolutePath())));
          return;
        }
      }
    }
    QFileDialog::accept();
  }

 private:
  bool path_must_exist_;
};

QString FromText(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// "Description (*.a *.b)" for each description and its ";"-separated patterns. A description
// that names its patterns already, as they usually do ("Zip files (*.zip)"), is shown as it is:
// the dialog shows each filter once, and takes its patterns from the last brackets.
QStringList NameFilters(const char* list) {
  QStringList filters;
  while (list && *list) {
    const char* patterns = list + std::strlen(list) + 1;
    if (!*patterns) break;
    const QString joined =
        QString::fromUtf8(patterns).split(';', Qt::SkipEmptyParts).join(' ').trimmed();
    const QString description = QString::fromUtf8(list).trimmed();
    const QString named = QStringLiteral("(%1)").arg(joined);
    filters << (description.endsWith(named) ? description
                                            : QStringLiteral("%1 %2").arg(description, named));
    list = patterns + std::strlen(patterns) + 1;
  }
  return filters;
}

// The window that owns the dialog: the one that holds the control of that handle.
QWidget* OwnerWindow(HWND owner) {
  QWidget* w = owner ? WidgetOfHandle(owner) : nullptr;
  return w ? w->window() : nullptr;
}

std::int32_t Show(OPENFILENAMEA* r, bool open) {
  if (!r || !r->lpstrFile || r->nMaxFile == 0) return 0;
  FileDialog dialog(OwnerWindow(r->hwndOwner), (r->Flags & OFN_PATHMUSTEXIST) != 0);
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(open && (r->Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, (r->Flags & OFN_OVERWRITEPROMPT) == 0);
  const QString title = FromText(r->lpstrTitle);
  if (!title.isEmpty()) dialog.setWindowTitle(title);

  const QStringList filters = NameFilters(r->lpstrFilter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const qsizetype index = r->nFilterIndex >= 1 ? r->nFilterIndex - 1 : 0;
    if (index < filters.size()) dialog.selectNameFilter(filters[index]);
  }
  const std::string folder = r->lpstrInitialDir ? ResolvePath(r->lpstrInitialDir) : "";
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  const QString ext = FromText(r->lpstrDefExt);
  if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
  const std::string offered = FileDialogBufferText(r->lpstrFile, r->nMaxFile);
  if (!offered.empty()) dialog.selectFile(QString::fromStdString(offered));

  if (dialog.exec() != QDialog::Accepted) return 0;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return 0;
  const std::string path = files.front().toStdString();
  // An open dialog that needs an existing file never gives a path that names none.
  if (open && (r->Flags & OFN_FILEMUSTEXIST) && !IsExistingNonFolder(path)) return 0;
  return SetChosenFile(r, path);
}

}  // namespace

std::int32_t GetOpenFileNameA(OPENFILENAMEA* record) { return Show(record, true); }

std::int32_t GetSaveFileNameA(OPENFILENAMEA* record) { return Show(record, false); }

}  // namespace tavrin::platform
