#include "platform/messagebox.h"

#include <utility>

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
  native::ShowMessageBox(prompt, style, title);
}

void SetMessageBoxHookForTesting(std::function<void(const ShownMessage&)> hook) {
  Hook() = std::move(hook);
}

}  // namespace tavrin::platform
