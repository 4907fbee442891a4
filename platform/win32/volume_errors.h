#pragma once
// Win32 errors read with the volume they came from (failure.cpp): a volume that says it is
// read-only answers a write with "access denied", which is a read-only disk, not a permission.

#include <string>

#include "platform/win32/windows_api.h"

namespace tavrin::platform::win32 {

// The errno value that stands for `err`, met at `path`: as ErrnoOf, but ERROR_ACCESS_DENIED
// where the volume that holds `path` says FILE_READ_ONLY_VOLUME is EROFS.
int ErrnoOfAt(DWORD err, const std::string& path);

}  // namespace tavrin::platform::win32
