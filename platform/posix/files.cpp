#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/posix/mounts.h"
#include "platform/posix/syscalls.h"

namespace tavrin::platform {

namespace {

[[noreturn]] void Fail(int err, const std::string& action) { ThrowSystemError(err, action); }

// Starts the step of the copy at `offset` on its way to the disk and waits until the step
// before it is there, so that no more than two steps ever wait for a slow disk and the flush
// at the end is short. False when the disk reported an error.
bool PushToDisk(int fd, off_t offset) {
#ifdef __linux__
  ::sync_file_range(fd, offset, native::kCopyStep, SYNC_FILE_RANGE_WRITE);
  if (offset >= native::kCopyStep &&
      ::sync_file_range(
          fd, offset - native::kCopyStep, native::kCopyStep,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
    return errno != EIO;
  }
#else
  (void)fd, (void)offset;
#endif
  return true;
}

bool HasWildcards(std::string_view p) { return p.find_first_of("*?") != std::string_view::npos; }

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// Writes all of `data`, retrying short writes; gives errno on failure, 0 on success.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = sys::Write(fd, data, size);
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

// Reads up to `size` bytes at `offset`, retrying short reads; gives the count or -1.
ssize_t PreadFull(int fd, char* data, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = sys::Pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) sys::Close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  // Closes it now and gives the result of close.
  int Close() {
    const int r = sys::Close(fd_);
    fd_ = -1;
    return r;
  }
  // Hands the descriptor on; it is no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not an ordinary file";
}

// Opens an ordinary file for reading. The open does not block, as a pipe without a writer or
// a device could hold it for ever; anything but an ordinary file is a failure.
int OpenOrdinaryForReading(const std::string& path, const std::string& action) {
  const int fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) Fail(errno, action);
  Fd guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(errno, action);
  if (S_ISDIR(st.st_mode)) Fail(EISDIR, action);
  if (!S_ISREG(st.st_mode)) {
    throw Failure(code::kNotOrdinaryFile,
                  action + ": " + path + " is " + KindOf(st.st_mode) + ", not an ordinary file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return guard.Release();
}

// A driver in user space (FUSE: exFAT and NTFS sticks on many desktops) reads the stick
// through the system's cache of the stick's device, so a read that reaches the driver can
// still be answered from memory. When `dir` lies on such a file system and this user may read
// its device, the copy `in` is flushed and the device's cached pages are written out and
// dropped, so that the driver's reads go to the medium. Where the device may not be read (it
// is the administrator's), nothing from here reaches past the driver.
void DropDeviceCacheOfUserSpaceDriver(int dir, int in) {
  constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
  struct statfs fs;
  struct stat st;
  if (::fstatfs(dir, &fs) != 0 || fs.f_type != kFuseMagic || ::fstat(dir, &st) != 0) return;
  for (const Mount& m : ReadMounts()) {
    if (m.number != st.st_dev) continue;
    struct stat device;
    if (m.device.empty() || m.device.front() != '/' || ::stat(m.device.c_str(), &device) != 0 ||
        !S_ISBLK(device.st_mode)) {
      return;
    }
    sys::Fdatasync(in);
    const int fd = sys::Open(m.device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    (void)sys::Fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    sys::Close(fd);
    return;
  }
}

// Opens the file `name` of the folder `dir` for reads from its device, past the page cache,
// and hands `use` its reader and length. `damaged` begins a failure to open or read it.
void ReadPastCacheAt(int dir, const std::string& name, const std::string& damaged,
                     const native::UseCopy& use) {
  // Direct reads bypass the page cache; where the file system refuses them, the cached pages
  // of the copy (already flushed) are dropped first so that the read goes to the device.
  int in = sys::OpenAt(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECT);
  bool direct = in >= 0;
  if (!direct) in = sys::OpenAt(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) Fail(errno, damaged + ": cannot read it back");
  std::unique_ptr<int, void (*)(int*)> in_guard(&in, [](int* f) { sys::Close(*f); });
  if (!direct) {
    sys::Fdatasync(in);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
  }
  DropDeviceCacheOfUserSpaceDriver(dir, in);

  struct stat st;
  if (::fstat(in, &st) != 0) Fail(errno, damaged + ": cannot read it back");
  // Reads of whole aligned blocks, so that direct reads are allowed; the first block is read
  // before any other, so a fall-back to the cache's reads is settled before reads run side by
  // side.
  const native::ReadCopyAt read_copy = [&](char* block, size_t size, std::int64_t at) -> size_t {
    for (;;) {
      const ssize_t n = sys::Pread(in, block, size, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && direct && errno == EINVAL && at == 0) {
        // The file system takes no direct reads after all: read through the cache, dropped.
        sys::Close(in);
        in = sys::OpenAt(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) Fail(errno, damaged + ": cannot read it back");
        ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
        direct = false;
        continue;
      }
      if (n < 0) Fail(errno, damaged + ": reading it back failed");
      return static_cast<size_t>(n);
    }
  };
  use(read_copy, st.st_size);
}

// Reads the file `name` of the folder `dir` back from its device, past the page cache, and
// compares it with the whole of `ref` (read from its start). `shown` and `src` name the copy
// and the original in failures.
void CompareReadBack(int dir, const std::string& name, const std::string& shown, int ref,
                     const std::string& src, const native::ReadBackSteps& steps = {}) {
  const std::string damaged = "The copy " + shown + " is damaged";
  const native::ReadOriginal read_original = [&](char* data, size_t size,
                                                 std::int64_t at) -> size_t {
    const ssize_t m = PreadFull(ref, data, size, static_cast<off_t>(at));
    if (m < 0) Fail(errno, "Cannot read " + src + " to check the copy " + shown);
    return static_cast<size_t>(m);
  };
  ReadPastCacheAt(
      dir, name, damaged, [&](const native::ReadCopyAt& read_copy, std::int64_t length) {
        native::CompareWithOriginal(read_copy, length, read_original, damaged, src, steps);
      });
}

// Reads the whole file. Gives 0, or an errno: ENOENT when it is missing, EISDIR for a folder,
// EINVAL for anything else that is not an ordinary file (which could block a reader).
int LoadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  if (path.empty()) return ENOENT;
  int fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
      ssize_t n = sys::Read(fd, out.data() + have, out.size() - have);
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
  sys::Close(fd);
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
  const std::string p = ResolvePath(path);
  if (::mkdir(p.c_str(), 0777) != 0) return false;
  // The new folder's name is on the disk only once the folder that holds it is flushed; until
  // then a crash can take the folder away with every file flushed into it. A folder made but
  // not on the disk gives false.
  const int parent = sys::Open(ParentOf(p).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const int flushed = sys::FsyncFolder(parent);
  const int err = errno;
  sys::Close(parent);
  return flushed == 0 || err == EINVAL;
}

FileState StateOf(std::string_view path, bool follow_last) {
  FileState s;
  const std::string p = ResolvePath(path);
  struct stat st;
  if (p.empty()) {
    s.problem = DescribeSystemError(ENOENT).reason;
    s.missing = true;
    return s;
  }
  if ((follow_last ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) {
    s.missing = errno == ENOENT;
    s.problem = DescribeSystemError(errno).reason;
    return s;
  }
  s.exists = true;
  s.ordinary = S_ISREG(st.st_mode);
  s.folder = S_ISDIR(st.st_mode);
  s.link = S_ISLNK(st.st_mode);
  s.length = st.st_size;
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  if (!s.ordinary && !s.folder) s.problem = "it is " + KindOf(st.st_mode);
  return s;
}

int RemoveTemporaryLeftovers(std::string_view folder,
                             const std::function<bool(const std::string& final_name)>& ours) {
  const std::string f = ResolvePath(folder);
  Fd dir(sys::Open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return 0;
  Fd copy(::dup(dir.Get()));  // the listing takes this one over
  DIR* listing = copy.Get() >= 0 ? ::fdopendir(copy.Get()) : nullptr;
  if (!listing) return 0;
  copy.Release();
  std::vector<std::string> leftovers;
  while (dirent* e = ::readdir(listing)) {
    const std::string final_name = FinalNameOfTemporary(e->d_name);
    if (!final_name.empty() && ours(final_name)) leftovers.emplace_back(e->d_name);
  }
  ::closedir(listing);
  int removed = 0;
  for (const std::string& name : leftovers) {
    struct stat st;
    if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        ::unlinkat(dir.Get(), name.c_str(), 0) == 0) {
      ++removed;
    }
  }
  if (removed > 0) (void)sys::FsyncFolder(dir.Get());
  return removed;
}

[[noreturn]] void native::Fail(Error error, const std::string& action) {
  ThrowSystemError(error, action);
}
bool native::IsMissing(Error error) { return error == ENOENT; }
bool native::IsTaken(Error error) { return error == EEXIST; }

native::Error native::OpenFolder(const std::string& path, bool on_volume, Folder& folder) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (on_volume ? O_NOFOLLOW : 0);
  const int dir = sys::Open(path.c_str(), flags);
  if (dir < 0) return errno;
  folder.path = path;
  folder.handle = dir;
  return 0;
}

namespace {
native::Entry EntryOf(int result, const struct stat& st) {
  native::Entry e;
  if (result != 0) {
    e.error = errno;
    return e;
  }
  e.folder = S_ISDIR(st.st_mode);
  e.link = S_ISLNK(st.st_mode);
  e.read_only = IsReadOnlyMode(st.st_mode);
  e.volume = st.st_dev;
  e.mode = st.st_mode & 07777;
  e.owner = st.st_uid;
  e.group = st.st_gid;
  return e;
}
}  // namespace

native::Entry native::InspectFolder(const Folder& folder) {
  struct stat st;
  return EntryOf(::fstat(static_cast<int>(folder.handle), &st), st);
}

native::Entry native::InspectEntry(const Folder& folder, const std::string& name, bool on_volume) {
  struct stat st;
  return EntryOf(::fstatat(static_cast<int>(folder.handle), name.c_str(), &st,
                           on_volume ? AT_SYMLINK_NOFOLLOW : 0),
                 st);
}

native::Entry native::InspectPath(const std::string& path, bool follow_last) {
  struct stat st;
  return EntryOf(follow_last ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), st);
}

native::Error native::CreateTemporary(const Folder& folder, const std::string& name,
                                      const std::string& replaced, const Entry& earlier,
                                      Handle& file) {
  const int fd = sys::CreateTemporaryAt(static_cast<int>(folder.handle), name.c_str(), 0600);
  if (fd < 0) return errno;
  // The file replaced keeps its owner and group as far as this user may give them (root any;
  // others only a group they belong to), then its permission bits: a change of owner clears
  // the set-id bits, so the bits come last. Sticks formatted with a file system that has
  // neither refuse the changes; the copy is no less sound for it, so that is not a failure.
  if (!replaced.empty() && ::fchown(fd, earlier.owner, earlier.group) != 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), earlier.group);
  }
  (void)::fchmod(fd, !replaced.empty() ? static_cast<mode_t>(earlier.mode) : NewFileMode());
  file = fd;
  return 0;
}

native::Error native::WriteAll(Handle file, const char* data, size_t size) {
  return tavrin::platform::WriteAll(static_cast<int>(file), data, size);
}

native::Error native::PushToDisk(Handle file, std::int64_t offset) {
  return tavrin::platform::PushToDisk(static_cast<int>(file), static_cast<off_t>(offset)) ? 0 : EIO;
}

native::Error native::Flush(Handle file) {
  return sys::Fsync(static_cast<int>(file)) == 0 ? 0 : errno;
}

native::Error native::Close(Handle file) {
  return sys::Close(static_cast<int>(file)) == 0 ? 0 : errno;
}

void native::ReadBack(const Folder& folder, const std::string& name, const std::string& shown,
                      Handle original, const std::string& src, const native::ReadBackSteps& steps) {
  CompareReadBack(static_cast<int>(folder.handle), name, shown, static_cast<int>(original), src,
                  steps);
}

native::Error native::Rename(const Folder& folder, const std::string& from, const std::string& to) {
  const int dir = static_cast<int>(folder.handle);
  return sys::RenameAt(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

void native::ReadPastCache(const Folder& folder, const std::string& name,
                           const std::string& damaged, const UseCopy& use) {
  ReadPastCacheAt(static_cast<int>(folder.handle), name, damaged, use);
}

native::Error native::Link(const Folder& folder, const std::string& from, const std::string& to) {
  const int dir = static_cast<int>(folder.handle);
  return sys::LinkAt(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

// FAT and exFAT sticks and some shares refuse a second name as not permitted or not supported.
bool native::NoLinks(Error error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV ||
         error == EMLINK || error == ENOSYS;
}

native::Error native::FlushFolder(const Folder& folder) {
  if (sys::FsyncFolder(static_cast<int>(folder.handle)) == 0 || errno == EINVAL) return 0;
  return errno;
}

void native::Remove(const Folder& folder, const std::string& name) noexcept {
  ::unlinkat(static_cast<int>(folder.handle), name.c_str(), 0);
}

Handle native::OpenOrdinary(const std::string& path, const std::string& action) {
  const int fd = OpenOrdinaryForReading(path, action);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

std::int64_t native::Read(Handle file, char* data, size_t size, Error& error) {
  for (;;) {
    const ssize_t n = sys::Read(static_cast<int>(file), data, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

WholeRead ReadWholeFile(const std::string& native_path, std::string& out) {
  const int err = LoadWholeFile(native_path, out);
  return err == 0 ? WholeRead::kRead : err == ENOENT ? WholeRead::kMissing : WholeRead::kFailed;
}

}  // namespace tavrin::platform
