// The test helpers of tests/support/system.h on Windows.

#include "tests/support/system.h"

#include <windows.h>

#include <map>
#include <utility>

namespace tavrin::testing {

std::int64_t OwnProcessId() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

bool ProcessRuns(std::int64_t pid) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  const bool runs = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return runs;
}

void StopProcess(std::int64_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!h) return;
  ::TerminateProcess(h, kStoppedExitCode);
  ::CloseHandle(h);
}

namespace {

// The running timers of this thread, by their id: a one-shot action, or a ticker's tick.
struct Timer {
  std::function<void()> action;
  bool once = false;
};

std::map<UINT_PTR, Timer>& Timers() {
  static std::map<UINT_PTR, Timer> timers;
  return timers;
}

void CALLBACK TimerFired(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = Timers().find(id);
  if (it == Timers().end()) return;
  if (it->second.once) {
    ::KillTimer(nullptr, id);
    std::function<void()> action = std::move(it->second.action);
    Timers().erase(it);
    action();
  } else {
    // A copy: the tick may run a modal loop in which timers come and go.
    std::function<void()> tick = it->second.action;
    tick();
  }
}

UINT_PTR StartTimer(int ms, std::function<void()> action, bool once) {
  const UINT_PTR id = ::SetTimer(nullptr, 0, static_cast<UINT>(ms), TimerFired);
  if (id) Timers()[id] = {std::move(action), once};
  return id;
}

}  // namespace

void AfterMilliseconds(int ms, std::function<void()> action) {
  StartTimer(ms, std::move(action), true);
}

struct Ticker::State {
  UINT_PTR timer = 0;
};

Ticker::Ticker(int ms, std::function<void()> tick)
    : state_(std::make_unique<State>(State{StartTimer(ms, std::move(tick), false)})) {}

Ticker::~Ticker() {
  if (!state_->timer) return;
  ::KillTimer(nullptr, state_->timer);
  Timers().erase(state_->timer);
}

}  // namespace tavrin::testing
