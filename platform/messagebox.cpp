/*
 * Routes a modal box to the test hook while one is set, else to the window system, and tells the
 * observer on both paths. Hooks and observer are process-wide and stay until replaced.
 */
#include "platform/messagebox.h"

#include <utility>

namespace tavrin::platform {

namespace {
// A function-local static is built on first use, so setting it during another file's static
// initialisation works.
std::function<void(const ShownMessage&)>& Hook() {
  static std::function<void(const ShownMessage&)> hook;
  return hook;
}
std::function<int(const ShownMessage&)>& AnswerHook() {
  static std::function<int(const ShownMessage&)> answer;
  return answer;
}
// Masks off icon and default-button bits: 4 + 32 + 256 = 292 leaves 4, kYesNo.
constexpr int kButtons = 0x0F;
MessageBoxObserver& Observer() {
  static MessageBoxObserver observer;
  return observer;
}

// Tells the observer of the box's opening, and of its closing however the box ends.
class ToldOpen {
 public:
  explicit ToldOpen(int style) : style_(style) {
    if (Observer()) Observer()(style_, true);
  }
  ~ToldOpen() {
    if (Observer()) Observer()(style_, false);
  }
  // A copy would report the same closing twice.
  ToldOpen(const ToldOpen&) = delete;
  ToldOpen& operator=(const ToldOpen&) = delete;

 private:
  int style_;
};
}  // namespace

MessageBoxObserver SetMessageBoxObserver(MessageBoxObserver observer) {
  // After the swap the parameter holds the previous observer, ready to return.
  std::swap(Observer(), observer);
  return observer;
}

int DefaultAnswer(int style) {
  const bool second = (style & style::kDefaultButton2) != 0;
  switch (style & kButtons) {
    case style::kOkCancel:
      return second ? answer::kCancel : answer::kOk;
    case style::kYesNo:
      return second ? answer::kNo : answer::kYes;
    default:
      // One button leaves kDefaultButton2 nothing to choose.
      return answer::kOk;
  }
}

int MsgBox(const std::string& prompt, int style, const std::string& title) {
  const ToldOpen open(style);
  if (Hook()) {
    const ShownMessage shown{prompt, style, title};
    Hook()(shown);
    // The answer hook is not asked here.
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
