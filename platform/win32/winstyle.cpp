// The style words are the system's own: the calls act on the real window handles.

#include "platform/winstyle.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace {
::HWND Real(HWND hwnd) { return reinterpret_cast<::HWND>(static_cast<std::intptr_t>(hwnd)); }
}  // namespace

std::int32_t GetWindowLongA(HWND hwnd, std::int32_t index) {
  return ::GetWindowLongA(Real(hwnd), index);
}

std::int32_t SetWindowLongA(HWND hwnd, std::int32_t index, std::int32_t value) {
  return ::SetWindowLongA(Real(hwnd), index, value);
}

std::int32_t SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                          std::uint32_t flags) {
  return ::SetWindowPos(Real(hwnd), Real(insert_after), x, y, cx, cy, flags);
}

}  // namespace tavrin::platform
