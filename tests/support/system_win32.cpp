// The test helpers of tests/support/system.h on Windows.

#include "tests/support/system.h"

#include "platform/win32/windows_api.h"

#include <cstdio>
#include <map>
#include <string>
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

bool KeepMountsToThisProgram() { return false; }

void KillOwnProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  ::ExitProcess(137);
}

// The copy runs in a job of its own; what it starts joins the job, which counts the processes
// still running in it after the copy was killed.
struct TestProgramCopy::State {
  HANDLE job = nullptr;
  PROCESS_INFORMATION process{};
  bool started = false;
};

TestProgramCopy::TestProgramCopy(const std::string& test, const std::string& name,
                                 const std::string& value)
    : state_(std::make_unique<State>()) {
  wchar_t self[MAX_PATH * 4] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  auto wide = [](const std::string& s) {
    std::wstring w(s.size() + 1, L'\0');
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? n - 1 : 0);
    return w;
  };
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + wide(test) +
                      L" --gtest_also_run_disabled_tests";
  state_->job = ::CreateJobObjectW(nullptr, nullptr);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
  // Suspended until it is in the job, so that nothing it starts can escape the job. Started as
  // the tool starts its programs, tried again where Wine refused the start under load.
  DWORD err = 0;
  state_->started =
      state_->job &&
      tavrin::platform::win32::CreateProcessTrying(
          self, line, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, si, state_->process, &err) &&
      ::AssignProcessToJobObject(state_->job, state_->process.hProcess);
  if (!state_->started) {
    if (!err) err = ::GetLastError();
    std::fprintf(stderr, "A copy of the test program did not start: Windows error %lu\n",
                 static_cast<unsigned long>(err));
  }
  ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (state_->process.hThread) {
    if (state_->started) {
      ::ResumeThread(state_->process.hThread);
    } else if (state_->process.hProcess) {
      ::TerminateProcess(state_->process.hProcess, 1);
    }
  }
}

TestProgramCopy::~TestProgramCopy() {
  // Only the copy itself is ended: a process of Wine's own that joined the job (its desktop)
  // must stay.
  if (state_->started && !Wait(0)) ::TerminateProcess(state_->process.hProcess, 1);
  if (state_->job) ::CloseHandle(state_->job);
  if (state_->process.hThread) ::CloseHandle(state_->process.hThread);
  if (state_->process.hProcess) ::CloseHandle(state_->process.hProcess);
}

bool TestProgramCopy::Started() const { return state_->started; }

void TestProgramCopy::Kill() { ::TerminateProcess(state_->process.hProcess, 137); }

bool TestProgramCopy::Wait(int seconds) {
  if (!state_->started) return true;
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  if (::WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(seconds) * 1000) !=
      WAIT_OBJECT_0) {
    return false;
  }
  // Then the processes it started, polled until none of the job runs.
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!::QueryInformationJobObject(state_->job, JobObjectBasicAccountingInformation, &info,
                                     sizeof info, nullptr)) {
      return false;
    }
    if (info.ActiveProcesses == 0) return true;
    if (::GetTickCount64() > end) return false;
    ::Sleep(5);
  }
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

void ForgetEndOfEventLoop() {
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace tavrin::testing
