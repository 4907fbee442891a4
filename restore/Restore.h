#pragma once
// Putting a backup back as the database: where it goes, what can be told before anything is
// written, the check of an archive, and the restore itself, which keeps the current database
// aside without ever leaving its name empty. No window toolkit.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "restore/Backups.h"

namespace tavrin::restore {

// backup.ini in the application folder, read as the backup tool reads it. A missing file, or
// one that names no database, is no problem here: a new computer has none, and the backup's
// own folder names the database.
struct RestoreSettings {
  std::string database;    // native path of the database ("" when none is set)
  std::string stick_root;  // the stick's root, with its trailing separator
  std::string problem;     // plain words when the settings file is there but cannot be read
};
RestoreSettings ReadRestoreSettings(const std::string& app_folder);

// Where a restore of `backup` puts the database: the tool's own settings first; where they
// name none, the backup.ini that the same backup left beside the archive (the stick's Backup
// folder); else nowhere ("": the user chooses).
struct DatabasePlace {
  std::string path;
  enum class From { kSettings, kBackupFolder, kNowhere } from = From::kNowhere;
};
DatabasePlace DatabaseFor(const Backup& backup, const RestoreSettings& settings);

// Writes the tool's backup.ini after a restore on a computer whose settings named no database:
// the database's path, and the stick the backup came from (when it came from one), so that the
// next "Backup Data" works without set-up. A failure when it cannot be written.
void SaveRestoredSettings(const std::string& app_folder, const std::string& database,
                          const std::string& stick_root);

// Whether an archive is a sound backup: one file, inflated whole, CRC-32 and length as the
// runs' check. `message` is in plain words for a message box. `between` is called every few
// MiB read, so that a window can answer while a large archive is checked.
struct CheckOutcome {
  bool sound;
  std::string message;
};
CheckOutcome CheckBackup(const Backup& backup, const std::function<void()>& between = {});

// What a restore of a backup over a database will do, found out before anything is written,
// so that the window can ask about what needs asking.
struct RestorePlan {
  Backup backup;
  std::string database;  // the database's path, as named
  // The file that is replaced: `database`, or the file it links to when it is a symbolic link
  // (the link stays).
  std::string target;
  bool folder_missing = false;  // the target's folder is not there: the restore makes it
  bool database_there = false;  // a database is at the target now, and is kept aside
  std::string entry_name;       // the name of the file the backup holds, without folders
  std::uint64_t length = 0;     // its length
  // The file in the backup has another name than the database (in any letter case): it may be
  // a backup of another database.
  bool other_name = false;
  // The library program's lock file beside the database, which no program holds now (left by a
  // program that stopped): "" when there is none.
  std::string stale_lock;
};

// Looks at a restore of `backup` over `database`. What can never be done is a failure, told
// with its cause first: the database's path names no file place, the database is open in
// another program or its lock file is held, the backup is gone or holds no one file, the disk
// has no room for it.
RestorePlan PlanRestore(const Backup& backup, const std::string& database);

struct RestoreOutcome {
  std::string kept_aside;            // where the earlier database went ("" when there was none)
  std::vector<std::string> removed;  // older kept-aside copies removed, at most three are kept
  // The file system has no second names: for a moment only the kept-aside name held the
  // database.
  bool renamed_aside = false;
};

// Puts the backup of `plan` back as its target, the plan's questions answered yes (another
// name, a lock file left by a stopped program). The archive's entry is inflated straight into
// a temporary file beside the database, checked as it goes (CRC-32 and length), flushed, read
// back past the disk's cache and checked again; only then does it replace the database, which
// is kept aside under KeptAsideNameFor: first the earlier file gets that name too, then the new
// one is renamed over the database's name, so that the name always holds one of them whole.
// A missing folder is made first. What a cut-off restore left beside the database is removed
// first; after it, kept-aside copies beyond the three newest are removed. A database that
// another program holds open, or whose lock file is held, is refused before anything is
// written. Throws a failure whose text is the cause first, then what to do, then the details;
// after any failure the database is as it was. `between` is called every few MiB so that a
// window can keep answering.
RestoreOutcome RestoreBackup(const RestorePlan& plan, const std::function<void()>& between);

// PlanRestore, then RestoreBackup, where nothing needs asking: a backup of another name or a
// lock file left behind is refused.
RestoreOutcome RestoreBackup(const Backup& backup, const std::string& database,
                             const std::function<void()>& between);

// The path the current database is kept under, beside it, for a restore at `now`: for
// /lib/Tavrinv7.mde, "/lib/Tavrinv7.before-restore-18_12_2026_14_05.mde", never the name of
// an existing file ("..._14_05_2.mde", "_3", ... when that one is taken). A failure when the
// disk cannot tell whether a name is taken.
std::string KeptAsideNameFor(const std::string& database, const Stamp& now);

// The lock files the library program keeps beside an open database, on any computer that has
// it open: its name with ".ldb" (older databases, .mde and .mdb) and with ".laccdb" (.accdb).
std::vector<std::string> LockFilesOf(const std::string& database);

}  // namespace tavrin::restore
