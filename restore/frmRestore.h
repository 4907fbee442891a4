#pragma once
// frmRestore: the one window of the restore program. It lists the backups the runs left on the
// memory stick and on this computer, newest first, checks the chosen one and puts it back as
// the Tavrin database, the current database kept aside.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "restore/Backups.h"

namespace tavrin::restore {

// The window's logic, written once against the controls of platform/window.h.
class frmRestore {
 public:
  // Reads backup.ini in `app_folder` and lists the backups; the window is not shown yet.
  explicit frmRestore(std::string app_folder);

  // The window itself; declared first, so that it is made before its controls are.
  platform::Form Me;

  // The backups as listed, row for row.
  const std::vector<Backup>& Backups() const { return backups_; }

  // Reads the settings and every backup folder again and fills the list, the newest backup
  // whose date is not in the future chosen.
  void ListAgain();

  // Event handlers.
  void cmdCheck_Click();
  void cmdRestore_Click();
  void cmdRestoreTo_Click();
  void cmdListAgain_Click();
  void cmdClose_Click();

  platform::Label lblBackups;
  platform::ListBox lstBackups;
  // Where the backups come from, and what is wrong with the stick or the settings.
  platform::Label lblStick;
  platform::CommandButton cmdCheck;
  platform::CommandButton cmdRestore;
  // Puts the chosen backup back in a place the user chooses (the system's save dialog).
  platform::CommandButton cmdRestoreTo;
  // Lists again, for a stick put in after the window opened.
  platform::CommandButton cmdListAgain;
  platform::CommandButton cmdClose;

 private:
  // The chosen backup, or null after telling the user to choose one.
  const Backup* Chosen();
  // While a restore works, the window answers but starts nothing and does not close.
  void SetWorking(bool working);
  // The place the user chooses for the database in the save dialog, offered `offered` (a path,
  // or a name); "" when the dialog was cancelled.
  std::string ChoosePlace(const std::string& offered);
  // Puts `backup` back as `database`: the questions its plan needs, the confirmation, the
  // restore under the run lock, the settings of a new computer, and what happened.
  void PutBack(const Backup& backup, const std::string& database);

  std::string app_folder_;
  std::vector<Backup> backups_;
  bool working_ = false;
};

// Makes the restore window over the program's own folder and shows it, as the program does at
// start.
std::unique_ptr<frmRestore> CreateRestoreWindow();

}  // namespace tavrin::restore
