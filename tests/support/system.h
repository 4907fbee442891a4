#pragma once
// Test helpers that need the system's own calls, apart from the rest of the test support so that
// no system header meets the platform layer's names: one source per system.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::testing {

// This test program's process id; whether a process runs (a zombie does not); and a process
// stopped from outside, as a user or the system stops it (SIGTERM on Linux, TerminateProcess on
// Windows with the exit code 143 that a SIGTERM gives on Linux).
std::int64_t OwnProcessId();
bool ProcessRuns(std::int64_t pid);
void StopProcess(std::int64_t pid);
constexpr std::uint32_t kStoppedExitCode = 143;

// Keeps the mounts this test program makes from now on (and those of the programs it starts) to
// itself: a mount namespace of its own, whose mounts no other program on the machine sees, so
// that a test's sticks never appear in the drive list of a test that runs beside it. Made once;
// true when it is so (root on Linux); false on Windows, where tests mount nothing.
bool KeepMountsToThisProgram();

// Ends this process at once, as a kill from outside ends it: SIGKILL on Linux, TerminateProcess
// on Windows. Nothing of the process runs after it, no handler, no flush.
[[noreturn]] void KillOwnProcess();

// A copy of this test program that runs the one test `test` (disabled ones too), with the
// environment variable `name` set to `value`, its output thrown away. The processes it starts
// (a zip program) are kept with it: Wait waits for the copy and then for them, as they go on
// when the copy is killed.
class TestProgramCopy {
 public:
  TestProgramCopy(const std::string& test, const std::string& name, const std::string& value);
  ~TestProgramCopy();
  TestProgramCopy(const TestProgramCopy&) = delete;
  TestProgramCopy& operator=(const TestProgramCopy&) = delete;
  bool Started() const;
  // Ends the copy at once, as KillOwnProcess does; what it started goes on.
  void Kill();
  // False when the copy or what it started was still running after `seconds`.
  bool Wait(int seconds);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Timers of the window system's event loop: they fire only while something handles the window's
// events (a dialog's own loop, a message box's over it, or a wait that handles them).
//
// Runs `action` once, about `ms` milliseconds from now.
void AfterMilliseconds(int ms, std::function<void()> action);

// Calls `tick` every `ms` milliseconds until destroyed.
class Ticker {
 public:
  Ticker(int ms, std::function<void()> tick);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Forgets a request to end the window system's event loop that a window of an earlier test
// left: on Windows a destroyed form posts a quit message, which would end the next modal loop
// (a file dialog's) at once and keep timers from firing in every wait that handles events.
// Qt's loop is not ended by a window that is deleted, so there is nothing to forget on Linux.
void ForgetEndOfEventLoop();

}  // namespace tavrin::testing
