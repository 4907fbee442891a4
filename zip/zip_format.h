#pragma once
// The records of a zip archive of one entry: its local header, then the entry's data, then
// the central directory with the end records. Sizes and offsets of 4 GiB or more are written
// in Zip64 records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::zip {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

// A value at or above this does not fit a field of 32 bits (the all-ones value itself marks
// a Zip64 field).
constexpr std::uint64_t kZip64Limit = 0xFFFFFFFFu;

// A date and time of the local clock, as the DOS fields of a zip entry keep it.
struct LocalTime {
  int year = 1980;  // in full
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct Entry {
  std::string name;                        // as stored: "/" between folders
  LocalTime modified;                      // for the DOS date and time fields
  std::optional<std::int64_t> unix_mtime;  // seconds since 1970 (UTC), when known
  bool zip64_local = false;                // the local header holds both sizes in Zip64
  std::uint16_t method = kMethodDeflated;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
};

// The entry's name for a path: the path without its root (and, for a path of Windows, without
// its drive), components joined by "/", with empty, "." and ".." components left out.
// `backslash_separates` also takes "\" as a separator, as on Windows.
std::string EntryName(std::string_view path, bool backslash_separates);

// The DOS date (high 16 bits) and time (low 16 bits) of a local time; times before 1980 are
// 1 January 1980, times after 2107 its last day; seconds go down to an even number.
std::uint32_t DosDateTime(const LocalTime& t);

// The local header. Its length depends only on the name, `zip64_local` and whether
// `unix_mtime` is known, so it can be written first and rewritten with the sizes at the end.
// False when the sizes do not fit a local header without Zip64 fields.
bool LocalHeader(const Entry& e, std::string* out);

// The central directory and the end records for the entry whose local header is at offset 0
// and whose central directory begins at `central_offset`.
std::string CentralDirectory(const Entry& e, std::uint64_t central_offset);

}  // namespace tavrin::zip
