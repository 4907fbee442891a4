#include "platform/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/events.h"

namespace tavrin::platform {

namespace {
std::optional<std::string>& FolderOverride() {
  static std::optional<std::string> folder;
  return folder;
}
}  // namespace

std::string ApplicationFolder() {
  if (FolderOverride()) return *FolderOverride();
  static const std::string folder = [] {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::string("/");
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t slash = exe.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : exe.substr(0, slash);
  }();
  return folder;
}

void SetApplicationFolderForTesting(std::optional<std::string> folder) {
  FolderOverride() = std::move(folder);
}

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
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

void EndProgram() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace tavrin::platform
