#pragma once
// What a volume allows: the FAT file systems of many memory sticks take no single file of 4 GiB
// or more, however much room they have; a write-protected stick takes no write at all.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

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

// Makes the folder `path`; nothing when it is made or was there, else why it cannot be, as the
// code and reason of a failure. A volume that takes no writes is "the disk is read-only": a
// write-protected stick, and on Windows also a refused access where the volume says that it is
// read-only.
std::optional<SystemError> WhyFolderCannotBeMade(std::string_view path);

namespace native {
// The system's parts, of resolved paths.
std::optional<FileSizeLimit> FileSizeLimitOf(const std::string& path);
std::optional<SystemError> WhyFolderCannotBeMade(const std::string& path);
}  // namespace native

}  // namespace tavrin::platform
