// The restore: a backup put back as the database, with the trust of the runs' own copies.
//
// The archive's entry is inflated, and checked as it is, into a file beside the database (a
// temporary name of the tool's). That file is copied over the database the durable way: the
// copy is flushed and read back from the disk past its cache, and only then is the current
// database renamed aside and the copy renamed into its place. Whatever fails, the database
// is put back as it was; a cut-off restore leaves the database at its path, or (between the
// two renames) the kept-aside file, and its temporary files are removed by the next restore.

#include "restore/Restore.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>

#include "app/told.h"
#include "archive/ArchiveCheck.h"
#include "platform/characters.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/fileuse.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "settings/INIClass.h"

namespace tavrin::restore {

namespace {

using app::Tell;
using platform::Failure;
using platform::NativePath;
namespace code = platform::code;

constexpr const char* kUnchanged = "Nothing was changed: the database is as it was.";

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string InFolder(const std::string& folder, const std::string& name) {
  return NativePath(folder + "/" + name);
}

// Whether the state of a path that could not be read says that nothing is there, rather than
// that the disk could not tell.
bool NothingThere(const platform::FileState& st) {
  return !st.exists && st.problem == platform::DescribeSystemError(ENOENT).reason;
}

// The database that another program has open is never replaced under it.
void RequireNotOpen(const std::string& db) {
  if (platform::UseOfFile(db) != platform::FileUse::kOpenElsewhere) return;
  Tell(code::kFileInUse, "The database file " + db +
                             " is open in another program, so the backup was not restored. "
                             "Please close the library program and try again. " +
                             kUnchanged);
}

// The temporary files a restore writes beside the database: those of the database's own name,
// and those of the file the archive is inflated into, itself a temporary name of it.
bool IsRestoreTemporary(const std::string& final_name, const std::string& database_name) {
  const std::string db = platform::FoldCase(database_name);
  return platform::FoldCase(final_name) == db ||
         platform::FoldCase(platform::FinalNameOfTemporary(final_name)) == db;
}

// Writes all of `size` bytes to `file`, or fails naming `path` and the reason.
void WriteAll(platform::Handle file, const unsigned char* data, std::size_t size,
              const std::string& path) {
  while (size > 0) {
    const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(size, 1u << 30));
    std::uint32_t written = 0;
    if (!platform::WriteFile(file, data, part, &written, nullptr)) {
      const std::string reason = platform::LastErrorReason();
      throw Failure(reason == platform::DescribeSystemError(ENOSPC).reason ? code::kDiskFull
                                                                           : code::kDeviceError,
                    "Cannot write " + path + ": " + reason);
    }
    data += written;
    size -= written;
  }
}

// Inflates the archive's entry into the file `staged`, checked as it goes; the file is kept
// only when the archive is sound. Gives what the check found.
archive::ArchiveCheck Inflate(const Backup& backup, const std::string& staged,
                              const std::function<void()>& between) {
  archive::ArchiveCheck check;
  platform::ReplaceFileThrough(staged, [&](platform::Handle file) {
    check = archive::CheckArchive(
        backup.path, -1,
        [&](const unsigned char* data, size_t size) { WriteAll(file, data, size, staged); },
        between);
    return check.sound;
  });
  return check;
}

// The cause of a failed write of the restored database, as the user can act on it.
[[noreturn]] void TellWriteFailed(const Failure& f, const std::string& db,
                                  const std::string& folder) {
  switch (f.Code()) {
    case code::kDiskFull:
      Tell(f.Code(),
           "The disk of the database has no room for the restored database in " + folder +
               ". Please make room on it and try again. " + kUnchanged,
           f.Description());
    case code::kPermissionDenied:
      Tell(f.Code(),
           "The database file " + db +
               " cannot be replaced: it is read-only, or its folder cannot be written to. "
               "Please make sure that it can be written to and try again. " +
               kUnchanged,
           f.Description());
    case code::kDamagedCopy:
      Tell(f.Code(),
           "The restored database was damaged on its way to the disk: what was read back "
           "differs from what was written. Please try again; if this happens again, the "
           "disk may be failing. " +
               std::string(kUnchanged),
           f.Description());
    default:
      Tell(f.Code(), "The backup could not be restored to " + db + ". " + kUnchanged,
           f.Description());
  }
}

}  // namespace

