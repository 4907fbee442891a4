#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "platform/events.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/runtime.h"

namespace tavrin::platform {

namespace {

// How often a wait looks again when the system cannot tell us that a child has ended.
constexpr int kPollMs = 50;
// Exit code of a child whose status was collected by someone else and is lost to us.
constexpr std::uint32_t kStatusLost = 255;

// A child this program started. It stays known until its status has been collected and no
// handle refers to it any more.
struct Child {
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (EventLoop* loop = RunningEventLoop(); loop && watch >= 0) loop->Unwatch(watch);
    if (pidfd >= 0) ::close(pidfd);
    if (output_fd >= 0) ::close(output_fd);
  }

  pid_t pid = 0;
  int pidfd = -1;                          // readable once the child has ended; -1 if unavailable
  int watch = -1;                          // the event loop's watch on pidfd, -1 if none
  bool watched = false;                    // ... which has not fired yet
  int output_fd = -1;                      // its standard output and error, kept in memory
  bool ended = false;                      // its status is collected (reaped) ...
  std::uint32_t exit_code = kStillActive;  // ... and this is its exit code
  int signal = 0;                          // the signal that ended it, if one did
  int open_handles = 0;
  bool ever_opened = false;
};

struct HandleEntry {
  std::shared_ptr<Child> child;
  std::uint32_t access = 0;
};

std::vector<std::shared_ptr<Child>>& Children() {
  static std::vector<std::shared_ptr<Child>> children;
  return children;
}

std::map<std::uint32_t, HandleEntry>& Handles() {
  static std::map<std::uint32_t, HandleEntry> handles;
  return handles;
}

std::uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return kStatusLost;
}

