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

// Reads the file `copy` back from its device, past the system's cache, and compares it with
// the whole of `ref` (read from its start). `shown` and `src` name the copy and the original
// in failures.
void CompareReadBack(const std::string& copy, const std::string& shown, HANDLE ref,
                     const std::string& src, const std::function<void()>& between = {}) {
  const std::string damaged = "The copy " + shown + " is damaged";
  // Unbuffered reads go to the device; they need a buffer aligned to the sector and whole
  // sectors, which a block of whole pages is.
  HANDLE h = win32::OpenFile(copy, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                             FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    ThrowWindowsError(::GetLastError(), damaged + ": cannot read it back");
  }
  UniqueHandle in(h);
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(ref, start, nullptr, FILE_BEGIN)) {
    ThrowWindowsError(::GetLastError(), "Cannot read " + src + " to check the copy " + shown);
  }
  std::unique_ptr<char, void (*)(char*)> block(
      static_cast<char*>(::VirtualAlloc(nullptr, kBlock, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)),
      [](char* p) {
        if (p) ::VirtualFree(p, 0, MEM_RELEASE);
      });
  if (!block) ThrowSystemError(ENOMEM, damaged);
  const auto read_copy = [&]() -> size_t {
    DWORD n = 0;
    if (!win32::ReadFrom(in.get(), block.get(), kBlock, &n)) {
      ThrowWindowsError(::GetLastError(), damaged + ": reading it back failed");
    }
    return n;
  };
  // The original is read in order from its start, so the offset needs no seek.
  const auto read_original = [&](char* data, size_t size, std::int64_t) -> size_t {
    const std::int64_t m = ReadFull(ref, data, static_cast<DWORD>(size));
    if (m < 0) {
      ThrowWindowsError(::GetLastError(), "Cannot read " + src + " to check the copy " + shown);
    }
    return static_cast<size_t>(m);
  };
  native::CompareWithOriginal(read_copy, block.get(), kBlock, read_original, damaged, src, between);
}

// Held to a volume, a destination folder must be a real folder (no link in its place) on the
// volume of `volume_root`.
void RequireOnVolume(const std::string& folder, const std::string& volume_root,
                     const std::string& action) {
  const DWORD a = AttributesOf(folder);
  if (a == INVALID_FILE_ATTRIBUTES) ThrowWindowsError(::GetLastError(), action);
  if (IsLink(a)) {
    throw Failure(code::kNotOnVolume, action + ": the folder " + folder +
                                          " is a symbolic link, not a folder of " + volume_root);
  }
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) ThrowSystemError(ENOTDIR, action);
  DWORD here = 0, root = 0;
  if (!VolumeSerialOf(folder, &here)) ThrowWindowsError(::GetLastError(), action);
  if (!VolumeSerialOf(volume_root, &root)) {
    ThrowWindowsError(::GetLastError(), action + " (reading " + volume_root + ")");
  }
  if (here != root) {
    throw Failure(code::kNotOnVolume,
                  action + ": the folder " + folder + " is on another disk than " + volume_root);
  }
}

