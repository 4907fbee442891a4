// Prints, in UTF-8, a text that the Windows program under test shows, for the end-to-end test
// that drives it under Wine (X knows nothing of the texts of Windows controls):
//   window_text box   the text of the open message box titled "Tavrin";
//   window_text tip   the text of the tooltip shown now;
//   window_text list TITLE
//                     the rows of the list box in the window titled TITLE, one a line;
//   window_text press TITLE CAPTION
//                     clicks the button CAPTION of that window, as a user's click does (the
//                     text printed is empty).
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

struct Found {
  const wchar_t* cls;
  const wchar_t* caption;  // any, where null
  HWND window;
};

BOOL CALLBACK FindChild(HWND child, LPARAM out) {
  auto& found = *reinterpret_cast<Found*>(out);
  if (!IsClass(child, found.cls) || (found.caption && TextOf(child) != found.caption)) return TRUE;
  found.window = child;
  return FALSE;
}

HWND ChildOf(const wchar_t* title, const wchar_t* cls, const wchar_t* caption) {
  HWND top = FindWindowW(nullptr, title);
  if (!top) return nullptr;
  Found found{cls, caption, nullptr};
  EnumChildWindows(top, FindChild, reinterpret_cast<LPARAM>(&found));
  return found.window;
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
  } else if (what == L"list" && argc > 2) {
    HWND list = ChildOf(argv[2], L"ListBox", nullptr);
    if (!list) return 1;
    DWORD_PTR rows = 0;
    SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &rows);
    for (DWORD_PTR row = 0; row<rows&& static_cast<LONG_PTR>(rows)> 0; ++row) {
      wchar_t line[4096] = {};
      DWORD_PTR length = 0;
      SendMessageTimeoutW(list, LB_GETTEXTLEN, row, 0, SMTO_ABORTIFHUNG, 5000, &length);
      if (length >= 4096) continue;
      SendMessageTimeoutW(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(line), SMTO_ABORTIFHUNG,
                          5000, &length);
      text += std::wstring(line, wcsnlen(line, 4096)) + L"\n";
    }
  } else if (what == L"press" && argc > 3) {
    HWND button = ChildOf(argv[2], L"Button", argv[3]);
    if (!button) return 1;
    // Posted: the window may be busy a while with what the click does.
    PostMessageW(button, BM_CLICK, 0, 0);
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