RestoreSettings ReadRestoreSettings(const std::string& app_folder) {
  RestoreSettings settings;
  INIClass reader;
  reader.FileName = InFolder(app_folder, kSettingsFileName);
  const std::string mend =
      "Please start Tavrin Backup, enter the Tavrin Data File Location, press \"Save "
      "Settings\" and try again.";
  if (!platform::IsExistingNonFolder(reader.FileName)) {
    settings.problem = "The settings file " + reader.FileName +
                       " was not found, so it is not known where the database is. " + mend;
    return settings;
  }
  const std::string database = reader.ReadKey("Setup", "Database");
  const std::string stick = reader.ReadKey("Setup", "LocationBackup");
  if (IsSettingValue(database)) settings.database = NativePath(database);
  if (IsSettingValue(stick) && !stick.empty()) settings.stick_root = platform::DriveRoot(stick);
  if (settings.database.empty()) {
    settings.problem = "The settings file " + reader.FileName + " names no database file. " + mend;
  }
  return settings;
}

CheckOutcome CheckBackup(const Backup& backup, const std::function<void()>& between) {
  const std::string when = ReadableWhen(backup.when);
  const platform::FileState st = platform::StateOf(backup.path);
  if (!st.exists) {
    return {false, "The backup of " + when + " is no longer there (" + backup.path + ": " +
                       st.problem + "). Was the memory stick taken out?"};
  }
  // Only an ordinary file is read: a pipe of that name would hold the reader for ever.
  if (!st.ordinary) {
    return {false, "The backup of " + when + " is not a file (" + backup.path + ": " +
                       (st.folder ? std::string("it is a folder") : st.problem) +
                       "). It cannot be restored; please choose another backup."};
  }
  const archive::ArchiveCheck check = archive::CheckArchive(backup.path, -1, {}, between);
  if (!check.sound) {
    return {false, "The backup of " + when + " is damaged: " + check.problem +
                       ". It cannot be restored; please choose another backup.\n\nDetails: " +
                       backup.path};
  }
  return {true, "The backup of " + when + " is sound: it holds " +
                    platform::LastComponentOf(NativePath(check.entry_name)) + " whole (" +
                    SizeText(static_cast<std::int64_t>(check.length)) +
                    "), and its check sum (CRC-32) is right."};
}

std::string KeptAsideNameFor(const std::string& database, const Stamp& now) {
  const std::string db = NativePath(database);
  const std::string folder = platform::ParentOf(db);
  const std::string name = platform::LastComponentOf(db);
  const size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  const std::string when = TwoDigits(now.day) + "_" + TwoDigits(now.month) + "_" +
                           std::to_string(now.year) + "_" + TwoDigits(now.hour) + "_" +
                           TwoDigits(now.minute);
  for (int n = 1;; ++n) {
    const std::string candidate =
        InFolder(folder, stem + ".before-restore-" + when +
                             (n == 1 ? std::string() : "_" + std::to_string(n)) + extension);
    // A link, even one that leads nowhere, holds its name too; a name the disk cannot tell
    // about is not taken.
    const platform::FileState st = platform::StateOf(candidate, false);
    if (NothingThere(st)) return candidate;
    if (!st.exists) {
      throw Failure(code::kPathFileAccess, "Cannot read " + candidate + ": " + st.problem);
    }
  }
}

