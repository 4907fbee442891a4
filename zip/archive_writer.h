#pragma once
// A zip archive of one entry, written front to back: the local header, the entry's data as
// it is deflated, the central directory, and last the local header once more with the sizes
// and the CRC-32 now known.

#include <cstdint>
#include <functional>
#include <string>

#include "zip/parallel_deflate.h"
#include "zip/zip_format.h"

namespace tavrin::zip {

// A file expected to be at least this long gets Zip64 sizes in its local header from the
// start, so that the header can still describe it should it grow past 4 GiB, or should its
// deflated form be larger than the file, while it is packed.
constexpr std::uint64_t kZip64LocalFrom = kZip64Limit - (std::uint64_t{256} << 20);

struct ArchiveOutput {
  // Appends bytes at the end of the archive.
  std::function<bool(const unsigned char* data, std::size_t size)> append;
  // Writes the local header anew over the archive's first bytes.
  std::function<bool(const std::string& header)> rewrite_start;
};

enum class ArchiveOutcome {
  kDone,
  kReadFailed,
  kWriteFailed,
  kOutOfMemory,
  kDeflateFailed,
  kGrewPastLimit
};

// Writes the archive of the entry `entry` (name and times set; sizes and CRC are filled in)
// whose data is read through `read`. `expected_length` is the input's length as known at the
// start; the input is read to its end whatever its length turns out to be. On kDone `entry`
// holds what was written.
ArchiveOutcome WriteArchive(Entry& entry, std::uint64_t expected_length, const ReadInput& read,
                            const ArchiveOutput& out, const DeflateOptions& options);

}  // namespace tavrin::zip
