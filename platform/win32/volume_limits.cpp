/*
 * Tells from a path whether its volume's file system limits file size, and why a folder cannot be
 * made there; an empty optional means nothing to report.
 */
#include "platform/volume_limits.h"

#include "platform/characters.h"
#include "platform/win32/utf16.h"
#include "platform/win32/volume_errors.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

std::optional<FileSizeLimit> native::FileSizeLimitOf(const std::string& path) {
  wchar_t root[MAX_PATH + 1] = {};
  wchar_t file_system[MAX_PATH + 1] = {};
  // A drive without a medium fails the call rather than asking for one.
  DWORD old_mode = 0;
  const bool quiet =
      ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
  const bool read = ::GetVolumePathNameW(Utf16(path).c_str(), root, MAX_PATH + 1) != 0 &&
                    ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr,
                                            file_system, MAX_PATH + 1) != 0;
  // Put back only if the change succeeded: otherwise old_mode may still be its initial 0, which
  // would clear the thread's flags.
  if (quiet) ::SetThreadErrorMode(old_mode, nullptr);
  // A failed query looks the same to the caller as a volume without a listed limit.
  if (!read) return std::nullopt;
  const std::string name = Utf8(file_system);
  if (SameIgnoringCase(name, "FAT32") || SameIgnoringCase(name, "FAT")) {
    return FileSizeLimit{name, kFatLargestFile};
  }
  return std::nullopt;
}

// Finds out by really making the folder, which stays on success.
std::optional<SystemError> native::WhyFolderCannotBeMade(const std::string& path) {
  if (::CreateDirectoryW(Utf16(path).c_str(), nullptr)) return std::nullopt;
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return std::nullopt;
  // A zero falls through to the raw Windows error's own reason.
  if (const int e = win32::ErrnoOfAt(err, path)) return DescribeSystemError(e);
  return SystemError{code::kPathFileAccess, win32::ReasonOf(err)};
}

}  // namespace tavrin::platform
