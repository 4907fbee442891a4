// What the open and save dialogs of every system read from their record and write back into it.

#include "platform/comdlg.h"

#include <cstring>
#include <string_view>

#include "platform/characters.h"
#include "platform/paths.h"

namespace tavrin::platform {

namespace {

// Writes `text` and its NUL into a buffer of `characters` characters; false when it does not fit.
bool PutBufferText(char* buffer, std::uint32_t characters, const std::string& text) {
  if (!buffer || CountCharacters(text) + 1 > characters) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

std::string FileDialogBufferText(const char* buffer, std::uint32_t characters) {
  if (!buffer) return {};
  const char* end =
      static_cast<const char*>(std::memchr(buffer, '\0', FileDialogBufferBytes(characters)));
  std::string_view all(buffer,
                       end ? static_cast<size_t>(end - buffer) : FileDialogBufferBytes(characters));
  return std::string(all.substr(0, PrefixBytes(all, characters)));
}

std::int32_t SetChosenFile(OPENFILENAMEA* r, const std::string& path) {
  if (!PutBufferText(r->lpstrFile, r->nMaxFile, path)) return 0;
  const std::string name = LastComponentOf(path);
  const size_t dot = name.rfind('.');
  r->nFileOffset = static_cast<std::uint16_t>(CountCharacters(path) - CountCharacters(name));
  r->nFileExtension =
      dot == std::string::npos
          ? 0
          : static_cast<std::uint16_t>(r->nFileOffset + CountCharacters(name.substr(0, dot + 1)));
  if (r->lpstrFileTitle && r->nMaxFileTitle > 0) {
    PutBufferText(r->lpstrFileTitle, r->nMaxFileTitle, name);
  }
  return 1;
}

}  // namespace tavrin::platform
