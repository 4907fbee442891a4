// The two runs of the window: the backup run of "Backup Data" and the transfer run.
//
// A failure of a run is told cause first, in words the user can act on, then the technical
// detail that names what failed where.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/backup_names.h"
#include "app/frmMain.h"
#include "app/run_progress.h"
#include "app/told.h"
#include "archive/ArchiveCheck.h"
#include "platform/aside.h"
#include "platform/characters.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runlock.h"
#include "platform/runtime.h"
#include "platform/volume_limits.h"
#include "settings/INIClass.h"
#include "util/Useful.h"

namespace tavrin {

namespace {

using platform::Failure;
using platform::NativePath;
namespace code = platform::code;

using app::Guarded;
using app::Tell;
using app::Told;

// What a run that stopped before the stick tells of the copy it kept on this computer
// (`kept`, its path); nothing when it kept none.
std::string KeptCopyText(const std::string& kept) {
  return kept.empty() ? std::string() : " A copy of this backup was kept on this computer: " + kept;
}

// The stick is not there. The run that meets it adds the copy it kept on this computer.
class StickNotPresent : public Told {
 public:
  StickNotPresent(const std::string& root, const std::string& detail, const std::string& kept)
      : Told(code::kDriveNotReady,
             "The memory stick " + NativePath(root) +
                 " is not present. Please insert it, choose it under Memory Stick Drive and "
                 "try again." +
                 KeptCopyText(kept),
             detail),
        root_(root),
        kept_(!kept.empty()) {}
  const std::string& Root() const { return root_; }
  bool NamesKeptCopy() const { return kept_; }

