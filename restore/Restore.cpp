// The restore: a backup put back as the database, with the trust of the runs' own copies.
//
// The archive's entry is inflated, and checked as it is, straight into a temporary file beside
// the database. That file is flushed, read back from the disk past its cache and checked
// against the entry's CRC-32 and length again; only then does it replace the database. The
// earlier database first gets its kept-aside name as a second name, then the new file is
// renamed over the database's name: a restore cut off at any moment leaves the earlier file or
// the new one whole at the database's path, and its temporary file is removed by the next one.

#include "restore/Restore.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/told.h"
#include "archive/ArchiveCheck.h"
#include "platform/characters.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/fileuse.h"
#include "platform/folders.h"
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
constexpr const char* kKeptMark = ".before-restore-";
// Kept-aside copies of one database that a restore leaves; older ones are removed.
constexpr size_t kKeptCopies = 3;

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string InFolder(const std::string& folder, const std::string& name) {
  return NativePath(folder + "/" + name);
}

// A database's name in its two parts: "Tavrinv7" and ".mde".
std::pair<std::string, std::string> StemAndExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

// The name of the file a backup holds, as a person reads it.
std::string Shown(const std::string& entry_name) {
  const std::string name = platform::LastComponentOf(NativePath(entry_name));
  return name.empty() ? std::string("a file without a name") : name;
}

// The database that another program has open is never replaced under it.
void RequireNotOpen(const std::string& db) {
  if (platform::UseOfFile(db) != platform::FileUse::kOpenElsewhere) return;
  Tell(code::kFileInUse, "The database " + db +
                             " is open in another program, so the backup was not put back. "
                             "Please close the library program and try again. " +
                             kUnchanged);
}

// The library program's lock file beside the database: one that a program holds refuses the
// restore (the database is open, here or on another computer); one that no program holds is
// given back, for the window to ask about.
std::string LockFileLeftBehind(const std::string& db) {
  for (const std::string& lock : LockFilesOf(db)) {
    const platform::FileState st = platform::StateOf(lock, false);
    if (st.missing) continue;
    if (!st.exists) {
      Tell(code::kPathFileAccess,
           "It cannot be told whether the library program has the database " + db +
               " open: its lock file cannot be read, so the backup was not put back. Please "
               "check the disk of the database and try again. " +
               kUnchanged,
           "Cannot read " + lock + ": " + st.problem);
    }
    if (platform::UseOfFile(lock) == platform::FileUse::kOpenElsewhere) {
      Tell(code::kFileInUse,
           "The database " + db +
               " is open in the library program, on this computer or on another one: its lock "
               "file " +
               lock +
               " is in use, so the backup was not put back. Please close the library program "
               "on every computer and try again. " +
               kUnchanged);
    }
    return lock;
  }
  return {};
}

// The temporary files a restore writes beside the database: those of the database's own name,
// and those of the file an earlier version inflated the archive into, itself a temporary name.
bool IsRestoreTemporary(const std::string& final_name, const std::string& database_name) {
  const std::string db = platform::FoldCase(database_name);
  return platform::FoldCase(final_name) == db ||
         platform::FoldCase(platform::FinalNameOfTemporary(final_name)) == db;
}

// The moment a kept-aside name carries, and its number within that minute, when `name` is a
// kept-aside copy of the database `stem` + `extension`.
std::optional<std::tuple<int, int, int, int, int, int>> KeptMoment(const std::string& name,
                                                                   const std::string& stem,
                                                                   const std::string& extension) {
  const std::string start = stem + kKeptMark;
  if (name.size() < start.size() + extension.size() ||
      !platform::SameIgnoringCase(name.substr(0, start.size()), start) ||
      !platform::SameIgnoringCase(name.substr(name.size() - extension.size()), extension)) {
    return std::nullopt;
  }
  const std::string middle =
      name.substr(start.size(), name.size() - start.size() - extension.size());
  int n[6] = {0, 0, 0, 0, 0, 1};
  size_t at = 0;
  for (int i = 0; i < 6 && at <= middle.size(); ++i) {
    const size_t end = std::min(middle.find('_', at), middle.size());
    if (end == at || middle.find_first_not_of("0123456789", at) < end || end - at > 4) {
      return std::nullopt;
    }
    n[i] = std::stoi(middle.substr(at, end - at));
    at = end + 1;
    if (i >= 4 && end == middle.size()) break;
  }
  if (at <= middle.size()) return std::nullopt;  // more parts than a kept name has
  return std::make_tuple(n[2], n[1], n[0], n[3], n[4], n[5]);
}

