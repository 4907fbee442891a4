#include "platform/fileuse.h"

#include <string>

#include "platform/paths.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

FileUse UseOfFile(std::string_view path) {
  const std::string p = ResolvePath(path);
  if (p.empty()) return FileUse::kUnknown;
  // Sharing nothing, the open fails while any other handle reads or writes the file.
  HANDLE h = ::CreateFileW(Utf16(p).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ? FileUse::kOpenElsewhere
                                                                         : FileUse::kUnknown;
  }
  ::CloseHandle(h);
  return FileUse::kNotOpen;
}

}  // namespace tavrin::platform
