/*
 * Walks UTF-8 text one character at a time and compares texts without regard to case.
 * CharacterLength sets the step for the rest: a well-formed sequence counts whole, and a byte that
 * starts none counts as one. Counting, cutting, checking and folding therefore agree on where
 * characters begin, and a walk over broken text still advances and ends. The functions share no
 * state.
 */
#include "platform/characters.h"

namespace tavrin::platform {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t CharacterLength(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  // Each longer form tests this before it reads ahead, so a sequence cut off by the end of s gives
  // 1 and a walk by these lengths never passes s.size().
  const std::size_t left = s.size() - i;
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so they fall through to the final 1, as do lone
  // continuation bytes and F5 to FF.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && IsContinuation(b(1)) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !IsContinuation(b(1)) || !IsContinuation(b(2))) return 1;
    if (c == 0xE0 && b(1) < 0xA0) return 1;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 1;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !IsContinuation(b(1)) || !IsContinuation(b(2)) || !IsContinuation(b(3))) {
      return 1;
    }
    if (c == 0xF0 && b(1) < 0x90) return 1;  // overlong
    if (c == 0xF4 && b(1) > 0x8F) return 1;  // beyond U+10FFFF
    return 4;
  }
  return 1;
}

bool IsStrayByte(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) >= 0x80 && CharacterLength(s, i) == 1;
}

bool IsWellFormedUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += CharacterLength(s, i)) {
    if (IsStrayByte(s, i)) return false;
  }
  return true;
}

char32_t DecodeUtf8(std::string_view c) {
  const auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(c[k]));
  };
  switch (c.size()) {
    case 1:
      return b(0);
    case 2:
      return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      // E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C, which is 0x20AC.
      return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    // Every other size is read as four bytes, so c must hold exactly one sequence.
    default:
      return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  const auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::size_t CountCharacters(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += CharacterLength(s, i)) ++n;
  return n;
}

std::size_t PrefixBytes(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (; i < s.size() && count > 0; --count) i += CharacterLength(s, i);
  return i;
}

std::string FoldCase(std::string_view s) {
  if (IsAscii(s)) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = CharacterLength(s, i);
    if (IsStrayByte(s, i)) {
      out.push_back(s[i]);  // no character: it stays itself
    } else {
      AppendUtf8(out, FoldCharacter(DecodeUtf8(s.substr(i, n))));
    }
    i += n;
  }
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Unequal sizes rule out a match only in ASCII; elsewhere, characters that fold alike can take
  // different numbers of bytes.
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
  }
  return FoldCase(a) == FoldCase(b);
}

}  // namespace tavrin::platform
