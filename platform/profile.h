#pragma once
// Our INI reader and writer, standing in for the profile functions of the tool's home system.
//
// Buffers are texts of characters (UTF-8 code points); sizes count characters. Section and
// key names compare without regard to case. A write is in the file when the call returns.

#include <cstdint>
#include <string>

namespace tavrin::platform {

// Writes the value of the key (or `default_text` when the file, the section or the key is
// missing) at the start of `buffer`, cut to size - 1 characters and ended by a NUL; the rest
// of the buffer stays as it was. Gives the count of characters written before the NUL.
std::uint32_t GetPrivateProfileStringA(const std::string& section, const std::string& key,
                                       const std::string& default_text, std::string& buffer,
                                       std::uint32_t size, const std::string& file);

// Replaces the value of the key, or adds the key, the section and the file where missing
// (the folder must exist). Gives non-zero on success, 0 on failure.
std::int32_t WritePrivateProfileStringA(const std::string& section, const std::string& key,
                                        const std::string& value, const std::string& file);

// The names of all sections in file order, each ended by a NUL, one more NUL after the last,
// written at the start of `buffer`; cut to fit `size` characters. Empty list when the file is
// missing or has no section.
std::uint32_t GetPrivateProfileSectionNamesA(std::string& buffer, std::uint32_t size,
                                             const std::string& file);

// The lines of a section as key=value texts in file order, each ended by a NUL, one more NUL
// after the last, at the start of `buffer`; cut to fit `size` characters.
std::uint32_t GetPrivateProfileSectionA(const std::string& section, std::string& buffer,
                                        std::uint32_t size, const std::string& file);

}  // namespace tavrin::platform
