#pragma once
// Modal message boxes: an icon, a title and one OK button, or a question with two answers.

#include <functional>
#include <string>

namespace tavrin::platform {

// The style of a box: its buttons, plus its icon, plus which button is the default one.
namespace style {
constexpr int kOkOnly = 0;
constexpr int kOkCancel = 1;
constexpr int kYesNo = 4;
constexpr int kCritical = 16;
constexpr int kQuestion = 32;
constexpr int kExclamation = 48;
constexpr int kInformation = 64;
// The second button (Cancel, No) is the default one; without it the first is.
constexpr int kDefaultButton2 = 256;
}  // namespace style

// The button the user closed the box with.
namespace answer {
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kYes = 6;
constexpr int kNo = 7;
}  // namespace answer

// Shows the box and returns when the user has closed it, with the answer. Escape answers Cancel
// (or OK in a box with only OK); a Yes/No box must be answered with one of its buttons.
int MsgBox(const std::string& prompt, int style, const std::string& title);

// The answer Enter gives a box of this style: its default button's.
int DefaultAnswer(int style);

// Told as a box opens (`open` true) and again once it has closed, with the box's style,
// whether it is shown on the screen or handed to the test seam below: how a window shows that
// it waits for an answer (a run's taskbar button in the error colour while its failure is
// told). One observer at a time; null for none. Gives the observer it replaces.
using MessageBoxObserver = std::function<void(int style, bool open)>;
MessageBoxObserver SetMessageBoxObserver(MessageBoxObserver observer);

struct ShownMessage {
  std::string prompt;
  int style = 0;
  std::string title;
};

// Test seam: while set, boxes are handed to the hook instead of being shown. A box with two
// answers is then answered by the answer hook, or, without one, with its default answer.
void SetMessageBoxHookForTesting(std::function<void(const ShownMessage&)> hook);
void SetMessageBoxAnswerForTesting(std::function<int(const ShownMessage&)> answer);

// The box itself, behind the seam (one implementation per window system).
namespace native {
int ShowMessageBox(const std::string& prompt, int style, const std::string& title);
}  // namespace native

}  // namespace tavrin::platform