// Removes the kept-aside copies of `db` beyond the kKeptCopies newest; gives the ones removed.
std::vector<std::string> RemoveOlderKeptCopies(const std::string& db) {
  const auto [stem, extension] = StemAndExtension(platform::LastComponentOf(db));
  const std::string folder = platform::ParentOf(db);
  std::vector<std::pair<std::tuple<int, int, int, int, int, int>, std::string>> kept;
  try {
    for (const platform::FolderFile& f : platform::GetFolder(folder).Files()) {
      if (const auto when = KeptMoment(f.Name(), stem, extension)) {
        kept.emplace_back(*when, InFolder(folder, f.Name()));
      }
    }
  } catch (const Failure&) {
    return {};  // a folder that cannot be listed keeps all of them
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a > b; });
  std::vector<std::string> removed;
  for (size_t i = kKeptCopies; i < kept.size(); ++i) {
    try {
      platform::DeleteFile(kept[i].second);
      removed.push_back(kept[i].second);
    } catch (const Failure&) {
      // It stays; the next restore tries again.
    }
  }
  return removed;
}

// The cause of a failed write of the restored database, as the user can act on it.
[[noreturn]] void TellWriteFailed(const Failure& f, const std::string& db,
                                  const std::string& folder, std::uint64_t needed) {
  switch (f.Code()) {
    case code::kDiskFull: {
      std::string free;
      try {
        free = ", and " + SizeText(platform::FreeBytes(folder)) + " are free";
      } catch (const Failure&) {
      }
      Tell(f.Code(),
           "The disk of the database is full: the restored database needs " +
               SizeText(static_cast<std::int64_t>(needed)) + " in " + folder + free +
               ". Please make room on it and try again. " + kUnchanged,
           f.Description());
    }
    case code::kPermissionDenied:
      Tell(f.Code(),
           "The database " + db +
               " cannot be replaced: it is read-only, or its folder cannot be written to. "
               "Please make sure that it can be written to and try again. " +
               kUnchanged,
           f.Description());
    case code::kDamagedCopy:
      Tell(f.Code(),
           "The restored database was damaged on its way to the disk: what was read back "
           "differs from what the backup holds. Please try again; if this happens again, the "
           "disk may be failing. " +
               std::string(kUnchanged),
           f.Description());
    default:
      Tell(f.Code(), "The backup could not be put back as " + db + ". " + kUnchanged,
           f.Description());
  }
}

// The backup could not be read to its end: the stick it is on was taken out or is failing,
// which is no damage of the backup.
[[noreturn]] void TellUnreadable(const Backup& backup, const std::string& detail) {
  Tell(code::kFileNotFound,
       "The backup of " + ReadableWhen(backup.when) +
           " could not be read to its end: the memory stick may have been taken out, or it may "
           "be failing. Please put the stick in again and try again. " +
           kUnchanged,
       backup.path + ": " + detail);
}

// Makes `folder` and every folder above it that is missing.
void MakeFolders(const std::string& folder) {
  if (platform::StateOf(folder).folder) return;
  const std::string parent = platform::ParentOf(folder);
  if (parent != folder && !parent.empty()) MakeFolders(parent);
  platform::CreateDirectoryA(folder);
  const platform::FileState st = platform::StateOf(folder);
  if (!st.folder) {
    Tell(code::kPathNotFound,
         "The folder " + folder +
             " for the database could not be made. Please choose another "
             "place for the database. " +
             kUnchanged,
         folder + ": " + (st.exists ? std::string("it is not a folder") : st.problem));
  }
}

}  // namespace

RestoreSettings ReadRestoreSettings(const std::string& app_folder) {
  RestoreSettings settings;
  INIClass reader;
  reader.FileName = InFolder(app_folder, kSettingsFileName);
  if (!platform::IsExistingNonFolder(reader.FileName)) return settings;
  const std::string database = reader.ReadKey("Setup", "Database");
  const std::string stick = reader.ReadKey("Setup", "LocationBackup");
  if (IsSettingValue(database)) settings.database = NativePath(database);
  if (IsSettingValue(stick) && !stick.empty()) settings.stick_root = platform::DriveRoot(stick);
  return settings;
}

