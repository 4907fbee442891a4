// The system's open and save dialogs, filled from our record and read back into it. The record
// holds UTF-8; the dialog is called in its wide form, so that names outside the ANSI code page
// come back as they are.

#include "platform/comdlg.h"

#include <cstring>
#include <string>

#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace {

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
  std::wstring file = Utf16(FileDialogBufferText(r->lpstrFile, r->nMaxFile));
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
  return SetChosenFile(r, path);
}

}  // namespace

std::int32_t GetOpenFileNameA(OPENFILENAMEA* record) { return Show(record, true); }

std::int32_t GetSaveFileNameA(OPENFILENAMEA* record) { return Show(record, false); }

}  // namespace tavrin::platform
