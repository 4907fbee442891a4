#pragma once
// The screen-wide mouse pointer of the program.

namespace tavrin::platform {

namespace pointer {
constexpr int kDefault = 0;
constexpr int kHourglass = 11;
}  // namespace pointer

// 11 shows the busy pointer over the whole program; 0 restores the normal one.
void SetScreenMousePointer(int pointer);
int ScreenMousePointer();

}  // namespace tavrin::platform
