#pragma once
// The one place where the Windows implementations open, read, write, flush, close and rename
// files and read a volume's free space: every such system call of platform/win32/ goes through
// these, which ask the disk fault seam (faults.h) while a test has set it. Paths are native
// Windows paths in UTF-8.

#include <cstdint>
#include <string>

#include "platform/win32/windows_api.h"

namespace tavrin::platform::win32 {

// CreateFileW; a file it makes takes `security` (a security descriptor) when one is given.
HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                PSECURITY_DESCRIPTOR security = nullptr);
bool ReadFrom(HANDLE file, void* buffer, DWORD size, DWORD* done);
// Reads from `offset`, whatever the file's position; the end of the file reads as 0 bytes.
bool ReadAt(HANDLE file, void* buffer, DWORD size, std::int64_t offset, DWORD* done);
bool WriteTo(HANDLE file, const void* buffer, DWORD size, DWORD* done);
bool Flush(HANDLE file);
bool Close(HANDLE file);
// Renames `from` to `to` (MoveFileExW with `flags`).
bool Move(const std::string& from, const std::string& to, DWORD flags);
// Renames `from` over `to`, replacing it, and returns only when the rename is on the disk.
bool MoveReplacing(const std::string& from, const std::string& to);
// Gives the file `existing` the second name `link` (CreateHardLinkW).
bool MakeHardLink(const std::string& existing, const std::string& link);
// The bytes free to this program on the volume that holds `path` (GetDiskFreeSpaceExW).
bool FreeSpace(const std::string& path, ULARGE_INTEGER* free_to_caller);

}  // namespace tavrin::platform::win32
