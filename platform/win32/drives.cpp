#include "platform/drives.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/characters.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/volume_answers.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace {

std::optional<std::vector<Volume>>& VolumesOverride() {
  static std::optional<std::vector<Volume>> v;
  return v;
}

std::string WithSeparator(std::string s) {
  if (s.empty() || s.back() != '\\') s.push_back('\\');
  return s;
}

DriveKind KindOf(UINT type) {
  switch (type) {
    case DRIVE_REMOVABLE:
      return DriveKind::kRemovable;
    case DRIVE_FIXED:
      return DriveKind::kFixed;
    case DRIVE_REMOTE:
      return DriveKind::kRemote;
    case DRIVE_CDROM:
      return DriveKind::kOptical;
    case DRIVE_RAMDISK:
      return DriveKind::kRamDisk;
    default:
      return DriveKind::kUnknown;
  }
}

// While it lives, a drive without a medium makes the calls of this thread fail instead of
// asking the user to insert one. The mode is the thread's own, as drives are asked on workers
// at once.
class QuietDriveErrors {
 public:
  QuietDriveErrors()
      : set_(::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_) != 0) {}
  ~QuietDriveErrors() {
    if (set_) ::SetThreadErrorMode(old_, nullptr);
  }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD old_ = 0;
  bool set_;
};

// The volume's flags and label; false when the drive holds no volume now (an empty reader).
bool VolumeInformation(const std::string& root, std::string* label, DWORD* flags) {
  wchar_t name[MAX_PATH + 1] = {};
  DWORD serial = 0, max_component = 0, fs_flags = 0;
  bool ok;
  {
    QuietDriveErrors quiet;
    ok = ::GetVolumeInformationW(Utf16(root).c_str(), name, MAX_PATH + 1, &serial, &max_component,
                                 &fs_flags, nullptr, 0) != 0;
  }
  if (ok && label) *label = Utf8(name);
  if (ok && flags) *flags = fs_flags;
  return ok;
}

}  // namespace

