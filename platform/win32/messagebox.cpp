// Message boxes are the system's own: modal to the active window, the buttons, icon and default
// button of the style, and the title. The system's answers are the same numbers as ours.

#include "platform/messagebox.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

int native::ShowMessageBox(const std::string& prompt, int style, const std::string& title) {
  // The wide form of the call, so that a path with characters outside the ANSI code page is
  // shown as it is.
  return ::MessageBoxW(::GetActiveWindow(), Utf16(prompt).c_str(), Utf16(title).c_str(),
                       static_cast<UINT>(style));
}

}  // namespace tavrin::platform
