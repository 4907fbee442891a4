// The ANSI code page of the Windows build: the system's own (GetACP), in which the system's
// profile functions read and write a file without a byte-order mark, and settings files written
// by other Windows programs come.

#include "platform/encodings.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

// As the profile functions read it: bytes that happen to form UTF-8 are still the code page's.
FileEncoding UnmarkedFileEncoding(std::string_view) { return FileEncoding::kAnsi; }

FileEncoding UnicodeFileEncoding() { return FileEncoding::kUtf16LE; }

std::uint32_t AnsiCodePage() { return ::GetACP(); }

std::string AnsiToUtf8(std::string_view ansi) {
  if (ansi.empty()) return {};
  const UINT cp = AnsiCodePage();
  const int n =
      ::MultiByteToWideChar(cp, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(cp, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
  return Utf8(wide);
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    if (!NextCodePoint(utf8, i)) return std::nullopt;  // not UTF-8
  }
  const UINT cp = AnsiCodePage();
  if (cp == CP_UTF8) return std::string(utf8);
  const std::wstring wide = Utf16(utf8);
  if (wide.empty()) return std::string();
  // No "best fit": a character the code page has not is refused, never written as another.
  BOOL lost = FALSE;
  const int n = ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0, nullptr, &lost);
  if (n <= 0 || lost) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        out.data(), n, nullptr, &lost);
  if (lost) return std::nullopt;
  return out;
}

}  // namespace tavrin::platform
