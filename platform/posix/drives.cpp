#include "platform/drives.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/posix/mounts.h"
#include "platform/posix/syscalls.h"
#include "platform/volume_answers.h"

namespace tavrin::platform {

namespace {

std::optional<std::vector<Volume>>& VolumesOverride() {
  static std::optional<std::vector<Volume>> v;
  return v;
}

bool IsPseudo(const std::string& type) {
  static const std::set<std::string> kPseudo = {
      "proc",       "sysfs",    "devtmpfs", "devpts",  "cgroup",      "cgroup2",
      "securityfs", "debugfs",  "tracefs",  "pstore",  "bpf",         "mqueue",
      "hugetlbfs",  "configfs", "fusectl",  "autofs",  "binfmt_misc", "efivarfs",
      "rpc_pipefs", "nsfs",     "ramfs",    "squashfs"};
  return kPseudo.count(type) > 0;
}

bool IsSystemMount(const std::string& root) {
  if (root.rfind("/run/media/", 0) == 0) return false;
  for (const char* p : {"/proc/", "/sys/", "/dev/", "/run/", "/snap/", "/mnt/sandboxing/"}) {
    if (root.rfind(p, 0) == 0) return true;
  }
  return false;
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

// The mounts that can be drives: neither pseudo file systems nor the system's own, each root
// once.
std::vector<Mount> DriveMounts() {
  std::vector<Mount> out;
  for (Mount m : ReadMounts()) {
    m.point = WithSlash(m.point);
    if (IsPseudo(m.type) || IsSystemMount(m.point)) continue;
    if (std::any_of(out.begin(), out.end(), [&](const Mount& o) { return o.point == m.point; })) {
      continue;
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The volume of each mount that is ready now, asked of each mount's root (statvfs) bounded in
// time, since a mount may never answer.
std::vector<std::optional<Volume>> AskMounts(const std::vector<Mount>& mounts) {
  std::vector<std::string> roots;
  for (const Mount& m : mounts) roots.push_back(m.point);
  std::vector<std::optional<Volume>> volumes = AskVolumes(roots, [](const std::string& root) {
    struct statvfs st;
    return sys::StatVfs(root.c_str(), &st) == 0 ? std::optional<Volume>(Volume{root, ""})
                                                : std::nullopt;
  });
  for (size_t i = 0; i < mounts.size(); ++i) {
    if (volumes[i]) volumes[i]->label = LabelOf(mounts[i].device);
  }
  return volumes;
}

}  // namespace

std::vector<Volume> MountedVolumes() {
  if (VolumesOverride()) return *VolumesOverride();
  std::vector<Volume> out;
  for (std::optional<Volume>& v : AskMounts(DriveMounts())) {
    if (v) out.push_back(std::move(*v));
  }
  std::stable_sort(out.begin(), out.end(), [](const Volume& a, const Volume& b) {
    return (a.root == "/") > (b.root == "/") || (a.root != "/" && b.root != "/" && a.root < b.root);
  });
  return out;
}

void SetVolumesForTesting(std::optional<std::vector<Volume>> volumes) {
  VolumesOverride() = std::move(volumes);
}

namespace {

// The label; without one, the last folder of the root; "/" for the root file system.
std::string ShortName(const Volume& v) {
  if (!v.label.empty()) return v.label;
  std::string_view root = v.root;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  const size_t slash = root.rfind('/');
  if (slash == std::string_view::npos || root.size() == 1) return std::string(root);
  return std::string(root.substr(slash + 1));
}

}  // namespace

DriveListEntry DriveListEntryOf(const Volume& v, bool present) {
  DriveListEntry e;
  e.root = v.root;
  const std::string opened = v.label.empty() ? v.root : v.root + " [" + v.label + "]";
  if (present) {
    e.closed = ShortName(v);
    e.opened = opened;
    e.tip = v.root;
  } else {
    // No short name fits the box beside the mark, and the mark is what the user must read;
    // the opened list and the tooltip name the stick.
    e.closed = "(absent)";
    e.opened = opened + " (not present)";
    e.tip = e.opened;
  }
  return e;
}

std::string DriveRoot(std::string_view drive) { return WithSlash(NativePath(drive)); }

bool DriveExists(std::string_view drive) {
  if (drive.empty()) return false;
  const std::string wanted = DriveRoot(drive);
  if (VolumesOverride()) {
    for (const Volume& v : *VolumesOverride()) {
      if (v.root == wanted) return true;
    }
    return false;
  }
  // Only the drive asked about is asked whether it is ready.
  for (const Mount& m : DriveMounts()) {
    if (m.point == wanted) return AskMounts({m}).front().has_value();
  }
  return false;
}

bool DriveIsPresent(std::string_view drive) {
  if (!DriveExists(drive)) return false;
  // The root folder is listed, not only looked up.
  DIR* dir = ::opendir(DriveRoot(drive).c_str());
  if (!dir) return errno == EACCES || errno == EPERM;
  errno = 0;
  const bool read = ::readdir(dir) != nullptr || errno == 0;
  ::closedir(dir);
  return read;
}

Volume VolumeOf(const std::string& native_path) {
  const std::vector<Volume> all = MountedVolumes();
  const std::string p = WithSlash(native_path);
  const Volume* best = nullptr;
  for (const Volume& v : all) {
    if (p.rfind(v.root, 0) == 0 && (!best || v.root.size() > best->root.size())) best = &v;
  }
  if (best) return *best;
  return all.empty() ? Volume{"/", ""} : all.front();
}

bool IsReadOnlyVolume(std::string_view path) {
  struct statvfs st;
  return sys::StatVfs(ResolvePath(path).c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

std::int64_t FreeBytes(std::string_view path) {
  const std::string p = ResolvePath(path);
  struct statvfs st;
  if (sys::StatVfs(p.c_str(), &st) != 0) {
    ThrowSystemError(errno, "Cannot read the free space of " + p);
  }
  if (faults::Active()) {
    if (std::optional<std::int64_t> free = faults::FreeSpaceOverride(p)) return *free;
  }
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

namespace {

// The device number of `path` and the id and type of the file system that holds it; empty
// when it cannot be read. A bind mount shares all three with the volume it shows.
std::string IdentityOfPath(const std::string& path) {
  struct stat st;
  struct statfs fs;
  if (::stat(path.c_str(), &st) != 0 || ::statfs(path.c_str(), &fs) != 0) return {};
  unsigned int fsid[2] = {};
  static_assert(sizeof(fs.f_fsid) == sizeof(fsid));
  std::memcpy(fsid, &fs.f_fsid, sizeof(fsid));
  std::ostringstream id;
  id << std::hex << static_cast<unsigned long long>(st.st_dev) << ':' << fsid[0] << '.' << fsid[1]
     << ':' << static_cast<unsigned long long>(fs.f_type);
  return id.str();
}

}  // namespace

VolumeIdentity VolumeIdentityOf(std::string_view drive) {
  const std::string root = DriveRoot(drive);
  VolumeIdentity v;
  v.id = IdentityOfPath(root);
  if (v.id.empty() || root == "/") return v;
  // Only a root the system has mounted something on can hold the system disk's volume there;
  // a plain folder is no volume of its own at all, and is told as such elsewhere.
  const std::vector<Mount> mounts = ReadMounts();
  const bool mount_point = std::any_of(mounts.begin(), mounts.end(),
                                       [&](const Mount& m) { return WithSlash(m.point) == root; });
  v.system_disk = mount_point && v.id == IdentityOfPath("/");
  return v;
}

namespace {

// The device and the file-system id of the file system that holds `path`; false when it
// cannot be read.
struct FileSystemOf {
  bool read = false;
  unsigned long long device = 0;
  unsigned int fsid[2] = {};
};
FileSystemOf FileSystemHolding(const std::string& path) {
  FileSystemOf f;
  struct stat st;
  struct statfs fs;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || ::statfs(path.c_str(), &fs) != 0) {
    return f;
  }
  static_assert(sizeof(fs.f_fsid) == sizeof(f.fsid));
  std::memcpy(f.fsid, &fs.f_fsid, sizeof(f.fsid));
  f.device = static_cast<unsigned long long>(st.st_dev);
  f.read = true;
  return f;
}

// One volume: the same device, or the same file-system id where the file system gives one
// (a file system without ids reports zeros, which name nothing).
bool SameFileSystem(const FileSystemOf& a, const FileSystemOf& b) {
  if (!a.read || !b.read) return false;
  if (a.device == b.device) return true;
  const bool ids = (a.fsid[0] | a.fsid[1]) != 0 && (b.fsid[0] | b.fsid[1]) != 0;
  return ids && a.fsid[0] == b.fsid[0] && a.fsid[1] == b.fsid[1];
}

}  // namespace

OwnDisk OwnDiskOf(std::string_view drive, const std::string& file) {
  const FileSystemOf root = FileSystemHolding(DriveRoot(drive));
  if (SameFileSystem(root, FileSystemHolding("/"))) return OwnDisk::kSystem;
  if (!file.empty() && SameFileSystem(root, FileSystemHolding(ResolvePath(file)))) {
    return OwnDisk::kDatabase;
  }
  return OwnDisk::kNo;
}

}  // namespace tavrin::platform
