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
std::map<UINT_PTR, std::function<void()>>& Timers() {
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}
void CALLBACK TimerFired(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto it = Timers().find(id);
  if (it == Timers().end()) return;
  std::function<void()> action = std::move(it->second);
  Timers().erase(it);
  action();
}
}  // namespace

void AfterMilliseconds(int ms, std::function<void()> action) {
  const UINT_PTR id = ::SetTimer(nullptr, 0, static_cast<UINT>(ms), TimerFired);
  if (id) Timers()[id] = std::move(action);
}

}  // namespace tavrin::testing
