#pragma once
// Drives: the mounted volumes of the machine. A drive's root is its mount point with one
// trailing "/" ("/" for the root file system, "/media/staff/STICK/" for a stick); on Windows
// it is the drive letter's root ("C:\", "E:\").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"

namespace tavrin::platform {

// What kind of drive holds a volume, where the system tells (Windows: GetDriveType).
enum class DriveKind { kUnknown, kRemovable, kFixed, kRemote, kOptical, kRamDisk };

struct Volume {
  std::string root;   // mount point, ending in "/" ("E:\" on Windows)
  std::string label;  // volume label, may be empty
  DriveKind kind = DriveKind::kUnknown;
};

// The mounted volumes that can hold files, in a stable order (the root file system first).
// Pseudo file systems and the system's own mounts (/proc, /sys, /dev, /run) are left out;
// removable media under /run/media are kept.
std::vector<Volume> MountedVolumes();
// Test seam: replaces the list of volumes until reset with std::nullopt.
void SetVolumesForTesting(std::optional<std::vector<Volume>> volumes);

// The text the opened drive list shows for a volume: its root, then " [label]" when it has a
// label.
std::string DriveText(const Volume& v);
// The short name the closed drive list shows for a volume, so that a user sees which stick is
// chosen in a narrow box: its label; without one, the last folder of its root; "/" for the root
// file system.
std::string DriveShortName(const Volume& v);

// A drive as the tool writes it ("/media/STICK", "\media\STICK\") as a root: native, one
// trailing "/".
std::string DriveRoot(std::string_view drive);

// True when `drive` is the root of a mounted volume, with or without the trailing "/".
bool DriveExists(std::string_view drive);

// The volume that holds `path` (the longest root that is a prefix of it), or the first volume.
Volume VolumeOf(const std::string& native_path);

// True when the volume that holds `path` is mounted read-only (a write-protected stick).
bool IsReadOnlyVolume(std::string_view path);

// Free bytes on the volume that holds `path`; a failure when it cannot be read.
std::int64_t FreeBytes(std::string_view path);

// Scripting-object stand-in that the window creates to ask about drives.
class FileSystemObject {
 public:
  bool DriveExists(std::string_view drive) const { return platform::DriveExists(drive); }
  Folder GetFolder(std::string_view path) const { return platform::GetFolder(path); }
};

}  // namespace tavrin::platform
