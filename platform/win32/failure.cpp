// The Win32 errors in the failures of the tool: the errno value each stands for, so that they
// share the one table of reasons, and the system's own words for the rest.

#include "platform/failure.h"
#include "platform/win32/utf16.h"
#include "platform/win32/volume_errors.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace win32 {

int ErrnoOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
      return EIO;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
      return ENODEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    default:
      return 0;
  }
}

std::string ReasonOf(DWORD err) {
  if (int e = ErrnoOf(err)) return DescribeSystemError(e).reason;
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text ? Utf8(text) : "error " + std::to_string(err);
  if (text) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

int ErrnoOfAt(DWORD err, const std::string& path) {
  if (err == ERROR_ACCESS_DENIED) {
    wchar_t root[MAX_PATH + 1] = {};
    DWORD flags = 0, old_mode = 0;
    // A drive without a medium fails the call rather than asking for one.
    const bool quiet =
        ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
    const bool read_only =
        ::GetVolumePathNameW(Utf16(path).c_str(), root, MAX_PATH + 1) != 0 &&
        ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0 &&
        (flags & FILE_READ_ONLY_VOLUME) != 0;
    if (quiet) ::SetThreadErrorMode(old_mode, nullptr);
    if (read_only) return EROFS;
  }
  return ErrnoOf(err);
}

void ThrowWindowsError(DWORD err, const std::string& action) {
  if (int e = ErrnoOf(err)) ThrowSystemError(e, action);
  // An error without a place in the table: the system's own words for it.
  throw Failure(code::kPathFileAccess, action + ": " + ReasonOf(err));
}

}  // namespace win32
}  // namespace tavrin::platform
