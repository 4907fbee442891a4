// Message boxes are the system's own: modal to the active window, one OK button, the icon of
// the style (16 critical, 64 information) and the title.

#include "platform/messagebox.h"

#include <utility>

#include "platform/win32/utf16.h"

#include <windows.h>

namespace tavrin::platform {

namespace {
std::function<void(const ShownMessage&)>& Hook() {
  static std::function<void(const ShownMessage&)> hook;
  return hook;
}
}  // namespace

void MsgBox(const std::string& prompt, int style, const std::string& title) {
  if (Hook()) {
    Hook()({prompt, style, title});
    return;
  }
  // The wide form of the call, so that a path with characters outside the ANSI code page is
  // shown as it is.
  MessageBoxW(GetActiveWindow(), Utf16(prompt).c_str(), Utf16(title).c_str(),
              MB_OK | static_cast<UINT>(style));
}

void SetMessageBoxHookForTesting(std::function<void(const ShownMessage&)> hook) {
  Hook() = std::move(hook);
}

}  // namespace tavrin::platform
