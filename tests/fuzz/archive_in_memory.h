#pragma once
// The zip program's archive of `input`, written in memory, for the fuzz targets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "zip/archive_writer.h"

namespace tavrin::zip {

// Writes the archive of `entry` holding `input`; `expected_length` is the length given at the
// start. Gives the outcome; `archive` holds the bytes written.
inline ArchiveOutcome WriteArchiveInMemory(Entry& entry, const std::string& input,
                                           std::uint64_t expected_length,
                                           const DeflateOptions& options, std::string& archive) {
  std::size_t offset = 0;
  const ReadInput read = [&](unsigned char* to, std::size_t want) -> std::int64_t {
    const std::size_t n = std::min(want, input.size() - offset);
    std::memcpy(to, input.data() + offset, n);
    offset += n;
    return static_cast<std::int64_t>(n);
  };
  ArchiveOutput out;
  out.append = [&](const unsigned char* bytes, std::size_t n) {
    archive.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  };
  out.rewrite_start = [&](const std::string& header) {
    if (header.size() > archive.size()) return false;
    archive.replace(0, header.size(), header);
    return true;
  };
  return WriteArchive(entry, expected_length, read, out, options);
}

}  // namespace tavrin::zip
