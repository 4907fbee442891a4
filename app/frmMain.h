#pragma once
// frmMain: the tool's one window. It holds the database path (txtFileName) and the memory-stick
// drive (DriveListBox, kept in Drive), and carries the buttons that act on them.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/commondialog.h"

namespace tavrin {

class frmMain : public QWidget {
  Q_OBJECT

 public:
  frmMain();
  ~frmMain() override;

  // The stick drive root: "/" until the drive list reports a change, then the root of the
  // selected drive ("/media/staff/STICK/").
  std::string Drive;
  // Full path of the last time-stamped archive made in the local backup folder.
  std::string BackupFilename;

  // Writes Drive and the database path into backup.ini; with a non-zero flag, confirms a
  // successful write of both values. Callers pass -1 (true) or 0 (false).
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

  // The controls. The control groups are reached by index: cmdClear(0), cmdClearHist(1),
  // Label1(0) and Label1(2); any other index gives nullptr.
  QPushButton* cmdClear(int Index) const { return Index == 0 ? cmdClear0_ : nullptr; }
  QPushButton* cmdClearHist(int Index) const { return Index == 1 ? cmdClearHist1_ : nullptr; }
  QLabel* Label1(int Index) const {
    return Index == 0 ? Label1_0_ : Index == 2 ? Label1_2_ : nullptr;
  }
  QGroupBox* Frame1 = nullptr;
  QPushButton* BackupTavrin = nullptr;
  QPushButton* Save_Settings = nullptr;
  QComboBox* DriveListBox = nullptr;
  QPushButton* Selecttavrin = nullptr;
  platform::CommonDialog CommonDialog1;
  QLineEdit* txtFileName = nullptr;
  QPushButton* Exit = nullptr;
  QLabel* Label5 = nullptr;

  // The item role of the drive list that holds the text of an entry in the opened list; the
  // closed box shows the entry's own text, the drive's short name.
  static constexpr int kDriveListTextRole = Qt::UserRole + 1;

  // The drive list selects the drive whose root is `root` (with or without the trailing
  // "/"); the change handler runs even when that drive is already shown, so Drive always
  // matches the list afterwards. A drive the list does not hold is a failure.
  void SetDriveListDrive(const std::string& root);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void TransferData();
  friend class FrmMainTestAccess;

  // Runs a handler; a failure it lets through is shown in a critical "Tavrin" box.
  void Guarded(const std::function<void()>& handler);
  void FillDriveList();
  // The stored stick is not mounted: it stays the chosen drive, listed as not present, so that
  // a run says so and a save keeps it.
  void KeepAbsentStick(const std::string& stored);

  QPushButton* cmdClearHist1_ = nullptr;
  QPushButton* cmdClear0_ = nullptr;
  QLabel* Label1_0_ = nullptr;
  QLabel* Label1_2_ = nullptr;
  bool focus_placed_ = false;
  // Centres the window on the screen by its frame, title bar included.
  void CentreByFrame();
  QSize centred_frame_;
};

namespace app {
// Makes the main window, loads it and shows it, as the program does at start.
std::unique_ptr<frmMain> CreateMainWindow();
}  // namespace app

}  // namespace tavrin
