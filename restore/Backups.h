#pragma once
// The backups a restore can choose from: the time-stamped archives the runs leave in the
// local backup folder and in the stick's Backup folder, read from their names, newest first.
// No window toolkit: the restore's window and the tests both use it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::restore {

// A moment as the runs write it into an archive's name, each number unpadded.
struct Stamp {
  int day, month, year, hour, minute;
};

// "TL_TAVRIN_5_3_2009_9_7.ZIP" (any letter case) gives 5 March 2009 09:07; a name of any
// other form, or a moment that never was (31 February, 24:00), gives nothing.
std::optional<Stamp> StampOfArchiveName(std::string_view file_name);

// The moment in plain English: "5 March 2009, 09:07".
std::string ReadableWhen(const Stamp& when);

enum class Place { kStick, kThisComputer };

struct Backup {
  std::string path;  // native path of the archive
  Place place;
  Stamp when;
  std::int64_t size;  // of the archive, in bytes
};

struct Listing {
  std::vector<Backup> backups;  // newest first (ties: the stick's first), both folders merged
  bool stick_present = false;   // the stick root from backup.ini is there
  std::string stick_root;
  std::string stick_problem;  // plain words when the stick is not there or cannot be read
};

// Lists the archives in <app_folder>/backup and in <stick_root>backup. A missing or unreadable
// folder lists nothing; the stick's state is told in the listing.
Listing ListBackups(const std::string& app_folder, const std::string& stick_root);

// A size as a person reads it: "22.5 MB", "812 KB", "0 bytes".
std::string SizeText(std::int64_t bytes);

}  // namespace tavrin::restore
