#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/failure.h"
#include "platform/paths.h"

namespace tavrin::platform {

namespace {

[[noreturn]] void Fail(int err, const std::string& action) { ThrowSystemError(err, action); }

bool HasWildcards(std::string_view p) { return p.find_first_of("*?") != std::string_view::npos; }

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// Writes all of `data`, retrying short writes; gives errno on failure, 0 on success.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes a new version of `dest` through a temporary file beside it. `fill` writes the content
// to the descriptor and gives 0 or an errno plus, through `what`, the step that failed.
void WriteDurably(const std::string& dest, const std::string& action,
                  const std::function<int(int fd, std::string& what)>& fill) {
  struct stat st;
  mode_t mode = NewFileMode();
  if (::stat(dest.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(EISDIR, action);
    mode = st.st_mode & 07777;  // a replaced file keeps its permissions
    if (IsReadOnlyMode(st.st_mode)) {
      throw Failure(code::kPermissionDenied, action + ": " + dest + " is read-only");
    }
  }
  const std::string folder = ParentOf(dest);
  std::string tmpl = folder + "/." + LastComponentOf(dest) + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) Fail(errno, action);
  const std::string tmp = name.data();

  auto abandon = [&](int err, const std::string& what) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    Fail(err, what.empty() ? action : action + " (" + what + ")");
  };

  // Sticks formatted with a file system that has no permission bits refuse the change; the
  // copy is no less sound for it, so that is not a failure.
  (void)::fchmod(fd, mode);
  std::string what;
  if (int err = fill(fd, what)) abandon(err, what);
  if (::fsync(fd) != 0) abandon(errno, "flushing to the disk");
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) abandon(errno, "closing");
  if (::rename(tmp.c_str(), dest.c_str()) != 0) abandon(errno, "");
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) Fail(errno, action + " (flushing the folder)");
  int synced = ::fsync(dfd);
  int err = errno;
  ::close(dfd);
  if (synced != 0 && err != EINVAL) Fail(err, action + " (flushing the folder)");
}

// Reads the whole file. Gives 0, or an errno: ENOENT when it is missing, EISDIR for a folder,
// EINVAL for anything else that is not an ordinary file (which could block a reader).
int LoadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty()) return ENOENT;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else {
    out.resize(static_cast<size_t>(st.st_size) + 1);  // one byte more: the end shows as 0
    size_t have = 0;
    for (;;) {
      if (have == out.size()) out.resize(out.size() + 65536);  // the file may have grown
      ssize_t n = ::read(fd, out.data() + have, out.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    out.resize(have);
  }
  ::close(fd);
  if (err) out.clear();
  return err;
}

}  // namespace

unsigned GetAttr(std::string_view path) {
  if (path.empty()) throw Failure(code::kInvalidArgument, "The file name is empty");
  if (HasWildcards(path)) {
    throw Failure(code::kInvalidArgument, "Bad file name " + NativePath(path));
  }
  const std::string p = ResolvePath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) Fail(errno, "Cannot read the attributes of " + p);
  unsigned a = 0;
  if (S_ISDIR(st.st_mode)) a |= attribute::kDirectory;
  if (IsReadOnlyMode(st.st_mode)) a |= attribute::kReadOnly;
  std::string name = LastComponentOf(p);
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= attribute::kHidden;
  if (S_ISREG(st.st_mode)) a |= attribute::kArchive;
  return a == 0 ? attribute::kNormal : a;
}

bool IsExistingNonFolder(std::string_view path) {
  try {
    return (GetAttr(path) & attribute::kDirectory) == 0;
  } catch (...) {
    return false;
  }
}

std::string FindOrdinaryFile(std::string_view path) {
  if (path.empty() || HasWildcards(path)) return {};
  const std::string p = ResolvePath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return LastComponentOf(p);
}

void DeleteFile(std::string_view path) {
  const std::string p = ResolvePath(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(EISDIR, "Cannot delete " + p);
  if (::unlink(p.c_str()) != 0) Fail(errno, "Cannot delete " + p);
}

std::int64_t FileLength(std::string_view path) {
  const std::string p = ResolvePath(path);
  struct stat st;
  if (p.empty()) Fail(ENOENT, "Cannot read the length of the file");
  if (::stat(p.c_str(), &st) != 0) Fail(errno, "Cannot read the length of " + p);
  if (S_ISDIR(st.st_mode)) Fail(EISDIR, "Cannot read the length of " + p);
  return st.st_size;
}

bool CreateDirectoryA(std::string_view path) {
  if (path.empty()) return false;
  return ::mkdir(ResolvePath(path).c_str(), 0777) == 0;
}

void CopyFile(std::string_view from, std::string_view to) {
  const std::string src = ResolvePath(from);
  const std::string dst = ResolvePath(to);
  const std::string action = "Cannot copy " + src + " to " + dst;
  if (src.empty() || dst.empty()) Fail(ENOENT, action);
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(errno, action);
  std::unique_ptr<int, void (*)(int*)> guard(&in, [](int* f) { ::close(*f); });
  struct stat st;
  if (::fstat(in, &st) != 0) Fail(errno, action);
  if (S_ISDIR(st.st_mode)) Fail(EISDIR, action);
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

  WriteDurably(dst, action, [&](int out, std::string& what) {
    std::vector<char> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        what = "reading " + src;
        return errno;
      }
      if (n == 0) return 0;
      if (int err = WriteAll(out, buf.data(), static_cast<size_t>(n))) {
        what = "writing";
        return err;
      }
    }
  });
}

