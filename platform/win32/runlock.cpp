#include "platform/runlock.h"

#include <string>

#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

std::unique_ptr<RunLock> RunLock::TryTake() {
  const std::string path = ResolvePath(ApplicationFolder() + "\\run.lock");
  // Opened for writing and shared for reading only: while one copy of the tool has it open,
  // another's open for writing is refused with a sharing violation; a reader may look at it.
  HANDLE file = win32::OpenFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return nullptr;
    win32::ThrowWindowsError(err, "Cannot make the lock file " + path);
  }
  return std::unique_ptr<RunLock>(new RunLock(file));
}

RunLock::~RunLock() { win32::Close(static_cast<HANDLE>(handle_)); }

}  // namespace tavrin::platform
