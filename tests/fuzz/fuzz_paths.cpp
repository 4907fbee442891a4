// Fuzz target: the path helpers, and the turning of tool paths into native ones.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/failure.h"
#include "platform/paths.h"
#include "split/SplitModule.h"

namespace sm = tavrin::SplitModule;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);

  (void)sm::IsPathSeparator(path);
  const std::string with = sm::WithTrailingBackslash(path);
  if (!path.empty() && with.back() != '\\') std::abort();
  const std::string name = sm::FileNameOfPath(path);
  if (name.size() > path.size()) std::abort();
  try {
    const std::string ext = sm::ExtensionOf(path);
    if (ext.size() > path.size()) std::abort();
  } catch (const tavrin::platform::Failure&) {
    if (path.size() <= 32767) std::abort();
  }
  std::string folder = "unchanged", file = "unchanged";
  try {
    sm::SplitPath(path, folder, file);
  } catch (const tavrin::platform::Failure&) {
    if (!path.empty()) std::abort();
  }
  try {
    (void)sm::RebuiltSourcePath(path);  // built on SplitPath, which refuses the empty path
  } catch (const tavrin::platform::Failure&) {
    if (!path.empty()) std::abort();
  }
  (void)sm::PieceName(path, 7);

  const std::string native = tavrin::platform::NativePath(path);
  if (native.find('\\') != std::string::npos || native.find("//") != std::string::npos) {
    std::abort();
  }
  if (tavrin::platform::NativePath(native) != native) std::abort();
  return 0;
}