RestoreOutcome RestoreBackup(const Backup& backup, const std::string& database,
                             const std::function<void()>& between) {
  std::string db = platform::ResolvePath(database);
  if (db.empty()) {
    Tell(code::kFileNotFound,
         "No database file is given, so there is nothing to restore to. Please enter the "
         "Tavrin Data File Location in Tavrin Backup, press \"Save Settings\" and try again.");
  }
  if (!platform::IsAbsolutePath(db)) {
    db = platform::ResolvePath(platform::CurrentFolder() + "/" + db);
  }
  const std::string folder = platform::ParentOf(db);
  const std::string name = platform::LastComponentOf(db);
  const std::string when = ReadableWhen(backup.when);

  const platform::FileState folder_state = platform::StateOf(folder);
  if (!folder_state.folder) {
    Tell(code::kPathNotFound,
         "The folder of the database, " + folder + ", is not there" +
             (folder_state.exists ? std::string(": it is not a folder")
                                  : ": " + folder_state.problem) +
             ". Please check the Tavrin Data File Location in Tavrin Backup. " + kUnchanged);
  }
  platform::RemoveTemporaryLeftovers(
      folder, [&](const std::string& final_name) { return IsRestoreTemporary(final_name, name); });

  const platform::FileState old = platform::StateOf(db);
  if (!old.exists && !NothingThere(old)) {
    Tell(code::kPathFileAccess,
         "The database file " + db +
             " cannot be read, so the backup was not restored. Please check the disk of the "
             "database and try again. " +
             kUnchanged,
         "Cannot read " + db + ": " + old.problem);
  }
  if (old.exists && !old.ordinary) {
    Tell(code::kNotOrdinaryFile, "The database " + db + " is not a file (" +
                                     (old.folder ? std::string("it is a folder") : old.problem) +
                                     "), so the backup was not restored. Please check the Tavrin "
                                     "Data File Location in Tavrin Backup. " +
                                     kUnchanged);
  }
  if (old.exists) RequireNotOpen(db);
  const platform::FileState archive_state = platform::StateOf(backup.path);
  if (!archive_state.exists) {
    Tell(code::kFileNotFound,
         "The backup of " + when +
             " is no longer there (was the memory stick taken out?), so it was not restored. " +
             kUnchanged,
         backup.path + ": " + archive_state.problem);
  }
  if (!archive_state.ordinary) {
    Tell(code::kNotOrdinaryFile,
         "The backup of " + when +
             " is not a file, so it was not restored. Please choose another backup. " + kUnchanged,
         backup.path + ": " +
             (archive_state.folder ? std::string("it is a folder") : archive_state.problem));
  }

  // The archive's entry, inflated and checked, beside the database.
  const std::string staged = InFolder(folder, platform::TemporaryNameFor(name));
  auto remove_staged = [&] {
    try {
      platform::DeleteFile(staged);
    } catch (const Failure&) {
      // Not made, or left for the next restore, which removes it.
    }
  };
  archive::ArchiveCheck check;
  try {
    check = Inflate(backup, staged, between);
  } catch (const Failure& f) {
    remove_staged();
    TellWriteFailed(f, db, folder);
  }
  if (!check.sound) {
    remove_staged();
    const platform::FileState now = platform::StateOf(backup.path);
    if (!now.exists) {
      Tell(code::kFileNotFound,
           "The backup of " + when +
               " could not be read to its end: it is no longer there (was the memory stick "
               "taken out?), so it was not restored. " +
               kUnchanged,
           backup.path + ": " + now.problem);
    }
    Tell(code::kDamagedCopy,
         "The backup of " + when + " is damaged: " + check.problem +
             ", so it was not restored. Please choose another backup. " + kUnchanged,
         backup.path);
  }

  // The copy over the database. Once it has been read back whole, the current database goes
  // aside under a name of its own; should anything after that fail, it is put back.
  std::string kept;
  bool moved_aside = false;
  auto keep_aside = [&] {
    if (!old.exists) return;
    RequireNotOpen(db);  // a program may have opened it while the copy was made
    kept = KeptAsideNameFor(db, [] {
      const platform::DateTime t = platform::Now();
      return Stamp{t.day, t.month, t.year, t.hour, t.minute};
    }());
    const bool moved = platform::MoveFileExA(db, kept, platform::MOVEFILE_WRITE_THROUGH);
    const std::string reason = moved ? std::string() : platform::LastErrorReason();
    // A rename whose flush of the folder failed is still made: it is put back all the same.
    moved_aside =
        moved || (!platform::StateOf(db, false).exists && platform::StateOf(kept, false).exists);
    if (!moved && !moved_aside) RequireNotOpen(db);  // Windows: a program opened it just now
    if (!moved) {
      throw Failure(code::kDeviceError, "Cannot rename " + db + " to " + kept + ": " + reason);
    }
  };
  // Puts the current database back when it went aside. When that fails too, the failure is
  // told with where the database is now.
  auto put_back = [&](const Failure& f) {
    remove_staged();
    if (!moved_aside) return;
    const bool back = platform::MoveFileExA(
        kept, db, platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_WRITE_THROUGH);
    const std::string reason = back ? std::string() : platform::LastErrorReason();
    // A rename back whose flush of the folder failed has put the database back all the same.
    if (back || (!platform::StateOf(kept, false).exists && platform::StateOf(db, false).exists)) {
      return;
    }
    Tell(f.Code(),
         "The backup could not be restored, and the current database could not be put back "
         "in its place: it is kept as " +
             kept + ". Please rename that file to " + name +
             " (or ask for help) before you start the library program.",
         f.Description() + "; cannot rename " + kept + " back to " + db + ": " + reason);
  };
  try {
    platform::CopyFile(staged, db, {}, {between, keep_aside});
  } catch (const app::Told& told) {
    put_back(told);
    throw;
  } catch (const Failure& f) {
    put_back(f);
    if (!kept.empty()) {
      Tell(f.Code(),
           "The restored database could not be put in the place of " + db + ". Please try again. " +
               kUnchanged,
           f.Description());
    }
    TellWriteFailed(f, db, folder);
  }
  remove_staged();
  return {kept};
}

}  // namespace tavrin::restore
