// The system's open and save dialogs, filled from our record and read back into it. The record
// holds UTF-8; the dialog is called in its wide form, so that names outside the ANSI code page
// come back as they are.

#include "platform/comdlg.h"

#include <cstring>
#include <string>

#include "platform/characters.h"
#include "platform/win32/utf16.h"

#include <windows.h>

#include <commdlg.h>

namespace tavrin::platform {

namespace {

// The text in a buffer of `characters` characters: up to its first NUL, at most that many.
std::string BufferText(const char* buffer, std::uint32_t characters) {
  if (!buffer) return {};
  const char* end =
      static_cast<const char*>(std::memchr(buffer, '\0', FileDialogBufferBytes(characters)));
  std::string_view all(buffer,
                       end ? static_cast<size_t>(end - buffer) : FileDialogBufferBytes(characters));
  return std::string(all.substr(0, PrefixBytes(all, characters)));
}

bool PutBufferText(char* buffer, std::uint32_t characters, const std::string& text) {
  if (!buffer || CountCharacters(text) + 1 > characters) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// A list of NUL-ended texts that ends with an empty one, in UTF-16.
std::wstring FilterList(const char* list) {
  std::wstring out;
  while (list && *list) {
    out += Utf16(list);
    out += L'\0';
    list += std::strlen(list) + 1;
  }
  out += L'\0';
  return out;
}

std::int32_t Show(OPENFILENAMEA* r, bool open) {
  if (!r || !r->lpstrFile || r->nMaxFile == 0) return 0;
  std::wstring file = Utf16(BufferText(r->lpstrFile, r->nMaxFile));
  file.resize(std::max<size_t>(r->nMaxFile, file.size() + 1), L'\0');
  const std::wstring filter = FilterList(r->lpstrFilter);
  const std::wstring folder = r->lpstrInitialDir ? Utf16(r->lpstrInitialDir) : L"";
  const std::wstring title = r->lpstrTitle ? Utf16(r->lpstrTitle) : L"";
  const std::wstring ext = r->lpstrDefExt ? Utf16(r->lpstrDefExt) : L"";

  OPENFILENAMEW w{};
  w.lStructSize = sizeof(w);
  w.hwndOwner = reinterpret_cast<::HWND>(static_cast<std::intptr_t>(r->hwndOwner));
  w.lpstrFilter = r->lpstrFilter && *r->lpstrFilter ? filter.c_str() : nullptr;
  w.nFilterIndex = r->nFilterIndex;
  w.lpstrFile = file.data();
  w.nMaxFile = static_cast<DWORD>(file.size());
  w.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  w.lpstrTitle = title.empty() ? nullptr : title.c_str();
  w.Flags = r->Flags | OFN_EXPLORER;
  w.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  const BOOL chosen = open ? GetOpenFileNameW(&w) : GetSaveFileNameW(&w);
  if (!chosen) return 0;

  const std::string path = Utf8(file.c_str());
  if (!PutBufferText(r->lpstrFile, r->nMaxFile, path)) return 0;
  const size_t slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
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

}  // namespace

std::int32_t GetOpenFileNameA(OPENFILENAMEA* record) { return Show(record, true); }

std::int32_t GetSaveFileNameA(OPENFILENAMEA* record) { return Show(record, false); }

}  // namespace tavrin::platform