// Collects the child's status if it has ended; never blocks and never collects twice, so a
// process id the system has given to another process since is never waited for.
void Reap(Child& c) {
  if (c.ended) return;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(c.pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return;  // still running
  c.ended = true;
  c.exit_code = r == c.pid ? ExitCodeOf(status) : kStatusLost;
  if (r == c.pid && WIFSIGNALED(status)) c.signal = WTERMSIG(status);
}

// Drops children that are collected and no longer referred to, with their watch and pidfd.
// Never called from a watch's own call, so ending the watch here is safe.
void Sweep() {
  auto& all = Children();
  for (auto& c : all) {
    if (c->open_handles == 0 && c->ever_opened) Reap(*c);  // an orphan without a watch
  }
  auto done = [](const std::shared_ptr<Child>& c) {
    return c->ended && c->open_handles == 0 && c->ever_opened;
  };
  all.erase(std::remove_if(all.begin(), all.end(), done), all.end());
}

void OnChildEnded(Child* c) {
  c->watched = false;
  Reap(*c);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  (void)pid;
  return -1;
#endif
}

HandleEntry* Find(ProcessHandle handle) {
  auto it = Handles().find(static_cast<std::uint32_t>(handle));
  return it == Handles().end() ? nullptr : &it->second;
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Owns what posix_spawn needs, released on every path.
class SpawnSetup {
 public:
  explicit SpawnSetup(int output_fd) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
    // No keyboard for the program: its input is /dev/null, not ours.
    ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What it writes is kept for the caller. A file, not a pipe: a program that goes on after
    // this one has ended can still write without being stopped for it.
    if (output_fd >= 0) {
      ::posix_spawn_file_actions_adddup2(&actions_, output_fd, STDOUT_FILENO);
      ::posix_spawn_file_actions_adddup2(&actions_, output_fd, STDERR_FILENO);
    }
    // The program starts with no blocked signals and default signal actions, whatever this
    // program set for itself.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

std::string ProgramFile(const std::string& program) { return ResolvePath(program); }

std::int32_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          int show_state) {
  (void)show_state;  // no window of the program to show here
  Sweep();
  std::string path = ProgramFile(program);
  if (path.empty()) throw Failure(code::kFileNotFound, "Cannot start a program: no program given");

  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(path);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto child = std::make_shared<Child>();
  child->output_fd = ::memfd_create("program-output", MFD_CLOEXEC);
  SpawnSetup setup(child->output_fd);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attr(), argv.data(), environ);
  if (rc != 0) ThrowSystemError(rc, "Cannot start the program " + path);

  child->pid = pid;
  child->pidfd = OpenPidFd(pid);
  EventLoop* loop = RunningEventLoop();
  if (child->pidfd >= 0 && loop) {
    // The loop collects the status as soon as the child ends; the child ends the watch when
    // dropped.
    Child* raw = child.get();
    child->watch = loop->Watch(child->pidfd, [raw] { OnChildEnded(raw); });
    child->watched = child->watch >= 0;
  }
  Children().push_back(std::move(child));
  return static_cast<std::int32_t>(pid);
}

ProcessHandle OpenProcess(std::uint32_t desired_access, bool inherit, std::int32_t process_id) {
  (void)inherit;
  static std::uint32_t next = 0;
  auto& all = Children();
  // The latest child of that id: an earlier one may have ended and its id been given again.
  auto it = std::find_if(all.rbegin(), all.rend(),
                         [&](const std::shared_ptr<Child>& c) { return c->pid == process_id; });
  if (it == all.rend()) return kNoProcess;
  if (++next == 0) ++next;
  (*it)->open_handles++;
  (*it)->ever_opened = true;
  Handles()[next] = {*it, desired_access};
  return static_cast<ProcessHandle>(next);
}

bool GetExitCodeProcess(ProcessHandle handle, std::uint32_t& exit_code) {
  HandleEntry* h = Find(handle);
  if (!h || !(h->access & (kProcessQueryInformation | kProcessQueryLimitedInformation))) {
    return false;
  }
  Reap(*h->child);
  exit_code = h->child->ended ? h->child->exit_code : kStillActive;
  return true;
}

bool HasEnded(ProcessHandle handle) {
  HandleEntry* h = Find(handle);
  if (!h) return false;
  Reap(*h->child);
  return h->child->ended;
}

int EndingSignal(ProcessHandle handle) {
  HandleEntry* h = Find(handle);
  if (!h) return 0;
  Reap(*h->child);
  return h->child->ended ? h->child->signal : 0;
}

std::string LastOutputLine(ProcessHandle handle) {
  HandleEntry* h = Find(handle);
  if (!h || h->child->output_fd < 0) return {};
  const int fd = h->child->output_fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  constexpr off_t kTail = 4096;
  const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
  std::string tail(static_cast<size_t>(st.st_size - from), '\0');
  const ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
  if (n <= 0) return {};
  tail.resize(static_cast<size_t>(n));
  return LastLineOf(std::move(tail));
}

std::int64_t BytesReadBy(std::int32_t process_id) {
  auto& all = Children();
  auto it = std::find_if(all.rbegin(), all.rend(),
                         [&](const std::shared_ptr<Child>& c) { return c->pid == process_id; });
  // A child whose status is collected may have given its id to another process.
  if (it == all.rend() || (*it)->ended) return -1;
  const std::string file = "/proc/" + std::to_string(process_id) + "/io";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  // "rchar: <bytes>" on its own line, the first of the file.
  const char* at = std::strstr(text, "rchar:");
  if (!at) return -1;
  char* end = nullptr;
  errno = 0;
  const long long bytes = std::strtoll(at + 6, &end, 10);
  if (end == at + 6 || errno != 0 || bytes < 0) return -1;
  return bytes;
}

void CloseProcessHandle(ProcessHandle handle) {
  auto it = Handles().find(static_cast<std::uint32_t>(handle));
  if (it == Handles().end()) return;
  it->second.child->open_handles--;
  Handles().erase(it);
  // A child still running keeps its watch, which collects its status when it ends.
  Sweep();
}

void WaitForProcessOrEvents(ProcessHandle handle, int max_wait_ms) {
  HandleEntry* h = Find(handle);
  if (h && max_wait_ms != 0) {
    std::shared_ptr<Child> c = h->child;  // kept alive across the event handling below
    Reap(*c);
    if (!c->ended) {
      int wait = max_wait_ms;
      if (!c->watched) wait = wait < 0 ? kPollMs : std::min(wait, kPollMs);
      if (EventLoop* loop = RunningEventLoop()) {
        // Sleeps in the event loop: woken by a window event, by the child's end (its watch)
        // or by the time-out.
        loop->WaitForEvents(wait);
      } else if (c->pidfd >= 0) {
        pollfd p{c->pidfd, POLLIN, 0};
        ::poll(&p, 1, wait);
      } else {
        SleepMs(wait);
      }
    }
  }
  if (EventLoop* loop = RunningEventLoop()) loop->HandleWaitingEvents();
}

}  // namespace tavrin::platform
