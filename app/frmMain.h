#pragma once
// frmMain: the tool's one window. It holds the database path (txtFileName) and the memory-stick
// drive (DriveListBox, kept in Drive), and carries the buttons that act on them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/commondialog.h"
#include "platform/window.h"

namespace tavrin {

// The window's logic, written once against the controls of platform/window.h.
class frmMain {
 public:
  frmMain();

  // The window itself; declared first, so that it is made before its controls are.
  platform::Form Me;

  // The stick drive root: the system drive ("C:\", "/" on Linux) until the drive list reports
  // a change, then the root of the selected drive ("e:\", "/media/staff/STICK/").
  std::string Drive;
  // Full path of the last time-stamped archive made in the local backup folder.
  std::string BackupFilename;

  // Writes Drive and the database path into backup.ini; with a non-zero flag, confirms a
  // successful write of both values. Callers pass -1 (true) or 0 (false). A value that no
  // settings file can hold (one with a line break) is a failure, raised before anything is
  // written; so is a write that fails (a read-only backup.ini, a folder in its place, a disk
  // that refuses it), raised at once, told with its cause and what to do.
  void Save(std::int16_t flag);
  // True when FileName names an existing entry that is not a folder; never fails.
  bool FileExists(const std::string& FileName);

  // Start-up: reads the settings, fills the text box and the drive list, restyles the
  // controls. A failure on the way is reported in a message box and ends the load there.
  void Form_Load();

  // Event handlers, one per control event.
  void BackupTavrin_Click();
  void Save_Settings_Click();
  void Selecttavrin_Click();
  void cmdClear_Click(int Index);
  void Exit_Click();
  void DriveListBox_Change();
  // A volume came or went while the window is open: the drive list is read again, its chosen
  // drive kept, and Drive stays as it is.
  void DriveListBox_VolumesChanged();

  // The controls. The control groups are reached by index: cmdClear(0), cmdClearHist(1),
  // Label1(0) and Label1(2); any other index gives a handle that names no control.
  platform::CommandButton cmdClear(int Index) const {
    return Index == 0 ? cmdClear0_ : platform::CommandButton();
  }
  platform::CommandButton cmdClearHist(int Index) const {
    return Index == 1 ? cmdClearHist1_ : platform::CommandButton();
  }
  platform::Label Label1(int Index) const {
    return Index == 0 ? Label1_0_ : Index == 2 ? Label1_2_ : platform::Label();
  }
  platform::Frame Frame1;
  platform::CommandButton BackupTavrin;
  platform::CommandButton Save_Settings;
  platform::DriveList DriveListBox;
  platform::CommandButton Selecttavrin;
  platform::CommonDialog CommonDialog1;
  platform::TextBox txtFileName;
  platform::CommandButton Exit;
  platform::Label Label5;

  // The drive list selects the drive whose root is `root` (with or without the trailing
  // separator); the change handler runs even when that drive is already shown, so Drive always
  // matches the list afterwards. A drive the list does not hold is a failure.
  void SetDriveListDrive(const std::string& root);

 private:
  void TransferData();
  friend class FrmMainTestAccess;

  // The stored stick is not mounted: it stays the chosen drive, listed as not present, so that
  // a run says so and a save keeps it.
  void KeepAbsentStick(const std::string& stored);
  // The drive list's tooltip tells when the newest backup on the chosen drive was made.
  void ShowLastBackup();

  platform::CommandButton cmdClearHist1_;
  platform::CommandButton cmdClear0_;
  platform::Label Label1_0_;
  platform::Label Label1_2_;
};

namespace app {
// Makes the main window, loads it and shows it, as the program does at start.
std::unique_ptr<frmMain> CreateMainWindow();
}  // namespace app

}  // namespace tavrin
