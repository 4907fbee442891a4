// The file dialog driven on Windows: the system's Explorer-style dialog and the message boxes it
// shows are dialog windows (class "#32770") of this thread, found among its top-level windows,
// read through their controls and pressed with WM_COMMAND. The dialog runs its own modal loop
// in this thread; thread timers reach the test from inside it.

#include <gtest/gtest.h>

#include "platform/win32/utf16.h"
#include "tests/support/file_dialog_driver.h"

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

namespace tavrin::testing {

namespace {

using platform::Utf16;
using platform::Utf8;

HWND Window(void* w) { return static_cast<HWND>(w); }

std::string TextOf(HWND w) {
  if (!w) return {};
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
  return Utf8(text);
}

// The file name box: the combo box of the Explorer-style dialog, or the older plain edit.
HWND NameBox(HWND dialog) {
  HWND box = GetDlgItem(dialog, cmb13);
  return box ? box : GetDlgItem(dialog, edt1);
}

bool IsFileDialog(HWND w) { return NameBox(w) != nullptr; }

// EnumThreadWindows' callback: stops at a visible, enabled dialog window and puts it in *out.
// A function of the system's calling convention (a lambda has the compiler's, which 32-bit
// Windows does not call).
BOOL CALLBACK StopAtInputDialog(HWND w, LPARAM out) {
  wchar_t name[16] = {};
  GetClassNameW(w, name, 16);
  if (std::wstring(name) != L"#32770" || !IsWindowVisible(w) || !IsWindowEnabled(w)) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(out) = w;
  return FALSE;
}

// This thread's visible, enabled top-level dialog window: the one that takes input (a dialog
// is disabled while a message box is over it).
HWND DialogWindowOnTop() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), StopAtInputDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

void Click(HWND w, int id) {
  SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(w, id)));
}

}  // namespace

std::string FileDialogDriver::Title() const { return TextOf(Window(window_)); }

std::string FileDialogDriver::Folder() const {
  std::wstring folder(32768, L'\0');
  const LRESULT n = SendMessageW(Window(window_), CDM_GETFOLDERPATH, folder.size(),
                                 reinterpret_cast<LPARAM>(folder.data()));
  if (n <= 0) return {};
  folder.resize(wcsnlen(folder.c_str(), folder.size()));
  return Utf8(folder);
}

std::string FileDialogDriver::Filter() const {
  HWND types = GetDlgItem(Window(window_), cmb1);
  const LRESULT index = types ? SendMessageW(types, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (index == CB_ERR) return {};
  const LRESULT length = SendMessageW(types, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(types, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return Utf8(text);
}

std::string FileDialogDriver::Name() const { return TextOf(NameBox(Window(window_))); }

void FileDialogDriver::Type(const std::string& name) {
  SetWindowTextW(NameBox(Window(window_)), Utf16(name).c_str());
}

// A dialog that has ended is not pressed again: its window lives on, hidden, until its modal
// loop returns, and a second end makes the dialog free what it has freed already.
void FileDialogDriver::Press() {
  if (IsOpen()) {
    Click(Window(window_), IDOK);
  } else {
    ADD_FAILURE() << "Open or Save pressed on a dialog that has closed";
  }
}

void FileDialogDriver::Cancel() {
  if (IsOpen()) Click(Window(window_), IDCANCEL);
}

bool FileDialogDriver::IsOpen() const {
  return IsWindow(Window(window_)) && IsWindowVisible(Window(window_));
}

namespace toolkit {

void* FileDialogOnTop() {
  HWND w = DialogWindowOnTop();
  return w && IsFileDialog(w) ? w : nullptr;
}

void* MessageBoxOnTop() {
  HWND w = DialogWindowOnTop();
  return w && !IsFileDialog(w) ? w : nullptr;
}

std::string MessageBoxText(void* box) {
  // A message box's text is its static control 0xFFFF.
  return TextOf(GetDlgItem(Window(box), 0xFFFF));
}

bool AnswerMessageBox(void* box, Answer answer) {
  const int wanted = answer == Answer::kYes ? IDYES : answer == Answer::kNo ? IDNO : IDOK;
  if (GetDlgItem(Window(box), wanted)) {
    Click(Window(box), wanted);
    return true;
  }
  CloseWindowOnTop();
  return false;
}

void CloseWindowOnTop() {
  HWND w = DialogWindowOnTop();
  if (!w) return;
  Click(w, IsFileDialog(w) || GetDlgItem(w, IDCANCEL) ? IDCANCEL : IDOK);
}

}  // namespace toolkit

}  // namespace tavrin::testing
