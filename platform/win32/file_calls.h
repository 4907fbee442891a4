#pragma once
// The one place where the Windows implementations open, read, write, flush, close and rename
// files: every such system call of platform/win32/ goes through these, so that they can be
// watched or made to fail in one place. Paths are native Windows paths in UTF-8.

#include <string>

#include "platform/win32/windows_api.h"

namespace tavrin::platform::win32 {

HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
bool ReadFrom(HANDLE file, void* buffer, DWORD size, DWORD* done);
bool WriteTo(HANDLE file, const void* buffer, DWORD size, DWORD* done);
bool Flush(HANDLE file);
bool Close(HANDLE file);
// Renames `from` to `to` (MoveFileExW with `flags`).
bool Move(const std::string& from, const std::string& to, DWORD flags);
// Renames `from` over `to`, replacing it, and returns only when the rename is on the disk.
bool MoveReplacing(const std::string& from, const std::string& to);

}  // namespace tavrin::platform::win32
