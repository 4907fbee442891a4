// The test helpers of tests/support/system.h on Linux.

#include "tests/support/system.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace tavrin::testing {

std::int64_t OwnProcessId() { return ::getpid(); }

bool ProcessRuns(std::int64_t pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // An ended child that nobody has waited for yet is a zombie: state Z in its status.
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(status, line);
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || line.compare(paren, 3, ") Z") != 0;
}

void StopProcess(std::int64_t pid) { ::kill(static_cast<pid_t>(pid), SIGTERM); }

bool KeepMountsToThisProgram() {
  static const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}

void KillOwnProcess() {
  ::raise(SIGKILL);
  ::_exit(137);
}

// The copy leads a process group of its own; what it starts stays in the group, and comes to
// this process (a subreaper) to be waited for when the copy dies.
struct TestProgramCopy::State {
  pid_t pid = -1;
  bool started = false;
  bool waited = false;
};

TestProgramCopy::TestProgramCopy(const std::string& test, const std::string& name,
                                 const std::string& value)
    : state_(std::make_unique<State>()) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::setenv(name.c_str(), value.c_str(), 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  state_->started = posix_spawn(&state_->pid, self.c_str(), &files, &attr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  ::unsetenv(name.c_str());
}

TestProgramCopy::~TestProgramCopy() {
  if (state_->started && !state_->waited) {
    ::kill(-state_->pid, SIGKILL);
    Wait(60);
  }
}

bool TestProgramCopy::Started() const { return state_->started; }

void TestProgramCopy::Kill() { ::kill(state_->pid, SIGKILL); }

bool TestProgramCopy::Wait(int seconds) {
  if (!state_->started) return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // The copy first, then each process left of its group; polled, so that the wait is bounded.
  for (bool copy_done = false;;) {
    const pid_t got = ::waitpid(copy_done ? -state_->pid : state_->pid, &status, WNOHANG);
    if (got > 0) {
      copy_done = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (copy_done) break;  // no process of the group is left
      copy_done = true;
      continue;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  state_->waited = true;
  return true;
}

void AfterMilliseconds(int ms, std::function<void()> action) {
  QTimer::singleShot(ms, std::move(action));
}

void ForgetEndOfEventLoop() {}

struct Ticker::State {
  QTimer timer;
};

Ticker::Ticker(int ms, std::function<void()> tick) : state_(std::make_unique<State>()) {
  QObject::connect(&state_->timer, &QTimer::timeout, std::move(tick));
  state_->timer.start(ms);
}

Ticker::~Ticker() = default;

}  // namespace tavrin::testing
