// The two runs of the window: the backup run of "Backup Data" and the transfer run.

#include <QLineEdit>
#include <initializer_list>
#include <string>

#include "app/frmMain.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/toolkittext.h"
#include "settings/INIClass.h"
#include "util/Useful.h"

namespace tavrin {

namespace {

// Day, month, year, hour and minute, unpadded, joined by "_"; each from its own clock reading.
std::string Stamp() {
  std::string s = std::to_string(platform::Day());
  s += "_" + std::to_string(platform::Month());
  s += "_" + std::to_string(platform::Year());
  s += "_" + std::to_string(platform::Hour());
  s += "_" + std::to_string(platform::Minute());
  return s;
}

// <app>\zip\zip "<working archive>" "<database>": the archive and the database go to the zip
// program as two arguments of their own. A relative database path is made absolute, so that
// no path can be taken for an option of the zip program; names match in any letter case.
Useful::CommandLine ZipCommandLine(const std::string& app, const std::string& archive,
                                   const std::string& database) {
  std::string db = platform::ResolvePath(database);
  if (!db.empty() && db.front() != '/') db = platform::CurrentFolder() + "/" + db;
  return {app + "\\zip\\zip", {platform::ResolvePath(archive), db}};
}

// Shows the hourglass and has the zip program pack the database into the working archive.
// Only an existing file is handed to it: for anything else it writes no archive, or for a
// folder an archive without the database, which must never pass for a backup.
void PackDatabase(const std::string& app, const std::string& working, const std::string& database) {
  const Useful::CommandLine zip = ZipCommandLine(app, working, database);
  platform::SetScreenMousePointer(platform::pointer::kHourglass);
  if (platform::IsExistingNonFolder(database)) Useful::RunAndWait(zip, 0);
}

// Copies the working archive to the time-stamped one; when the zip program made none, the
// failure says so in words the user can act on.
void CopyWorkingArchive(const std::string& app, const std::string& working,
                        const std::string& stamped, const std::string& database) {
  if (!platform::IsExistingNonFolder(working)) {
    throw platform::Failure(platform::code::kFileNotFound,
                            "Cannot copy " + platform::NativePath(working) + " to " + stamped +
                                ": no such file. The zip program " +
                                platform::NativePath(app + "/zip/zip") +
                                " made no archive of the database file \"" + database +
                                "\". Please check the Tavrin Data File Location.");
  }
  platform::CopyFile(working, stamped);
}

// A stick that is not there is a failure, not a backup to the folder it left behind; a
// write-protected one is told as such rather than as a folder that could not be found.
void RequireStick(const std::string& root) {
  if (!platform::DriveExists(root)) {
    throw platform::Failure(platform::code::kDriveNotReady,
                            "The memory stick " + platform::NativePath(root) +
                                " is not present. Please insert it, choose it under Memory "
                                "Stick Drive and try again.");
  }
  if (platform::IsReadOnlyVolume(root)) {
    throw platform::Failure(platform::code::kPermissionDenied,
                            "The memory stick " + platform::NativePath(root) +
                                " is read-only (write-protected). Nothing was copied to it.");
  }
}

// Megabytes with one decimal, for messages.
std::string Megabytes(std::int64_t bytes) {
  const std::int64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// Fails before anything is written when the stick has less free space than the run needs.
void RequireSpace(const std::string& root, std::int64_t needed) {
  const std::int64_t free = platform::FreeBytes(root);
  if (free < needed) {
    throw platform::Failure(platform::code::kDiskFull,
                            "The memory stick " + platform::NativePath(root) +
                                " is too full: the backup needs " + Megabytes(needed) +
                                " but only " + Megabytes(free) +
                                " are free. Nothing was copied to the stick.");
  }
}

std::string WorkingArchive(const std::string& app) { return app + "\\backup\\Tavrinv5.zip"; }

// Copies a file to the stick and reads the copy back to make sure it arrived whole.
void CopyToStick(const std::string& from, const std::string& to) {
  platform::CopyFile(from, to);
  platform::VerifyCopy(to, from);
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

// The local half that both runs share: the local backup folder, the check for the settings
// file, the working archive made anew by the zip program, and its time-stamped copy. The
// copy's path goes into `backup_filename` before the copy is made.
void MakeLocalArchive(const QLineEdit& database, std::string& backup_filename) {
  const std::string app = platform::ApplicationFolder();
  if (platform::FindOrdinaryFile(app + "\\backup").empty()) {
    platform::CreateDirectoryA(app + "\\backup");
  }
  {
    INIClass settings;
    settings.ReadINI();
  }
  const std::string working = WorkingArchive(app);
  if (platform::IsExistingNonFolder(working)) platform::DeleteFile(working);
  PackDatabase(app, working, platform::FromToolkitText(database.text()));

  backup_filename = platform::NativePath(app + "\\backup\\TL_TAVRIN_" + Stamp() + ".ZIP");
  if (platform::IsExistingNonFolder(backup_filename)) platform::DeleteFile(backup_filename);
  CopyWorkingArchive(app, working, backup_filename, platform::FromToolkitText(database.text()));
}

// The total length of those of `files` that exist: what a run will copy to the stick.
std::int64_t SizeOfExisting(std::initializer_list<std::string> files) {
  std::int64_t total = 0;
  for (const std::string& f : files) {
    if (platform::IsExistingNonFolder(f)) total += platform::FileLength(f);
  }
  return total;
}

}  // namespace

void frmMain::BackupTavrin_Click() {
  if (run_in_progress) return;
  RunGuard running;
  try {
    Save(0);
    MakeLocalArchive(*txtFileName, BackupFilename);

    const std::string settings_file = platform::ApplicationFolder() + "\\backup.ini";
    RequireStick(Drive);
    RequireSpace(Drive, SizeOfExisting({BackupFilename, settings_file}));

    if (platform::FindOrdinaryFile(Drive + "\\Backup").empty()) {
      platform::CreateDirectoryA(Drive + "\\Backup");
    }
    if (FileExists(settings_file)) {
      RequireStick(Drive);
      CopyToStick(settings_file, Drive + "\\backup\\backup.ini");
    }
    const std::string stick_archive = Drive + "backup\\TL_TAVRIN_" + Stamp() + ".ZIP";
    if (FileExists(stick_archive)) platform::DeleteFile(stick_archive);
    if (FileExists(BackupFilename)) {
      RequireStick(Drive);
      CopyToStick(BackupFilename, stick_archive);
    }
    platform::SetScreenMousePointer(platform::pointer::kDefault);
    platform::MsgBox(
        "You file has been successfully transferred from the toy library computer to " +
            platform::NativePath(Drive) + "backup , and backed up to  " + BackupFilename,
        platform::style::kInformation, "Tavrin");
  } catch (const std::exception& e) {
    // Every failure of the run, ours (platform::Failure) and the library's alike.
    platform::MsgBox(e.what(), platform::style::kCritical, "Tavrin");
    platform::SetScreenMousePointer(platform::pointer::kDefault);
  }
}

void frmMain::TransferData() {
  if (run_in_progress) return;
  RunGuard running;
  try {
    MakeLocalArchive(*txtFileName, BackupFilename);
    const std::string working = WorkingArchive(platform::ApplicationFolder());
    if (FileExists(working)) platform::DeleteFile(working);

    const std::string settings_file = platform::ApplicationFolder() + "\\backup.ini";
    const std::string database = platform::FromToolkitText(txtFileName->text());
    RequireStick(Drive);
    RequireSpace(Drive, SizeOfExisting({BackupFilename, settings_file, database, database}));

    if (platform::FindOrdinaryFile(Drive + "\\Transfer").empty()) {
      platform::CreateDirectoryA(Drive + "\\Transfer");
    }
    if (FileExists(settings_file)) {
      RequireStick(Drive);
      CopyToStick(settings_file, Drive + "\\Transfer\\backup.ini");
    }
    if (FileExists(platform::FromToolkitText(txtFileName->text()))) {
      const std::string stamped = Drive + "\\transfer\\TL_TAVRIN_" + Stamp() + ".mde";
      RequireStick(Drive);
      CopyToStick(platform::FromToolkitText(txtFileName->text()),
                  Drive + "\\Transfer\\" + "Tavrinv7.mde");
      CopyToStick(platform::FromToolkitText(txtFileName->text()), stamped);
    }
    if (FileExists(BackupFilename)) {
      RequireStick(Drive);
      CopyToStick(BackupFilename, Drive + "\\Transfer\\TL_TAVRIN_" + Stamp() + ".ZIP");
    }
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
