#pragma once
// Texts of files in the encodings that Windows editors write, held as UTF-8 while the tool
// works on them and written back in the file's own encoding.
//
// A file that starts with a UTF-16 byte-order mark is UTF-16 (little or big endian, as the
// mark says); one that is valid UTF-8, or starts with the UTF-8 mark, is UTF-8; any other is
// in the ANSI code page (Windows-1252 in this build). Decoding and encoding again gives back
// every byte: unassigned bytes of the code page and unpaired UTF-16 halves are kept as they
// were.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

enum class FileEncoding { kUtf8, kAnsi, kUtf16LE, kUtf16BE };

// A file's text and what is needed to write it back as it came.
struct FileText {
  FileEncoding encoding = FileEncoding::kUtf8;
  std::string text;      // UTF-8; a UTF-8 byte-order mark stays in it, a UTF-16 one does not
  std::string trailing;  // a last odd byte of a UTF-16 file, kept as it was
};

// The encoding a file of these bytes is read and written in. A file that holds nothing beyond
// ASCII (an empty one, or one not made yet, among them) is in PlainFileEncoding().
FileEncoding EncodingOf(std::string_view bytes);

// The encoding of a file whose bytes are all ASCII, where the first character beyond ASCII
// decides what it becomes: the ANSI code page in the Windows build, as the system's own profile
// functions write such a file; UTF-8 here.
FileEncoding PlainFileEncoding();

FileText DecodeFileText(std::string bytes);

// The bytes of the file for its text; nullopt when the text holds a character that the
// encoding cannot hold (never for a text as DecodeFileText gave it).
std::optional<std::string> EncodeFileText(const FileText& file);

// Whether `text` (UTF-8) can be written in `encoding` without loss.
bool CanHold(FileEncoding encoding, std::string_view text);

// The ANSI code page of this build: the system's in the Windows build, Windows-1252 here.
// AnsiToUtf8 takes every byte; Utf8ToAnsi gives nullopt for a text with a character the code
// page cannot hold, or for text that is not valid UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// The code point of the UTF-8 character at s[i], moving i past it; nullopt, i unchanged, for a
// byte that does not start a character. With `halves`, the three-byte form of an unpaired
// UTF-16 half counts as a character too.
std::optional<std::uint32_t> NextCodePoint(std::string_view s, std::size_t& i, bool halves = false);

}  // namespace tavrin::platform
