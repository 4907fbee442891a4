#pragma once
// The check that a zip archive is a sound backup of one file: it holds exactly one entry, and
// that entry's bytes, inflated, match the entry's CRC-32 and the file's length. The archive is
// read from its start to its end; where it can, its deflated data is inflated in segments
// side by side. A file's own length and CRC-32, read again, can be held against the entry's
// (SumOfFile). No window toolkit and no system header: the runs of the tool and the tests of
// the zip program both use it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrin::archive {

// What an archive's entry is, by its record in the archive's directory: the attributes of the
// system that made it, and a name ending in "/" for a folder.
enum class EntryKind { kFile, kFolder, kLink, kOther };

struct ArchiveCheck {
  bool sound = false;
  // Why it is not sound, in plain words that can follow "The archive ... is damaged: "
  // ("it holds no file", "it holds more than one file", ...).
  std::string problem;
  // What the one entry holds, once it was read.
  std::string entry_name;
  std::uint64_t length = 0;  // inflated length
  std::uint32_t crc32 = 0;   // of the inflated bytes
  // Once its directory record was read; only a file is sound.
  EntryKind entry_kind = EntryKind::kFile;
  // Not sound because the archive could not be opened or a read of it failed (a stick taken
  // out or failing), rather than because of what it holds.
  bool unreadable = false;
};

using EntryBytes = std::function<void(const unsigned char* data, std::size_t size)>;

// Checks the archive at `path` (a path of this system, UTF-8 on Windows). `expected_length`
// is the length the entry must inflate to; a negative value accepts any length.
// - `take`, when given, gets the entry's bytes as they are inflated, in order; they are the
//   entry's only when the check ends sound.
// - `between`, when given, is called on the calling thread after each MiB of the archive read
//   and while a long inflate goes on, so that a window answers during a long check.
// What either throws ends the check and is passed on.
ArchiveCheck CheckArchive(const std::string& path, std::int64_t expected_length,
                          const EntryBytes& take = {}, const std::function<void()>& between = {});

// The first entry of the archive at `path` as its directory records it, read from the end of
// the archive alone (no data is inflated): what a restore can tell before it starts. `read` is
// false when the archive's end records cannot be found or read; the whole check still decides.
struct DirectoryEntry {
  bool read = false;
  std::uint64_t entries = 0;
  std::string name;
  std::uint64_t length = 0;  // inflated length, as recorded
  std::uint32_t crc32 = 0;   // as recorded
  EntryKind kind = EntryKind::kFile;
};
DirectoryEntry ReadDirectoryEntry(const std::string& path);

// Adds `size` bytes at `data` to the CRC-32 `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// For tests: the least length of a segment inflated side by side (by default 512 KiB), so
// that small archives are cut into segments too. At least 8 bytes.
void SetSmallestSegmentForTesting(std::size_t bytes);

// The length and CRC-32 of a whole file as it reads now, to hold against an archive's entry.
struct ContentSum {
  bool read = false;  // false when it could not be opened or read to its end
  std::uint64_t length = 0;
  std::uint32_t crc32 = 0;
};
ContentSum SumOfFile(const std::string& path);

}  // namespace tavrin::archive