DatabasePlace DatabaseFor(const Backup& backup, const RestoreSettings& settings) {
  if (!settings.database.empty()) return {settings.database, DatabasePlace::From::kSettings};
  INIClass beside;
  beside.FileName = InFolder(platform::ParentOf(backup.path), kSettingsFileName);
  if (platform::IsExistingNonFolder(beside.FileName)) {
    const std::string database = beside.ReadKey("Setup", "Database");
    if (IsSettingValue(database) && !database.empty()) {
      return {NativePath(database), DatabasePlace::From::kBackupFolder};
    }
  }
  return {};
}

void SaveRestoredSettings(const std::string& app_folder, const std::string& database,
                          const std::string& stick_root) {
  INIClass writer;
  writer.FileName = InFolder(app_folder, kSettingsFileName);
  // The stick is written only when the backup came from one: a stick that the settings
  // already name stays.
  const bool stick_written =
      stick_root.empty() || writer.WriteKey("Setup", "LocationBackup", stick_root) != 0;
  if (!stick_written || writer.WriteKey("Setup", "Database", database) == 0) {
    throw Failure(code::kPathFileAccess, "Cannot write " + writer.FileName);
  }
}

CheckOutcome CheckBackup(const Backup& backup, const std::function<void()>& between) {
  const std::string when = ReadableWhen(backup.when);
  const platform::FileState st = platform::StateOf(backup.path);
  if (!st.exists) {
    return {false, "The backup of " + when +
                       " is no longer there: was the memory stick taken out?\n\nDetails: " +
                       backup.path + ": " + st.problem};
  }
  // Only an ordinary file is read: a pipe of that name would hold the reader for ever.
  if (!st.ordinary) {
    return {false, "The backup of " + when +
                       " is not a file, so it cannot be put back. Please choose another "
                       "backup.\n\nDetails: " +
                       backup.path + ": " +
                       (st.folder ? std::string("it is a folder") : st.problem)};
  }
  const archive::ArchiveCheck check = archive::CheckArchive(backup.path, -1, {}, between);
  if (!check.sound && check.unreadable) {
    return {false, "The backup of " + when +
                       " could not be read to its end: the memory stick may have been taken "
                       "out, or it may be failing. Please put it in again and press Check "
                       "again.\n\nDetails: " +
                       backup.path + ": " + check.problem};
  }
  if (!check.sound) {
    return {
        false,
        "The backup of " + when +
            " is damaged, so it cannot be put back. Please choose another backup.\n\nDetails: " +
            backup.path + ": " + check.problem};
  }
  return {true, "The backup of " + when + " is sound: it holds " + Shown(check.entry_name) +
                    " whole (" + SizeText(static_cast<std::int64_t>(check.length)) + ")."};
}

std::string KeptAsideNameFor(const std::string& database, const Stamp& now) {
  const std::string db = NativePath(database);
  const std::string folder = platform::ParentOf(db);
  const auto [stem, extension] = StemAndExtension(platform::LastComponentOf(db));
  const std::string when = TwoDigits(now.day) + "_" + TwoDigits(now.month) + "_" +
                           std::to_string(now.year) + "_" + TwoDigits(now.hour) + "_" +
                           TwoDigits(now.minute);
  for (int n = 1;; ++n) {
    const std::string candidate =
        InFolder(folder, stem + kKeptMark + when +
                             (n == 1 ? std::string() : "_" + std::to_string(n)) + extension);
    // A link, even one that leads nowhere, holds its name too; a name the disk cannot tell
    // about is not taken.
    const platform::FileState st = platform::StateOf(candidate, false);
    if (st.exists) continue;
    if (st.missing) return candidate;
    throw Failure(code::kPathFileAccess, "Cannot read " + candidate + ": " + st.problem);
  }
}

std::vector<std::string> LockFilesOf(const std::string& database) {
  const std::string folder = platform::ParentOf(database);
  const std::string stem = StemAndExtension(platform::LastComponentOf(database)).first;
  return {InFolder(folder, stem + ".ldb"), InFolder(folder, stem + ".laccdb")};
}

