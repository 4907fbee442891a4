#pragma once
// What other modules may ask of the main window without depending on its widgets.

#include <string>

namespace tavrin::app {

// The current text of txtFileName on the main window; empty when no window is open.
std::string MainFileNameText();
// Gives txtFileName of the main window the keyboard focus; nothing when no window is open.
void FocusMainFileName();

}  // namespace tavrin::app
