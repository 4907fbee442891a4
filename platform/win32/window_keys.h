#pragma once
// What the Win32 window gives the event loop beside it (events.cpp): the form's own keys.

#include "platform/win32/windows_api.h"

namespace tavrin::platform::win32 {

// Handles `msg` when it is one of the form's own keys (Tab, Shift+Tab, Enter on a push button
// or for the default button, Esc for the cancel button); true when handled, and the message is
// then not to be dispatched.
bool PreTranslate(MSG& msg);

}  // namespace tavrin::platform::win32
