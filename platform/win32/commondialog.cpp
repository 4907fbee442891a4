// The file dialog component of a form, on the system's open dialog.

#include "platform/commondialog.h"

#include <vector>

#include "platform/comdlg.h"
#include "platform/window.h"

// The system's headers come last: they define macros that would rename our own declarations.
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

bool CommonDialog::ShowOpen(const Form* owner) {
  // The name offered ("*.mde" lists the matching files), in a buffer of the usual path length.
  // Only a file that is there is given back; a folder that is not there opens the dialog where
  // the system chooses.
  constexpr std::uint32_t kCharacters = MAX_PATH;
  std::vector<char> file(FileDialogBufferBytes(kCharacters), '\0');
  if (FileName.size() + 1 < file.size()) FileName.copy(file.data(), FileName.size());
  OPENFILENAMEA record{};
  record.lStructSize = kOpenFileNameSize;
  record.hwndOwner = owner ? owner->hwnd() : 0;
  record.nFilterIndex = 1;
  record.lpstrFile = file.data();
  record.nMaxFile = kCharacters;
  record.lpstrInitialDir = InitDir.c_str();
  record.lpstrTitle = DialogTitle.c_str();
  record.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&record)) return false;
  FileName = file.data();
  return true;
}

}  // namespace tavrin::platform
