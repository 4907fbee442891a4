#include "platform/fileuse.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/paths.h"

namespace tavrin::platform {

namespace {

// Whether a process other than this one has a descriptor open on the file (device, inode),
// among the processes whose descriptors this user may read.
bool OpenInAnotherProcess(dev_t device, ino_t inode) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (!found) {
    const dirent* p = ::readdir(proc);
    if (!p) break;
    const std::string pid = p->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
      continue;
    }
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) continue;  // another user's process, or one that has ended
    while (const dirent* f = ::readdir(dir)) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      if (::stat((fds + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == device &&
          st.st_ino == inode) {
        found = true;
        break;
      }
    }
    ::closedir(dir);
  }
  ::closedir(proc);
  return found;
}

}  // namespace

FileUse UseOfFile(std::string_view path) {
  const std::string p = ResolvePath(path);
  if (p.empty()) return FileUse::kUnknown;
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FileUse::kUnknown;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileUse::kUnknown;
  }
  // A program that opens the file in the moment the lease is held waits until it is given
  // back; the notice of that open is sent as a signal whose default is to be ignored, so
  // that it can never end this program.
  (void)::fcntl(fd, F_SETSIG, SIGURG);
  const int leased = ::fcntl(fd, F_SETLEASE, F_WRLCK);
  const int err = errno;
  if (leased == 0) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  if (leased == 0) return FileUse::kNotOpen;
  if (err == EAGAIN || err == EBUSY) return FileUse::kOpenElsewhere;
  // No lease here (a file of another owner, a network or user-space file system).
  return OpenInAnotherProcess(st.st_dev, st.st_ino) ? FileUse::kOpenElsewhere : FileUse::kNotOpen;
}

}  // namespace tavrin::platform
