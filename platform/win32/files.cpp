#include "platform/files.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/utf16.h"

namespace tavrin::platform {

namespace {

using win32::ThrowWindowsError;

constexpr DWORD kBlock = 1 << 20;

bool HasWildcards(std::string_view p) { return p.find_first_of("*?") != std::string_view::npos; }

// The attributes of `path`, or INVALID_FILE_ATTRIBUTES with the error in GetLastError.
DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(Utf16(path).c_str()); }

bool IsFolder(DWORD a) {
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
bool IsLink(DWORD a) {
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Closes a handle at the end of its scope.
struct HandleCloser {
  void operator()(void* h) const {
    if (h && h != INVALID_HANDLE_VALUE) win32::Close(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Writes all of `size` bytes; gives 0 or the Win32 error.
DWORD WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    const DWORD step = static_cast<DWORD>(std::min<size_t>(size, kBlock));
    DWORD done = 0;
    if (!win32::WriteTo(file, data, step, &done)) return ::GetLastError();
    if (done == 0) return ERROR_WRITE_FAULT;
    data += done;
    size -= done;
  }
  return 0;
}

// Reads up to `size` bytes, retrying short reads; gives the count, or -1 with GetLastError.
std::int64_t ReadFull(HANDLE file, char* data, DWORD size) {
  DWORD got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!win32::ReadFrom(file, data + got, size - got, &n)) return -1;
    if (n == 0) break;
    got += n;
  }
  return got;
}

// A handle that only reads what the system knows of an entry (no data), folders included;
// without `follow_last`, a link itself rather than what it points to.
HANDLE OpenForInformation(const std::string& path, bool follow_last) {
  return win32::OpenFile(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow_last ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
}

// The serial number of the volume that holds `path`; false when it cannot be read.
bool VolumeSerialOf(const std::string& path, DWORD* serial) {
  UniqueHandle h(OpenForInformation(path, true));
  BY_HANDLE_FILE_INFORMATION info;
  if (h.get() == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h.get(), &info)) {
    return false;
  }
  *serial = info.dwVolumeSerialNumber;
  return true;
}

std::string KindOf(DWORD type) {
  if (type == FILE_TYPE_PIPE) return "a pipe";
  if (type == FILE_TYPE_CHAR) return "a device";
  return "not an ordinary file";
}

// Opens an ordinary file for reading; anything else (a folder, a device, a pipe) is a failure.
UniqueHandle OpenOrdinaryForReading(const std::string& path, const std::string& action) {
  if (IsFolder(AttributesOf(path))) ThrowSystemError(EISDIR, action);
  HANDLE h = win32::OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) ThrowWindowsError(::GetLastError(), action);
  UniqueHandle file(h);
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    throw Failure(code::kNotOrdinaryFile,
                  action + ": " + path + " is " + KindOf(type) + ", not an ordinary file");
  }
  return file;
}

// Opens the file `copy` for reads from its device, past the system's cache, and hands `use`
// its reader and length. `damaged` begins a failure to open or read it.
void ReadPastCacheOf(const std::string& copy, const std::string& damaged,
                     const native::UseCopy& use) {
  // Unbuffered reads go to the device; they need a buffer aligned to the sector and whole
  // sectors, which the read-back's blocks of whole pages are.
  HANDLE h = win32::OpenFile(copy, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                             FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    ThrowWindowsError(::GetLastError(), damaged + ": cannot read it back");
  }
  UniqueHandle in(h);
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(in.get(), &length)) {
    ThrowWindowsError(::GetLastError(), damaged + ": cannot read it back");
  }
  const native::ReadCopyAt read_copy = [&](char* block, size_t size, std::int64_t at) -> size_t {
    DWORD n = 0;
    if (!win32::ReadAt(in.get(), block, static_cast<DWORD>(size), at, &n)) {
      ThrowWindowsError(::GetLastError(), damaged + ": reading it back failed");
    }
    return n;
  };
  use(read_copy, length.QuadPart);
}

