#pragma once
// Our INI reader and writer, standing in for the profile functions of Windows, and reading
// and writing files written on Windows as those functions do.
//
// Buffers are texts of characters (UTF-8 code points; a byte that is not UTF-8 counts as one
// character); sizes count characters. Section and key names compare without regard to case.
// A write is in the file when the call returns.
//
// The file: UTF-8, the ANSI code page or UTF-16 with its byte-order mark (encodings.h); it is
// read as text and written back in its own encoding, or, when that cannot hold what is written
// into it, in the system's Unicode encoding. Lines end at LF, CR LF, CR alone or
// CR CR LF; a line is read up to a NUL byte on it; a UTF-8 byte-order mark at the start and
// end-of-file marks (^Z) at the end are no text. A line "[name]" opens a section, the name
// ending at the last "]" of the line (a "[" without "]" opens none); a line holding "=" gives a
// key (the text before the first "=") and its value (the text after it); names and values lose
// the blanks (space, tab, vertical tab, form feed) around them, and a value loses a pair of
// quotes (" or ') around it. Lines starting with ";" are comments. The first section of a
// name, and the first key of a name in it, count. A file that cannot be read (missing, a
// folder) reads as an empty one.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::platform {

// Writes the value of the key (or `default_text`, without its trailing spaces, when the file,
// the section or the key is missing) at the start of `buffer`, cut to size - 1 characters and ended
// by a NUL; the rest of the buffer stays as it was. Gives the count of characters written before
// the NUL.
std::uint32_t GetPrivateProfileStringA(const std::string& section, const std::string& key,
                                       const std::string& default_text, std::string& buffer,
                                       std::uint32_t size, const std::string& file);

// Replaces the value of the key, or adds the key, the section and the file where missing
// (the folder must exist). Gives non-zero on success, 0 on failure. Only the key's line
// changes, or one or two lines are added; every other byte stays, and new lines take the line
// end of the file's first line (CR LF, as on Windows, where it has none yet). Names or a value
// that the file's encoding cannot hold make it a file of the system's Unicode encoding
// (UnicodeFileEncoding: UTF-16 LE on Windows; UTF-8 here, with its mark where a name keeps
// bytes that are not UTF-8): its bytes change, its text and line ends stay. Refused (0, file
// unchanged): a read-only file, names or a value holding a line break, a key holding "=" or
// starting with "[" or ";", a section holding "]", names or a value that no encoding of the system
// holds (bytes that are not UTF-8, on Windows).
std::int32_t WritePrivateProfileStringA(const std::string& section, const std::string& key,
                                        const std::string& value, const std::string& file);

// Whether a text holds a line break (CR or LF). No name or value in a profile file can: it
// would end its line, and what follows would be read as lines of their own.
bool HasLineBreak(std::string_view text);

// The names of all sections in file order, each ended by a NUL, one more NUL after the last,
// written at the start of `buffer`; cut to fit `size` characters. Empty list when the file is
// missing or has no section. Gives the count of characters before the last NUL, or size - 2
// for a list that was cut or fills the buffer exactly.
std::uint32_t GetPrivateProfileSectionNamesA(std::string& buffer, std::uint32_t size,
                                             const std::string& file);

// The lines of a section (its key lines as name=value, and other lines that are not comments
// or blank, trimmed) in file order, each ended by a NUL, one more NUL after the last, at the start
// of `buffer`; cut to fit `size` characters. Empty list when the file or the section is missing.
std::uint32_t GetPrivateProfileSectionA(const std::string& section, std::string& buffer,
                                        std::uint32_t size, const std::string& file);

}  // namespace tavrin::platform
