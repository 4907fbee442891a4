#include "platform/runlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/posix/syscalls.h"
#include "platform/runtime.h"

namespace tavrin::platform {

std::unique_ptr<RunLock> RunLock::TryTake() {
  const std::string path = ResolvePath(ApplicationFolder() + "\\run.lock");
  int fd = sys::Open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) ThrowSystemError(errno, "Cannot make the lock file " + path);
  // The lock belongs to the open file, not to the process: a second open of the file, in this
  // process or another, cannot take it while this one holds it.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int err = errno;
    sys::Close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    ThrowSystemError(err, "Cannot lock the lock file " + path);
  }
  return std::unique_ptr<RunLock>(
      new RunLock(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))));
}

RunLock::~RunLock() {
  // Closing the file lets the lock go.
  sys::Close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_)));
}

}  // namespace tavrin::platform
