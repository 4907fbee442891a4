// A memory stick in user space for the tests: a small FUSE file system of one process.
//
//   fuse_stick MODE MOUNT_POINT
//
// MODE "forgetful": the medium keeps none of the writes. The daemon keeps only each file's
// length and answers every read with zeros; the kernel is asked to keep written pages in its
// cache (write-back caching, the cache kept across opens), so a read that the cache answers
// still gives the bytes written. Only a read that reaches the daemon shows the loss.
//
// MODE "cached": the medium keeps none of the writes either, but the daemon answers reads from
// what it holds in its own memory, as a driver does that reads the stick through a cache of
// its own. Nothing outside the daemon can tell this from a stick that works.
//
// MODE "device" (a third argument names a block device): the daemon keeps each file in a slot
// of its own on that device, read and written through the system's cache of the device, as the
// drivers of exFAT and NTFS sticks do. What the medium under the device does with the writes
// is the test's to decide.
//
// The daemon runs in the foreground and single-threaded; it ends when the mount goes away.

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

enum class Mode { kForgetful, kCached, kDevice };
Mode mode_ = Mode::kForgetful;
int device = -1;
constexpr off_t kSlot = 8 << 20;  // the room of one file on the device
off_t next_slot = 0;

struct Node {
  bool folder = false;
  mode_t mode = 0644;
  std::string bytes;  // "cached": what the daemon holds; otherwise unused
  off_t length = 0;
  off_t slot = -1;  // "device": where the file lies on the device
  timespec modified{};
};

std::map<std::string, Node>& Nodes() {
  static std::map<std::string, Node> nodes = {{"/", Node{true, 0755, {}, 0, -1, {}}}};
  return nodes;
}

Node* Find(const char* path) {
  auto it = Nodes().find(path);
  return it == Nodes().end() ? nullptr : &it->second;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

timespec Now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

void* Init(fuse_conn_info* conn, fuse_config* cfg) {
  if (mode_ == Mode::kForgetful) {
    // Written pages stay in the kernel's cache and are kept when the file is opened again.
    if (conn->capable & FUSE_CAP_WRITEBACK_CACHE) conn->want |= FUSE_CAP_WRITEBACK_CACHE;
    cfg->kernel_cache = 1;
  }
  cfg->use_ino = 0;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  const Node* n = Find(path);
  if (!n) return -ENOENT;
  std::memset(st, 0, sizeof *st);
  st->st_mode = (n->folder ? S_IFDIR : S_IFREG) | n->mode;
  st->st_nlink = n->folder ? 2 : 1;
  st->st_size = n->length;
  st->st_blocks = (n->length + 511) / 512;
  st->st_mtim = st->st_ctim = st->st_atim = n->modified;
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  const Node* n = Find(path);
  if (!n || !n->folder) return -ENOENT;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  const std::string dir = path;
  for (const auto& [name, node] : Nodes()) {
    if (name != "/" && ParentOf(name) == dir) {
      fill(buf, name.substr(name.rfind('/') + 1).c_str(), nullptr, 0,
           static_cast<fuse_fill_dir_flags>(0));
    }
  }
  return 0;
}

int Make(const char* path, mode_t mode, bool folder) {
  if (Find(path)) return -EEXIST;
  const Node* parent = Find(ParentOf(path).c_str());
  if (!parent || !parent->folder) return -ENOENT;
  Node n{folder, static_cast<mode_t>(mode & 07777), {}, 0, -1, Now()};
  if (mode_ == Mode::kDevice && !folder) {
    n.slot = next_slot;
    next_slot += kSlot;
  }
  Nodes()[path] = n;
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info*) { return Make(path, mode, false); }
int MkDir(const char* path, mode_t mode) { return Make(path, mode, true); }

int Open(const char* path, fuse_file_info*) { return Find(path) ? 0 : -ENOENT; }

int Read(const char* path, char* buf, size_t size, off_t at, fuse_file_info*) {
  const Node* n = Find(path);
  if (!n) return -ENOENT;
  if (at >= n->length) return 0;
  const size_t count =
      static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), n->length - at));
  switch (mode_) {
    case Mode::kForgetful:
      std::memset(buf, 0, count);
      break;
    case Mode::kCached:
      std::memcpy(buf, n->bytes.data() + at, count);
      break;
    case Mode::kDevice: {
      const ssize_t got = ::pread(device, buf, count, n->slot + at);
      if (got < 0) return -errno;
      return static_cast<int>(got);
    }
  }
  return static_cast<int>(count);
}

