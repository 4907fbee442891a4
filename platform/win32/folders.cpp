/*
 * Turns a path into a folder object, once it is known to name an existing folder, and lists the
 * files directly in it, sorted by name. The check is made only then, so a folder removed later
 * makes the listing throw.
 */
#include "platform/folders.h"

#include <algorithm>

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

Folder GetFolder(std::string_view path) {
  const std::string native = ResolvePath(path);
  const DWORD a =
      native.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Utf16(native).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Failure(code::kPathNotFound,
                  "Cannot open the folder " + native + ": there is no such folder");
  }
  return Folder(native);
}

std::vector<FolderFile> Folder::Files() const {
  std::vector<FolderFile> files;
  // "C:\" gives "C:\*" and "C:\data" gives "C:\data\*"; back() needs a non-empty path, which
  // GetFolder ensures.
  const std::string pattern = path_ + (path_.back() == '\\' ? "*" : "\\*");
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW(Utf16(pattern).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return files;  // an empty root
    win32::ThrowWindowsError(err, "Cannot read the folder " + path_);
  }
  do {
    // In a do-while, continue goes to the condition, so the search still advances.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    files.emplace_back(Utf8(found.cFileName));
  } while (::FindNextFileW(h, &found));
  // Read before FindClose, which may change it; any other ending means a partial list.
  const DWORD err = ::GetLastError();
  ::FindClose(h);
  if (err != ERROR_NO_MORE_FILES) win32::ThrowWindowsError(err, "Cannot read the folder " + path_);
  std::sort(files.begin(), files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.Name() < b.Name(); });
  return files;
}

}  // namespace tavrin::platform
