#include "restore/Backups.h"

#include <algorithm>
#include <exception>

#include "app/backup_names.h"
#include "platform/characters.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "settings/INIClass.h"

namespace tavrin::restore {

namespace {

// Minutes since 1 March of year 0 in the proleptic Gregorian calendar, for comparing and
// adding to moments whatever their month lengths.
std::int64_t MinutesOf(int year, int month, int day, int hour, int minute) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return ((era * 146097 + day_of_era) * 24 + hour) * 60 + minute;
}

// The archives the runs left in `folder`, each with its moment and where it is; adds them to
// `out`. Gives the reason when the folder is there but cannot be read.
std::string ListFolder(const std::string& folder, Place place, const std::string& where,
                       std::vector<Backup>& out) {
  std::vector<platform::FolderFile> files;
  try {
    files = platform::GetFolder(folder).Files();
  } catch (const platform::Failure& f) {
    return f.Description();
  }
  for (const platform::FolderFile& file : files) {
    const std::optional<Stamp> when = StampOfArchiveName(file.Name());
    if (!when) continue;
    const std::string path = platform::NativePath(folder + "/" + file.Name());
    const platform::FileState st = platform::StateOf(path);
    if (!st.ordinary) continue;
    out.push_back({path, place, *when, st.length, where});
  }
  return {};
}

// The folders listed so far, by device and inode, so that a folder reached on two ways (a
// stick's Backup folder that is this computer's own backup folder) is listed once.
class FoldersListed {
 public:
  // False when `st` is a folder listed before; otherwise it counts as listed from now on.
  bool Take(const platform::FileState& st) {
    for (const platform::FileState& seen : seen_) {
      if (seen.device == st.device && seen.inode == st.inode) return false;
    }
    seen_.push_back(st);
    return true;
  }

 private:
  std::vector<platform::FileState> seen_;
};

enum class StickFolder { kMissing, kListedBefore, kRead, kUnreadable };

// Lists the Backup folder (any letter case) of the volume at `root`; `problem` gets the
// reason when it cannot be read.
StickFolder ListStickFolder(const std::string& root, const std::string& where,
                            FoldersListed& listed, std::vector<Backup>& out, std::string& problem) {
  const std::string folder = platform::ResolvePath(root + app::names::kStickBackupFolder);
  const platform::FileState st = platform::StateOf(folder);
  if (!st.exists || !st.folder) return StickFolder::kMissing;
  if (!listed.Take(st)) return StickFolder::kListedBefore;
  if (const std::string why = ListFolder(folder, Place::kStick, where, out); !why.empty()) {
    problem = "The backup folder " + folder + " on the " + where + " cannot be read: " + why;
    return StickFolder::kUnreadable;
  }
  return StickFolder::kRead;
}

// The computer's own disk: the system's root ("/", "C:\"), or a root at which the system
// disk's own volume is mounted. A Backup folder there is no backup on a stick.
bool IsComputersOwnDisk(const std::string& root) {
  return platform::SameIgnoringCase(root, platform::DriveRoot(platform::NativePath("C:\\"))) ||
         platform::VolumeIdentityOf(root).system_disk;
}

std::string StickWhere(const platform::Volume& v) {
  return "memory stick " + (v.label.empty() ? platform::DriveRoot(v.root) : v.label);
}

void AddLine(std::string& text, const std::string& line) {
  if (line.empty()) return;
  if (!text.empty()) text += "\n";
  text += line;
}

const char* PlaceText(Place place) {
  return place == Place::kStick ? "memory stick" : "this computer";
}

}  // namespace

