/*
 * Finds the backup archives on this computer and on the memory stick and words their moments and
 * sizes for the user. ListBackups has ListFolder append the archives of each folder it can use to
 * one shared vector, then sorts the whole newest first. StampOfArchiveName decides what counts as
 * an archive, and the moment comes from the file's name, not from its file time. A stick that
 * cannot be listed leaves a message in the listing instead of a failure.
 */
#include "restore/Backups.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <tuple>

#include "app/backup_names.h"
#include "platform/characters.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace tavrin::restore {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         platform::SameIgnoringCase(text.substr(0, start.size()), start);
}

// A number of one to `max_digits` digits at the start of `text`, which is then past it and
// the "_" after it (when `separated`).
std::optional<int> TakeNumber(std::string_view& text, size_t max_digits, bool separated) {
  // Counts the whole run of digits before judging it: with a limit of 2, "123_" is refused, not
  // read as 12. The cast is needed because std::isdigit is undefined for negative char values.
  size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  if (n == 0 || n > max_digits) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  if (separated) {
    if (text.empty() || text.front() != '_') return std::nullopt;
    text.remove_prefix(1);
  }
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; StampOfArchiveName tests it earlier in the
// same condition.
int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

auto Order(const Stamp& s) { return std::make_tuple(s.year, s.month, s.day, s.hour, s.minute); }

// The archives the runs left in `folder`, each with its moment; adds them to `out`. Gives the
// reason when the folder is there but cannot be read.
std::string ListFolder(const std::string& folder, Place place, std::vector<Backup>& out) {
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
    out.push_back({path, place, *when, st.length});
  }
  return {};
}

}  // namespace

std::optional<Stamp> StampOfArchiveName(std::string_view name) {
  constexpr std::string_view kStart = app::names::kStampedPrefix,
                             kEnd = app::names::kArchiveExtension;
  // The size test keeps the prefix and the extension from overlapping in a short name; without it
  // the length taken below could wrap below zero.
  if (!StartsWithNoCase(name, kStart) || name.size() < kStart.size() + kEnd.size() ||
      !StartsWithNoCase(name.substr(name.size() - kEnd.size()), kEnd)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  // "05_03_2024_09_07" is taken apart from the left as 5, 3, 2024, 9 and 7. A part that fails does
  // not stop the later calls; the test after them refuses the name if a part is missing or text is
  // left over.
  const auto day = TakeNumber(rest, 2, true);
  const auto month = TakeNumber(rest, 2, true);
  const auto year = TakeNumber(rest, 4, true);
  const auto hour = TakeNumber(rest, 2, true);
  const auto minute = TakeNumber(rest, 2, false);
  if (!day || !month || !year || !hour || !minute || !rest.empty()) return std::nullopt;
  // The runs write the year as the clock gives it, four digits.
  if (*year < 1000 || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*month, *year) ||
      *hour > 23 || *minute > 59) {
    return std::nullopt;
  }
  return Stamp{*day, *month, *year, *hour, *minute};
}

// {5, 3, 2024, 9, 7} gives "5 March 2024, 09:07"; a month outside 1 to 12 is shown as its number
// instead of reading past the table.
std::string ReadableWhen(const Stamp& when) {
  const std::string month =
      when.month >= 1 && when.month <= 12 ? kMonths[when.month - 1] : std::to_string(when.month);
  return std::to_string(when.day) + " " + month + " " + std::to_string(when.year) + ", " +
         TwoDigits(when.hour) + ":" + TwoDigits(when.minute);
}

Listing ListBackups(const std::string& app_folder, const std::string& stick_root) {
  Listing listing;
  const std::string local =
      platform::ResolvePath(app_folder + "/" + app::names::kLocalBackupFolder);
  ListFolder(local, Place::kThisComputer, listing.backups);

  listing.stick_root = stick_root.empty() ? std::string() : platform::DriveRoot(stick_root);
  const std::string shown = listing.stick_root;
  if (listing.stick_root.empty()) {
    listing.stick_problem =
        "No memory stick is chosen in the settings, so only the backups on this computer are "
        "listed.";
  } else if (!platform::DriveIsPresent(listing.stick_root)) {
    listing.stick_problem =
        "The memory stick " + shown +
        " is not there, so only the backups on this computer are listed. "
        "To restore a backup from the stick, put it in and press \"List again\".";
  } else {
    // Stays true when the folder below is missing or unreadable: the stick is there, and
    // stick_problem tells of the folder.
    listing.stick_present = true;
    const std::string folder =
        platform::ResolvePath(listing.stick_root + app::names::kStickBackupFolder);
    const platform::FileState st = platform::StateOf(folder);
    // Device and inode are compared together because an inode number is unique only within its
    // device.
    const platform::FileState local_st = platform::StateOf(local);
    if (!st.exists || !st.folder) {
      listing.stick_problem =
          "The memory stick " + shown + " holds no backup folder, so it holds no backups.";
    } else if (local_st.exists && st.device == local_st.device && st.inode == local_st.inode) {
      // The stick's folder is this computer's own backup folder: listed once.
    } else if (const std::string problem = ListFolder(folder, Place::kStick, listing.backups);
               !problem.empty()) {
      listing.stick_problem =
          "The backup folder " + folder + " on the memory stick cannot be read: " + problem;
    }
  }

  // Newest first; of two of the same moment, the stick's first.
  std::stable_sort(listing.backups.begin(), listing.backups.end(),
                   [](const Backup& a, const Backup& b) {
                     if (Order(a.when) != Order(b.when)) return Order(a.when) > Order(b.when);
                     // False for two from the same place, as a strict order needs; the stable sort
                     // then leaves them in the order listed.
                     return a.place == Place::kStick && b.place != Place::kStick;
                   });
  return listing;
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
