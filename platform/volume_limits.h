#pragma once
// What a volume's file system allows a single file: the FAT file systems of many memory sticks
// take no file of 4 GiB or more, however much room they have.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

// The largest file FAT32 (and FAT) can hold: 4 GiB less a byte.
inline constexpr std::int64_t kFatLargestFile = (std::int64_t{1} << 32) - 1;

struct FileSizeLimit {
  std::string file_system;   // its name for messages: "FAT32", "FAT"
  std::int64_t largest = 0;  // the largest file it takes, in bytes
};

// The limit of the file system that holds `path`, where it has one that a backup can meet;
// nothing for a file system without such a limit, or one that cannot be read (the copy then
// tells what went wrong). Linux reads the file system's type (statfs), Windows its name
// (GetVolumeInformationW).
std::optional<FileSizeLimit> FileSizeLimitOf(std::string_view path);

// Test seam: while set, the limit for the path asked about, instead of the volume's own.
void SetFileSizeLimitForTesting(
    std::function<std::optional<FileSizeLimit>(const std::string& path)> limit);

namespace native {
// The system's part: the limit of the volume that holds the resolved path `path`.
std::optional<FileSizeLimit> FileSizeLimitOf(const std::string& path);
}  // namespace native

}  // namespace tavrin::platform
