#pragma once
// The names the runs give the folders and files they write, each spelt once: the runs write
// them, and the restore finds the backups by them. The stick's two folders are made under
// these names; both systems match names in any letter case, so a folder of that name in other
// case already on the stick is the one used.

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

}  // namespace tavrin::app::names
