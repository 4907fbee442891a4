/*
 * Passes file calls on to the system, with a point before each where a test can make it fail.
 * While faults::Active() is false, a wrapper goes straight to the system call. Otherwise it
 * describes the call by kind, path and writing or not, and Allowed hands that to faults::Enter. A
 * refused call returns -1 with the errno that Enter chose and does not reach the system, except
 * that Close still closes.
 */
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/faults.h"

namespace tavrin::platform::sys {

namespace {

using faults::Kind;

// Serves the description only; the system call still gets `dir` and `name` as they came. With
// `dir` open on /data, "a" gives "/data/a", while a name relative to AT_FDCWD stays relative.
std::string PathAt(int dir, const char* name) {
  if (dir == AT_FDCWD || (name && name[0] == '/')) return name ? name : "";
  return PathOfDescriptor(dir) + "/" + (name ? name : "");
}

// The access mode is a value within O_ACCMODE, not a set of single bits, so it is masked out and
// compared; O_RDWR counts as writing.
bool Writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// Whether an open descriptor was opened for writing.
bool DescriptorWriting(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && Writing(flags);
}

// Asks the seam about a call while a test has set it; false (errno set) when it must fail.
bool Allowed(Kind kind, std::string path, bool writing, std::string target = {}) {
  // Enter gives 0 to let the call go on, or the errno value to fail with.
  if (int err = faults::Enter({kind, std::move(path), std::move(target), writing, 0})) {
    errno = err;
    return false;
  }
  return true;
}

bool AllowedOn(Kind kind, int fd) {
  return Allowed(kind, PathOfDescriptor(fd), DescriptorWriting(fd));
}

// A file made new, never one that exists, is the temporary file of a durable write.
Kind OpenKind(int flags) {
  // Both flags must be set: O_CREAT alone may open a file that already exists, so it counts as a
  // plain open.
  return (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) ? Kind::kCreateTemporary : Kind::kOpen;
}

}  // namespace

std::string PathOfDescriptor(int fd) {
  std::vector<char> buf(4096);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size() - 1);
  // readlink adds no terminating zero, so the text's length comes from `n`.
  if (n <= 0) return "fd " + std::to_string(fd);
  return std::string(buf.data(), static_cast<size_t>(n));
}

int Open(const char* path, int flags, mode_t mode) {
  if (faults::Active() && !Allowed(OpenKind(flags), path, Writing(flags))) return -1;
  return ::open(path, flags, mode);
}

int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  if (faults::Active() && !Allowed(OpenKind(flags), PathAt(dir, name), Writing(flags))) {
    return -1;
  }
  return ::openat(dir, name, flags, mode);
}

int CreateTemporaryAt(int dir, const char* name, mode_t mode) {
  // O_EXCL makes the call fail with EEXIST when the name is taken, even by a dangling link, and
  // together with O_CREAT it makes OpenKind report kCreateTemporary.
  return OpenAt(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (faults::Active() && !AllowedOn(Kind::kRead, fd)) return -1;
  return ::read(fd, buffer, size);
}

ssize_t Pread(int fd, void* buffer, size_t size, off_t offset) {
  if (faults::Active() && !AllowedOn(Kind::kRead, fd)) return -1;
  return ::pread(fd, buffer, size, offset);
}

ssize_t Write(int fd, const void* buffer, size_t size) {
  if (faults::Active() && !AllowedOn(Kind::kWrite, fd)) return -1;
  return ::write(fd, buffer, size);
}

int Fsync(int fd) {
  if (faults::Active() && !AllowedOn(Kind::kFlush, fd)) return -1;
  return ::fsync(fd);
}

int Fdatasync(int fd) {
  if (faults::Active() && !AllowedOn(Kind::kFlush, fd)) return -1;
  return ::fdatasync(fd);
}

int FsyncFolder(int dir) {
  // A kind of its own lets a test fail the folder's flush while the file's flush before it
  // succeeds.
  if (faults::Active() && !AllowedOn(Kind::kFolderFlush, dir)) return -1;
  return ::fsync(dir);
}

int Close(int fd) {
  if (faults::Active() && !AllowedOn(Kind::kClose, fd)) {
    // A close that reports an error still gives up the descriptor.
    const int err = errno;
    ::close(fd);
    // The real close may change errno, so the chosen error is put back after it.
    errno = err;
    return -1;
  }
  return ::close(fd);
}

int Rename(const char* from, const char* to) {
  if (faults::Active() && !Allowed(Kind::kRename, from, true, to)) return -1;
  return ::rename(from, to);
}

int RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  if (faults::Active() &&
      !Allowed(Kind::kRename, PathAt(from_dir, from), true, PathAt(to_dir, to))) {
    return -1;
  }
  return ::renameat(from_dir, from, to_dir, to);
}

int LinkAt(int from_dir, const char* from, int to_dir, const char* to) {
  if (faults::Active() && !Allowed(Kind::kLink, PathAt(from_dir, from), true, PathAt(to_dir, to))) {
    return -1;
  }
  // With flags 0 a symbolic link named by `from` is not followed. Unlike a rename, this fails with
  // EEXIST when `to` exists.
  return ::linkat(from_dir, from, to_dir, to, 0);
}

int StatVfs(const char* path, struct statvfs* st) {
  if (faults::Active() && !Allowed(Kind::kFreeSpace, path, false)) return -1;
  return ::statvfs(path, st);
}

}  // namespace tavrin::platform::sys