// Writes a new version of `dest` through a temporary file beside it: written, flushed to the
// disk, closed, read back by `check` when given, then renamed over `dest` by a rename that is
// on the disk when it returns. `fill` writes the content and gives 0 or a Win32 error plus,
// through `what`, the step that failed.
void WriteDurably(const std::string& dest, const std::string& action,
                  const std::function<DWORD(HANDLE, std::string& what)>& fill,
                  const std::function<void(const std::string& tmp)>& check = {},
                  const std::string& volume_root = {}) {
  const std::string folder = ParentOf(dest);
  if (!volume_root.empty()) RequireOnVolume(folder, volume_root, action);
  const DWORD a = AttributesOf(dest);
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (a & FILE_ATTRIBUTE_DIRECTORY) ThrowSystemError(EISDIR, action);
    if (IsLink(a)) {
      throw Failure(code::kNotOnVolume,
                    action + ": " + dest + " is a symbolic link; nothing is written through it");
    }
    if (!volume_root.empty()) {
      // A disk that cannot be told is no pass: the file could be another disk's.
      DWORD here = 0, there = 0;
      if (!VolumeSerialOf(folder, &here) || !VolumeSerialOf(dest, &there)) {
        ThrowWindowsError(::GetLastError(), action);
      }
      if (here != there) {
        throw Failure(code::kNotOnVolume, action + ": " + dest + " is on another disk");
      }
    }
    if (a & FILE_ATTRIBUTE_READONLY) {
      throw Failure(code::kPermissionDenied, action + ": " + dest + " is read-only");
    }
  } else if (const DWORD err = ::GetLastError();
             err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
    ThrowWindowsError(err, action);
  }
  const std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = prefix + TemporaryNameFor(LastComponentOf(dest));
    h = win32::OpenFile(tmp, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) ThrowWindowsError(::GetLastError(), action);

  auto remove_tmp = [&] { ::DeleteFileW(Utf16(tmp).c_str()); };
  auto abandon = [&](DWORD err, const std::string& what) {
    if (h != INVALID_HANDLE_VALUE) win32::Close(h);
    h = INVALID_HANDLE_VALUE;
    remove_tmp();
    ThrowWindowsError(err, what.empty() ? action : action + " (" + what + ")");
  };
  std::string what;
  if (DWORD err = fill(h, what)) abandon(err, what);
  if (!win32::Flush(h)) abandon(::GetLastError(), "flushing to the disk");
  const bool closed = win32::Close(h);
  h = INVALID_HANDLE_VALUE;
  if (!closed) abandon(::GetLastError(), "closing");
  if (check) {
    try {
      check(tmp);
    } catch (...) {
      remove_tmp();
      throw;
    }
  }
  if (!win32::MoveReplacing(tmp, dest)) abandon(::GetLastError(), "");
}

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
    return s;
  }
  UniqueHandle h(OpenForInformation(p, follow_last));
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (h.get() == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h.get(), &info) ||
      !::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
    const int e = win32::ErrnoOf(::GetLastError());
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

void CopyFile(std::string_view from, std::string_view to, std::string_view volume_root,
              const CopySteps& steps) {
  const std::string src = ResolvePath(from);
  const std::string dst = ResolvePath(to);
  const std::string root = volume_root.empty() ? std::string() : ResolvePath(volume_root);
  const std::string action = "Cannot copy " + src + " to " + dst;
  if (src.empty() || dst.empty()) ThrowSystemError(ENOENT, action);
  UniqueHandle in = OpenOrdinaryForReading(src, action);
  WriteDurably(
      dst, action,
      [&](HANDLE out, std::string& what) -> DWORD {
        std::vector<char> buf(kBlock);
        std::int64_t written = 0, stepped = 0;
        for (;;) {
          DWORD n = 0;
          if (!win32::ReadFrom(in.get(), buf.data(), kBlock, &n)) {
            what = "reading " + src;
            return ::GetLastError();
          }
          if (n == 0) return 0;
          if (DWORD err = WriteAll(out, buf.data(), n)) {
            what = "writing";
            return err;
          }
          written += n;
          // The copy goes to the disk step by step, so that the flush at its end is short.
          for (; written - stepped >= native::kCopyStep; stepped += native::kCopyStep) {
            if (!win32::Flush(out)) {
              what = "writing";
              return ::GetLastError();
            }
            if (steps.between) steps.between();
          }
        }
      },
      [&](const std::string& tmp) {
        if (steps.between) steps.between();
        CompareReadBack(tmp, dst, in.get(), src, steps.between);
        if (steps.before_replacing) steps.before_replacing();
      },
      root);
}

void RequireFolderOnVolume(std::string_view folder, std::string_view volume_root) {
  const std::string f = ResolvePath(folder);
  RequireOnVolume(f, ResolvePath(volume_root), "Cannot use the folder " + f);
}

void VerifyCopy(std::string_view copy, std::string_view original) {
  const std::string dst = ResolvePath(copy);
  const std::string src = ResolvePath(original);
  UniqueHandle ref =
      OpenOrdinaryForReading(src, "Cannot read " + src + " to check the copy " + dst);
  CompareReadBack(dst, dst, ref.get(), src);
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

void ReplaceFileContents(std::string_view path, std::string_view bytes) {
  const std::string dst = ResolvePath(path);
  WriteDurably(dst, "Cannot write " + dst, [&](HANDLE out, std::string& what) -> DWORD {
    DWORD err = WriteAll(out, bytes.data(), bytes.size());
    if (err) what = "writing";
    return err;
  });
}

bool native::ReplaceFileThrough(const std::string& dst, const std::function<bool(Handle)>& write) {
  bool completed = false;
  WriteDurably(dst, "Cannot write " + dst, [&](HANDLE out, std::string& what) -> DWORD {
    completed = write(reinterpret_cast<Handle>(out));
    if (completed) return 0;
    what = "abandoned";
    return ERROR_CANCELLED;  // the temporary file is removed
  });
  return completed;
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
