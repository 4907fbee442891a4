#include "platform/process.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/events.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace {

// A program this one started: its process handle, kept until it has ended and no handle of
// ours refers to it, so that its id is never confused with a later process of the same id.
struct Child {
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (process) ::CloseHandle(process);
  }
  DWORD id = 0;
  HANDLE process = nullptr;
  int open_handles = 0;
  bool ever_opened = false;
};

std::vector<std::shared_ptr<Child>>& Children() {
  static std::vector<std::shared_ptr<Child>> children;
  return children;
}

// Our handles (duplicates of a child's process handle with the access asked for) to the child.
std::map<std::uint32_t, std::shared_ptr<Child>>& Handles() {
  static std::map<std::uint32_t, std::shared_ptr<Child>> handles;
  return handles;
}

bool Ended(const Child& c) { return ::WaitForSingleObject(c.process, 0) == WAIT_OBJECT_0; }

void Sweep() {
  auto& all = Children();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const std::shared_ptr<Child>& c) {
                             return c->open_handles == 0 && c->ever_opened && Ended(*c);
                           }),
            all.end());
}

HANDLE ToSystem(ProcessHandle h) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(h)));
}

// One argument as the Microsoft C run-time splits a command line back into arguments: quoted
// when it is empty or holds a blank or a quote; inside the quotes a quote is escaped with a
// backslash, and backslashes are doubled where a quote follows them (the closing one too).
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

std::wstring CommandLineFor(const std::string& program, const std::vector<std::string>& args) {
  // The program's own name is read up to the closing quote, without escapes, and a file name
  // holds no quote: it is quoted whole.
  std::wstring line = L"\"" + Utf16(program) + L"\"";
  for (const std::string& a : args) {
    line.push_back(L' ');
    AppendQuoted(line, Utf16(a));
  }
  return line;
}

}  // namespace

std::int32_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          int show_state) {
  Sweep();
  const std::string path = ResolvePath(program);
  if (path.empty()) throw Failure(code::kFileNotFound, "Cannot start a program: no program given");
  std::wstring line = CommandLineFor(path, arguments);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  // Minimized without the focus: the tool's window stays active.
  si.wShowWindow =
      show_state == kShowMinimizedNoActivate ? SW_SHOWMINNOACTIVE : static_cast<WORD>(show_state);
  // No keyboard for the program; its output goes where the tool's goes.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  si.hStdInput = nul;
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(Utf16(path).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
  const DWORD err = ::GetLastError();
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!started) win32::ThrowWindowsError(err, "Cannot start the program " + path);
  ::CloseHandle(pi.hThread);
  auto child = std::make_shared<Child>();
  child->id = pi.dwProcessId;
  child->process = pi.hProcess;
  Children().push_back(std::move(child));
  return static_cast<std::int32_t>(pi.dwProcessId);
}

ProcessHandle OpenProcess(std::uint32_t desired_access, bool inherit, std::int32_t process_id) {
  auto& all = Children();
  auto it = std::find_if(all.rbegin(), all.rend(), [&](const std::shared_ptr<Child>& c) {
    return c->id == static_cast<DWORD>(process_id);
  });
  if (it == all.rend()) return kNoProcess;
  HANDLE h = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), (*it)->process, ::GetCurrentProcess(), &h,
                         desired_access | SYNCHRONIZE, inherit, 0)) {
    return kNoProcess;
  }
  // Kernel handles carry 32 significant bits, whatever the width of the pointer type.
  const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
  (*it)->open_handles++;
  (*it)->ever_opened = true;
  Handles()[handle] = *it;
  return static_cast<ProcessHandle>(handle);
}

bool GetExitCodeProcess(ProcessHandle handle, std::uint32_t& exit_code) {
  if (!Handles().count(static_cast<std::uint32_t>(handle))) return false;
  DWORD code = 0;
  if (!::GetExitCodeProcess(ToSystem(handle), &code)) return false;
  exit_code = code;
  return true;
}

void CloseProcessHandle(ProcessHandle handle) {
  auto it = Handles().find(static_cast<std::uint32_t>(handle));
  if (it == Handles().end()) return;
  it->second->open_handles--;
  ::CloseHandle(ToSystem(handle));
  Handles().erase(it);
  Sweep();
}

void WaitForProcessOrEvents(ProcessHandle handle, int max_wait_ms) {
  if (max_wait_ms != 0 && Handles().count(static_cast<std::uint32_t>(handle))) {
    // Sleeps until the process ends, a window message arrives or the time is up.
    HANDLE h = ToSystem(handle);
    ::MsgWaitForMultipleObjects(1, &h, FALSE, max_wait_ms < 0 ? INFINITE : max_wait_ms,
                                QS_ALLINPUT);
  }
  DoEvents();
}

}  // namespace tavrin::platform
