/*
 * Supplies the application folder, from the test override when one is set and otherwise from the
 * system's answer, asked once and kept, and ends the process.
 */
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tavrin::platform {

namespace {
std::optional<std::string>& FolderOverride() {
  static std::optional<std::string> folder;
  return folder;
}
}  // namespace

std::string ApplicationFolder() {
  if (FolderOverride()) return *FolderOverride();
  static const std::string folder = native::ApplicationFolder();
  return folder;
}

void SetApplicationFolderForTesting(std::optional<std::string> folder) {
  FolderOverride() = std::move(folder);
}

void EndProgram() {
  // _Exit need not flush open streams, so buffered output could be lost without this.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace tavrin::platform
