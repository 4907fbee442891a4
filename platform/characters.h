#pragma once
// Characters of UTF-8 texts, and names compared without regard to case.
//
// A character is a well-formed UTF-8 sequence, or a single byte that does not start one:
// text that is not well-formed UTF-8 still has a length and never breaks a caller.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::platform {

// The length in bytes of the character that starts at s[i] (i < s.size()).
std::size_t CharacterLength(std::string_view s, std::size_t i);

// Whether s[i] (i < s.size()) is a stray byte: one that starts no well-formed character, such
// as a letter of a file name written in Latin-1.
bool IsStrayByte(std::string_view s, std::size_t i);

// Whether `s` is well-formed UTF-8 through and through: it holds no stray byte.
bool IsWellFormedUtf8(std::string_view s);

// The code point of one well-formed UTF-8 sequence (one character as CharacterLength gives it).
char32_t DecodeUtf8(std::string_view c);

// Appends code point `c` as UTF-8. Any value below 0x110000 takes its usual form; an unpaired
// UTF-16 half (a surrogate) takes the three-byte form of its range.
void AppendUtf8(std::string& out, char32_t c);

// The number of characters in `s`.
std::size_t CountCharacters(std::string_view s);

// The byte length of the first `count` characters of `s` (all of `s` when it is shorter).
std::size_t PrefixBytes(std::string_view s, std::size_t count);

// `s` in the form in which texts compare without regard to case (Unicode case folding). Only
// characters are folded: a byte that starts no well-formed character stays as it is, so that
// it only ever equals itself (never another byte, never a replacement character).
std::string FoldCase(std::string_view s);

// The system's case folding of one character (a Unicode code point): the form in which it
// compares without regard to case.
char32_t FoldCharacter(char32_t c);

// Whether two texts are equal without regard to case.
bool SameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tavrin::platform