// Reads the file `copy` back from its device, past the system's cache, and compares it with
// the whole of `ref` (read from its start). `shown` and `src` name the copy and the original
// in failures.
void CompareReadBack(const std::string& copy, const std::string& shown, HANDLE ref,
                     const std::string& src, const native::ReadBackSteps& steps = {}) {
  const std::string damaged = "The copy " + shown + " is damaged";
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(ref, start, nullptr, FILE_BEGIN)) {
    ThrowWindowsError(::GetLastError(), "Cannot read " + src + " to check the copy " + shown);
  }
  // The original is read in order from its start, so the offset needs no seek.
  const native::ReadOriginal read_original = [&](char* data, size_t size, std::int64_t) -> size_t {
    const std::int64_t m = ReadFull(ref, data, static_cast<DWORD>(size));
    if (m < 0) {
      ThrowWindowsError(::GetLastError(), "Cannot read " + src + " to check the copy " + shown);
    }
    return static_cast<size_t>(m);
  };
  ReadPastCacheOf(copy, damaged, [&](const native::ReadCopyAt& read_copy, std::int64_t length) {
    native::CompareWithOriginal(read_copy, length, read_original, damaged, src, steps);
  });
}

// `name` in `folder`.
std::string PathIn(const std::string& folder, const std::string& name) {
  return (folder.empty() || folder.back() == '\\' ? folder : folder + "\\") + name;
}

// The attributes a replacement keeps of the file it replaces. Read-only is refused before a
// replacement is made, and the system sets archive on every file it makes in any case.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The access list (DACL) of `path` as a security descriptor that holds it alone, for a file
// made in its place; empty when there is none to keep (a file system without security, FAT)
// or it cannot be read. The owner stays whoever makes the new file, as with the system's own
// replacement of a file.
std::vector<char> AccessListOf(const std::string& path) {
  const std::wstring wide = Utf16(path);
  DWORD needed = 0;
  ::GetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<char> security(needed);
  if (!::GetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, security.data(), needed,
                          &needed)) {
    return {};
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (!::GetSecurityDescriptorDacl(security.data(), &present, &list, &defaulted) || !present) {
    return {};
  }
  return security;
}

// What the system tells of `path` without following a last link; `with_volume` also reads the
// serial number of the volume (through any link).
native::Entry Inspect(const std::string& path, bool with_volume) {
  native::Entry e;
  const DWORD a = AttributesOf(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    e.error = static_cast<native::Error>(::GetLastError());
    return e;
  }
  e.folder = IsFolder(a);
  e.link = IsLink(a);
  e.read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
  e.mode = a & kKeptAttributes;
  DWORD serial = 0;
  if (with_volume && !VolumeSerialOf(path, &serial)) {
    e.error = static_cast<native::Error>(::GetLastError());
  }
  e.volume = serial;
  return e;
}

HANDLE ToSystem(Handle h) { return reinterpret_cast<HANDLE>(h); }

std::int64_t Nanoseconds(LARGE_INTEGER t) { return t.QuadPart * 100; }

}  // namespace

unsigned GetAttr(std::string_view path) {
  if (path.empty()) throw Failure(code::kInvalidArgument, "The file name is empty");
  if (HasWildcards(path)) {
    throw Failure(code::kInvalidArgument, "Bad file name " + NativePath(path));
  }
  const std::string p = ResolvePath(path);
  const DWORD a = AttributesOf(p);
  if (a == INVALID_FILE_ATTRIBUTES) {
    ThrowWindowsError(::GetLastError(), "Cannot read the attributes of " + p);
  }
  // The system's own bits: read-only, hidden, system, folder, archive.
  const unsigned bits =
      a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
  return bits == 0 ? attribute::kNormal : bits;
}

