#include <locale.h>
#include <wctype.h>

#include "platform/characters.h"

namespace tavrin::platform {

namespace {
// The Unicode character tables of the C library, whatever locale the program runs in.
locale_t UnicodeLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}
}  // namespace

char32_t FoldCharacter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  if (c == 0x130 || c == 0x131) return c;  // the dotted and the dotless I fold to themselves
  const locale_t locale = UnicodeLocale();
  if (locale == static_cast<locale_t>(0)) return c;
  // Through the upper case, so that forms of one letter ("ς" and "σ", "ſ" and "s") meet.
  const wint_t upper = ::towupper_l(static_cast<wint_t>(c), locale);
  return static_cast<char32_t>(::towlower_l(upper, locale));
}

}  // namespace tavrin::platform
