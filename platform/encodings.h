#pragma once
// Texts of files in the encodings that Windows editors write, held as UTF-8 while the tool
// works on them and written back in the file's own encoding.
//
// A file that starts with a UTF-16 byte-order mark is UTF-16 (little or big endian, as the
// mark says); one that starts with the UTF-8 mark is UTF-8, whatever bytes follow it. A file
// without a mark is read as each system's own profile functions read it: in the ANSI code page
// on Windows; here as UTF-8 when it is valid UTF-8 and in Windows-1252 otherwise. Decoding and
// encoding again gives back every byte: unassigned bytes of the code page and unpaired UTF-16
// halves are kept as they were.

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

// The encoding a file of these bytes is read and written in.
FileEncoding EncodingOf(std::string_view bytes);

// The encoding of a file without a byte-order mark (an empty one, or one not made yet, among
// them): the ANSI code page in the Windows build, as the system's own profile functions read
// such a file; here UTF-8 when the bytes are valid UTF-8, Windows-1252 when they are not.
FileEncoding UnmarkedFileEncoding(std::string_view bytes);

// The encoding a file takes when its own cannot hold a text written into it: UTF-16 little
// endian with its mark in the Windows build, which the system's profile functions read and
// write as Unicode; UTF-8 here.
FileEncoding UnicodeFileEncoding();

FileText DecodeFileText(std::string bytes);

// The bytes of the file for its text, read back as the same text; nullopt when the text holds
// a character that the encoding cannot hold, or (in a UTF-8 file without its mark) bytes that
// are not UTF-8, which would make the file read in another encoding. Never nullopt for a text
// as DecodeFileText gave it.
std::optional<std::string> EncodeFileText(const FileText& file);

// The same text for a file in `encoding`. A UTF-8 mark leaves the text, or joins it where the
// text is not valid UTF-8 (a name kept with its own bytes), so that the file is read as UTF-8
// and those bytes come back as they were. An odd last byte of a UTF-16 file, half a
// character, stays only in UTF-16.
FileText InEncoding(const FileText& file, FileEncoding encoding);

// The ANSI code page of this build: the system's in the Windows build (GetACP), Windows-1252
// (1252) here. AnsiToUtf8 takes every byte; Utf8ToAnsi gives nullopt for a text with a character
// the code page cannot hold, or for text that is not valid UTF-8.
std::uint32_t AnsiCodePage();
std::string AnsiToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// The code point of the UTF-8 character at s[i], moving i past it; nullopt, i unchanged, for a
// byte that does not start a character. With `halves`, the three-byte form of an unpaired
// UTF-16 half counts as a character too.
std::optional<std::uint32_t> NextCodePoint(std::string_view s, std::size_t& i, bool halves = false);

}  // namespace tavrin::platform
