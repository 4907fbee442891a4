#pragma once
// Modal message boxes with one OK button, an icon and a title.

#include <functional>
#include <string>

namespace tavrin::platform {

namespace style {
constexpr int kCritical = 16;
constexpr int kInformation = 64;
}  // namespace style

// Shows the box and returns when the user has closed it.
void MsgBox(const std::string& prompt, int style, const std::string& title);

struct ShownMessage {
  std::string prompt;
  int style = 0;
  std::string title;
};

// Test seam: while set, boxes are handed to the hook instead of being shown.
void SetMessageBoxHookForTesting(std::function<void(const ShownMessage&)> hook);

// The box itself, behind the seam (one implementation per window system).
namespace native {
void ShowMessageBox(const std::string& prompt, int style, const std::string& title);
}  // namespace native

}  // namespace tavrin::platform
