// Prints, in UTF-8, a text that the Windows program under test shows, for the end-to-end test
// that drives it under Wine (X knows nothing of the texts of Windows controls):
//   window_text box   the text of the open message box titled "Tavrin";
//   window_text tip   the text of the tooltip shown now.
// Ends with 1 when no such window is shown.

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring TextOf(HWND window) {
  // Asked of the window itself: it is another program's, and a control may keep its text.
  wchar_t text[4096] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      5000, &got);
  return std::wstring(text, wcsnlen(text, 4096));
}

bool IsClass(HWND window, const wchar_t* name) {
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  return lstrcmpiW(cls, name) == 0;
}

// The message box's texts are its static controls that have one (the icon has none).
BOOL CALLBACK AddStaticText(HWND child, LPARAM out) {
  if (!IsClass(child, L"Static")) return TRUE;
  const std::wstring text = TextOf(child);
  auto& all = *reinterpret_cast<std::wstring*>(out);
  if (!text.empty()) all += (all.empty() ? L"" : L"\n") + text;
  return TRUE;
}

BOOL CALLBACK FindShownTip(HWND window, LPARAM out) {
  if (!IsClass(window, L"tooltips_class32") || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring what = argc > 1 ? argv[1] : L"";
  std::wstring text;
  if (what == L"box") {
    HWND box = FindWindowW(L"#32770", L"Tavrin");
    if (!box) return 1;
    EnumChildWindows(box, AddStaticText, reinterpret_cast<LPARAM>(&text));
  } else if (what == L"tip") {
    HWND tip = nullptr;
    EnumWindows(FindShownTip, reinterpret_cast<LPARAM>(&tip));
    if (!tip) return 1;
    text = TextOf(tip);
  } else {
    return 2;
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
  return 0;
}
