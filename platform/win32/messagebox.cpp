// Message boxes are the system's own: modal to the active window, one OK button, the icon of
// the style (16 critical, 64 information) and the title.

#include "platform/messagebox.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

void native::ShowMessageBox(const std::string& prompt, int style, const std::string& title) {
  // The wide form of the call, so that a path with characters outside the ANSI code page is
  // shown as it is.
  ::MessageBoxW(::GetActiveWindow(), Utf16(prompt).c_str(), Utf16(title).c_str(),
                MB_OK | static_cast<UINT>(style));
}

}  // namespace tavrin::platform
