#include "platform/volume_limits.h"

#include <sys/statfs.h>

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

}  // namespace tavrin::platform