namespace {
std::function<void(std::int64_t, char*, size_t)>& ReadBackHook() {
  static std::function<void(std::int64_t, char*, size_t)> hook;
  return hook;
}

// Reads up to `size` bytes at the current offset, retrying short reads; gives the count or -1.
ssize_t ReadFull(int fd, char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}
}  // namespace

void SetReadBackHookForTesting(std::function<void(std::int64_t, char*, size_t)> hook) {
  ReadBackHook() = std::move(hook);
}

void VerifyCopy(std::string_view copy, std::string_view original) {
  const std::string dst = ResolvePath(copy);
  const std::string src = ResolvePath(original);
  const std::string damaged = "The copy " + dst + " is damaged";
  constexpr size_t kBlock = 1 << 20;

  // Direct reads bypass the page cache; where the file system refuses them, the cached pages
  // of the copy (already flushed) are dropped first so that the read goes to the device.
  int in = ::open(dst.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  bool direct = in >= 0;
  if (!direct) in = ::open(dst.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(errno, damaged + ": cannot read it back");
  std::unique_ptr<int, void (*)(int*)> in_guard(&in, [](int* f) { ::close(*f); });
  if (!direct) {
    ::fdatasync(in);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
  }
  int ref = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (ref < 0) Fail(errno, "Cannot read " + src + " to check the copy " + dst);
  std::unique_ptr<int, void (*)(int*)> ref_guard(&ref, [](int* f) { ::close(*f); });

  void* raw = nullptr;
  if (::posix_memalign(&raw, 4096, kBlock) != 0) Fail(ENOMEM, damaged);
  std::unique_ptr<char, void (*)(char*)> block(static_cast<char*>(raw),
                                               [](char* p) { std::free(p); });
  std::vector<char> expected(kBlock);
  std::int64_t offset = 0;
  for (;;) {
    // One read at a time keeps direct reads on aligned offsets; a short read moves on.
    ssize_t n = ::read(in, block.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && direct && errno == EINVAL && offset == 0) {
      // The file system takes no direct reads after all: read through the cache, dropped.
      ::close(in);
      in = ::open(dst.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) Fail(errno, damaged + ": cannot read it back");
      ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
      direct = false;
      continue;
    }
    if (n < 0) Fail(errno, damaged + ": reading it back failed");
    const size_t want = n > 0 ? static_cast<size_t>(n) : 1;  // at the end: is the original too?
    ssize_t m = ReadFull(ref, expected.data(), want);
    if (m < 0) Fail(errno, "Cannot read " + src + " to check the copy " + dst);
    if (ReadBackHook() && n > 0) ReadBackHook()(offset, block.get(), static_cast<size_t>(n));
    if ((n == 0 && m != 0) || (n > 0 && (m != n || std::memcmp(block.get(), expected.data(),
                                                               static_cast<size_t>(n)) != 0))) {
      throw Failure(code::kDamagedCopy,
                    damaged + ": what was read back from the disk differs from " + src +
                        ". Please try again, or use another memory stick.");
    }
    if (n == 0) return;
    offset += n;
  }
}

void ReplaceFileContents(std::string_view path, std::string_view bytes) {
  const std::string dst = ResolvePath(path);
  WriteDurably(dst, "Cannot write " + dst, [&](int out, std::string& what) {
    int err = WriteAll(out, bytes.data(), bytes.size());
    if (err) what = "writing";
    return err;
  });
}

bool ReplaceFileThrough(std::string_view path, const std::function<bool(Handle file)>& write) {
  const std::string dst = ResolvePath(path);
  bool called = false;
  bool completed = false;
  std::exception_ptr thrown;
  try {
    WriteDurably(dst, "Cannot write " + dst, [&](int out, std::string& what) {
      called = true;
      try {
        completed = write(static_cast<Handle>(out));
      } catch (...) {
        thrown = std::current_exception();
      }
      if (completed) return 0;
      what = "abandoned";
      return ECANCELED;  // the temporary file is removed
    });
  } catch (const Failure&) {
    if (thrown) std::rethrow_exception(thrown);
    if (called && !completed) return false;
    throw;
  }
  return true;
}

WholeRead ReadWholeFile(const std::string& native_path, std::string& out) {
  const int err = LoadWholeFile(native_path, out);
  return err == 0 ? WholeRead::kRead : err == ENOENT ? WholeRead::kMissing : WholeRead::kFailed;
}

}  // namespace tavrin::platform