RestorePlan PlanRestore(const Backup& backup, const std::string& database) {
  RestorePlan plan;
  plan.backup = backup;
  std::string db = platform::ResolvePath(database);
  if (db.empty()) {
    Tell(code::kFileNotFound,
         "It is not known where the database belongs, so there is nothing to put the backup "
         "back as. Please choose the place of the database and try again.");
  }
  if (!platform::IsAbsolutePath(db)) {
    db = platform::ResolvePath(platform::CurrentFolder() + "/" + db);
  }
  plan.database = db;
  // A database reached through a link is put back into the file the link names.
  const std::string target = platform::ResolvePath(platform::LinkTargetOf(db));
  plan.target = target;
  const std::string folder = platform::ParentOf(target);
  const std::string name = platform::LastComponentOf(target);
  const std::string when = ReadableWhen(backup.when);

  const platform::FileState folder_state = platform::StateOf(folder);
  if (folder_state.exists && !folder_state.folder) {
    Tell(code::kPathNotFound, "The database cannot be put in " + folder +
                                  ": that is a file, not a folder. Please choose another place "
                                  "for the database. " +
                                  kUnchanged);
  }
  if (!folder_state.exists && !folder_state.missing) {
    Tell(code::kPathFileAccess,
         "The folder of the database, " + folder +
             ", cannot be read, so the backup was not put back. Please check the disk of the "
             "database and try again. " +
             kUnchanged,
         folder + ": " + folder_state.problem);
  }
  plan.folder_missing = !folder_state.exists;

  const platform::FileState old = platform::StateOf(target, false);
  if (!old.exists && !old.missing) {
    Tell(code::kPathFileAccess,
         "The database " + target +
             " cannot be read, so the backup was not put back. Please check the disk of the "
             "database and try again. " +
             kUnchanged,
         "Cannot read " + target + ": " + old.problem);
  }
  if (old.exists && !old.ordinary) {
    Tell(code::kNotOrdinaryFile,
         "The database " + target +
             " is not a file, so the backup was not put back. Please "
             "check the place of the database. " +
             kUnchanged,
         target + ": " + (old.folder ? std::string("it is a folder") : old.problem));
  }
  plan.database_there = old.exists;
  if (old.exists) RequireNotOpen(target);
  if (!plan.folder_missing) plan.stale_lock = LockFileLeftBehind(target);

  const platform::FileState archive_state = platform::StateOf(backup.path);
  if (!archive_state.exists) {
    Tell(code::kFileNotFound,
         "The backup of " + when +
             " is no longer there (was the memory stick taken out?), so it was not put back. " +
             kUnchanged,
         backup.path + ": " + archive_state.problem);
  }
  if (!archive_state.ordinary) {
    Tell(code::kNotOrdinaryFile,
         "The backup of " + when +
             " is not a file, so it was not put back. Please choose another backup. " + kUnchanged,
         backup.path + ": " +
             (archive_state.folder ? std::string("it is a folder") : archive_state.problem));
  }
  // What the backup holds, from its directory alone; the whole check comes as it is inflated.
  const archive::DirectoryEntry entry = archive::ReadDirectoryEntry(backup.path);
  if (!entry.read) {
    Tell(code::kDamagedCopy,
         "The backup of " + when +
             " is damaged: the list of what it holds is missing or cannot be read, so it cannot "
             "be put back. Please choose another backup. " +
             kUnchanged,
         backup.path);
  }
  if (entry.entries != 1 || entry.kind != archive::EntryKind::kFile) {
    const std::string held = entry.entries == 0   ? std::string("no file")
                             : entry.entries != 1 ? std::to_string(entry.entries) + " files"
                             : entry.kind == archive::EntryKind::kFolder ? "a folder"
                             : entry.kind == archive::EntryKind::kLink
                                 ? "a symbolic link"
                                 : "something that is not a file";
    Tell(code::kDamagedCopy,
         "The backup of " + when + " does not hold one database file (it holds " + held +
             "), so it cannot be put back. Please choose another backup. " + kUnchanged,
         backup.path);
  }
  plan.entry_name = Shown(entry.name);
  plan.length = entry.length;
  plan.other_name = !platform::SameIgnoringCase(plan.entry_name, name);
  // The restored file needs its whole length free: the earlier one stays, kept aside. A
  // folder still to be made takes its room from the disk of the folder it is made in.
  {
    std::string there = folder;
    while (!platform::StateOf(there).folder && platform::ParentOf(there) != there) {
      there = platform::ParentOf(there);
    }
    std::optional<std::int64_t> free;
    try {
      free = platform::FreeBytes(there);
    } catch (const Failure&) {
    }
    if (free && static_cast<std::uint64_t>(*free) < entry.length) {
      Tell(code::kDiskFull,
           "The disk of the database has no room for the restored database: it needs " +
               SizeText(static_cast<std::int64_t>(entry.length)) + " in " + folder + ", and only " +
               SizeText(*free) + " are free. Please make room on it and try again. " + kUnchanged);
    }
  }
  return plan;
}

