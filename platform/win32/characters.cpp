// Letter case on the Windows build: a character folds as the system's invariant locale maps it.

#include "platform/characters.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

char32_t FoldCharacter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  if (c == 0x130 || c == 0x131) return c;  // the dotted and the dotless I fold to themselves
  wchar_t in[2];
  int n = 1;
  if (c >= 0x10000) {
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    n = 2;
  } else {
    in[0] = static_cast<wchar_t>(c);
  }
  // Through the upper case, so that forms of one letter ("ς" and "σ", "ſ" and "s") meet.
  wchar_t upper[4], lower[4];
  int u =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, n, upper, 4, nullptr, nullptr, 0);
  if (u <= 0) return c;
  int l = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, upper, u, lower, 4, nullptr,
                          nullptr, 0);
  if (l == 1) return lower[0];
  if (l == 2 && lower[0] >= 0xD800 && lower[0] < 0xDC00) {
    return 0x10000 + ((static_cast<char32_t>(lower[0]) - 0xD800) << 10) + (lower[1] - 0xDC00);
  }
  return c;
}

}  // namespace tavrin::platform