std::string FindOrdinaryFile(std::string_view path) {
  if (path.empty() || HasWildcards(path)) return {};
  const std::string p = ResolvePath(path);
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW(Utf16(p).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return {};
  ::FindClose(h);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {};
  return Utf8(found.cFileName);  // the name as the disk spells it
}

void DeleteFile(std::string_view path) {
  const std::string p = ResolvePath(path);
  if (IsFolder(AttributesOf(p))) ThrowSystemError(EISDIR, "Cannot delete " + p);
  if (!::DeleteFileW(Utf16(p).c_str())) ThrowWindowsError(::GetLastError(), "Cannot delete " + p);
}

std::int64_t FileLength(std::string_view path) {
  const std::string p = ResolvePath(path);
  if (p.empty()) ThrowSystemError(ENOENT, "Cannot read the length of the file");
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Utf16(p).c_str(), GetFileExInfoStandard, &data)) {
    ThrowWindowsError(::GetLastError(), "Cannot read the length of " + p);
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ThrowSystemError(EISDIR, "Cannot read the length of " + p);
  }
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool CreateDirectoryA(std::string_view path) {
  if (path.empty()) return false;
  return ::CreateDirectoryW(Utf16(ResolvePath(path)).c_str(), nullptr) != 0;
}

FileState StateOf(std::string_view path, bool follow_last) {
  FileState s;
  const std::string p = ResolvePath(path);
  if (p.empty()) {
    s.problem = DescribeSystemError(ENOENT).reason;
    s.missing = true;
    return s;
  }
  UniqueHandle h(OpenForInformation(p, follow_last));
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (h.get() == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h.get(), &info) ||
      !::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
    const int e = win32::ErrnoOf(::GetLastError());
    s.missing = e == ENOENT;
    s.problem = DescribeSystemError(e ? e : EIO).reason;
    return s;
  }
  s.exists = true;
  s.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  s.link = !follow_last && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  s.ordinary = !s.folder && !s.link && ::GetFileType(h.get()) == FILE_TYPE_DISK;
  s.length = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.modified_ns = Nanoseconds(basic.LastWriteTime);
  s.changed_ns = Nanoseconds(basic.ChangeTime);
  s.device = info.dwVolumeSerialNumber;
  s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (s.link) {
    s.problem = "it is a symbolic link";
  } else if (!s.ordinary && !s.folder) {
    s.problem = "it is " + KindOf(::GetFileType(h.get()));
  }
  return s;
}