Listing ListBackups(const std::string& app_folder, const std::string& stick_root) {
  Listing listing;
  const std::string local =
      platform::ResolvePath(app_folder + "/" + app::names::kLocalBackupFolder);
  // This computer's own folder is the one a folder reached twice is listed as; it is listed
  // last, so that of one moment the sticks' backups come first.
  FoldersListed listed;
  if (const platform::FileState st = platform::StateOf(local); st.exists && st.folder) {
    listed.Take(st);
  }
  std::vector<Backup> found;
  const std::vector<platform::Volume> volumes = platform::MountedVolumes();

  listing.stick_root = stick_root.empty() ? std::string() : platform::DriveRoot(stick_root);
  if (!listing.stick_root.empty()) {
    const std::string& root = listing.stick_root;
    platform::Volume stick{root, ""};
    for (const platform::Volume& v : volumes) {
      if (platform::DriveRoot(v.root) == root) stick.label = v.label;
    }
    std::string problem;
    // The system's own root is never a stick, however late the drives answer.
    const bool system_root =
        platform::SameIgnoringCase(root, platform::DriveRoot(platform::NativePath("C:\\")));
    if (!system_root && !platform::DriveIsPresent(root)) {
      problem = "The memory stick " + root +
                " is not there: put it in and press \"List again\" to see its backups.";
    } else if (system_root || IsComputersOwnDisk(root)) {
      // No stick was chosen when the runs wrote there: their backups are on this computer.
      const std::string where = "this computer's disk " + root;
      if (ListStickFolder(root, where, listed, found, problem) == StickFolder::kRead) {
        listing.sticks_read.push_back(where);
      }
    } else {
      listing.stick_present = true;
      const std::string where = StickWhere(stick);
      switch (ListStickFolder(root, where, listed, found, problem)) {
        case StickFolder::kMissing:
          problem = "The memory stick " + root + " holds no backup folder, so it holds no backups.";
          break;
        case StickFolder::kRead:
          listing.sticks_read.push_back(where);
          break;
        case StickFolder::kListedBefore:
        case StickFolder::kUnreadable:
          break;
      }
    }
    AddLine(listing.stick_problem, problem);
  }

  // Every other stick that is in; one without a Backup folder is none of the user's concern.
  for (const platform::Volume& v : volumes) {
    const std::string root = platform::DriveRoot(v.root);
    if (root == listing.stick_root || IsComputersOwnDisk(root) || !platform::DriveIsPresent(root)) {
      continue;
    }
    std::string problem;
    if (ListStickFolder(root, StickWhere(v), listed, found, problem) == StickFolder::kRead) {
      listing.sticks_read.push_back(StickWhere(v));
    }
    AddLine(listing.stick_problem, problem);
  }
  ListFolder(local, Place::kThisComputer, PlaceText(Place::kThisComputer), found);

  // A name's date more than a day after now: the clock was wrong at one of the two moments.
  const platform::DateTime now = platform::Now();
  const std::int64_t latest =
      MinutesOf(now.year, now.month, now.day, now.hour, now.minute) + 24 * 60;
  for (Backup& b : found) {
    b.future =
        MinutesOf(b.when.year, b.when.month, b.when.day, b.when.hour, b.when.minute) > latest;
  }
  // Newest first; of one moment, in the order they were found.
  std::stable_sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) {
    return app::names::Earlier(b.when, a.when);
  });
  listing.backups = std::move(found);
  for (size_t i = 0; i < listing.backups.size(); ++i) {
    if (!listing.backups[i].future) {
      listing.chosen = static_cast<int>(i);
      break;
    }
  }
  return listing;
}

std::string RowText(const Backup& backup) {
  std::string row = ReadableWhen(backup.when) + "  (" + SizeText(backup.size) + ", " +
                    (backup.where.empty() ? PlaceText(backup.place) : backup.where) + ")";
  if (backup.future) row += "  date in the future: the computer's clock was wrong";
  return row;
}

std::string ListingText(const Listing& listing, const std::string& app_folder,
                        const std::string& settings_problem) {
  std::string says = listing.stick_problem;
  // Without backup.ini (the tool new on this computer) the sticks are found all the same.
  if (platform::IsExistingNonFolder(platform::NativePath(app_folder + "/" + kSettingsFileName))) {
    AddLine(says, settings_problem);
  }
  if (says.empty()) {
    if (listing.sticks_read.empty()) {
      says =
          "No memory stick with a backup folder was found, so only the backups on this computer "
          "are listed. To restore a backup from a memory stick, put it in and press \"List "
          "again\".";
    } else {
      // "the memory stick A, the memory stick B and this computer"
      std::vector<std::string> places;
      for (const std::string& where : listing.sticks_read) {
        places.push_back(where.rfind("memory stick", 0) == 0 ? "the " + where : where);
      }
      places.push_back(PlaceText(Place::kThisComputer));
      std::string joined;
      for (size_t i = 0; i < places.size(); ++i) {
        if (i > 0) joined += i + 1 == places.size() ? " and " : ", ";
        joined += places[i];
      }
      says = "The backups on " + joined + " are listed.";
    }
  }
  if (listing.backups.empty() && listing.stick_problem.empty()) {
    AddLine(says, "No backups were found.");
  } else if (!listing.backups.empty() && listing.chosen < 0) {
    AddLine(says,
            "Every backup has a date in the future: the computer's clock was wrong. Please "
            "choose one yourself.");
  }
  return says;
}

std::string SizeText(std::int64_t bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes == 1) return "1 byte";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  // Adding half a kilobyte rounds to the nearest: 1536 bytes give 2 KB. From 1048064 bytes the
  // rounded count is 1024, so the size goes on to be shown as 1.0 MB.
  const std::int64_t kilobytes = (bytes + 512) >> 10;
  if (kilobytes < 1024) return std::to_string(kilobytes) + " KB";
  // One decimal, rounded, as the tool's other messages give megabytes.
  const auto tenths = [](std::int64_t n, int shift) {
    // Multiplying by ten before the shift keeps one decimal: 1572864 bytes with shift 20 give 15,
    // shown as 1.5 MB.
    return (n * 10 + (std::int64_t{1} << (shift - 1))) >> shift;
  };
  std::int64_t t = tenths(bytes, 20);
  // 10240 tenths are 1024.0 MB; testing the rounded value sends such a size on to gigabytes, where
  // it shows as 1.0 GB.
  if (t < 10240) return std::to_string(t / 10) + "." + std::to_string(t % 10) + " MB";
  t = tenths(bytes, 30);
  return std::to_string(t / 10) + "." + std::to_string(t % 10) + " GB";
}

}  // namespace tavrin::restore
