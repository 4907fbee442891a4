#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/posix/syscalls.h"

namespace tavrin::platform {

namespace {

// The system error of the last failed call on this thread, for LastErrorReason.
thread_local int last_error = 0;

bool Failed(int err) {
  last_error = err;
  return false;
}

Handle FailedOpen(int err) {
  last_error = err;
  return INVALID_HANDLE_VALUE;
}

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
  if (p.empty()) return FailedOpen(ENOENT);
  int flags = OpenFlags(desired_access, disposition);
  if (flags < 0) return FailedOpen(EINVAL);
  const bool write = (desired_access & GENERIC_WRITE) != 0;
  const bool truncates = (flags & O_TRUNC) != 0;

  // A read-only file refuses write access by its permission bits alone, as it would for any
  // user; the truncation waits until the lock is held, so a refused open changes nothing.
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return FailedOpen(EISDIR);
    if ((write || truncates) && (st.st_mode & 0222) == 0) return FailedOpen(EACCES);
  }
  // Opened without waiting, so that a pipe without a writer or a device that is not ready
  // cannot hold the caller; an ordinary file then goes back to ordinary reads and writes.
  int fd;
  do {
    fd = sys::Open(p.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailedOpen(errno);
  auto fail = [&](int err) {
    sys::Close(fd);
    return FailedOpen(err);
  };
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (S_ISREG(st.st_mode)) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(errno);
  }
  if (share_mode == 0) {
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return fail(errno);
  }
  if (truncates && ::ftruncate(fd, 0) != 0) return fail(errno);
  return fd;
}

bool ReadFile(Handle file, void* buffer, std::uint32_t to_read, std::uint32_t* delivered,
              void* overlapped) {
  if (delivered) *delivered = 0;
  const int fd = ToDescriptor(file);
  if (fd < 0 || overlapped != nullptr || (buffer == nullptr && to_read > 0)) {
    return Failed(EINVAL);
  }
  char* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  // One call delivers the whole count unless the file ends first. The system is asked for a
  // step at a time: copies of a few hundred KiB stay in the processor's cache.
  while (done < to_read) {
    ssize_t n = sys::Read(fd, out + done, std::min(kStep, to_read - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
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
  if (fd < 0 || overlapped != nullptr || (buffer == nullptr && to_write > 0)) {
    return Failed(EINVAL);
  }
  const char* in = static_cast<const char*>(buffer);
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  std::uint32_t done = 0;
  std::uint32_t started = 0;
  while (done < to_write) {
    ssize_t n = sys::Write(fd, in + done, std::min(kStep, to_write - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error = errno;
      break;
    }
    if (n == 0) {
      last_error = EIO;
      break;
    }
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
  if (fd < 0) return Failed(EBADF);
  return sys::Fsync(fd) == 0 || Failed(errno);
}

bool CloseHandle(Handle file) {
  const int fd = ToDescriptor(file);
  if (fd < 0) return Failed(EBADF);
  return sys::Close(fd) == 0 || Failed(errno);
}

namespace {
// The status of the open file; false (the reason kept) when it cannot be read.
bool StatusOf(Handle file, struct stat* st) {
  const int fd = ToDescriptor(file);
  if (fd < 0) return Failed(EBADF);
  return ::fstat(fd, st) == 0 || Failed(errno);
}
}  // namespace

std::uint32_t GetFileType(Handle file) {
  struct stat st;
  if (!StatusOf(file, &st)) return FILE_TYPE_UNKNOWN;
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

bool GetFileSizeEx(Handle file, std::int64_t* size) {
  struct stat st;
  if (!StatusOf(file, &st)) return false;
  *size = st.st_size;
  return true;
}

bool GetLastWriteTime(Handle file, std::int64_t* seconds) {
  struct stat st;
  if (!StatusOf(file, &st)) return false;
  *seconds = st.st_mtime;
  return true;
}

bool SetFilePointerEx(Handle file, std::int64_t distance, std::int64_t* new_position,
                      std::uint32_t method) {
  const int fd = ToDescriptor(file);
  if (fd < 0) return Failed(EBADF);
  const int whence = method == FILE_BEGIN     ? SEEK_SET
                     : method == FILE_CURRENT ? SEEK_CUR
                     : method == FILE_END     ? SEEK_END
                                              : -1;
  if (whence < 0) return Failed(EINVAL);
  const off_t at = ::lseek(fd, static_cast<off_t>(distance), whence);
  if (at < 0) return Failed(errno);
  if (new_position) *new_position = at;
  return true;
}

bool MoveFileExA(std::string_view from, std::string_view to, std::uint32_t flags) {
  const std::string src = ResolvePath(from);
  const std::string dst = ResolvePath(to);
  if (src.empty() || dst.empty()) return Failed(ENOENT);
  struct stat st;
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && ::lstat(dst.c_str(), &st) == 0) {
    return Failed(EEXIST);
  }
  if (sys::Rename(src.c_str(), dst.c_str()) != 0) return Failed(errno);
  if ((flags & MOVEFILE_WRITE_THROUGH) == 0) return true;
  // The rename is on the disk once both folders are; a file system that cannot flush a
  // folder (EINVAL) keeps its folders on the disk by itself.
  for (const std::string& folder : {ParentOf(dst), ParentOf(src)}) {
    const int dfd = sys::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return Failed(errno);
    const int synced = sys::FsyncFolder(dfd);
    const int err = errno;
    sys::Close(dfd);
    if (synced != 0 && err != EINVAL) return Failed(err);
    if (ParentOf(dst) == ParentOf(src)) break;
  }
  return true;
}

std::string LastErrorReason() { return DescribeSystemError(last_error).reason; }

}  // namespace tavrin::platform
