#include "app/frmMain.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "app/backup_names.h"
#include "app/told.h"
#include "look/Flat_Btns.h"
#include "platform/characters.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/runtime.h"
#include "settings/INIClass.h"

namespace tavrin {

using app::Guarded;

namespace {

// A stick is stored when the settings hold a value for it: not empty, not the text that
// stands for a missing key or a failed read.
bool IsStoredStick(const std::string& value) { return !value.empty() && IsSettingValue(value); }

// What the drive list's tooltip says of the backups on the drive of `root`: when the newest in
// its Backup folder was made, by the moment in its name (names of the runs' form only), or that
// there is none. Nothing for a drive that is not there (a mounted drive whose root can be read):
// its entry says so. Whether the drive is mounted is asked within the volumes' bound, so a
// stick that does not answer holds nothing.
std::string LastBackupNote(const std::string& root) {
  if (root.empty() || !platform::DriveIsPresent(root)) return {};
  std::vector<platform::FolderFile> files;
  try {
    files = platform::GetFolder(platform::NativePath(root + "/" + app::names::kStickBackupFolder))
                .Files();
  } catch (const platform::Failure& f) {
    if (f.Code() != platform::code::kPathNotFound) {
      return "The backup folder on this stick cannot be read.";
    }
  }
  std::optional<app::names::Stamp> newest;
  for (const platform::FolderFile& file : files) {
    const std::optional<app::names::Stamp> when = app::names::StampOfArchiveName(file.Name());
    if (when && (!newest || app::names::Earlier(*newest, *when))) newest = when;
  }
  if (!newest) return "No backup on this stick yet.";
  return "Last backup on this stick: " + app::names::ReadableWhen(*newest);
}

// A value for the details of a message: its line breaks shown, since they are the trouble.
std::string ShownWithLineBreaks(const std::string& value) {
  std::string shown;
  for (char c : value) {
    if (c == '\r') {
      shown += "[CR]";
    } else if (c == '\n') {
      shown += "[LF]";
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

// The two settings that a save writes, and what a user does about a value they cannot take.
struct SavedSetting {
  const char* key;
  const char* what;
  const char* mend;
};
constexpr SavedSetting kStickSetting{
    "LocationBackup", "The name of the memory stick",
    "Please give the memory stick a name (label) without a line break, choose it again under "
    "Memory Stick Drive, and"};
constexpr SavedSetting kDatabaseSetting{
    "Database", "The Tavrin Data File Location",
    "Please remove the line break from the Tavrin Data File Location, or choose the database "
    "file with \"...\", and"};

// A value that no settings file can hold (a line break would end its line) is told before
// anything is written, so that no setting the user chose is dropped in silence. `run` is the
// save at the start of a backup, which then ends without a backup.
void RequireOneLine(const SavedSetting& setting, const std::string& value, const std::string& ini,
                    bool run) {
  if (!platform::HasLineBreak(value)) return;
  app::Tell(platform::code::kInvalidArgument,
            std::string(setting.what) +
                " holds a line break, so it cannot be saved in backup.ini, where each setting is "
                "one line. Nothing was saved" +
                (run ? ", and nothing was backed up. " : ". ") + setting.mend + " press \"" +
                (run ? "Backup Data" : "Save Settings") + "\" again.",
            setting.key + std::string("=") + ShownWithLineBreaks(value) + " cannot be written to " +
                ini + ": a value of a settings file cannot hold a line break (CR or LF).");
}

// Whether the file at `path` is read-only: no write permission is set, whoever runs the tool.
bool IsReadOnlyFile(const std::string& path) {
  try {
    return (platform::GetAttr(path) & platform::attribute::kReadOnly) != 0;
  } catch (const platform::Failure&) {
    return false;
  }
}

// A settings file that cannot be written is told as a value with a line break is: a save that
// failed is never taken for one that worked, and a run whose settings were not saved packs
// nothing, so that the backup.ini a run copies to the stick names the database of the archive
// beside it. The profile functions give no reason for a refused write, so the file's state
// tells the cause. `first`: nothing of this save was written yet.
[[noreturn]] void TellNotWritten(const SavedSetting& setting, const std::string& value,
                                 const std::string& ini, bool first, bool run) {
  namespace code = platform::code;
  const std::string shown = platform::NativePath(platform::ResolvePath(ini));
  const std::string not_saved =
      (first ? std::string("Nothing was saved") : std::string(setting.what) + " was not saved") +
      (run ? ", and nothing was backed up. " : ". ");
  const std::string again =
      std::string("press \"") + (run ? "Backup Data" : "Save Settings") + "\" again.";
  const std::string detail =
      setting.key + std::string("=") + value + " could not be written to " + shown;
  const platform::FileState st = platform::StateOf(ini);
  if (st.exists && st.folder) {
    app::Tell(code::kPathFileAccess,
              "There is a folder named backup.ini where the settings file of this program "
              "belongs, so the settings cannot be saved. " +
                  not_saved + "Please move or rename the folder " + shown + ", then " + again,
              detail + ": it is a folder.");
  }
  if (st.exists && !st.ordinary) {
    app::Tell(code::kNotOrdinaryFile,
              "The settings file " + shown + " is not an ordinary file (" + st.problem +
                  "), so the settings cannot be saved in it. " + not_saved +
                  "Please move or rename it, then " + again,
              detail + ".");
  }
  if (st.exists && IsReadOnlyFile(ini)) {
    app::Tell(code::kPermissionDenied,
              "The settings file " + shown + " is read-only, so the settings could not be saved " +
                  "in it. " + not_saved +
                  "Please right-click the file, choose Properties and untick Read-only (or allow "
                  "it to be changed under Permissions), then " +
                  again,
              detail + ": the file is read-only (no write permission is set).");
  }
  std::string facts = st.exists ? "the file is there and not read-only" : "the file is missing";
  try {
    facts += "; " + std::to_string(platform::FreeBytes(platform::ParentOf(shown)) >> 20) +
             " MB are free on its disk";
  } catch (const platform::Failure&) {
  }
  app::Tell(code::kPathFileAccess,
            "The settings could not be saved in the settings file " + shown + ". " + not_saved +
                "The computer's disk may be full, or the folder " + platform::ParentOf(shown) +
                " may not allow changes. Please make room on the disk and make sure that the "
                "folder can be written to, then " +
                again,
            detail + " (" + facts + ").");
}

}  // namespace

frmMain::frmMain() : Me("frmMain", "Tavrin Backup Program", 6465, 2910) {
  // The controls, in the order the window makes them; each one joins the form's collection.
  // Name, index, container, caption, left, top, width, height (twips), tab index, tooltip.
  cmdClearHist1_ =
      Me.AddCommandButton({"cmdClearHist", 1, {}, "Clear", {5640, 3600, 495, 405}, 11, ""});
  Frame1 = Me.AddFrame({"Frame1", -1, {}, "", {0, 120, 6255, 2655}, 0, ""});
  BackupTavrin = Me.AddCommandButton(
      {"BackupTavrin", -1, Frame1, "Backup Data", {240, 1920, 1335, 495}, 10, ""});
  Save_Settings = Me.AddCommandButton(
      {"Save_Settings", -1, Frame1, "Save Settings", {3840, 1920, 1095, 495}, 9, ""});
  DriveListBox = Me.AddDriveList({"DriveListBox", -1, Frame1, "", {3960, 840, 1215, 315}, 8, ""});
  Selecttavrin =
      Me.AddCommandButton({"Selecttavrin", -1, Frame1, "...", {5160, 480, 375, 255}, 7, ""});
  CommonDialog1.DialogTitle = "Tavrin";
  txtFileName = Me.AddTextBox({"txtFileName",
                               -1,
                               Frame1,
                               "",
                               {240, 480, 4815, 285},
                               3,
                               "Filename For Splitting And Joining"});
  Exit = Me.AddCommandButton(
      {"Exit", -1, Frame1, "Exit", {5040, 1920, 1095, 495}, 2, "Close This Program"});
  cmdClear0_ = Me.AddCommandButton({"cmdClear", 0, Frame1, "Clear", {5640, 480, 495, 283}, 1, ""});
  Label5 =
      Me.AddLabel({"Label5", -1, Frame1, "Memory Stick Drive:", {2280, 840, 1575, 255}, 6, ""});
  Label1_0_ = Me.AddLabel(
      {"Label1", 0, Frame1, "Tavrin Data File Location:", {240, 120, 1875, 195}, 4, ""});
  // Lies on the window itself, under Frame1, which covers it.
  Label1_2_ = Me.AddLabel({"Label1", 2, {}, "TavrinV5", {240, 960, 675, 195}, 5, ""});

  DriveListBox.OnChange([this] { Guarded([this] { DriveListBox_Change(); }); });
  Selecttavrin.OnClick([this] { Guarded([this] { Selecttavrin_Click(); }); });
  cmdClear0_.OnClick([this] { Guarded([this] { cmdClear_Click(0); }); });
  Save_Settings.OnClick([this] { Guarded([this] { Save_Settings_Click(); }); });
  BackupTavrin.OnClick([this] {
    BackupTavrin_Click();                   // the run tells its own failures
    Guarded([this] { ShowLastBackup(); });  // the backup it may have made
  });
  Exit.OnClick([this] { Exit_Click(); });
  Me.OnUnload([] { platform::EndProgram(); });
  Me.OnVolumesChanged([this] { Guarded([this] { DriveListBox_VolumesChanged(); }); });
}

void frmMain::Form_Load() {
  Guarded([this] {
    Drive = platform::NativePath("C:\\");
    INIClass settings;
    settings.ReadINI();
    txtFileName.SetText(settings.Database);
    platform::FileSystemObject fso;
    if (fso.DriveExists(settings.LocationBackup)) {
      SetDriveListDrive(settings.LocationBackup);
    } else if (IsStoredStick(settings.LocationBackup)) {
      KeepAbsentStick(settings.LocationBackup);
    }
    Flat_Btns::FlattenButtons(Me);
    Flat_Btns::FlattenTextBoxes(Me);
    ShowLastBackup();
  });
}

void frmMain::SetDriveListDrive(const std::string& root) {
  const std::string before = DriveListBox.Drive();
  if (!DriveListBox.SetDrive(root)) {
    throw platform::Failure(platform::code::kPathNotFound,
                            "The drive list has no drive " + platform::DriveRoot(root));
  }
  if (DriveListBox.Drive() == before) DriveListBox_Change();  // already shown: Drive takes it
}

void frmMain::KeepAbsentStick(const std::string& stored) {
  DriveListBox.AddMissingDrive(platform::DriveRoot(stored));
  Drive = DriveListBox.Drive();  // in the list's own form, as for a drive that is there
}

void frmMain::DriveListBox_Change() {
  const std::string root = DriveListBox.Drive();
  if (!root.empty()) Drive = root;
  ShowLastBackup();
}

void frmMain::DriveListBox_VolumesChanged() {
  // The list keeps the chosen drive and runs no change handler, so Drive stays as it is: a
  // run that waits for the zip program meanwhile still goes to the stick it was given.
  DriveListBox.Refresh();
  ShowLastBackup();
}

void frmMain::ShowLastBackup() {
  const std::string root = DriveListBox.Drive();
  DriveListBox.SetTipNote(root, LastBackupNote(root));
}

void frmMain::Selecttavrin_Click() {
  CommonDialog1.InitDir = "C:\\tavrin";
  CommonDialog1.FileName = "*.mde";
  // A cancelled dialog leaves the text box as it was.
  if (CommonDialog1.ShowOpen(&Me)) txtFileName.SetText(CommonDialog1.FileName);
}

void frmMain::cmdClear_Click(int) {
  txtFileName.SetText("");
  txtFileName.SetFocus();
}

void frmMain::Save_Settings_Click() { Save(-1); }

void frmMain::Exit_Click() { platform::EndProgram(); }

void frmMain::Save(std::int16_t flag) {
  // What a save that was cut off (the tool killed) left beside the settings file goes first.
  platform::RemoveTemporaryLeftovers(platform::ApplicationFolder(), [](const std::string& name) {
    return platform::FoldCase(name) == platform::FoldCase(kSettingsFileName);
  });
  INIClass writer;
  writer.FileName = SettingsFilePath();
  const std::string database = txtFileName.Text();
  RequireOneLine(kStickSetting, Drive, writer.FileName, flag == 0);
  RequireOneLine(kDatabaseSetting, database, writer.FileName, flag == 0);
  // A write that fails ends the save there, told; the confirmation comes only after both.
  if (writer.WriteKey("Setup", "LocationBackup", Drive) == 0) {
    TellNotWritten(kStickSetting, Drive, writer.FileName, true, flag == 0);
  }
  const std::int16_t r = writer.WriteKey("Setup", "Database", database);
  if (r == 0) TellNotWritten(kDatabaseSetting, database, writer.FileName, false, flag == 0);
  if ((flag & r) != 0) {
    platform::MsgBox("Successfully saved to backup.ini file!", platform::style::kInformation,
                     "Tavrin");
  }
}

bool frmMain::FileExists(const std::string& FileName) {
  return platform::IsExistingNonFolder(FileName);
}

namespace app {
std::unique_ptr<frmMain> CreateMainWindow() {
  auto window = std::make_unique<frmMain>();
  window->Form_Load();
  window->Me.Show();
  return window;
}
}  // namespace app

}  // namespace tavrin
