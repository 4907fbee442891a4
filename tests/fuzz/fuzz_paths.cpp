// Fuzz target: the path helpers, the turning of tool paths into native ones, and names that
// are not UTF-8: carried by the window toolkit without loss, and folded without a stray byte
// ever joining a character.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/characters.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/qt/toolkittext.h"
#include "split/SplitModule.h"

namespace sm = tavrin::SplitModule;

namespace {
size_t StrayBytes(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += tavrin::platform::CharacterLength(s, i)) {
    if (tavrin::platform::IsStrayByte(s, i)) ++n;
  }
  return n;
}
}  // namespace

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

  if (tavrin::platform::FromToolkitText(tavrin::platform::ToToolkitText(path)) != path) {
    std::abort();
  }
  if (StrayBytes(tavrin::platform::FoldCase(path)) != StrayBytes(path)) std::abort();
  return 0;
}