 private:
  std::string root_;
  bool kept_;
};

[[noreturn]] void TellNotPresent(const std::string& root, const std::string& detail = {},
                                 const std::string& kept = {}) {
  throw StickNotPresent(root, detail, kept);
}

// A stick whose root cannot be read is not there; why the system could not read it is kept.
[[noreturn]] void TellRootUnreadable(const std::string& root) {
  TellNotPresent(root, "Cannot read " + NativePath(root) + ": " + platform::StateOf(root).problem);
}

// Day, month, year, hour and minute, unpadded, joined by "_", all of one clock reading, so that
// a name never carries a moment that never was.
std::string Stamp() {
  const platform::DateTime t = platform::Now();
  return std::to_string(t.day) + "_" + std::to_string(t.month) + "_" + std::to_string(t.year) +
         "_" + std::to_string(t.hour) + "_" + std::to_string(t.minute);
}

using namespace app::names;

// A name that carries the moment it is made: "TL_TAVRIN_" + stamp + extension.
std::string StampedName(const std::string& extension) {
  return kStampedPrefix + Stamp() + extension;
}

// `name` in `folder`, as this system writes paths.
std::string PathIn(const std::string& folder, const std::string& name) {
  return NativePath(folder + "/" + name);
}

std::string LocalBackupFolder(const std::string& app) { return PathIn(app, kLocalBackupFolder); }
std::string WorkingArchive(const std::string& app) {
  return PathIn(LocalBackupFolder(app), kWorkingArchiveName);
}

// Whether `name` is a time-stamped name of `extension` ("TL_TAVRIN_..." + extension), in any
// letter case.
bool IsStampedName(const std::string& name, std::string_view extension) {
  const std::string_view prefix = kStampedPrefix;
  return name.size() > prefix.size() && name.size() >= extension.size() &&
         platform::SameIgnoringCase(std::string_view(name).substr(0, prefix.size()), prefix) &&
         platform::SameIgnoringCase(std::string_view(name).substr(name.size() - extension.size()),
                                    extension);
}
bool IsStampedArchiveName(const std::string& name) {
  return IsStampedName(name, kArchiveExtension);
}

// The names the runs write; temporary files of these that a cut-off copy left are the tool's
// own, and a run removes them.
bool IsNameTheRunsWrite(const std::string& name) {
  return platform::SameIgnoringCase(name, kSettingsFileName) ||
         platform::SameIgnoringCase(name, kWorkingArchiveName) ||
         platform::SameIgnoringCase(name, kDatabaseCopyName) ||
         IsStampedName(name, kArchiveExtension) || IsStampedName(name, kDatabaseExtension);
}

void RemoveLeftovers(const std::string& folder) {
  platform::RemoveTemporaryLeftovers(folder, IsNameTheRunsWrite);
}

// The database file as the runs take it: a relative path made absolute, so that no path can be
// taken for an option of the zip program; names match in any letter case.
std::string DatabaseFile(const std::string& database) {
  std::string db = platform::ResolvePath(database);
  if (!db.empty() && !platform::IsAbsolutePath(db)) {
    db = platform::ResolvePath(PathIn(platform::CurrentFolder(), db));
  }
  return db;
}
// <app>\zip\zip "<working archive>" "<database>": the archive and the database go to the zip
// program as two arguments of their own.
Useful::CommandLine ZipCommandLine(const std::string& app, const std::string& archive,
                                   const std::string& database) {
  return {PathIn(app, kZipProgram), {platform::ResolvePath(archive), DatabaseFile(database)}};
}

// A folder the backup run writes into, which of its names are the run's own there, and what a
// file of such a name is, in the user's words.
struct RunPlace {
  std::string folder;
  std::function<bool(const std::string& name)> ours;
  std::string what;
};

bool IsSettingsFileName(const std::string& name) {
  return platform::SameIgnoringCase(name, kSettingsFileName);
}

// The places of this computer that the backup run writes: the settings file, and the working
// archive and the time-stamped archives of the backup folder.
std::vector<RunPlace> LocalRunPlaces(const std::string& app) {
  return {{app, IsSettingsFileName, "the settings file of this program"},
          {LocalBackupFolder(app),
           [](const std::string& name) {
             return platform::SameIgnoringCase(name, kWorkingArchiveName) ||
                    IsStampedArchiveName(name);
           },
           "an archive that this program makes in its backup folder"}};
}
// The stick's: the settings file and the time-stamped archives of its backup folder.
RunPlace StickRunPlace(const std::string& root) {
  return {PathIn(root, kStickBackupFolder),
          [](const std::string& name) {
            return IsSettingsFileName(name) || IsStampedArchiveName(name);
          },
          "a file that the backup writes in the backup folder of the memory stick"};
}

// Whether two existing paths name one file: by the file's identity (its device and number)
// where the system gives both, else by their paths, compared as the system compares names.
bool SameFile(const platform::FileState& a_state, const std::string& a, const std::string& b) {
  const platform::FileState b_state = platform::StateOf(b);
  if (!a_state.exists || !b_state.exists) return false;
  const bool identities =
      (a_state.device != 0 || a_state.inode != 0) && (b_state.device != 0 || b_state.inode != 0);
  if (identities) return a_state.device == b_state.device && a_state.inode == b_state.inode;
  return platform::SameIgnoringCase(NativePath(platform::ResolvePath(a)),
                                    NativePath(platform::ResolvePath(b)));
}

// The database must not be a file that the backup run writes itself: the run would pack its
// own output or write over the database, and the stick's backup.ini, which the restore
// trusts, would not name the database of the archive beside it. Only the run's own names in
// its own folders count, whatever path (a link, other letter case) leads to them. A database
// that is not there, or is no ordinary file, is told by RequireDatabase.
void RequireDatabaseApart(const std::string& database, const std::vector<RunPlace>& places) {
  const std::string file = DatabaseFile(database);
  if (file.empty()) return;
  const platform::FileState st = platform::StateOf(file);
  if (!st.exists || !st.ordinary) return;
  for (const RunPlace& place : places) {
    if (!platform::StateOf(place.folder).folder) continue;
    std::vector<platform::FolderFile> files;
    try {
      files = platform::GetFolder(place.folder).Files();
    } catch (const Failure&) {
      continue;  // a folder that cannot be listed fails the run where it writes there
    }
    for (const platform::FolderFile& f : files) {
      if (!place.ours(f.Name())) continue;
      const std::string entry = PathIn(place.folder, f.Name());
      if (!SameFile(st, file, entry)) continue;
      Tell(code::kPathFileAccess,
           "The Tavrin Data File Location, " + NativePath(database) + ", is " + place.what +
               ", not the library's database. The backup cannot be made of a file that it "
               "writes itself, so nothing was copied to the memory stick. Please choose the "
               "library's database file with \"...\", then press \"Backup Data\" again.",
           NativePath(file) + " is the same file as " + NativePath(platform::ResolvePath(entry)) +
               ".");
    }
  }
}

// The local backup folder must be a folder the run can write into.
void RequireLocalFolder(const std::string& folder) {
  const platform::FileState st = platform::StateOf(folder);
  const std::string shown = NativePath(platform::ResolvePath(folder));
  if (!st.exists) {
    Tell(code::kPathNotFound,
         "The backup folder " + shown + " could not be made: " + st.problem +
             ". Please make sure that the folder of this program can be written to.");
  }
  if (!st.folder) {
    Tell(code::kPathFileAccess, "The backup folder " + shown +
                                    " is not a folder. Please move or rename the file of that "
                                    "name, then press \"Backup Data\" again.");
  }
}

// The database must be an ordinary file; gives its state before it is packed.
platform::FileState RequireDatabase(const std::string& database) {
  const std::string shown = NativePath(database);
  if (database.empty()) {
    Tell(code::kFileNotFound,
         "No database file is given. Please enter the Tavrin Data File Location, or choose the "
         "file with \"...\".");
  }
  const platform::FileState st = platform::StateOf(database);
  if (!st.exists) {
    Tell(st.problem == platform::DescribeSystemError(ENOENT).reason ? code::kFileNotFound
                                                                    : code::kPathFileAccess,
         "The database file " + shown +
             " was not found. Please check the Tavrin Data File Location.",
         "Cannot read " + shown + ": " + st.problem);
  }
  if (st.folder) {
    Tell(code::kPathFileAccess, "The database file " + shown +
                                    " is a folder, not a file. Please check the Tavrin Data "
                                    "File Location.");
  }
  if (!st.ordinary) {
    Tell(code::kNotOrdinaryFile, "The database file " + shown + " is not an ordinary file (" +
                                     st.problem + "). Please check the Tavrin Data File Location.");
  }
  return st;
}

// Runs `work`, a step of a run that may take long on a slow disk, on a worker thread while
// the window answers (platform/aside.h), and gives its result. The run's progress is brought
// up to date at every pass of the wait, at least every 10 ms, and takes the figures that the
// work hands over. Every step of the runs that reads or writes a file at length goes this way.
template <typename Work>
auto Aside(Work&& work) {
  return platform::RunAside(std::forward<Work>(work), app::StepGoesOn);
}

// Waits for `work`, begun on a thread of its own, as for a step done aside, and gives its
// result; with `step`, the wait is that step of the run, which begins with it.
template <typename T>
T WaitResponsive(std::future<T>& work, std::optional<app::RunStep> step = std::nullopt) {
  if (step) app::BeginStep(*step);
  Aside([&work] { work.wait(); });
  return work.get();
}

// The database changed while the zip program packed it, as its times or its content tell.
[[noreturn]] void TellDatabaseChanged(const std::string& shown, const std::string& detail = {}) {
  Tell(code::kFileInUse,
       "The database file " + shown +
           " changed while it was being packed, so the archive is not a true copy of it. "
           "Nothing was copied to the memory stick. Please close the program that has the "
           "database open and press \"Backup Data\" again.",
       detail);
}

// The database's content, read through the platform's file calls, and why it could not be
// read whole. On Windows a program that holds the file alone (opened sharing nothing) refuses
// the read: that is a database that cannot be read, not one that changed.
struct DatabaseRead {
  archive::ContentSum sum;
  std::string problem;  // empty when it was read whole
  bool in_use = false;  // another program holds it without sharing it, or has locked a part
};
DatabaseRead ReadDatabase(const std::string& file) {
  DatabaseRead out;
  const std::string shown = NativePath(file);
  const platform::Handle h = platform::CreateFileA(
      file, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
      platform::OPEN_EXISTING, 0, 0);
  const std::string in_use = platform::DescribeSystemError(EBUSY).reason;
  if (h == platform::INVALID_HANDLE_VALUE) {
    const std::string reason = platform::LastErrorReason();
    out.problem = "Cannot open " + shown + ": " + reason;
    out.in_use = reason == in_use;
    return out;
  }
  constexpr std::uint32_t kBlock = 1 << 20;
  std::vector<char> block(kBlock);
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (!platform::ReadFile(h, block.data(), kBlock, &got, nullptr)) {
      const std::string reason = platform::LastErrorReason();
      out.problem = "Cannot read " + shown + ": " + reason;
      out.in_use = reason == in_use;
      platform::CloseHandle(h);
      return out;
    }
    crc = archive::Crc32(crc, block.data(), got);
    length += got;
    if (got < kBlock) break;  // the end of the file
  }
  platform::CloseHandle(h);
  out.sum = {true, length, crc};
  return out;
}

// The zip program ends with status 1 when it cannot read the file and 2 when it cannot write
// the archive; either is most often the database's disk or share gone, or the computer's disk
// full, rather than a fault of the zip program. Those are looked at afresh and told first.
void TellWhyZipFailed(int exit_code, const std::string& database, const std::string& folder,
                      std::int64_t length, const std::string& detail) {
  if (exit_code == 1) {
    // On Windows a program that holds the database without sharing it (the library program,
    // while it has the database open) keeps the zip program from reading it.
    if (Aside([&] { return ReadDatabase(DatabaseFile(database)); }).in_use) {
      Tell(code::kFileInUse,
           "The database file " + NativePath(database) +
               " is held open by another program, most likely the library program, which lets "
               "no other program read it, so it could not be packed. Nothing was copied to the "
               "memory stick. Please close the library program, then press \"Backup Data\" "
               "again.",
           detail);
    }
    const platform::FileState now = platform::StateOf(database);
    Tell(code::kPathFileAccess,
         "The database file " + NativePath(database) + " could not be read while it was packed" +
             (now.exists ? std::string() : ": " + now.problem) +
             ". Its disk or network share may have gone away. Nothing was copied to the memory "
             "stick. Please make sure that the database can be opened, then press \"Backup "
             "Data\" again.",
         detail);
  }
  if (exit_code == 2) {
    std::int64_t free = -1;
    try {
      free = platform::FreeBytes(folder);
    } catch (const Failure&) {
    }
    const std::string full = platform::DescribeSystemError(ENOSPC).reason;
    if ((free >= 0 && free < length) || detail.find(full) != std::string::npos) {
      Tell(code::kDiskFull,
           "The computer's disk has no room for the backup in " +
               NativePath(platform::ResolvePath(folder)) +
               ". Nothing was copied to the memory stick. Please make room on it and try again.",
           detail);
    }
  }
}

// Has the zip program pack the database into the working archive and makes sure that the
// program ended well and the database did not change while it was packed, as far as its
// times tell. Gives the database's state; whether the archive holds exactly that file, whole,
// and the database's content as it is after the zip, is checked beside the first copy of the
// archive (KeepLocalArchive). The database's content is summed once before the zip program
// starts (which then reads it from the cache), so that a later difference can be told as a
// database that changed rather than an archive of other bytes.
struct Packed {
  platform::FileState database;  // before it was packed
  std::string file;              // the database as the zip program was given it
  archive::ContentSum sum;       // its content before it was packed
  std::string said;              // what the zip program last said, for details
};
Packed PackDatabase(const std::string& app, const std::string& working,
                    const std::string& database) {
  const Useful::CommandLine zip = ZipCommandLine(app, working, database);
  platform::SetScreenMousePointer(platform::pointer::kHourglass);
  RequireLocalFolder(LocalBackupFolder(app));
  RemoveLeftovers(LocalBackupFolder(app));
  const platform::FileState before = RequireDatabase(database);
  const std::string db = NativePath(database);
  const std::string program_file = platform::ProgramFile(zip.program);
  const std::string program = NativePath(program_file);
  if (!platform::StateOf(program_file).exists) {
    Tell(code::kFileNotFound, "The zip program " + program +
                                  " could not be started: no such file. Please install the tool "
                                  "again: the zip program belongs in its folder zip.");
  }

  const std::string file = zip.arguments.at(1);
  std::future<DatabaseRead> summing =
      std::async(std::launch::async, [file] { return ReadDatabase(file); });
  // Packing begins with the database read here, and goes on as the zip program reads it.
  const archive::ContentSum sum_before = WaitResponsive(summing, app::RunStep::kPacking).sum;
  const Useful::RunOutcome run = Useful::RunAndWait(zip, 0, app::PackingProgress(before.length));
  const std::string said =
      run.last_line.empty() ? "it wrote nothing" : "its last message: " + run.last_line;
  if (!run.started) {
    Tell(code::kFileNotFound, "The zip program " + program + " could not be started.", run.failure);
  }
  if (run.signal != 0) {
    Tell(code::kDeviceError,
         "The zip program was stopped before it had packed the database file " + db +
             ". Nothing was copied to the memory stick. Please press \"Backup Data\" again.",
         program + " was ended by signal " + std::to_string(run.signal) + "; " + said);
  }
  if (run.exit_code != 0) {
    const std::string detail =
        program + " ended with exit status " + std::to_string(run.exit_code) + "; " + said;
    TellWhyZipFailed(run.exit_code, database, LocalBackupFolder(app), before.length, detail);
    Tell(code::kDeviceError,
         "The zip program could not pack the database file " + db + ": it ended with exit " +
             "status " + std::to_string(run.exit_code) +
             ". Nothing was copied to the memory stick.",
         detail);
  }
  if (!platform::SameState(before, platform::StateOf(database))) TellDatabaseChanged(db);
  const std::string archive = platform::ResolvePath(working);
  if (!platform::StateOf(archive).exists) {
    Tell(code::kFileNotFound,
         "The zip program made no archive of the database file " + db +
             ". Nothing was copied to the memory stick.",
         "No file " + NativePath(archive) + " after " + program + " ended; " + said);
  }
  return {before, file, sum_before, said};
}

// A stick that is not there is a failure, not a backup to the folder it left behind; the
// system disk mounted where the stick belongs is no stick; a write-protected one is told as
// such rather than as a folder that could not be found. Gives the identity of the volume
// there, which the run holds to for all its copies.
platform::VolumeIdentity RequireStick(const std::string& root) {
  if (!platform::DriveIsPresent(root)) TellNotPresent(root);
  const platform::VolumeIdentity stick = platform::VolumeIdentityOf(root);
  if (stick.id.empty()) TellRootUnreadable(root);
  if (stick.system_disk) {
    Tell(code::kNotOnVolume, "The memory stick " + NativePath(root) +
                                 " is not a memory stick: the computer's own disk is mounted "
                                 "there, so nothing was copied to it. Please insert the memory "
                                 "stick, choose it under Memory Stick Drive and try again.");
  }
  if (platform::IsReadOnlyVolume(root)) {
    Tell(code::kPermissionDenied, "The memory stick " + NativePath(root) +
                                      " is read-only (write-protected). Nothing was copied to "
                                      "it. Please unlock the stick, or use another one.");
  }
  return stick;
}

// The stick at `root`, whose identity now is `now`, must still be the one the run began on: a
// stick swapped for another during the run would get half a backup.
void RequireSameStick(const std::string& root, const platform::VolumeIdentity& stick,
                      const platform::VolumeIdentity& now) {
  if (now.id == stick.id) return;
  if (now.id.empty()) TellRootUnreadable(root);
  if (!platform::DriveIsPresent(root)) TellNotPresent(root);
  Tell(code::kDriveNotReady,
       "The memory stick " + NativePath(root) +
           " was changed for another stick or disk while the backup was copied to it, so "
           "nothing more was copied. Please put back the memory stick the backup began on and "
           "press \"Backup Data\" again.");
}
void RequireSameStick(const std::string& root, const platform::VolumeIdentity& stick) {
  RequireSameStick(root, stick, platform::VolumeIdentityOf(root));
}

// Megabytes with one decimal, for messages.
std::string Megabytes(std::int64_t bytes) {
  const std::int64_t tenths = (std::max<std::int64_t>(bytes, 0) * 10 + (1 << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// A file the run copies to the stick, and the name it gets in the run's folder there.
struct StickCopy {
  std::string from;
  std::string name;
};

// A file that the stick's file system cannot hold, however much room it has (FAT32 takes no
// file of 4 GB or more).
std::string TooLargeForStick(const std::string& from, std::int64_t length, const std::string& root,
                             const platform::FileSizeLimit& limit) {
  return "The file " + NativePath(platform::ResolvePath(from)) + " is " + Megabytes(length) +
         ", too large for the memory stick " + NativePath(root) + ": its file system (" +
         limit.file_system + ") takes no file larger than " +
         (limit.largest == platform::kFatLargestFile ? std::string("4 GB")
                                                     : Megabytes(limit.largest)) +
         ", however much room the stick has. Nothing more was copied to it. Please use a memory "
         "stick formatted as exFAT or NTFS.";
}

// A backup of this program in the stick's backup folder, which could go to make room.
struct OlderBackup {
  std::string name;
  app::names::Stamp when;
  std::int64_t length = 0;
};

// "TL_TAVRIN_9_12_2026_10_0.ZIP, made 9 December 2026, 10:00".
std::string Listed(const OlderBackup& b) { return b.name + ", made " + ReadableWhen(b.when); }

// The fewest of this program's own backups in `folder` (names of the runs' form, in any letter
// case) whose removal frees `short_by` bytes, the oldest by their moment first: the names do
// not sort by date. The newest of them is always kept, as is a file that the run replaces, and
// a file of any other name is never taken. Gives nothing when no such set exists; `kept` is
// then the newest backup, when there is one.
std::vector<OlderBackup> BackupsToRemove(const std::string& folder,
                                         const std::vector<StickCopy>& copies,
                                         std::int64_t short_by, std::optional<OlderBackup>& kept) {
  std::vector<OlderBackup> backups;
  if (!platform::StateOf(folder).folder) return {};
  std::vector<platform::FolderFile> files;
  try {
    files = platform::GetFolder(folder).Files();
  } catch (const Failure&) {
    return {};
  }
  for (const platform::FolderFile& f : files) {
    const std::optional<app::names::Stamp> when = StampOfArchiveName(f.Name());
    if (!when) continue;
    const bool replaced = std::any_of(copies.begin(), copies.end(), [&](const StickCopy& c) {
      return platform::SameIgnoringCase(c.name, f.Name());
    });
    const platform::FileState st = platform::StateOf(PathIn(folder, f.Name()), false);
    if (replaced || !st.ordinary) continue;
    backups.push_back({f.Name(), *when, st.length});
  }
  std::stable_sort(backups.begin(), backups.end(), [](const OlderBackup& a, const OlderBackup& b) {
    return Earlier(a.when, b.when);
  });
  if (backups.empty()) return {};
  kept = backups.back();
  backups.pop_back();
  std::int64_t freed = 0;
  for (size_t n = 0; n < backups.size(); ++n) {
    freed += backups[n].length;
    if (freed >= short_by) {
      backups.resize(n + 1);
      return backups;
    }
  }
  return {};
}

// When the stick's backup folder lacks room, asks whether the fewest older backups of this
// program that make room may be removed (No is the default), and removes exactly those on
// Yes, each removal checked. Gives false when no such set exists or the answer is No.
bool MakeRoomWithConsent(const std::string& root, const std::string& folder,
                         const std::vector<StickCopy>& copies, std::int64_t needed,
                         std::int64_t free) {
  std::optional<OlderBackup> kept;
  const std::vector<OlderBackup> remove = BackupsToRemove(folder, copies, needed - free, kept);
  if (remove.empty()) return false;
  const std::string shown = NativePath(folder);
  std::string list;
  // A stick of a year of backups: the list stays short enough to read.
  constexpr size_t kShownAtMost = 12;
  const size_t shown_names = remove.size() > kShownAtMost + 1 ? kShownAtMost - 1 : remove.size();
  for (size_t i = 0; i < shown_names; ++i) list += "\n" + Listed(remove[i]);
  if (shown_names < remove.size()) {
    list += "\n... and " + std::to_string(remove.size() - shown_names) + " more, up to " +
            Listed(remove.back());
  }
  const bool one = remove.size() == 1;
  const std::string question =
      "The memory stick " + NativePath(root) + " has no room for the new backup: it needs " +
      Megabytes(needed) + " but only " + Megabytes(free) + " are free.\n\nRoom can be made by " +
      "removing " +
      (one ? "this older backup"
           : "these " + std::to_string(remove.size()) + " older backups, the oldest first,") +
      " that this program made in " + shown + ":\n" + list + "\n\nThe newest earlier backup, " +
      Listed(*kept) + ", is kept, and no other file on the stick is touched.\n\nRemove " +
      (one ? "it" : "them") + " and go on with the backup?";
  const platform::VolumeIdentity stick = platform::VolumeIdentityOf(root);
  platform::SetScreenMousePointer(platform::pointer::kDefault);
  const int answer = platform::MsgBox(
      question,
      platform::style::kYesNo | platform::style::kQuestion | platform::style::kDefaultButton2,
      "Tavrin");
  if (answer != platform::answer::kYes) return false;
  platform::SetScreenMousePointer(platform::pointer::kHourglass);
  // The stick may have been changed while the question was open: nothing is removed from
  // another one.
  RequireSameStick(root, stick);
  size_t removed = 0;
  for (const OlderBackup& b : remove) {
    const std::string path = PathIn(folder, b.name);
    std::string problem;
    try {
      platform::DeleteFile(path);
      const platform::FileState after = platform::StateOf(path, false);
      if (!after.missing) problem = after.exists ? "it is still there" : after.problem;
    } catch (const Failure& f) {
      problem = f.Description();
    }
    if (!problem.empty()) {
      Tell(code::kPathFileAccess,
           "The older backup " + path + " could not be removed from the memory stick " +
               NativePath(root) + ", so there is still no room for the new backup" +
               (removed == 0 ? std::string()
                             : " (" + std::to_string(removed) + " older backup" +
                                   (removed == 1 ? " was" : "s were") + " removed before it)") +
               ". Nothing was copied to the stick. Please try again, or use another memory "
               "stick.",
           problem);
    }
    ++removed;
  }
  return true;
}

// Fails before anything is written when a file to copy is larger than the stick's file system
// takes, or when the stick has less free space than the run needs and no room is made for it.
// The copies are made one after the other, in the order given; a file that a copy replaces
// counts as free once that copy has replaced it (until then both are on the stick). In the
// backup folder, room is made with the user's consent by removing older backups of this
// program (MakeRoomWithConsent); the space is then read again.
void RequireSpace(const std::string& root, const std::string& folder,
                  const std::vector<StickCopy>& copies) {
  const std::optional<platform::FileSizeLimit> limit = platform::FileSizeLimitOf(root);
  std::int64_t needed = 0, taken = 0;
  for (const StickCopy& c : copies) {
    const platform::FileState from = platform::StateOf(c.from);
    if (!from.exists) continue;
    if (limit && from.length > limit->largest) {
      Tell(code::kDiskFull, TooLargeForStick(c.from, from.length, root, *limit));
    }
    needed = std::max(needed, taken + from.length);
    taken += from.length;
    const platform::FileState old = platform::StateOf(PathIn(folder, c.name), false);
    if (old.ordinary) taken -= old.length;
  }
  std::int64_t free = platform::FreeBytes(root);
  if (free < needed && platform::SameIgnoringCase(folder, PathIn(root, kStickBackupFolder)) &&
      MakeRoomWithConsent(root, folder, copies, needed, free)) {
    free = platform::FreeBytes(root);
  }
  if (free < needed) {
    Tell(code::kDiskFull, "The memory stick " + NativePath(root) +
                              " has no room: the backup needs " + Megabytes(needed) + " but only " +
                              Megabytes(free) + " are free. Delete older backups from " +
                              NativePath(folder) + " and try again.");
  }
}

// The run's folder that is missing on the stick is told by why the stick would not let it be
// made (a write-protected stick, above all), not as a folder that is not there.
void TellWhyFolderNotMade(const std::string& folder, const std::string& root) {
  const std::optional<platform::SystemError> why = platform::WhyFolderCannotBeMade(folder);
  const std::string shown = NativePath(platform::ResolvePath(folder));
  if (!why) {  // made at a second try
    Tell(code::kPathNotFound, "The folder " + shown + " could not be made on the memory stick " +
                                  NativePath(root) +
                                  " at the first try, so nothing was copied to it. Please press "
                                  "\"Backup Data\" again.");
  }
  const std::string detail = "Cannot make the folder " + shown + ": " + why->reason;
  if (why->reason == platform::DescribeSystemError(EROFS).reason) {
    Tell(code::kPermissionDenied,
         "The memory stick " + NativePath(root) +
             " is read-only (write-protected). Nothing was copied to it. Please unlock the "
             "stick, or use another one.",
         detail);
  }
  if (why->code == code::kPermissionDenied) {
    Tell(code::kPermissionDenied,
         "The memory stick " + NativePath(root) +
             " does not let anything be written to it: it may be write-protected (locked). "
             "Nothing was copied to it. Please unlock the stick, or use another one.",
         detail);
  }
  Tell(why->code, "The folder " + shown + " could not be made on the memory stick " +
                      NativePath(root) + ": " + why->reason + ".");
}

// The run's folder on the stick must be a folder of the stick itself: no symbolic link to
// another place, no other disk mounted there.
void RequireStickFolder(const std::string& folder, const std::string& root) {
  const std::string shown = NativePath(platform::ResolvePath(folder));
  const platform::FileState st = platform::StateOf(folder, false);
  if (!st.exists) {
    if (st.missing) TellWhyFolderNotMade(folder, root);
    Tell(code::kPathNotFound, "The folder " + shown + " could not be made on the memory stick " +
                                  NativePath(root) + ": " + st.problem + ".");
  }
  if (st.link) {
    Tell(code::kNotOnVolume,
         "The folder " + shown +
             " on the memory stick is a link to another place, not a "
             "folder of the stick, so nothing was copied. Please delete the link " +
             shown + " from the stick and press \"Backup Data\" again.");
  }
  if (!st.folder) {
    Tell(code::kPathFileAccess, "The backup folder " + shown +
                                    " on the memory stick is not a folder. Please move or "
                                    "rename the file of that name on the stick and try again.");
  }
  try {
    platform::RequireFolderOnVolume(folder, root);
  } catch (const Failure& f) {
    if (f.Code() != code::kNotOnVolume) throw;
    Tell(code::kNotOnVolume,
         "The folder " + shown + " is another disk mounted on the memory stick " +
             NativePath(root) + ", not a folder of the stick, so nothing was copied.",
         f.Description());
  }
}

// Makes the run's folder on the stick ready: the stick is there and can be written, the folder
// is the stick's own, what cut-off copies left there is gone, and the copies fit. Only then is
// the folder made, when it is missing.
platform::VolumeIdentity PrepareStickFolder(const std::string& root, const std::string& name,
                                            const std::vector<StickCopy>& copies) {
  const platform::VolumeIdentity stick = RequireStick(root);
  const std::string folder = PathIn(root, name);
  if (platform::StateOf(folder, false).exists) {
    RequireStickFolder(folder, root);
    RemoveLeftovers(folder);
  }
  RequireSpace(root, folder, copies);
  if (platform::FindOrdinaryFile(folder).empty()) platform::CreateDirectoryA(folder);
  RequireStickFolder(folder, root);
  RequireSameStick(root, stick);
  return stick;
}

// What the stick says is free, for a message; nothing when it cannot be read.
std::optional<std::int64_t> FreeBytesNow(const std::string& root) {
  try {
    return platform::FreeBytes(root);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// What the user is told first when a copy to the stick failed with `failure_code`: what
// happened to the stick or the file, and what to do.
std::string WhyStickCopyFailed(long failure_code, const std::string& from, const std::string& to,
                               const std::string& root) {
  const std::string stick_shown = NativePath(root);
  const std::string file = NativePath(platform::ResolvePath(from));
  const std::string target = NativePath(platform::ResolvePath(to));
  const std::string folder = platform::ParentOf(target);
  switch (failure_code) {
    case code::kDamagedCopy:
      return "The copy of " + file + " on the memory stick " + stick_shown +
             " is damaged: what was read back from the stick differs from what was written. An "
             "earlier file of that name on the stick was kept. Please try again, or use another "
             "memory stick.";
    case code::kDiskFull: {
      // A file larger than the stick's file system takes fails however much room there is.
      const std::int64_t length = platform::StateOf(from).length;
      const std::optional<platform::FileSizeLimit> limit = platform::FileSizeLimitOf(root);
      if (limit && length > limit->largest) return TooLargeForStick(from, length, root, *limit);
      // The room was counted before the copies began; a stick that still says it has room for
      // the file claims more than it holds.
      const std::optional<std::int64_t> free = FreeBytesNow(root);
      if (free && *free >= platform::StateOf(from).length) {
        return "The memory stick " + stick_shown + " may hold less than it claims: it says " +
               Megabytes(*free) + " are free, yet it became full while " + file +
               " was copied to it. An earlier file of that name on the stick was kept. Please "
               "use another memory stick.";
      }
      return "The memory stick " + stick_shown + " became full while " + file +
             " was copied to it. Delete older backups from " + folder + " and try again.";
    }
    case code::kNotOnVolume:
      return target +
             " on the memory stick is a link to another place or another disk, so nothing was "
             "written through it. Please delete it from the stick and try again.";
    case code::kNotOrdinaryFile:
      return "The file " + file + " is not an ordinary file (" + platform::StateOf(from).problem +
             "), so it cannot be copied to the memory stick. Please replace it with an ordinary "
             "file.";
    case code::kDeviceError:
      // The stick is still there (one taken out is told as not present): it answered the
      // write with an error of its own, as a failing stick does. That is no lack of room.
      return "The memory stick " + stick_shown + " reported an error while " + file +
             " was written to it: the stick may be failing. An earlier file of that name on the "
             "stick was kept. Please use another memory stick, and press \"Backup Data\" "
             "again.";
    case code::kDriveNotReady: {
      // A stick that is still there and says it has room, yet fails to write, may be one that
      // holds less than it claims: the writes past its real size fail.
      const std::optional<std::int64_t> free = FreeBytesNow(root);
      return "The memory stick " + stick_shown + " stopped working, or was taken out, while " +
             file + " was copied to it." +
             (free && *free >= platform::StateOf(from).length
                  ? " It still says " + Megabytes(*free) +
                        " are free: the stick may hold less than it claims. Please use another "
                        "memory stick."
                  : " Please put it back and press \"Backup Data\" again.");
    }
    case code::kPermissionDenied:
      if (platform::IsReadOnlyVolume(root)) {
        return "The memory stick " + stick_shown + " is read-only (write-protected), so " + target +
               " could not be written. Please unlock the stick, or use another one.";
      }
      return "The memory stick " + stick_shown + " does not let " + target +
             " be written: the stick may be write-protected, or the file read-only.";
    default:
      if (!platform::StateOf(folder).folder) {
        return "The folder " + folder + " went away from the memory stick " + stick_shown +
               " while the backup was copied to it (was the stick taken out?). Please press "
               "\"Backup Data\" again.";
      }
      return "The backup could not be copied to the memory stick " + stick_shown + ".";
  }
}

// Copies a file to the stick; the copy is read back from the stick and compared before it
// replaces a file of that name, and it is written nowhere but on the stick the run began on.
void CopyToStick(const std::string& from, const std::string& to, const std::string& root,
                 const platform::VolumeIdentity& stick) {
  RequireSameStick(root, stick, RequireStick(root));
  try {
    // The copy, its flush and its read-back go on beside the window, so that a slow stick never
    // leaves a window that does not answer; the stick is looked at again on the window's thread.
    const platform::CopySteps steps = platform::StepsAside(app::WithProgress(
        app::StickCopyStep(to), {{}, [&] { RequireSameStick(root, stick); }, {}}));
    Aside([&] { platform::CopyFile(from, to, root, steps); });
  } catch (const Told&) {
    throw;
  } catch (const Failure& f) {
    Tell(f.Code(), WhyStickCopyFailed(f.Code(), from, to, root), f.Description());
  }
}

// A copy on the computer's own disk is no backup: it is lost with the computer. A stick root
// on the system's own volume, or on the volume that holds the database, is refused before
// anything is written there, whatever its name says (a subst'ed letter, a folder the system
// disk is mounted on). "C:\" or "/" is where the drive list starts when no stick was ever
// chosen. A stick that is not there is told as such by the stick steps.
void RequireStickApart(const std::string& root, const std::string& database,
                       const std::string& kept) {
  if (!platform::DriveIsPresent(root)) return;
  const platform::OwnDisk own = platform::OwnDiskOf(root, DatabaseFile(database));
  if (own == platform::OwnDisk::kNo) return;
  const std::string shown = NativePath(root);
  const std::string what_to_do =
      " Please put the memory stick in, choose it under Memory Stick Drive and press \"Backup "
      "Data\" again." +
      KeptCopyText(kept);
  const bool system_root = platform::SameIgnoringCase(platform::DriveRoot(root),
                                                      platform::DriveRoot(NativePath("C:\\")));
  if (system_root) {
    Tell(code::kNotOnVolume, "No memory stick is chosen: " + shown +
                                 " is this computer's own disk, and a backup there would be "
                                 "lost with the computer, so nothing was copied to it." +
                                 what_to_do);
  }
  if (platform::VolumeIdentityOf(root).system_disk) {
    Tell(code::kNotOnVolume, "The memory stick " + shown +
                                 " is not a memory stick: the computer's own disk is mounted "
                                 "there, so nothing was copied to it." +
                                 what_to_do);
  }
  Tell(code::kNotOnVolume,
       "The chosen drive " + shown + " is not a memory stick: it is " +
           (own == platform::OwnDisk::kSystem ? "this computer's own disk"
                                              : "the disk that holds the database") +
           ", and a backup there would be lost with the computer, so nothing was copied to it." +
           what_to_do);
}

// Runs steps of a run on the stick, once the stick is shown to be another disk than the
// computer's own. When one of them fails, the stick is looked for afresh: a stick that went
// away is told as not present, whichever call first noticed it, with that call's own failure
// kept as the detail. `kept` is the copy the run kept on this computer, which either box names.
void OnStick(const std::string& root, const std::string& database, const std::string& kept,
             const std::function<void()>& steps) {
  RequireStickApart(root, database, kept);
  try {
    steps();
  } catch (const StickNotPresent& e) {
    if (e.NamesKeptCopy() || kept.empty()) throw;
    TellNotPresent(e.Root(), e.Detail(), kept);
  } catch (const std::exception& e) {
    if (platform::DriveIsPresent(root)) throw;
    const auto* told = dynamic_cast<const Told*>(&e);
    TellNotPresent(root, told && !told->Detail().empty() ? told->Detail() : e.what(), kept);
  }
}

// One run at a time on the machine: a second copy of the tool that starts a run while this
// one runs is told so, and touches nothing of it. The lock is held until the run ends.
std::unique_ptr<platform::RunLock> TakeRunLock() {
  std::unique_ptr<platform::RunLock> lock;
  const std::string app = NativePath(platform::ResolvePath(platform::ApplicationFolder()));
  try {
    lock = platform::RunLock::TryTake();
  } catch (const Failure& f) {
    // Something else where the lock file belongs (a folder made by hand, say) is what to move,
    // not the folder of this program.
    const std::string lock_file = PathIn(platform::ApplicationFolder(), "run.lock");
    const platform::FileState st = platform::StateOf(lock_file);
    if (st.exists && !st.ordinary) {
      const std::string shown = NativePath(platform::ResolvePath(lock_file));
      Tell(code::kPathFileAccess,
           "The file " + shown + ", which this program makes while it works, is " +
               (st.folder ? std::string("a folder") : "not an ordinary file") +
               ", so no backup can be made. Nothing was changed. Please delete or rename " + shown +
               ", then press \"Backup Data\" again.",
           f.Description());
    }
    Tell(f.Code(),
         "The folder of this program, " + app +
             ", cannot be written to, so no backup can be made. Please make sure that the "
             "folder of this program can be written to.",
         f.Description());
  }
  if (!lock) {
    // The restore program takes the same lock while it puts a backup back.
    Tell(code::kFileInUse,
         "Another copy of Tavrin Backup, or Restore Tavrin Backup, is working on the backups "
         "now. Please wait until it has finished, then press \"Backup Data\" again. Nothing "
         "was changed.");
  }
  return lock;
}

// While a run waits for zip the window's events are handled; a press of "Backup Data" then
// starts nothing, so two runs never work on the same files at once.
bool run_in_progress = false;

class RunGuard {
 public:
  RunGuard() { run_in_progress = true; }
  ~RunGuard() { run_in_progress = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

std::string Sum(const archive::ContentSum& sum) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(sum.crc32));
  return std::to_string(sum.length) + " bytes of CRC-32 " + crc;
}

// Copies the working archive to its time-stamped name in the backup folder while the archive
// is checked beside the copy: the archive must hold exactly one entry, the database whole,
// and its entry's length and CRC-32 must be those of the database read again now (times
// alone miss a write on a file system with coarse times, or with stale times on Windows, and
// a zip program can write other bytes). The two reads run side by side. The copy replaces
// nothing until the checks have passed; a damaged archive is kept nowhere.
void KeepLocalArchive(const std::string& working, const std::string& database, const Packed& packed,
                      std::string& backup_filename) {
  const std::int64_t length = packed.database.length;
  const std::string archive = platform::ResolvePath(working);
  std::future<archive::ArchiveCheck> checking = std::async(
      std::launch::async, [archive, length] { return archive::CheckArchive(archive, length); });
  std::future<DatabaseRead> rereading =
      std::async(std::launch::async, [file = packed.file] { return ReadDatabase(file); });
  bool told = false;
  auto require_sound = [&] {
    const archive::ArchiveCheck check = WaitResponsive(checking);
    const DatabaseRead again = WaitResponsive(rereading);
    const archive::ContentSum& now = again.sum;
    const std::string db = NativePath(database);
    const std::string details = "Archive " + NativePath(archive) + "; " + packed.said;
    told = true;
    if (!check.sound) {
      Tell(code::kDamagedCopy,
           "The archive that the zip program made of the database file " + db +
               " is damaged: " + check.problem +
               ". Nothing was copied to the memory stick. Please press \"Backup Data\" again.",
           details);
    }
    // Told as what it is: a database that could not be read, never one that changed.
    if (!now.read) {
      Tell(code::kFileInUse,
           "The database file " + db +
               " could not be read again after it was packed: another program may hold it "
               "open, or its disk may have gone away. So the archive cannot be shown to be a "
               "true copy of it, and nothing was copied to the memory stick. Please close the "
               "program that has the database open and press \"Backup Data\" again.",
           again.problem + ". " + details);
    }
    const archive::ContentSum entry{true, check.length, check.crc32};
    auto same = [](const archive::ContentSum& a, const archive::ContentSum& b) {
      return a.read && b.read && a.length == b.length && a.crc32 == b.crc32;
    };
    if (!same(now, entry)) {
      const std::string sums = "the archive's entry holds " + Sum(entry) + "; the database " +
                               (packed.sum.read ? Sum(packed.sum) : "could not be read") +
                               " before it was packed and " + Sum(now) + " after";
      if (!same(now, packed.sum)) TellDatabaseChanged(db, sums + ". " + details);
      Tell(code::kDamagedCopy,
           "The archive that the zip program made of the database file " + db +
               " is not a copy of it: it holds other bytes than the database. Nothing was "
               "copied to the memory stick. Please install the tool again, as its zip program "
               "may be damaged.",
           sums + ". " + details);
    }
    told = false;
  };

  const std::string app = platform::ApplicationFolder();
  const std::string stamped = PathIn(LocalBackupFolder(app), StampedName(kArchiveExtension));
  try {
    // The check is waited for on the window's thread, which tells its failure.
    const platform::CopySteps steps = platform::StepsAside(app::WithProgress(
        app::RunStep::kKeepingLocal, {{},
                                      [&] {
                                        app::BeginStep(app::RunStep::kCheckingArchive);
                                        require_sound();
                                      },
                                      {}}));
    Aside([&] { platform::CopyFile(working, stamped, {}, steps); });
    backup_filename = stamped;
  } catch (const Failure& f) {
    if (told) throw;
    if (checking.valid()) require_sound();  // a damaged archive is told before a failed copy
    backup_filename = stamped;
    const std::string folder = NativePath(platform::ResolvePath(LocalBackupFolder(app)));
    std::string cause = "The backup could not be kept in the backup folder " + folder + ".";
    if (f.Code() == code::kDiskFull) {
      cause = "The computer's disk has no room for the backup in " + folder +
              ". Please make room on it and try again.";
    } else if (f.Code() == code::kDamagedCopy) {
      cause = "The copy " + backup_filename +
              " is damaged: what was read back from the computer's disk differs from what was "
              "written. An earlier file of that name was kept. Please try again; if this "
              "happens again, the disk may be failing.";
    }
    Tell(f.Code(), cause, f.Description());
  }
}

// The local half that both runs share: the local backup folder, the check for the settings
// file, the working archive made anew by the zip program and checked, and its time-stamped
// copy. The copy's path goes into `backup_filename` unless the archive is damaged; an earlier
// copy of that name stays until the new one is proven.
void MakeLocalArchive(const platform::TextBox& database, std::string& backup_filename) {
  const std::string app = platform::ApplicationFolder();
  const std::string folder = LocalBackupFolder(app);
  if (platform::FindOrdinaryFile(folder).empty()) platform::CreateDirectoryA(folder);
  {
    INIClass settings;
    settings.ReadINI();
  }
  const std::string working = WorkingArchive(app);
  if (platform::IsExistingNonFolder(working)) {
    try {
      platform::DeleteFile(working);
    } catch (const Failure& f) {
      Tell(f.Code(),
           "The archive of the last backup, " + NativePath(working) +
               ", could not be removed to make room for the new one.",
           f.Description());
    }
  }
  const std::string database_path = database.Text();
  KeepLocalArchive(working, database_path, PackDatabase(app, working, database_path),
                   backup_filename);
}

// A copy the run means to make is made or told, never skipped: its source gone (moved or
// deleted while the run went on) is a failure that says so, also when it went during the copy.
void RequireSource(const std::string& from, const std::string& root) {
  if (platform::IsExistingNonFolder(from)) return;
  const platform::FileState st = platform::StateOf(from);
  Tell(code::kFileNotFound,
       "The file " + NativePath(platform::ResolvePath(from)) +
           " was gone from the computer when it was to be copied to the memory stick " +
           NativePath(root) +
           ", so the backup on the stick is not complete. Please make sure that no other "
           "program moves or deletes it, and press \"Backup Data\" again.",
       st.exists ? std::string() : "Cannot read " + NativePath(from) + ": " + st.problem);
}
void CopyMeant(const std::string& from, const std::string& root,
               const std::function<void()>& copy) {
  RequireSource(from, root);
  try {
    copy();
  } catch (const Failure&) {
    RequireSource(from, root);
    throw;
  }
}

}  // namespace

void frmMain::BackupTavrin_Click() {
  if (run_in_progress) return;
  RunGuard running;
  const app::RunProgress progress(Me);  // the caption and the taskbar tell the run's steps
  Guarded([this] {
    std::unique_ptr<platform::RunLock> lock = TakeRunLock();
    RemoveLeftovers(platform::ApplicationFolder());  // of a settings write cut off
    // Before the settings are saved: the database could be the settings file itself.
    const std::string database = txtFileName.Text();  // as it is packed
    std::vector<RunPlace> places = LocalRunPlaces(platform::ApplicationFolder());
    if (platform::DriveExists(Drive)) places.push_back(StickRunPlace(Drive));
    RequireDatabaseApart(database, places);
    Save(0);
    MakeLocalArchive(txtFileName, BackupFilename);
    // The settings file is copied when the run found it; without one the run goes on.
    const std::string settings_file = SettingsFilePath();
    const bool settings_found = FileExists(settings_file);

    // The stick is read once, as its steps begin: a change of the drive list while the
    // copies go on cannot send half a backup to another stick; it counts from the next run.
    const std::string root = Drive;
    const std::string folder = PathIn(root, kStickBackupFolder);
    const std::string local_name = platform::LastComponentOf(BackupFilename);
    OnStick(root, database, BackupFilename, [&] {
      // The stick chosen now may be another than the one looked at before the zip.
      RequireDatabaseApart(database, {StickRunPlace(root)});
      const platform::VolumeIdentity stick =
          PrepareStickFolder(root, kStickBackupFolder,
                             {{settings_file, kSettingsFileName}, {BackupFilename, local_name}});
      if (settings_found) {
        CopyMeant(settings_file, root, [&] {
          CopyToStick(settings_file, PathIn(folder, kSettingsFileName), root, stick);
        });
      }
      const std::string stick_archive = PathIn(folder, StampedName(kArchiveExtension));
      CopyMeant(BackupFilename, root,
                [&] { CopyToStick(BackupFilename, stick_archive, root, stick); });
    });
    lock.reset();  // the run is done; its box may stay open
    platform::SetScreenMousePointer(platform::pointer::kDefault);
    platform::MsgBox(
        "You file has been successfully transferred from the toy library computer to " +
            NativePath(root) + "backup , and backed up to  " + BackupFilename,
        platform::style::kInformation, "Tavrin");
  });
  // A failure was told while the pointer was still the hourglass; it is normal again now.
  platform::SetScreenMousePointer(platform::pointer::kDefault);
}

void frmMain::TransferData() {
  if (run_in_progress) return;
  RunGuard running;
  const app::RunProgress progress(Me);  // the caption and the taskbar tell the run's steps
  try {
    std::unique_ptr<platform::RunLock> lock = TakeRunLock();
    MakeLocalArchive(txtFileName, BackupFilename);
    const std::string working = WorkingArchive(platform::ApplicationFolder());
    if (FileExists(working)) platform::DeleteFile(working);
    const std::string settings_file = SettingsFilePath();
    const bool settings_found = FileExists(settings_file);

    const std::string root = Drive;  // read once, as in the backup run
    const std::string folder = PathIn(root, kStickTransferFolder);
    const std::string database = txtFileName.Text();
    const std::string local_name = platform::LastComponentOf(BackupFilename);
    const std::string stamped_db =
        local_name.substr(0, local_name.size() - std::string_view(kArchiveExtension).size()) +
        kDatabaseExtension;
    OnStick(root, database, BackupFilename, [&] {
      const platform::VolumeIdentity stick = PrepareStickFolder(root, kStickTransferFolder,
                                                                {{settings_file, kSettingsFileName},
                                                                 {database, kDatabaseCopyName},
                                                                 {database, stamped_db},
                                                                 {BackupFilename, local_name}});
      if (settings_found) {
        CopyMeant(settings_file, root, [&] {
          CopyToStick(settings_file, PathIn(folder, kSettingsFileName), root, stick);
        });
      }
      // The database was packed, so its copies are meant: a database gone since is a failure.
      const std::string stamped = PathIn(folder, StampedName(kDatabaseExtension));
      CopyMeant(txtFileName.Text(), root, [&] {
        CopyToStick(txtFileName.Text(), PathIn(folder, kDatabaseCopyName), root, stick);
      });
      CopyMeant(txtFileName.Text(), root,
                [&] { CopyToStick(txtFileName.Text(), stamped, root, stick); });
      CopyMeant(BackupFilename, root, [&] {
        CopyToStick(BackupFilename, PathIn(folder, StampedName(kArchiveExtension)), root, stick);
      });
    });
    lock.reset();  // the run is done; its box may stay open
    platform::SetScreenMousePointer(platform::pointer::kDefault);
    platform::MsgBox(
        "You file has been successfully transferred from the toy library computer, and backed "
        "up to  " +
            BackupFilename,
        platform::style::kInformation, "Tavrin");
  } catch (...) {
    // A failed transfer ends silently, with the pointer back to normal.
    platform::SetScreenMousePointer(platform::pointer::kDefault);
  }
}

}  // namespace tavrin
