#pragma once
// The names the runs give the folders and files they write, each spelt once, and the moment a
// time-stamped name carries: the runs write them, and the restore finds the backups by them. The
// stick's two folders are made under these names; both systems match names in any letter case, so a
// folder of that name in other case already on the stick is the one used.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::app::names {

inline constexpr char kLocalBackupFolder[] = "backup";  // in the application folder
inline constexpr char kWorkingArchiveName[] = "Tavrinv5.zip";
inline constexpr char kZipProgram[] = "zip/zip";  // in the application folder
inline constexpr char kStickBackupFolder[] = "Backup";
inline constexpr char kStickTransferFolder[] = "Transfer";
inline constexpr char kDatabaseCopyName[] = "Tavrinv7.mde";
// A time-stamped name: the prefix, day, month, year, hour and minute, unpadded and joined by
// "_", then the extension ("TL_TAVRIN_5_3_2009_9_7.ZIP").
inline constexpr char kStampedPrefix[] = "TL_TAVRIN_";
inline constexpr char kArchiveExtension[] = ".ZIP";
inline constexpr char kDatabaseExtension[] = ".mde";

// A moment as the runs write it into an archive's name, each number unpadded.
struct Stamp {
  int day, month, year, hour, minute;
};

// "TL_TAVRIN_5_3_2009_9_7.ZIP" (any letter case) gives 5 March 2009 09:07; a name of any
// other form, or a moment that never was (31 February, 24:00), gives nothing.
std::optional<Stamp> StampOfArchiveName(std::string_view file_name);

// The moment in plain English: "5 March 2009, 09:07".
std::string ReadableWhen(const Stamp& when);

// True when `a` is an earlier moment than `b` (names do not sort so: TL_TAVRIN_10_1_2027 is
// after TL_TAVRIN_9_12_2026).
bool Earlier(const Stamp& a, const Stamp& b);

}  // namespace tavrin::app::names
