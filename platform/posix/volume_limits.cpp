#include "platform/volume_limits.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>

namespace tavrin::platform {

namespace {
// The type that statfs gives the kernel's FAT driver (vfat and msdos alike).
constexpr long kMsdosMagic = 0x4d44;
}  // namespace

std::optional<FileSizeLimit> native::FileSizeLimitOf(const std::string& path) {
  struct statfs st;
  if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
  if (static_cast<long>(st.f_type) != kMsdosMagic) return std::nullopt;
  return FileSizeLimit{"FAT", kFatLargestFile};
}

std::optional<SystemError> native::WhyFolderCannotBeMade(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return std::nullopt;
  return DescribeSystemError(errno);
}

}  // namespace tavrin::platform
