/*
 * Runs the restore window: it lists backups, tests a chosen one and puts one back as the database,
 * with the program's messages and questions around that work. ListAgain fills backups_ and the
 * list box in the same order, and Chosen turns the selected row back into an entry of backups_.
 * Both restore buttons settle on a target path and hand it to PutBack, which asks its questions,
 * takes the run lock and does the restore. The slow work goes through RunAside between
 * SetWorking(true) and SetWorking(false); the click handlers test working_ first, so nothing else
 * starts or replaces the list in the meantime.
 */
#include "restore/frmRestore.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/backup_names.h"
#include "app/told.h"
#include "platform/aside.h"
#include "platform/comdlg.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runlock.h"
#include "platform/runtime.h"
#include "restore/Restore.h"

namespace tavrin::restore {

using app::Guarded;

namespace {

constexpr char kTitle[] = "Tavrin";

// The pointer is the hourglass while the scope lasts, and the normal one after it, however the
// scope ends.
class Hourglass {
 public:
  Hourglass() { platform::SetScreenMousePointer(platform::pointer::kHourglass); }
  ~Hourglass() { platform::SetScreenMousePointer(platform::pointer::kDefault); }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;
};

}  // namespace

// The controls must exist before the handlers are attached, and ListAgain comes last because it
// fills the controls and reads app_folder_. The handlers capture this, so the object must stay at
// one address for as long as the window can raise events.
frmRestore::frmRestore(std::string app_folder)
    : Me("frmRestore", "Restore Tavrin Backup", 7200, 4350), app_folder_(std::move(app_folder)) {
  // Name, index, container, caption, left, top, width, height (twips), tab index, tooltip.
  lblBackups = Me.AddLabel({"lblBackups",
                            -1,
                            {},
                            "Backups of the Tavrin database, newest first:",
                            {240, 150, 6720, 255},
                            0,
                            ""});
  lstBackups = Me.AddListBox({"lstBackups", -1, {}, "", {240, 435, 6720, 2010}, 1, ""});
  lblStick = Me.AddLabel({"lblStick", -1, {}, "", {240, 2565, 6720, 1050}, 2, ""});
  lblStick.SetWordWrap(true);
  // The five buttons are 1230 wide with gaps of about 142: 240 + 1230 + 142 gives the next left
  // edge, 1612. The last one ends at 5730 + 1230 = 6960, the right edge of the list (240 + 6720),
  // so a new width or button means working out the whole row again.
  cmdCheck = Me.AddCommandButton({"cmdCheck",
                                  -1,
                                  {},
                                  "Check",
                                  {240, 3735, 1230, 435},
                                  3,
                                  "Test whether the chosen backup is sound"});
  cmdRestore = Me.AddCommandButton(
      {"cmdRestore",
       -1,
       {},
       "Restore",
       {1612, 3735, 1230, 435},
       4,
       "Put the chosen backup back as the Tavrin database (the current one is kept aside)"});
  cmdRestoreTo = Me.AddCommandButton({"cmdRestoreTo",
                                      -1,
                                      {},
                                      "Restore to...",
                                      {2984, 3735, 1230, 435},
                                      5,
                                      "Put the chosen backup back in a place that you choose"});
  cmdListAgain =
      Me.AddCommandButton({"cmdListAgain",
                           -1,
                           {},
                           "List again",
                           {4356, 3735, 1230, 435},
                           6,
                           "Look again for the backups on the memory stick and on this computer"});
  cmdClose = Me.AddCommandButton(
      {"cmdClose", -1, {}, "Close", {5730, 3735, 1230, 435}, 7, "Close This Program"});
  Me.SetDefaultButton(cmdRestore);
  Me.SetCancelButton(cmdClose);

  cmdCheck.OnClick([this] { Guarded([this] { cmdCheck_Click(); }); });
  cmdRestore.OnClick([this] { Guarded([this] { cmdRestore_Click(); }); });
  cmdRestoreTo.OnClick([this] { Guarded([this] { cmdRestoreTo_Click(); }); });
  cmdListAgain.OnClick([this] { Guarded([this] { cmdListAgain_Click(); }); });
  // A double click takes the same path as the Restore button, so the same questions come before
  // anything is replaced.
  lstBackups.OnDoubleClick([this] { Guarded([this] { cmdRestore_Click(); }); });
  cmdClose.OnClick([this] { cmdClose_Click(); });
  // Closing while a restore works would leave it half done; the window stays until it ends.
  Me.OnQueryUnload([this] { return !working_; });
  Me.OnUnload([] { platform::EndProgram(); });
  Guarded([this] { ListAgain(); });
}

void frmRestore::ListAgain() {
  const RestoreSettings settings = ReadRestoreSettings(app_folder_);
  Listing listing = ListBackups(app_folder_, settings.stick_root);
  // The text is made while listing still owns its backups; after the move on the next line
  // listing.backups can no longer be relied on.
  const std::string says = ListingText(listing, app_folder_, settings.problem);
  // This ends the life of the earlier entries: a pointer that Chosen gave before this line must
  // not be used after it.
  backups_ = std::move(listing.backups);
  lstBackups.Clear();
  for (const Backup& b : backups_) lstBackups.AddRow(RowText(b));
  // A negative index means that no row was picked, so the list is left without a selection and
  // Chosen asks the user for one.
  if (listing.chosen >= 0) lstBackups.SetSelectedIndex(listing.chosen);
  cmdCheck.SetEnabled(!backups_.empty());
  cmdRestore.SetEnabled(!backups_.empty());
  cmdRestoreTo.SetEnabled(!backups_.empty());
  lblStick.SetCaption(says);
}

// The pointer leads into backups_ and holds only until the next ListAgain. Callers either keep
// working_ set while they use it or copy the entry.
const Backup* frmRestore::Chosen() {
  const int at = lstBackups.SelectedIndex();
  // Checked against backups_ as well as for a negative index, so a row without an entry behind it
  // counts as no choice. With 3 backups, indexes 0 to 2 pass.
  if (at >= 0 && at < static_cast<int>(backups_.size())) return &backups_[at];
  platform::MsgBox("No backup is chosen. Please choose one in the list and try again.",
                   platform::style::kInformation, kTitle);
  return nullptr;
}

// The flag changes before the controls do, so an event that still arrives meets the new state.
// Enabling does not look at whether backups_ is empty, as ListAgain does; that agrees because both
// callers come here with a chosen backup, so the list has at least one row.
void frmRestore::SetWorking(bool working) {
  working_ = working;
  for (platform::Control c : {platform::Control(lstBackups), platform::Control(cmdCheck),
                              platform::Control(cmdRestore), platform::Control(cmdRestoreTo),
                              platform::Control(cmdListAgain), platform::Control(cmdClose)}) {
    c.SetEnabled(!working);
  }
  // The focus can go to the list only after the loop has enabled it again.
  if (!working) lstBackups.SetFocus();
}

void frmRestore::cmdCheck_Click() {
  if (working_) return;
  // Used without a copy: working_ is set before the check begins, and cmdListAgain_Click returns
  // while it is set, so the entry stays in place until CheckBackup ends.
  const Backup* chosen = Chosen();
  if (!chosen) return;
  CheckOutcome outcome;
  SetWorking(true);
  try {
    // Lives inside the try block, so the normal pointer is back before either SetWorking(false)
    // runs, also when the check throws.
    Hourglass busy;
    // Read beside the window, which answers all the while however slow the stick.
    outcome = platform::RunAside([&] { return CheckBackup(*chosen); });
  } catch (...) {
    // Without this a failed check would leave the window disabled and refusing to close; the
    // exception then goes on to Guarded.
    SetWorking(false);
    throw;
  }
  SetWorking(false);
  platform::MsgBox(outcome.message,
                   outcome.sound ? platform::style::kInformation : platform::style::kCritical,
                   kTitle);
}

void frmRestore::cmdRestore_Click() {
  if (working_) return;
  const Backup* chosen = Chosen();
  if (!chosen) return;
  // A copy, because working_ is not set until PutBack has its last answer: the questions and the
  // save dialog must not depend on backups_ staying unchanged.
  const Backup backup = *chosen;
  std::string database = DatabaseFor(backup, ReadRestoreSettings(app_folder_)).path;
  if (database.empty()) {
    platform::MsgBox(
        "It is not known where the Tavrin database belongs on this computer: neither the "
        "settings of Tavrin Backup nor the backup's own folder name it. Please choose the "
        "folder and the name of the database in the next window.",
        platform::style::kInformation, kTitle);
    // A bare name without a folder, so ChoosePlace gives the dialog no starting folder.
    database = ChoosePlace(std::string(app::names::kDatabaseCopyName));
    if (database.empty()) return;
  }
  PutBack(backup, database);
}

void frmRestore::cmdRestoreTo_Click() {
  if (working_) return;
  const Backup* chosen = Chosen();
  if (!chosen) return;
  const Backup backup = *chosen;
  const std::string known = DatabaseFor(backup, ReadRestoreSettings(app_folder_)).path;
  // The known path is only a suggestion here: the dialog opens even when the place is known,
  // unlike in cmdRestore_Click, which asks only when it is not.
  const std::string database =
      ChoosePlace(known.empty() ? std::string(app::names::kDatabaseCopyName) : known);
  if (!database.empty()) PutBack(backup, database);
}

// Splits the offer into a starting folder and a file name, since the dialog takes them apart.
// Cancelling and a dialog that fails both give "", which the callers take as a reason to stop
// without a message.
std::string frmRestore::ChoosePlace(const std::string& offered) {
  constexpr std::uint32_t kCharacters = 1024;
  const std::string native = platform::NativePath(offered);
  const bool has_folder =
      native.find('/') != std::string::npos || native.find('\\') != std::string::npos;
  const std::string name = platform::LastComponentOf(native);
  std::string folder = has_folder ? platform::ParentOf(native) : std::string();
  // The dialog opens in the nearest folder that is there.
  while (!folder.empty() && !platform::StateOf(folder).folder &&
         platform::ParentOf(folder) != folder) {
    // One level up each time: if /a/b/c and /a/b are missing but /a is there, the dialog opens in
    // /a. The loop also ends at a path that is its own parent, which would otherwise repeat for
    // ever.
    folder = platform::ParentOf(folder);
  }
  std::vector<char> file(platform::FileDialogBufferBytes(kCharacters), '\0');
  // At most size - 1 bytes are copied, so the zero that the vector was filled with still ends an
  // overlong name.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), file.size() - 1), file.begin());
  // Pairs of a description and its patterns, each ended by NUL; an empty text ends the list.
  static constexpr char kFilter[] = "Tavrin database (*.mde)\0*.mde\0All files (*.*)\0*.*\0";
  platform::OPENFILENAMEA record{};
  record.lStructSize = platform::kOpenFileNameSize;
  record.hwndOwner = Me.hwnd();
  record.lpstrFilter = kFilter;
  record.nFilterIndex = 1;
  // The buffer works both ways: it brings the offered name in and holds the chosen full path when
  // the call succeeds.
  record.lpstrFile = file.data();
  record.nMaxFile = kCharacters;
  // The pointer borrows from folder, which must stay unchanged until the dialog returns.
  record.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  record.lpstrTitle = "Where should the database be put back?";
  // The restore asks before it replaces anything, so the dialog need not.
  record.Flags = platform::OFN_PATHMUSTEXIST | platform::OFN_HIDEREADONLY;
  // Added by the dialog when the user types no extension: data becomes data.mde.
  record.lpstrDefExt = "mde";
  if (platform::GetSaveFileNameA(&record) == 0) return {};
  return std::string(file.data());
}

// Works in three stages: questions, the restore under the lock, then the report. A refusal returns
// before SetWorking, the lock and RestoreBackup are reached.
void frmRestore::PutBack(const Backup& backup, const std::string& database) {
  // Read before the restore; whether settings.database is empty here later decides if the settings
  // are written.
  const RestoreSettings settings = ReadRestoreSettings(app_folder_);
  const RestorePlan plan = PlanRestore(backup, database);
  const std::string when = ReadableWhen(backup.when);
  const std::string name = platform::LastComponentOf(plan.target);
  // Anything but Yes counts as a refusal, and No is the default button, so pressing Enter at these
  // two warnings stops the restore.
  auto asked_no = [](const std::string& question) {
    return platform::MsgBox(question,
                            platform::style::kYesNo | platform::style::kExclamation |
                                platform::style::kDefaultButton2,
                            kTitle) != platform::answer::kYes;
  };
  if (plan.other_name &&
      asked_no("The backup of " + when + " holds the file " + plan.entry_name +
               ", but the "
               "database is " +
               name + ": it may be a backup of another database.\n\nPut " + plan.entry_name +
               " in the place of " + plan.target + " all the same?")) {
    return;
  }
  if (!plan.stale_lock.empty() &&
      asked_no("The library program's lock file " + plan.stale_lock +
               " is beside the database, but no program on this computer has it open. It is "
               "left there when the library program stops suddenly; but the library program may "
               "also have the database open on another computer, and this computer cannot see "
               "that.\n\nPut the backup back only if the library program is closed on every "
               "computer. Is it?")) {
    return;
  }
  std::string question = "Put back the backup of " + when + " (from " + backup.where +
                         ") as the Tavrin database?\n\nThe backup holds: " + plan.entry_name +
                         " (" + SizeText(static_cast<std::int64_t>(plan.length)) + ")\n";
  question += plan.database_there ? "It replaces: " + plan.target : "It goes to: " + plan.target;
  // The two paths differ when the database is a link. The file work concerns target, while the
  // settings are later given plan.database, the path of the link itself.
  if (plan.target != plan.database) question += "\n(the file that " + plan.database + " links to)";
  if (plan.folder_missing) {
    question += "\n\nThe folder " + platform::ParentOf(plan.target) +
                " is not on this computer yet: it will be made.";
  }
  if (plan.database_there) {
    question +=
        "\n\nThe database there now is not lost: it is kept aside in the same folder, under a "
        "name that says when it was put aside.";
  }
  if (platform::MsgBox(question, platform::style::kYesNo | platform::style::kQuestion, kTitle) !=
      platform::answer::kYes) {
    return;
  }

  RestoreOutcome outcome;
  std::string settings_said;
  SetWorking(true);
  try {
    // One at a time: a backup, a transfer or another restore that runs now is told, and this
    // one waits for the user to try again.
    std::unique_ptr<platform::RunLock> lock;
    // This inner try covers only the taking of the lock, because its message says that nothing was
    // changed. A failure of RestoreBackup must not end up here.
    try {
      lock = platform::RunLock::TryTake();
    } catch (const platform::Failure& f) {
      app::Tell(f.Code(),
                "The folder of this program, " + app_folder_ +
                    ", cannot be written to, so the backup was not put back. Please make sure "
                    "that the folder of this program can be written to. Nothing was changed.",
                f.Description());
    }
    if (!lock) {
      // A null lock means that another run holds it. Tell has to leave by an exception here, as in
      // the handler above: no return follows, and the restore comes next.
      app::Tell(platform::code::kFileInUse,
                "Tavrin Backup is working on the backups now (making a backup, or putting one "
                "back in another window), so the backup was not put back. Please wait until it "
                "has finished, then press \"Restore\" again. Nothing was changed.");
    }
    Hourglass busy;
    outcome = platform::RunAside([&] { return RestoreBackup(plan, {}); });
    // A new computer: the next "Backup Data" backs up the database put back here, to the
    // stick it came from. Written under the lock, which a backup's own save of it waits for.
    if (settings.database.empty()) {
      // A backup that was not on a stick gives an empty root, and the message below then leaves
      // out the memory stick.
      const std::string stick =
          backup.place == Place::kStick
              ? platform::DriveListEntryOf(platform::VolumeOf(backup.path), true).root
              : std::string();
      // The database is already back at this point, so a failed save becomes a note in the final
      // message instead of making the whole restore look failed.
      try {
        SaveRestoredSettings(app_folder_, plan.database, stick);
        settings_said = "\n\nTavrin Backup now backs up this database" +
                        (stick.empty() ? std::string() : " to the memory stick " + stick) + ".";
      } catch (const platform::Failure& f) {
        settings_said = "\n\nThe settings of Tavrin Backup could not be saved (" + f.Description() +
                        "): please enter the Tavrin Data File Location there before the next "
                        "backup.";
      }
    }
  } catch (...) {
    SetWorking(false);
    throw;  // told by Guarded: the cause first, what to do, then the details
  }
  // By now the try block has ended, so the pointer is normal and the lock released before the user
  // reads the result; a message left open does not hold up a backup.
  SetWorking(false);

  std::string said = "The backup of " + when + " has been put back as the Tavrin database:\n" +
                     plan.target + "\n\n";
  said += outcome.kept_aside.empty()
              ? std::string("No database was there before, so none was kept aside.")
              : "The database that was there before is kept aside as:\n" + outcome.kept_aside;
  // The word three is fixed text, not taken from the outcome, so it must change together with the
  // number that the restore keeps.
  if (!outcome.removed.empty()) {
    said += "\n\nOnly the three newest kept-aside databases are kept; older ones were removed:";
    for (const std::string& gone : outcome.removed) said += "\n" + gone;
  }
  // Still empty when the settings already named a database, and then it adds nothing.
  said += settings_said;
  platform::MsgBox(said, platform::style::kInformation, kTitle);
}

void frmRestore::cmdListAgain_Click() {
  if (working_) return;
  ListAgain();
  lstBackups.SetFocus();
}

// Tests working_ itself, since this button ends the program directly instead of asking the window
// to unload.
void frmRestore::cmdClose_Click() {
  if (working_) return;
  platform::EndProgram();
}

std::unique_ptr<frmRestore> CreateRestoreWindow() {
  // Made on the heap, so handing the pointer on does not move the object whose address the
  // handlers hold. The constructor has filled the list before Show is called.
  auto window = std::make_unique<frmRestore>(platform::ApplicationFolder());
  window->Me.Show();
  return window;
}

}  // namespace tavrin::restore