RestoreOutcome RestoreBackup(const RestorePlan& plan, const std::function<void()>& between) {
  const std::string& db = plan.target;
  const std::string folder = platform::ParentOf(db);
  const std::string name = platform::LastComponentOf(db);
  const Backup& backup = plan.backup;
  const std::string when = ReadableWhen(backup.when);

  if (plan.folder_missing) MakeFolders(folder);
  platform::RemoveTemporaryLeftovers(
      folder, [&](const std::string& final_name) { return IsRestoreTemporary(final_name, name); });

  // The archive's entry, inflated and checked, straight into the file that will replace the
  // database.
  RestoreOutcome outcome;
  archive::ArchiveCheck check;
  std::uint32_t crc = 0;
  std::uint64_t read_back = 0;
  try {
    platform::StagedFile staged(db, "Cannot write " + db);
    staged.SetBetween(between);
    check = archive::CheckArchive(
        backup.path, -1,
        [&](const unsigned char* data, size_t size) {
          staged.Write(reinterpret_cast<const char*>(data), size);
        },
        between);
    if (!check.sound) {
      if (check.unreadable || !platform::StateOf(backup.path).exists) {
        TellUnreadable(backup, check.problem);
      }
      Tell(code::kDamagedCopy,
           "The backup of " + when +
               " is damaged, so it was not put back. Please choose another backup. " + kUnchanged,
           backup.path + ": " + check.problem);
    }
    staged.Finish();
    read_back = static_cast<std::uint64_t>(staged.ReadBackThrough(
        [&](const char* data, size_t size) { crc = archive::Crc32(crc, data, size); }));
    if (read_back != check.length || crc != check.crc32) {
      throw Failure(code::kDamagedCopy, "The copy " + db +
                                            " is damaged: what was read back from the disk is "
                                            "not what the backup holds");
    }
    // A program may have opened the database, or its lock file, while the file was written.
    if (plan.database_there) RequireNotOpen(db);
    const std::string lock = LockFileLeftBehind(db);
    if (!lock.empty() && !platform::SameIgnoringCase(lock, plan.stale_lock)) {
      Tell(code::kFileInUse,
           "The library program's lock file " + lock +
               " appeared beside the database while the backup was put back: the library "
               "program may have been started. Please close it on every computer and try "
               "again. " +
               kUnchanged);
    }
    if (plan.database_there) {
      const platform::DateTime t = platform::Now();
      outcome.kept_aside = KeptAsideNameFor(db, {t.day, t.month, t.year, t.hour, t.minute});
      outcome.renamed_aside = !staged.CommitKeepingAside(outcome.kept_aside);
    } else {
      staged.Commit();
    }
  } catch (const app::Told&) {
    throw;
  } catch (const Failure& f) {
    // A restore whose last rename could not be undone leaves the database under the kept name.
    if (!outcome.kept_aside.empty() && !platform::StateOf(db, false).exists &&
        platform::StateOf(outcome.kept_aside, false).exists) {
      Tell(f.Code(),
           "The backup could not be put back, and the current database could not be put back "
           "in its place: it is kept as " +
               outcome.kept_aside + ". Please rename that file to " + name +
               " (or ask for help) before you start the library program.",
           f.Description());
    }
    if (!platform::StateOf(backup.path).exists) TellUnreadable(backup, f.Description());
    TellWriteFailed(f, db, folder, check.length);
  }
  if (plan.database_there) outcome.removed = RemoveOlderKeptCopies(db);
  return outcome;
}

RestoreOutcome RestoreBackup(const Backup& backup, const std::string& database,
                             const std::function<void()>& between) {
  const RestorePlan plan = PlanRestore(backup, database);
  if (plan.other_name) {
    Tell(code::kInvalidArgument, "The backup of " + ReadableWhen(backup.when) + " holds " +
                                     plan.entry_name + ", not " +
                                     platform::LastComponentOf(plan.target) + ". " + kUnchanged);
  }
  if (!plan.stale_lock.empty()) {
    Tell(code::kFileInUse, "The library program's lock file " + plan.stale_lock +
                               " is beside the database. " + kUnchanged);
  }
  return RestoreBackup(plan, between);
}

}  // namespace tavrin::restore
