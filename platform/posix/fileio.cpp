#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/paths.h"

namespace tavrin::platform {

namespace {

constexpr std::uint32_t kStep = 256 * 1024;
constexpr std::uint32_t kWritebackStep = 4 * 1024 * 1024;

void StartWriteback(int fd, off_t offset, off_t length) {
#ifdef __linux__
  ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

int ToDescriptor(Handle h) { return h >= 0 && h <= INT32_MAX ? static_cast<int>(h) : -1; }

int OpenFlags(std::uint32_t access, std::uint32_t disposition) {
  int flags = O_CLOEXEC;
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
      return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING:
      return flags;
    case OPEN_ALWAYS:
      return flags | O_CREAT;
    case TRUNCATE_EXISTING:
      return flags | O_TRUNC;
    default:
      return -1;
  }
}

}  // namespace

Handle CreateFileA(std::string_view path, std::uint32_t desired_access, std::uint32_t share_mode,
                   const void* /*security*/, std::uint32_t disposition, std::uint32_t /*flags*/,
                   Handle /*template_file*/) {
  const std::string p = ResolvePath(path);
  if (p.empty()) return INVALID_HANDLE_VALUE;
  int flags = OpenFlags(desired_access, disposition);
  if (flags < 0) return INVALID_HANDLE_VALUE;
  const bool write = (desired_access & GENERIC_WRITE) != 0;
  const bool truncates = (flags & O_TRUNC) != 0;

  // A read-only file refuses write access by its permission bits alone, as it would for any
  // user; the truncation waits until the lock is held, so a refused open changes nothing.
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return INVALID_HANDLE_VALUE;
    if ((write || truncates) && (st.st_mode & 0222) == 0) return INVALID_HANDLE_VALUE;
  }
  int fd;
  do {
    fd = ::open(p.c_str(), flags & ~O_TRUNC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  if (share_mode == 0) {
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      ::close(fd);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (truncates && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return fd;
}

bool ReadFile(Handle file, void* buffer, std::uint32_t to_read, std::uint32_t* delivered,
              void* overlapped) {
  if (delivered) *delivered = 0;
  const int fd = ToDescriptor(file);
  if (fd < 0 || overlapped != nullptr || (buffer == nullptr && to_read > 0)) return false;
  char* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  // One call delivers the whole count unless the file ends first. The system is asked for a
  // step at a time: copies of a few hundred KiB stay in the processor's cache.
  while (done < to_read) {
    ssize_t n = ::read(fd, out + done, std::min(kStep, to_read - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  if (delivered) *delivered = done;
  return true;
}

bool WriteFile(Handle file, const void* buffer, std::uint32_t to_write, std::uint32_t* written,
               void* overlapped) {
  if (written) *written = 0;
  const int fd = ToDescriptor(file);
  if (fd < 0 || overlapped != nullptr || (buffer == nullptr && to_write > 0)) return false;
  const char* in = static_cast<const char*>(buffer);
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  std::uint32_t done = 0;
  std::uint32_t started = 0;
  while (done < to_write) {
    ssize_t n = ::write(fd, in + done, std::min(kStep, to_write - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
    // A long write starts putting its first part on the disk while the rest is copied, so
    // that a flush after it waits for little more than the last part.
    if (start >= 0 && done - started >= kWritebackStep) {
      StartWriteback(fd, start + started, done - started);
      started = done;
    }
  }
  if (written) *written = done;
  return done == to_write;
}

bool FlushFileBuffers(Handle file) {
  const int fd = ToDescriptor(file);
  return fd >= 0 && ::fsync(fd) == 0;
}

bool CloseHandle(Handle file) {
  const int fd = ToDescriptor(file);
  return fd >= 0 && ::close(fd) == 0;
}

}  // namespace tavrin::platform
