/*
 * Sends each message box to the window system or, while a hook is set, to that hook instead,
 * taking the answer from the answer hook or else the default button.
 */
#include "platform/messagebox.h"

#include <utility>

namespace tavrin::platform {

namespace {
std::function<void(const ShownMessage&)>& Hook() {
  static std::function<void(const ShownMessage&)> hook;
  return hook;
}
std::function<int(const ShownMessage&)>& AnswerHook() {
  static std::function<int(const ShownMessage&)> answer;
  return answer;
}
// The low four bits of a style hold its buttons; icons and the default-button flag lie above, so
// 256 + 32 + 4 masks to 4, kYesNo.
constexpr int kButtons = 0x0F;
}  // namespace

int DefaultAnswer(int style) {
  const bool second = (style & style::kDefaultButton2) != 0;
  switch (style & kButtons) {
    case style::kOkCancel:
      return second ? answer::kCancel : answer::kOk;
    case style::kYesNo:
      return second ? answer::kNo : answer::kYes;
    default:
      return answer::kOk;
  }
}

int MsgBox(const std::string& prompt, int style, const std::string& title) {
  if (Hook()) {
    const ShownMessage shown{prompt, style, title};
    Hook()(shown);
    // The answer hook is not asked about a box with only OK.
    if ((style & kButtons) == style::kOkOnly) return answer::kOk;
    return AnswerHook() ? AnswerHook()(shown) : DefaultAnswer(style);
  }
  return native::ShowMessageBox(prompt, style, title);
}

void SetMessageBoxHookForTesting(std::function<void(const ShownMessage&)> hook) {
  Hook() = std::move(hook);
}

void SetMessageBoxAnswerForTesting(std::function<int(const ShownMessage&)> answer) {
  AnswerHook() = std::move(answer);
}

}  // namespace tavrin::platform
