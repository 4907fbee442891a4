// The screen-wide mouse pointer: the system's hourglass over every window of the program while
// it is 11. The forms answer WM_SETCURSOR with it; a change shows at once.

#include "platform/cursor.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace {
int current = pointer::kDefault;
}

void SetScreenMousePointer(int value) {
  const int next = value == pointer::kHourglass ? value : pointer::kDefault;
  if (next == current) return;
  current = next;
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(next ? IDC_WAIT : IDC_ARROW)));
  // A pointer move in place makes the window under the pointer choose its pointer anew.
  POINT at;
  if (GetCursorPos(&at)) SetCursorPos(at.x, at.y);
}

int ScreenMousePointer() { return current; }

}  // namespace tavrin::platform
