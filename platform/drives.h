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

// What the drive list shows of a drive, in each system's own form. A drive that is not
// present (a stored stick that is out) is marked in all three texts.
struct DriveListEntry {
  // The root the list gives for the drive. Linux: the volume's root. Windows: the first two
  // characters of its text and "\" ("e:\"), as the system's own list gives them.
  std::string root;
  // The closed box, which is 81 pixels wide. Linux: the short name: the label; without one,
  // the last folder of the root; "/" for the root file system ("STICK"); "(absent)" for a
  // drive not present, as no name fits beside the mark.
  // Windows: the system's text ("e: [STICK]", "e: (absent)").
  std::string closed;
  // The entry in the opened list: the root, then " [label]" when there is one
  // ("/media/staff/STICK/ [STICK]", "e: [STICK]", "e: (not present)").
  std::string opened;
  // The box's tooltip while the drive is chosen. Linux: the root; Windows: the whole text,
  // which a long label cuts in the closed box. A drive not present: its opened text.
  std::string tip;
};
DriveListEntry DriveListEntryOf(const Volume& v, bool present);

// A drive as the tool writes it ("/media/STICK", "\media\STICK\") as a root: native, one
// trailing "/".
std::string DriveRoot(std::string_view drive);

// True when `drive` is the root of a mounted volume, with or without the trailing "/".
bool DriveExists(std::string_view drive);

// True when a stick (any drive) is there now: the root of a mounted volume, and the system
// reads its root folder. The list of volumes alone can outlive a stick: Wine keeps listing a
// drive letter, with its label, after the folder it maps has gone. A root that this user may
// not read is there all the same.
bool DriveIsPresent(std::string_view drive);

// The volume that holds `path` (the longest root that is a prefix of it), or the first volume.
Volume VolumeOf(const std::string& native_path);

// True when the volume that holds `path` is mounted read-only (a write-protected stick).
bool IsReadOnlyVolume(std::string_view path);

// Free bytes on the volume that holds `path`; a failure when it cannot be read.
std::int64_t FreeBytes(std::string_view path);

// Which volume is mounted at a root now, beyond the root's name: its device and file-system
// identity (Linux: the root's device number and the file system's id and type; Windows: the
// volume's GUID path and serial number). Two readings name the same volume when their ids are
// equal, so a stick swapped for another at the same root reads as another volume.
struct VolumeIdentity {
  std::string id;  // empty when the root cannot be read
  // The system disk's own volume mounted at a root that is not the system root (a bind mount
  // of the system disk on a stick's mount point): a folder of the system disk, not a stick.
  bool system_disk = false;
};
VolumeIdentity VolumeIdentityOf(std::string_view drive);

// Whether a drive's root lies on the computer's own disk, where a backup would be lost with
// the computer: on the system's own volume, or on the volume that holds a given file (the
// database). The volume is the one the root stands for, read from the volume itself, not from
// the root's name. Linux: the same device or file-system id as "/" or the file. Windows: the
// same volume GUID path or serial number, after a subst'ed letter, or a letter that Wine maps
// to a folder of another drive, is followed to the drive it stands for; a network drive or
// another internal disk is a volume of its own.
enum class OwnDisk {
  kNo,        // another volume, or one that cannot be read (told as such elsewhere)
  kSystem,    // the system's own volume
  kDatabase,  // the volume that holds the file
};
OwnDisk OwnDiskOf(std::string_view drive, const std::string& file);

// Scripting-object stand-in that the window creates to ask about drives.
class FileSystemObject {
 public:
  bool DriveExists(std::string_view drive) const { return platform::DriveExists(drive); }
  Folder GetFolder(std::string_view path) const { return platform::GetFolder(path); }
};

}  // namespace tavrin::platform
