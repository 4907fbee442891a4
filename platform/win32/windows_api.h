#pragma once
// The Win32 API for the implementations in this folder: the one place they reach the system's
// own headers. Included after the platform headers: those name some of their constants and
// functions as Windows does, and the API's macros of the same names (DeleteFile, CopyFile, ...)
// are taken back here so that ours keep theirs. The window's parts (common controls, the open
// and save dialogs) are declared here too; only the window library links them.

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef GetExitCodeProcess

#include <string>

namespace tavrin::platform::win32 {

// The Win32 errors in the tool's failures (failure.cpp).

// Throws the failure for the Win32 error `err` (GetLastError); the description is `action` +
// ": " + the reason, from the same table as every other system error.
[[noreturn]] void ThrowWindowsError(DWORD err, const std::string& action);

// The errno value that stands for a Win32 error, for the one table of reasons; 0 for an error
// the table has no place for.
int ErrnoOf(DWORD err);
// The plain-words reason of a Win32 error: the table's, else the system's own words.
std::string ReasonOf(DWORD err);

// CreateProcessW, tried again a few times, after a short pause, where Wine refused the start
// for a reason of its own (process.cpp); `command` is copied for each try, as the call may write
// into it. Gives the call's result; *err is GetLastError's value after the last try.
BOOL CreateProcessTrying(const wchar_t* program, const std::wstring& command, BOOL inherit,
                         DWORD flags, STARTUPINFOW& start, PROCESS_INFORMATION& process,
                         DWORD* err);

}  // namespace tavrin::platform::win32