int RemoveTemporaryLeftovers(std::string_view folder,
                             const std::function<bool(const std::string& final_name)>& ours) {
  const std::string f = ResolvePath(folder);
  if (f.empty()) return 0;
  const std::string prefix = f.back() == '\\' ? f : f + "\\";
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW(Utf16(prefix + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::string> leftovers;
  do {
    const std::string name = Utf8(found.cFileName);
    const bool plain =
        !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    const std::string final_name = FinalNameOfTemporary(name);
    if (plain && !final_name.empty() && ours(final_name)) leftovers.push_back(name);
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  int removed = 0;
  for (const std::string& name : leftovers) {
    if (::DeleteFileW(Utf16(prefix + name).c_str())) ++removed;
  }
  return removed;
}

void native::Fail(Error error, const std::string& action) {
  ThrowWindowsError(static_cast<DWORD>(error), action);
}
bool native::IsMissing(Error error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
bool native::IsTaken(Error error) { return error == ERROR_FILE_EXISTS; }

// A folder needs no handle here: the checks and the calls name it by its path.
// A folder is named by its path; only a file in its place is told here, as the same error that
// the other system gives (a missing folder is told by the first use of it).
native::Error native::OpenFolder(const std::string& path, bool, Folder& folder) {
  const DWORD a = AttributesOf(path);
  if (a != INVALID_FILE_ATTRIBUTES && !IsFolder(a)) return ERROR_DIRECTORY;
  folder.path = path;
  return 0;
}

native::Entry native::InspectFolder(const Folder& folder) { return Inspect(folder.path, true); }

native::Entry native::InspectEntry(const Folder& folder, const std::string& name, bool on_volume) {
  return Inspect(PathIn(folder.path, name), on_volume);
}

native::Entry native::InspectPath(const std::string& path, bool) { return Inspect(path, true); }

// The replacement takes the attributes and the access list as it is made, so that its data is
// never open to more than the replaced file's was.
native::Error native::CreateTemporary(const Folder& folder, const std::string& name,
                                      const std::string& replaced, const Entry& earlier,
                                      Handle& file) {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  std::vector<char> security;
  if (!replaced.empty()) {
    if ((earlier.mode & kKeptAttributes) != 0) attributes = earlier.mode & kKeptAttributes;
    security = AccessListOf(PathIn(folder.path, replaced));
  }
  HANDLE h = win32::OpenFile(PathIn(folder.path, name), GENERIC_WRITE, 0, CREATE_NEW, attributes,
                             security.empty() ? nullptr : security.data());
  if (h == INVALID_HANDLE_VALUE) return static_cast<Error>(::GetLastError());
  file = reinterpret_cast<Handle>(h);
  return 0;
}

native::Error native::WriteAll(Handle file, const char* data, size_t size) {
  return static_cast<Error>(tavrin::platform::WriteAll(ToSystem(file), data, size));
}

// The step goes to the disk at once, so that the flush at the end is short.
native::Error native::PushToDisk(Handle file, std::int64_t) { return Flush(file); }

native::Error native::Flush(Handle file) {
  return win32::Flush(ToSystem(file)) ? 0 : static_cast<Error>(::GetLastError());
}

native::Error native::Close(Handle file) {
  return win32::Close(ToSystem(file)) ? 0 : static_cast<Error>(::GetLastError());
}

void native::ReadBack(const Folder& folder, const std::string& name, const std::string& shown,
                      Handle original, const std::string& src, const native::ReadBackSteps& steps) {
  CompareReadBack(PathIn(folder.path, name), shown, ToSystem(original), src, steps);
}

// The rename is on the disk, the folder's entries with it, when it returns.
native::Error native::Rename(const Folder& folder, const std::string& from, const std::string& to) {
  return win32::MoveReplacing(PathIn(folder.path, from), PathIn(folder.path, to))
             ? 0
             : static_cast<Error>(::GetLastError());
}

native::Error native::FlushFolder(const Folder&) { return 0; }

void native::ReadPastCache(const Folder& folder, const std::string& name,
                           const std::string& damaged, const UseCopy& use) {
  ReadPastCacheOf(PathIn(folder.path, name), damaged, use);
}

native::Error native::Link(const Folder& folder, const std::string& from, const std::string& to) {
  return win32::MakeHardLink(PathIn(folder.path, from), PathIn(folder.path, to))
             ? 0
             : static_cast<Error>(::GetLastError());
}

// FAT and exFAT volumes, and shares that do not offer it, refuse a second name.
bool native::NoLinks(Error error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SAME_DEVICE ||
         error == ERROR_TOO_MANY_LINKS;
}

void native::Remove(const Folder& folder, const std::string& name) noexcept {
  ::DeleteFileW(Utf16(PathIn(folder.path, name)).c_str());
}

Handle native::OpenOrdinary(const std::string& path, const std::string& action) {
  return reinterpret_cast<Handle>(OpenOrdinaryForReading(path, action).release());
}

std::int64_t native::Read(Handle file, char* data, size_t size, Error& error) {
  DWORD n = 0;
  if (!win32::ReadFrom(ToSystem(file), data, static_cast<DWORD>(size), &n)) {
    error = static_cast<Error>(::GetLastError());
    return -1;
  }
  return n;
}

WholeRead ReadWholeFile(const std::string& native_path, std::string& out) {
  out.clear();
  if (native_path.empty()) return WholeRead::kMissing;
  const DWORD a = AttributesOf(native_path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? WholeRead::kMissing
                                                                      : WholeRead::kFailed;
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) return WholeRead::kFailed;
  HANDLE h = win32::OpenFile(native_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return WholeRead::kFailed;
  UniqueHandle file(h);
  if (::GetFileType(h) != FILE_TYPE_DISK) return WholeRead::kFailed;  // a device, a pipe
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!win32::ReadFrom(h, buf.data(), static_cast<DWORD>(buf.size()), &n)) {
      out.clear();
      return WholeRead::kFailed;
    }
    if (n == 0) return WholeRead::kRead;
    out.append(buf.data(), n);
  }
}

}  // namespace tavrin::platform
