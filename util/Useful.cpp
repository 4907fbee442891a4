#include "util/Useful.h"

#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runtime.h"

namespace tavrin::Useful {

namespace {

constexpr std::int32_t kSecondsPerDay = 86400;
// With a time-out, each pass wakes at least this often to read the clock again.
constexpr int kClockWakeMs = 25;
// With a caller to tell while it waits, each pass wakes at least this often.
constexpr int kTellWakeMs = 250;

// The nearest whole number; a value exactly halfway goes to the even neighbour.
std::int64_t RoundHalfToEven(double x) {
  const double lower = std::floor(x);
  const double diff = x - lower;
  auto n = static_cast<std::int64_t>(lower);
  if (diff > 0.5 || (diff == 0.5 && n % 2 != 0)) ++n;
  return n;
}

// Closes the process handle on every way out.
class HandleGuard {
 public:
  explicit HandleGuard(platform::ProcessHandle h) : h_(h) {}
  ~HandleGuard() { platform::CloseProcessHandle(h_); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  platform::ProcessHandle Get() const { return h_; }

 private:
  platform::ProcessHandle h_;
};

}  // namespace

std::string CommandLine::Text() const {
  std::string text = platform::NativePath(program);
  for (const std::string& a : arguments) text += " \"" + a + "\"";
  return text;
}

RunOutcome RunAndWait(const CommandLine& command, std::int32_t timeout) {
  return RunAndWait(command, timeout, {});
}

RunOutcome RunAndWait(const CommandLine& command, std::int32_t timeout,
                      const std::function<void(std::int32_t process_id)>& while_waiting) {
  RunOutcome outcome;
  try {
    const double entry = platform::Timer();
    const std::int64_t start = RoundHalfToEven(entry);
    std::int64_t deadline = 0;
    bool over_midnight = false;
    if (timeout > 0) {
      const std::int64_t sum = start + timeout;
      if (sum > std::numeric_limits<std::int32_t>::max()) {
        throw platform::Failure(platform::code::kOverflow, "The time-out is too large");
      }
      if (sum < kSecondsPerDay) {
        deadline = sum;
      } else {
        deadline = start - kSecondsPerDay + timeout;
        over_midnight = true;
      }
    }

    std::int32_t pid = 0;
    try {
      pid = platform::StartProgram(command.program, command.arguments,
                                   platform::kShowMinimizedNoActivate);
    } catch (const platform::Failure& f) {
      outcome.failure = f.Description();
      return outcome;
    }
    outcome.started = true;
    HandleGuard handle(platform::OpenProcess(platform::kProcessQueryInformation, false, pid));
    // Whatever ended the wait, the caller learns how far the program got.
    struct Report {
      RunOutcome& outcome;
      const HandleGuard& handle;
      ~Report() {
        std::uint32_t code = platform::kStillActive;
        platform::GetExitCodeProcess(handle.Get(), code);
        outcome.ended = code != platform::kStillActive || platform::HasEnded(handle.Get());
        if (outcome.ended) outcome.exit_code = code;
        outcome.signal = platform::EndingSignal(handle.Get());
        outcome.last_line = platform::LastOutputLine(handle.Get());
      }
    } report{outcome, handle};

    std::uint32_t exit_code = 0;
    for (;;) {
      platform::GetExitCodeProcess(handle.Get(), exit_code);

      // Handle the window's events; while the program runs, sleep until one arrives or the
      // program ends (and, with a time-out, wake up soon to look at the clock).
      // (A program may end with the running code itself: its end tells.)
      const bool running = exit_code == platform::kStillActive && !platform::HasEnded(handle.Get());
      if (running && while_waiting) {
        try {
          while_waiting(pid);
        } catch (...) {
          // What the caller shows is no reason to stop waiting for the program.
        }
      }
      platform::WaitForProcessOrEvents(handle.Get(), !running        ? 0
                                                     : timeout != 0  ? kClockWakeMs
                                                     : while_waiting ? kTellWakeMs
                                                                     : -1);

      if (timeout != 0 && platform::Timer() > static_cast<double>(deadline)) {
        if (!over_midnight) break;
        // The deadline lies past midnight: it counts only once midnight has passed, that is
        // once the clock is below where it started, and then only when the clock is past it.
        // The entry reading guards a start reading rounded up; the deadline test a pass that
        // reads the clock on both sides of midnight.
        const double again = platform::Timer();
        if (again < static_cast<double>(start) && again < entry &&
            again > static_cast<double>(deadline)) {
          break;
        }
      }

      if (!running) break;
    }
  } catch (...) {
    // Nothing reaches the caller or the user: the caller goes on as after a normal end.
  }
  return outcome;
}

void ListTempFiles() {
  platform::FileSystemObject fso;
  const platform::Folder folder = fso.GetFolder(platform::ApplicationFolder() + "/temp");
  std::string message;
  for (const platform::FolderFile& file : folder.Files()) message += file.Name() + "\r\n";
  platform::MsgBox(message, platform::style::kInformation, "Tavrin");
}

}  // namespace tavrin::Useful
