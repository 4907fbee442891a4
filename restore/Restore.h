#pragma once
// Putting a backup back as the database: the settings a restore reads, the check of an
// archive, and the restore itself, which keeps the current database aside: whatever stops it,
// the database is at its path, or (for the moment between two renames) kept aside whole. No
// window toolkit.

#include <functional>
#include <string>

#include "restore/Backups.h"

namespace tavrin::restore {

// backup.ini in the application folder, read as the backup tool reads it.
struct RestoreSettings {
  std::string database;    // native path of the database ("" when none is set)
  std::string stick_root;  // the stick's root, with its trailing separator
  std::string problem;     // plain words when the settings cannot be read or name no database
};
RestoreSettings ReadRestoreSettings(const std::string& app_folder);

// Whether an archive is a sound backup: one entry, inflated whole, CRC-32 and length as the
// runs' check. `message` is in plain words for a message box. `between` is called every few
// MiB read, so that a window can answer while a large archive is checked.
struct CheckOutcome {
  bool sound;
  std::string message;
};
CheckOutcome CheckBackup(const Backup& backup, const std::function<void()>& between = {});

struct RestoreOutcome {
  std::string kept_aside;  // where the earlier database went ("" when there was none)
};

// Puts `backup` back as `database`: inflates the archive's entry beside the database, checked
// as it goes (CRC-32 and length), copies it to a temporary file there, flushed and read back
// past the disk's cache, keeps the current database aside under KeptAsideNameFor, and only
// then renames the restored file into place and flushes the folder. What a cut-off restore
// left beside the database is removed first. A database another program holds open is refused
// before anything is written. Throws a failure whose text is the cause first, then what to do, then
// the details; after any failure the database is as it was. `between` is called every few MiB so
// that a window can keep answering.
RestoreOutcome RestoreBackup(const Backup& backup, const std::string& database,
                             const std::function<void()>& between);

// The path the current database is kept under, beside it, for a restore at `now`: for
// /lib/Tavrinv7.mde, "/lib/Tavrinv7.before-restore-18_12_2026_14_05.mde", never the name of
// an existing file ("..._14_05_2.mde", "_3", ... when that one is taken). A failure when the
// disk cannot tell whether a name is taken.
std::string KeptAsideNameFor(const std::string& database, const Stamp& now);

}  // namespace tavrin::restore
