#include "restore/frmRestore.h"

#include <utility>

#include "app/told.h"
#include "platform/cursor.h"
#include "platform/messagebox.h"
#include "platform/runtime.h"
#include "restore/Restore.h"

namespace tavrin::restore {

using app::Guarded;

namespace {

constexpr char kTitle[] = "Tavrin";

const char* PlaceText(Place place) {
  return place == Place::kStick ? "memory stick" : "this computer";
}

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
  lstBackups = Me.AddListBox({"lstBackups", -1, {}, "", {240, 435, 6720, 2400}, 1, ""});
  lblStick = Me.AddLabel({"lblStick", -1, {}, "", {240, 2955, 6720, 660}, 2, ""});
  lblStick.SetWordWrap(true);
  cmdCheck = Me.AddCommandButton({"cmdCheck",
                                  -1,
                                  {},
                                  "Check",
                                  {240, 3735, 1335, 435},
                                  3,
                                  "Test whether the chosen backup is sound"});
  cmdRestore = Me.AddCommandButton(
      {"cmdRestore",
       -1,
       {},
       "Restore",
       {1695, 3735, 1335, 435},
       4,
       "Put the chosen backup back as the Tavrin database (the current one is kept aside)"});
  cmdListAgain =
      Me.AddCommandButton({"cmdListAgain",
                           -1,
                           {},
                           "List again",
                           {3150, 3735, 1335, 435},
                           5,
                           "Look again for the backups on the memory stick and on this computer"});
  cmdClose = Me.AddCommandButton(
      {"cmdClose", -1, {}, "Close", {5625, 3735, 1335, 435}, 6, "Close This Program"});
  Me.SetDefaultButton(cmdRestore);
  Me.SetCancelButton(cmdClose);

  cmdCheck.OnClick([this] { Guarded([this] { cmdCheck_Click(); }); });
  cmdRestore.OnClick([this] { Guarded([this] { cmdRestore_Click(); }); });
  cmdListAgain.OnClick([this] { Guarded([this] { cmdListAgain_Click(); }); });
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
  const std::string says = ListingText(listing, app_folder_, settings.problem);
  backups_ = std::move(listing.backups);
  lstBackups.Clear();
  for (const Backup& b : backups_) lstBackups.AddRow(RowText(b));
  if (listing.chosen >= 0) lstBackups.SetSelectedIndex(listing.chosen);
  cmdCheck.SetEnabled(!backups_.empty());
  cmdRestore.SetEnabled(!backups_.empty());
  lblStick.SetCaption(says);
}

const Backup* frmRestore::Chosen() {
  const int at = lstBackups.SelectedIndex();
  if (at >= 0 && at < static_cast<int>(backups_.size())) return &backups_[at];
  platform::MsgBox("No backup is chosen. Please choose one in the list and try again.",
                   platform::style::kInformation, kTitle);
  return nullptr;
}

void frmRestore::SetWorking(bool working) {
  working_ = working;
  for (platform::Control c :
       {platform::Control(lstBackups), platform::Control(cmdCheck), platform::Control(cmdRestore),
        platform::Control(cmdListAgain), platform::Control(cmdClose)}) {
    c.SetEnabled(!working);
  }
  if (!working) lstBackups.SetFocus();
}

void frmRestore::cmdCheck_Click() {
  if (working_) return;
  const Backup* chosen = Chosen();
  if (!chosen) return;
  CheckOutcome outcome;
  SetWorking(true);
  try {
    Hourglass busy;
    outcome = CheckBackup(*chosen, [] { platform::DoEvents(); });
  } catch (...) {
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
  const Backup backup = *chosen;
  const RestoreSettings settings = ReadRestoreSettings(app_folder_);
  if (!settings.problem.empty()) {
    platform::MsgBox(settings.problem + "\n\nNothing was restored.", platform::style::kCritical,
                     kTitle);
    return;
  }
  const std::string when = ReadableWhen(backup.when);
  const int answer = platform::MsgBox(
      "Put back the backup of " + when + " (on the " + PlaceText(backup.place) +
          ") as the Tavrin database?\n\n" + settings.database +
          "\n\nThe database there now is not lost: it is kept aside in the same folder, under a "
          "name that says when it was put aside.",
      platform::style::kYesNo | platform::style::kQuestion, kTitle);
  if (answer != platform::answer::kYes) return;

  RestoreOutcome outcome;
  SetWorking(true);
  try {
    Hourglass busy;
    outcome = RestoreBackup(backup, settings.database, [] { platform::DoEvents(); });
  } catch (...) {
    SetWorking(false);
    throw;  // told by Guarded: the cause first, what to do, then the details
  }
  SetWorking(false);
  std::string said = "The backup of " + when + " has been put back as the Tavrin database:\n" +
                     settings.database + "\n\n";
  said += outcome.kept_aside.empty()
              ? "There was no database there before."
              : "The database that was there before is kept aside as:\n" + outcome.kept_aside;
  platform::MsgBox(said, platform::style::kInformation, kTitle);
}

void frmRestore::cmdListAgain_Click() {
  if (working_) return;
  ListAgain();
  lstBackups.SetFocus();
}

void frmRestore::cmdClose_Click() {
  if (working_) return;
  platform::EndProgram();
}

std::unique_ptr<frmRestore> CreateRestoreWindow() {
  auto window = std::make_unique<frmRestore>(platform::ApplicationFolder());
  window->Me.Show();
  return window;
}

}  // namespace tavrin::restore
