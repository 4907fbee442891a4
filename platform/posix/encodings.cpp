// The ANSI code page of the Linux build: Windows-1252, the code page of Windows in western
// Europe and the Americas, in which settings files written there come; and the encodings of
// files here, where text is UTF-8.

#include <cstdint>

#include "platform/characters.h"
#include "platform/encodings.h"

namespace tavrin::platform {

namespace {

// Bytes 0x80 to 0x9F. The five bytes the code page leaves unassigned stand for the control
// characters of the same number, so that they are kept through a read and a write.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// A file without a mark is UTF-8 when it is valid UTF-8, as the files of this system are; any
// other came from Windows, in its code page.
FileEncoding UnmarkedFileEncoding(std::string_view bytes) {
  return IsWellFormedUtf8(bytes) ? FileEncoding::kUtf8 : FileEncoding::kAnsi;
}

FileEncoding UnicodeFileEncoding() { return FileEncoding::kUtf8; }

std::uint32_t AnsiCodePage() { return 1252; }

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 8);
  for (char ch : ansi) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : b);
  }
  return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const std::optional<std::uint32_t> next = NextCodePoint(utf8, i);
    if (!next) return std::nullopt;  // not UTF-8
    const std::uint32_t c = *next;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    int found = -1;
    for (int k = 0; k < 32; ++k) {
      if (kHighControls[k] == c) found = k;
    }
    if (found < 0) return std::nullopt;
    out.push_back(static_cast<char>(0x80 + found));
  }
  return out;
}

}  // namespace tavrin::platform