void SetLength(Node& n, off_t length) {
  n.length = length;
  if (mode_ == Mode::kCached) n.bytes.resize(static_cast<size_t>(length));
}

int Write(const char* path, const char* buf, size_t size, off_t at, fuse_file_info*) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  if (mode_ == Mode::kDevice && at + static_cast<off_t>(size) > kSlot) return -EFBIG;
  if (at + static_cast<off_t>(size) > n->length) SetLength(*n, at + static_cast<off_t>(size));
  if (mode_ == Mode::kCached) n->bytes.replace(static_cast<size_t>(at), size, buf, size);
  if (mode_ == Mode::kDevice &&
      ::pwrite(device, buf, size, n->slot + at) != static_cast<ssize_t>(size)) {
    return -EIO;
  }
  n->modified = Now();
  return static_cast<int>(size);
}

int Truncate(const char* path, off_t length, fuse_file_info*) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  SetLength(*n, length);
  return 0;
}

int Unlink(const char* path) { return Nodes().erase(path) ? 0 : -ENOENT; }

int RmDir(const char* path) {
  for (const auto& entry : Nodes()) {
    if (entry.first != "/" && ParentOf(entry.first) == path) return -ENOTEMPTY;
  }
  return Unlink(path);
}

int Rename(const char* from, const char* to, unsigned int flags) {
  Node* n = Find(from);
  if (!n) return -ENOENT;
  if ((flags & RENAME_NOREPLACE) && Find(to)) return -EEXIST;
  Node moved = *n;
  Nodes().erase(from);
  Nodes()[to] = moved;
  return 0;
}

int Chmod(const char* path, mode_t mode, fuse_file_info*) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  n->mode = mode & 07777;
  return 0;
}

int Utimens(const char* path, const timespec tv[2], fuse_file_info*) {
  Node* n = Find(path);
  if (!n) return -ENOENT;
  n->modified = tv[1].tv_nsec == UTIME_NOW ? Now() : tv[1];
  return 0;
}

int Fsync(const char*, int, fuse_file_info*) {
  return device >= 0 && ::fsync(device) != 0 ? -errno : 0;
}

int StatFs(const char*, struct statvfs* st) {
  std::memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = 1 << 16;
  st->f_bfree = st->f_bavail = 1 << 15;
  st->f_files = st->f_ffree = 1 << 10;
  st->f_namemax = 255;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string m = argc >= 3 ? argv[1] : "";
  if (!((argc == 3 && (m == "forgetful" || m == "cached")) || (argc == 4 && m == "device"))) {
    std::fprintf(stderr, "usage: %s forgetful|cached MOUNT_POINT | device MOUNT_POINT DEVICE\n",
                 argv[0]);
    return 2;
  }
  mode_ = m == "forgetful" ? Mode::kForgetful : m == "cached" ? Mode::kCached : Mode::kDevice;
  std::string fsname = "-ofsname=tavrin-fuse-stick,subtype=tavrin";
  if (mode_ == Mode::kDevice) {
    device = ::open(argv[3], O_RDWR | O_CLOEXEC);
    if (device < 0) {
      std::perror(argv[3]);
      return 1;
    }
    fsname = std::string("-ofsname=") + argv[3] + ",subtype=tavrin";
  }
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.create = Create;
  ops.mkdir = MkDir;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.truncate = Truncate;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.rename = Rename;
  ops.chmod = Chmod;
  ops.utimens = Utimens;
  ops.fsync = Fsync;
  ops.statfs = StatFs;
  char* args[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), fsname.data(), argv[2],
                  nullptr};
  return fuse_main(5, args, &ops, nullptr);
}
