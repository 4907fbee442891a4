#pragma once
// The backups a restore can choose from: the time-stamped archives the runs leave in the
// local backup folder and in the Backup folder of every memory stick that is in, read from
// their names, newest first, and the words the list shows of them. No window toolkit: the
// restore's window and the tests both use it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backup_names.h"

namespace tavrin::restore {

// The moments of the archives' names, read as the runs write them.
using app::names::ReadableWhen;
using app::names::Stamp;
using app::names::StampOfArchiveName;

enum class Place { kStick, kThisComputer };

struct Backup {
  std::string path;  // native path of the archive
  Place place;
  Stamp when;
  std::int64_t size;  // of the archive, in bytes
  // Where it is, as its row says it: "memory stick STICK" (the stick's label; without one,
  // its root: "memory stick /media/staff/X/"), "this computer".
  std::string where = {};
  // The date in its name lies more than a day after the clock's now: the computer's clock was
  // wrong when it was made (or is wrong now). Such a backup is never chosen for the user.
  bool future = false;
};

struct Listing {
  // Newest first; of one moment, the chosen stick's first, then the other sticks' in the
  // volumes' order, then this computer's.
  std::vector<Backup> backups;
  // The backup chosen for the user: the newest whose date is not in the future; -1 when none.
  int chosen = -1;
  bool stick_present = false;  // the stick named in backup.ini is there
  std::string stick_root;      // that stick's root, "" when none is named
  // Where a Backup folder was found and read, in the rows' words, the chosen stick first.
  std::vector<std::string> sticks_read;
  // Plain words, one line each, for the chosen stick not there or without a Backup folder,
  // and for any stick whose Backup folder cannot be read.
  std::string stick_problem;
};

// Lists the archives in <app_folder>/backup and in the Backup folder (any letter case) of
// every mounted volume that is not the computer's own disk: `stick_root` (the stick named in
// backup.ini, may be empty) first, then the others in the volumes' order. A stick named there
// that is the computer's own disk (the root folder, where the runs write while no stick is
// chosen) is read too, as this computer's disk. A folder reached twice is listed once. A
// missing or unreadable folder lists nothing; what the user must know of it is told in the
// listing.
Listing ListBackups(const std::string& app_folder, const std::string& stick_root);

// The text of a backup's row: "5 March 2009, 09:07  (22.5 MB, memory stick STICK)", with a mark
// after it for a date in the future.
std::string RowText(const Backup& backup);

// What the window says under the list: what is wrong with the sticks, then with the settings
// (`settings_problem`, told only when backup.ini is in `app_folder`: without it the list is
// found all the same), or else where the backups were looked for.
std::string ListingText(const Listing& listing, const std::string& app_folder,
                        const std::string& settings_problem);

// A size as a person reads it: "22.5 MB", "812 KB", "0 bytes".
std::string SizeText(std::int64_t bytes);

}  // namespace tavrin::restore
