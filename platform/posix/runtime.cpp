/*
 * Finds the program's own folder, its arguments and the current folder, and passes event handling
 * and the beep to the running event loop, doing nothing when there is none.
 */
#include "platform/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/events.h"

namespace tavrin::platform {

std::string native::ApplicationFolder() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string("/");
  // readlink adds no terminating NUL, so the text is built from the returned length.
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : exe.substr(0, slash);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    // ERANGE means the path did not fit, so the call is repeated with twice the room.
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

void DoEvents() {
  if (EventLoop* loop = RunningEventLoop()) loop->HandleWaitingEvents();
}

void Beep() {
  if (EventLoop* loop = RunningEventLoop()) loop->Beep();
}

}  // namespace tavrin::platform
