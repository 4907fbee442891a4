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
    ok = ::GetVolumePathNameW(Utf16(path).c_str(), root, MAX_PATH + 1) != 0;
    // Wine tells a file system mounted below a drive letter's root as a volume whose serial
    // number it cannot read: such a volume is known by its root, when that can be opened.
    if (ok &&
        ::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) == 0) {
      const HANDLE h = ::CreateFileW(root, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      ok = h != INVALID_HANDLE_VALUE && root[0] != L'\0' && root[1] == L':' && root[3] != L'\0';
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
      serial = 0;
    }
    // A network drive has no GUID path; its serial number stands alone.
    if (ok && !::GetVolumeNameForVolumeMountPointW(root, guid, MAX_PATH + 1)) guid[0] = L'\0';
  }
  if (!ok) return false;
  char serial_text[16];
  std::snprintf(serial_text, sizeof serial_text, "%08lx", static_cast<unsigned long>(serial));
  *volume_root = WithSeparator(Utf8(root));
  *id = (guid[0] ? Utf8(guid) : serial ? std::string() : *volume_root) + ":" + serial_text;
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

namespace tavrin::platform {

namespace {

// The folder a subst'ed letter ("E:") stands for, as the system keeps it ("\??\C:\folder"):
// "C:\folder"; empty for a letter that is a volume of its own.
std::string SubstTarget(const std::string& letter) {
  wchar_t target[MAX_PATH + 8] = {};
  if (::QueryDosDeviceW(Utf16(letter).c_str(), target, MAX_PATH + 8) == 0) return {};
  const std::wstring_view t = target;
  if (t.size() < 6 || t.substr(0, 4) != L"\\??\\" || t[5] != L':') return {};
  return Utf8(t.substr(4));
}

// The file index of a folder; false when it cannot be opened.
bool FolderIndex(const std::string& folder, std::uint64_t* index) {
  HANDLE h;
  {
    QuietDriveErrors quiet;
    h = ::CreateFileW(Utf16(WithSeparator(folder)).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  *index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return ok;
}

std::string VolumePathOf(const std::string& path) {
  wchar_t root[MAX_PATH + 1] = {};
  QuietDriveErrors quiet;
  if (::GetVolumePathNameW(Utf16(path).c_str(), root, MAX_PATH + 1) == 0) return {};
  return WithSeparator(Utf8(root));
}

// Under Wine a drive letter is a link to a folder of the Unix side, which Wine takes for a
// volume of its own whatever disk the folder lies on. The folder the letter stands for, named
// through its parent's letter ("C:\fakestick" for a letter that links to a folder of drive
// C); empty on Windows, and for a letter whose folder is the root of a file system of its own.
std::string WineFolderOf(const std::string& letter) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return {};
  char* name = unix_name(Utf16(letter + "\\").c_str());
  if (!name) return {};
  std::string folder = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The parent of the folder the link leads to, which the system resolves on the Unix side.
  HANDLE h = ::CreateFileW((L"\\\\?\\unix" + Utf16(folder + "/..")).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  wchar_t parent_w[MAX_PATH + 8] = {};
  const DWORD n = ::GetFinalPathNameByHandleW(h, parent_w, MAX_PATH + 8, VOLUME_NAME_DOS);
  ::CloseHandle(h);
  if (n == 0 || n >= MAX_PATH + 8) return {};
  std::string parent = Utf8(parent_w);
  if (parent.rfind("\\\\?\\", 0) == 0) parent = parent.substr(4);
  // The Unix root's letter is its own parent.
  if (parent.size() < 2 || SameIgnoringCase(parent.substr(0, 2), letter)) return {};
  std::uint64_t index = 0;
  if (!FolderIndex(letter, &index)) return {};
  // The letter's folder among its parent's: the one of the same file index.
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(Utf16(WithSeparator(parent) + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::string found;
  do {
    const std::wstring_view entry_name = entry.cFileName;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry_name == L"." ||
        entry_name == L"..") {
      continue;
    }
    const std::string candidate = WithSeparator(parent) + Utf8(entry_name);
    std::uint64_t candidate_index = 0;
    if (FolderIndex(candidate, &candidate_index) && candidate_index == index) found = candidate;
  } while (found.empty() && ::FindNextFileW(find, &entry));
  ::FindClose(find);
  // A folder on a file system of its own (a stick mounted there) is a volume's root.
  if (found.empty() || SameIgnoringCase(VolumePathOf(found), WithSeparator(found))) return {};
  return found;
}

// `path` with its drive letter followed to what it stands for, a few times, as one letter may
// stand for a folder of another.
std::string FollowLetters(std::string path) {
  for (int hop = 0; hop < 8; ++hop) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
      break;
    }
    const std::string letter = path.substr(0, 2);
    std::string target = SubstTarget(letter);
    if (target.empty()) target = WineFolderOf(letter);
    if (target.empty()) break;
    path = WithSeparator(target) + (path.size() > 3 ? path.substr(3) : std::string());
  }
  return path;
}

// The volume that holds `path`, beyond its letter: the root of the volume, its GUID path and
// serial number.
struct VolumeKey {
  bool read = false;
  std::string root, guid;
  DWORD serial = 0;
};
VolumeKey VolumeKeyOf(const std::string& path) {
  VolumeKey k;
  k.root = VolumePathOf(FollowLetters(path));
  if (k.root.empty()) return k;
  wchar_t guid[MAX_PATH + 1] = {};
  QuietDriveErrors quiet;
  // A volume whose serial number cannot be read (see VolumeOfPath) is known by its root.
  if (::GetVolumeInformationW(Utf16(k.root).c_str(), nullptr, 0, &k.serial, nullptr, nullptr,
                              nullptr, 0) == 0) {
    k.serial = 0;
  }
  // A network drive has no GUID path.
  if (::GetVolumeNameForVolumeMountPointW(Utf16(k.root).c_str(), guid, MAX_PATH + 1)) {
    k.guid = Utf8(guid);
  }
  k.read = true;
  return k;
}

// One volume: the same GUID path or the same serial number; two volumes without a GUID path
// (network drives, Wine's folders of the Unix root) by their roots.
bool SameVolume(const VolumeKey& a, const VolumeKey& b) {
  if (!a.read || !b.read) return false;
  if (!a.guid.empty() && SameIgnoringCase(a.guid, b.guid)) return true;
  if (a.serial != 0 && a.serial == b.serial) return true;
  return a.guid.empty() && b.guid.empty() && SameIgnoringCase(a.root, b.root);
}

}  // namespace

OwnDisk OwnDiskOf(std::string_view drive, const std::string& file) {
  const VolumeKey root = VolumeKeyOf(DriveRoot(drive));
  wchar_t windows[MAX_PATH + 1] = {};
  if (::GetWindowsDirectoryW(windows, MAX_PATH + 1) != 0 &&
      SameVolume(root, VolumeKeyOf(Utf8(windows)))) {
    return OwnDisk::kSystem;
  }
  if (!file.empty() && SameVolume(root, VolumeKeyOf(ResolvePath(file)))) {
    return OwnDisk::kDatabase;
  }
  return OwnDisk::kNo;
}

}  // namespace tavrin::platform
