#pragma once
// The file dialog component of a form: an initial folder, a file name, and the open dialog.

#include <string>

namespace tavrin::platform {

class Form;

class CommonDialog {
 public:
  // The folder the dialog opens in, as the tool writes it ("C:\tavrin" is "/tavrin"). A folder
  // that does not exist opens the dialog in the current folder, with nothing typed.
  std::string InitDir;
  // Before ShowOpen: the name offered; a name with wildcards ("*.mde") narrows the list to the
  // matching files instead. After a confirmed choice: the full native path of the file.
  std::string FileName;
  // The dialog's title.
  std::string DialogTitle;

  // Shows the open-file dialog, modal over `owner`, and returns when the user closes it: true
  // when an existing file was chosen, false when the dialog was cancelled, with FileName left as
  // it was. A name that names no file is never given back.
  bool ShowOpen(const Form* owner = nullptr);
};

}  // namespace tavrin::platform
