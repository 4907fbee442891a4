#pragma once
// Texts are UTF-8 inside the tool and UTF-16 at the system's calls.

#include <string>
#include <string_view>

namespace tavrin::platform {

std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

}  // namespace tavrin::platform
