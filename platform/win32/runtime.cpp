#include "platform/runtime.h"
#include "platform/events.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

std::string native::ApplicationFolder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "C:\\";
    // A path cut short returns n equal to the buffer's size, so only a smaller n proves it whole.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);  // cut short: a longer path
  }
  std::string exe = Utf8(buf);
  const size_t slash = exe.find_last_of('\\');
  if (slash == std::string::npos) return "C:\\";
  // A drive root keeps its separator: C:\tool.exe gives C:\, but C:\app\tool.exe gives C:\app.
  return slash == 2 && exe[1] == ':' ? exe.substr(0, 3) : exe.substr(0, slash);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string CurrentFolder() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, buf.data());
  // The first call's count includes the terminator, the second's does not; got >= n means the
  // folder's path grew in between.
  if (got == 0 || got >= n) return "C:\\";
  buf.resize(got);
  return Utf8(buf);
}

void DoEvents() {
  if (EventLoop* loop = RunningEventLoop()) {
    loop->HandleWaitingEvents();
    return;
  }
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void Beep() { ::MessageBeep(MB_OK); }

}  // namespace tavrin::platform
