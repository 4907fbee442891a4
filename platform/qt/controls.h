#pragma once
// What the Qt window adds to its command buttons.

class QAbstractButton;

namespace tavrin::platform {

// Enter (either key) on the focused button clicks it, as Space does and as Windows users
// expect of a command button.
void ClickOnEnter(QAbstractButton& button);

}  // namespace tavrin::platform