std::vector<Volume> MountedVolumes() {
  if (VolumesOverride()) return *VolumesOverride();
  std::vector<Volume> out;
  std::wstring roots(512, L'\0');
  DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
  if (n > roots.size()) {
    roots.resize(n);
    n = ::GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
  }
  roots.resize(std::min<size_t>(n, roots.size()));
  // "C:\<NUL>E:\<NUL>...": one root after another, in the order of their letters.
  std::vector<std::string> letters;
  for (size_t start = 0; start < roots.size();) {
    size_t end = roots.find(L'\0', start);
    if (end == std::wstring::npos) end = roots.size();
    const std::wstring root_w = roots.substr(start, end - start);
    start = end + 1;
    if (root_w.empty()) continue;
    std::string root = WithSeparator(Utf8(root_w));
    root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    letters.push_back(std::move(root));
  }
  // The volume of a letter can keep the caller waiting (a disconnected network drive): each
  // is asked bounded in time, and one that does not answer is left out as not ready.
  for (std::optional<Volume>& v : AskVolumes(letters, [](const std::string& root) {
         Volume found;
         found.root = root;
         if (!VolumeInformation(root, &found.label, nullptr)) return std::optional<Volume>();
         found.kind = KindOf(::GetDriveTypeW(Utf16(root).c_str()));
         return std::optional<Volume>(std::move(found));
       })) {
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

void SetVolumesForTesting(std::optional<std::vector<Volume>> volumes) {
  VolumesOverride() = std::move(volumes);
}

// The system's own drive list shows "e: [LABEL]": the letter in lower case and the label. The
// list gives a drive as the first two characters of that text and "\". A root that is not a
// drive letter's (a stored stick that names a folder) is shown whole.
DriveListEntry DriveListEntryOf(const Volume& v, bool present) {
  const bool letter = v.root.size() == 3 && v.root[1] == ':' && v.root[2] == '\\' &&
                      std::isalpha(static_cast<unsigned char>(v.root[0]));
  std::string name = letter ? v.root.substr(0, 2) : v.root;
  if (letter) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  DriveListEntry e;
  e.root = letter ? name + "\\" : v.root;
  if (present) {
    e.opened = v.label.empty() ? name : name + " [" + v.label + "]";
    e.closed = e.opened;
  } else {
    e.opened = name + " (not present)";
    e.closed = name + " (absent)";
  }
  e.tip = e.opened;
  return e;
}

std::string DriveRoot(std::string_view drive) {
  std::string root = WithSeparator(NativePath(drive));
  if (root.size() >= 2 && root[1] == ':') {
    root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  }
  return root;
}

bool DriveExists(std::string_view drive) {
  if (drive.empty()) return false;
  const std::string wanted = DriveRoot(drive);
  for (const Volume& v : MountedVolumes()) {
    if (SameIgnoringCase(v.root, wanted)) return true;
  }
  return false;
}

bool DriveIsPresent(std::string_view drive) {
  if (!DriveExists(drive)) return false;
  // The root folder itself is opened: Wine answers for the drive letter from what it keeps of
  // it, and only the folder tells whether the stick is still there.
  HANDLE root;
  DWORD err;
  {
    QuietDriveErrors quiet;
    root = win32::OpenFile(DriveRoot(drive), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
    err = ::GetLastError();
  }
  if (root == INVALID_HANDLE_VALUE) return err == ERROR_ACCESS_DENIED;
  win32::Close(root);
  return true;
}

Volume VolumeOf(const std::string& native_path) {
  const std::vector<Volume> all = MountedVolumes();
  const std::string p = FoldCase(WithSeparator(native_path));
  const Volume* best = nullptr;
  for (const Volume& v : all) {
    if (p.rfind(FoldCase(v.root), 0) == 0 && (!best || v.root.size() > best->root.size())) {
      best = &v;
    }
  }
  if (best) return *best;
  return all.empty() ? Volume{"C:\\", ""} : all.front();
}

bool IsReadOnlyVolume(std::string_view path) {
  DWORD flags = 0;
  return VolumeInformation(VolumeOf(ResolvePath(path)).root, nullptr, &flags) &&
         (flags & FILE_READ_ONLY_VOLUME) != 0;
}

std::int64_t FreeBytes(std::string_view path) {
  const std::string p = ResolvePath(path);
  ULARGE_INTEGER free_to_caller;
  if (!win32::FreeSpace(p, &free_to_caller)) {
    win32::ThrowWindowsError(::GetLastError(), "Cannot read the free space of " + p);
  }
  return static_cast<std::int64_t>(free_to_caller.QuadPart);
}

namespace {

// The root of the volume that holds `path` ("C:\", or the folder a volume is mounted on),
// and that volume's GUID path and serial number; false when it cannot be read.
bool VolumeOfPath(const std::string& path, std::string* volume_root, std::string* id) {
  wchar_t root[MAX_PATH + 1] = {};
  wchar_t guid[MAX_PATH + 1] = {};
  DWORD serial = 0;
  bool ok;
  {
    QuietDriveErrors quiet;
    ok = ::GetVolumePathNameW(Utf16(path).c_str(), root, MAX_PATH + 1) != 0 &&
         ::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) != 0;
    // A network drive has no GUID path; its serial number stands alone.
    if (ok && !::GetVolumeNameForVolumeMountPointW(root, guid, MAX_PATH + 1)) guid[0] = L'\0';
  }
  if (!ok) return false;
  char serial_text[16];
  std::snprintf(serial_text, sizeof serial_text, "%08lx", static_cast<unsigned long>(serial));
  *volume_root = WithSeparator(Utf8(root));
  *id = Utf8(guid) + ":" + serial_text;
  return true;
}

}  // namespace

VolumeIdentity VolumeIdentityOf(std::string_view drive) {
  const std::string root = DriveRoot(drive);
  VolumeIdentity v;
  std::string volume_root;
  if (!VolumeOfPath(root, &volume_root, &v.id)) return v;
  wchar_t windows[MAX_PATH + 1] = {};
  std::string system_root, system_id;
  if (::GetWindowsDirectoryW(windows, MAX_PATH + 1) == 0 ||
      !VolumeOfPath(Utf8(windows), &system_root, &system_id)) {
    return v;
  }
  // Only a root that a volume is mounted on can hold the system disk's volume there; a plain
  // folder is no volume of its own at all, and is told as such elsewhere.
  v.system_disk = SameIgnoringCase(volume_root, root) && !SameIgnoringCase(root, system_root) &&
                  v.id == system_id;
  return v;
}

}  // namespace tavrin::platform
