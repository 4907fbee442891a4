/*
 * Resolves the caller's path before the system's part sees it; a test's function can replace the
 * size limit, never the making of a folder.
 */
#include "platform/volume_limits.h"

#include <utility>

#include "platform/paths.h"

namespace tavrin::platform {

namespace {
std::function<std::optional<FileSizeLimit>(const std::string&)>& Override() {
  static std::function<std::optional<FileSizeLimit>(const std::string&)> limit;
  return limit;
}
}  // namespace

std::optional<FileSizeLimit> FileSizeLimitOf(std::string_view path) {
  const std::string resolved = ResolvePath(path);
  // Nothing from the test's function is final: it means no limit, and the volume is not asked.
  if (Override()) return Override()(resolved);
  return native::FileSizeLimitOf(resolved);
}

std::optional<SystemError> WhyFolderCannotBeMade(std::string_view path) {
  return native::WhyFolderCannotBeMade(ResolvePath(path));
}

void SetFileSizeLimitForTesting(
    std::function<std::optional<FileSizeLimit>(const std::string& path)> limit) {
  // An empty function brings back the volume's own limit.
  Override() = std::move(limit);
}

}  // namespace tavrin::platform
