#include "platform/process.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/events.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/win32/file_calls.h"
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
    if (output != INVALID_HANDLE_VALUE) win32::Close(output);  // the file goes with it
  }
  DWORD id = 0;
  HANDLE process = nullptr;
  HANDLE output = INVALID_HANDLE_VALUE;  // its standard output and error, a temporary file
  std::string output_path;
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

// A temporary file that takes what a program writes. A file, not a pipe: a program that goes
// on after this one has ended can still write without being stopped for it. It is removed
// when its last handle is closed.
HANDLE OutputFile(std::string* path) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = Utf8(folder) + TemporaryNameFor("program-output");
    HANDLE h = win32::OpenFile(*path, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// Wine refuses a start with ERROR_INTERNAL_ERROR when the new process ended before it said
// that it had started (its Unix side could not be forked or its loader not run), which a
// machine under heavy load meets now and then. Windows itself gives that error for no start
// of a program that exists: such a start is tried again, a few times, after a short pause.
// Every other error is the program's own and is told at once.
BOOL win32::CreateProcessTrying(const wchar_t* program, const std::wstring& command, BOOL inherit,
                                DWORD flags, STARTUPINFOW& start, PROCESS_INFORMATION& process,
                                DWORD* err) {
  constexpr int kStartTries = 5;
  constexpr DWORD kPauseBeforeRetryMs = 50;
  for (int attempt = 1;; ++attempt) {
    std::wstring line = command;
    const BOOL started = ::CreateProcessW(program, line.data(), nullptr, nullptr, inherit, flags,
                                          nullptr, nullptr, &start, &process);
    *err = ::GetLastError();
    if (started || *err != ERROR_INTERNAL_ERROR || attempt == kStartTries) return started;
    ::Sleep(kPauseBeforeRetryMs * attempt);
  }
}

std::string ProgramFile(const std::string& program) {
  std::string path = ResolvePath(program);
  const std::string name = LastComponentOf(path);
  if (!name.empty() && name.find('.') == std::string::npos) path += ".exe";
  return path;
}

std::int32_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          int show_state) {
  Sweep();
  // The program's file as the system's search of a command line finds it: CreateProcessW
  // assumes no extension for the program it is given.
  const std::string path = ProgramFile(program);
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
  // What it writes is kept for LastOutputLine.
  auto child = std::make_shared<Child>();
  child->output = OutputFile(&child->output_path);
  HANDLE out = INVALID_HANDLE_VALUE;
  if (child->output != INVALID_HANDLE_VALUE) {
    ::DuplicateHandle(::GetCurrentProcess(), child->output, ::GetCurrentProcess(), &out, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
  }
  si.hStdOutput = out != INVALID_HANDLE_VALUE ? out : ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = out != INVALID_HANDLE_VALUE ? out : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  DWORD err = 0;
  const BOOL started = win32::CreateProcessTrying(Utf16(path).c_str(), line, TRUE, 0, si, pi, &err);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);  // the program has its own now
  if (!started) win32::ThrowWindowsError(err, "Cannot start the program " + path);
  ::CloseHandle(pi.hThread);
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

bool HasEnded(ProcessHandle handle) {
  if (!Handles().count(static_cast<std::uint32_t>(handle))) return false;
  return ::WaitForSingleObject(ToSystem(handle), 0) == WAIT_OBJECT_0;
}

// A process ends by itself or is ended with an exit code: Windows has no signals.
int EndingSignal(ProcessHandle) { return 0; }

std::string LastOutputLine(ProcessHandle handle) {
  auto it = Handles().find(static_cast<std::uint32_t>(handle));
  if (it == Handles().end() || it->second->output == INVALID_HANDLE_VALUE) return {};
  // A handle of its own, so that the position the program writes at stays where it is.
  HANDLE h = win32::OpenFile(it->second->output_path, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return {};
  constexpr std::int64_t kTail = 4096;
  LARGE_INTEGER size{}, from{};
  std::string tail;
  if (::GetFileSizeEx(h, &size) && size.QuadPart > 0) {
    from.QuadPart = size.QuadPart > kTail ? size.QuadPart - kTail : 0;
    tail.resize(static_cast<size_t>(size.QuadPart - from.QuadPart));
    DWORD n = 0;
    if (!::SetFilePointerEx(h, from, nullptr, FILE_BEGIN) ||
        !win32::ReadFrom(h, tail.data(), static_cast<DWORD>(tail.size()), &n)) {
      n = 0;
    }
    tail.resize(n);
  }
  win32::Close(h);
  return LastLineOf(std::move(tail));
}

std::int64_t BytesReadBy(std::int32_t process_id) {
  auto& all = Children();
  auto it = std::find_if(all.rbegin(), all.rend(), [&](const std::shared_ptr<Child>& c) {
    return c->id == static_cast<DWORD>(process_id);
  });
  if (it == all.rend() || Ended(**it)) return -1;
  IO_COUNTERS io{};
  if (!::GetProcessIoCounters((*it)->process, &io)) return -1;
  // Counters that all say nothing are a system that does not count (Wine gives zeros), or a
  // program that has done nothing yet: either way nothing is known of its reads.
  if (io.ReadOperationCount == 0 && io.WriteOperationCount == 0 && io.OtherOperationCount == 0 &&
      io.ReadTransferCount == 0 && io.WriteTransferCount == 0 && io.OtherTransferCount == 0) {
    return -1;
  }
  return static_cast<std::int64_t>(io.ReadTransferCount);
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
