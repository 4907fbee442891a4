#pragma once
// Properties of window controls for code that does not see the widgets themselves.

#include <string>
#include <string_view>

class QAbstractButton;
class QLabel;

namespace tavrin::platform {

// Sets the caption of a label and repaints it.
void SetCaption(QLabel& label, std::string_view caption);

// Enter (either key) on the focused button clicks it, as Space does and as Windows users
// expect of a command button.
void ClickOnEnter(QAbstractButton& button);

}  // namespace tavrin::platform
