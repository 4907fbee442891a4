#include "platform/files.h"

#include <cstring>
#include <exception>
#include <memory>
#include <random>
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

// Six characters that make a temporary name of the tool's own pattern.
std::string RandomSuffix() {
  static std::mt19937 random{std::random_device{}() ^ ::GetCurrentProcessId()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s;
  for (int i = 0; i < 6; ++i) s.push_back(kChars[random() % (sizeof kChars - 1)]);
  return s;
}

// Writes a new version of `dest` through a temporary file beside it: written, flushed to the
// disk, closed, then renamed over `dest` by a rename that is itself on the disk when it
// returns. `fill` writes the content and gives 0 or a Win32 error plus, through `what`, the
// step that failed.
void WriteDurably(const std::string& dest, const std::string& action,
                  const std::function<DWORD(HANDLE, std::string& what)>& fill) {
  const DWORD a = AttributesOf(dest);
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (a & FILE_ATTRIBUTE_DIRECTORY) ThrowSystemError(EISDIR, action);
    if (a & FILE_ATTRIBUTE_READONLY) {
      throw Failure(code::kPermissionDenied, action + ": " + dest + " is read-only");
    }
  }
  const std::string folder = ParentOf(dest);
  const std::string prefix =
      (folder.back() == '\\' ? folder : folder + "\\") + "." + LastComponentOf(dest) + ".tmp-";
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = prefix + RandomSuffix();
    h = win32::OpenFile(tmp, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) ThrowWindowsError(::GetLastError(), action);

  auto abandon = [&](DWORD err, const std::string& what) {
    if (h != INVALID_HANDLE_VALUE) win32::Close(h);
    ::DeleteFileW(Utf16(tmp).c_str());
    ThrowWindowsError(err, what.empty() ? action : action + " (" + what + ")");
  };
  std::string what;
  if (DWORD err = fill(h, what)) abandon(err, what);
  if (!win32::Flush(h)) abandon(::GetLastError(), "flushing to the disk");
  const bool closed = win32::Close(h);
  h = INVALID_HANDLE_VALUE;
  if (!closed) abandon(::GetLastError(), "closing");
  if (!win32::MoveReplacing(tmp, dest)) abandon(::GetLastError(), "");
}

// Opens `path` for reading; a failure names `action`.
UniqueHandle OpenForReading(const std::string& path, DWORD flags, const std::string& action) {
  if (IsFolder(AttributesOf(path))) ThrowSystemError(EISDIR, action);
  HANDLE h = win32::OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) ThrowWindowsError(::GetLastError(), action);
  return UniqueHandle(h);
}

std::function<void(std::int64_t, char*, size_t)>& ReadBackHook() {
  static std::function<void(std::int64_t, char*, size_t)> hook;
  return hook;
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

bool IsExistingNonFolder(std::string_view path) {
  try {
    return (GetAttr(path) & attribute::kDirectory) == 0;
  } catch (...) {
    return false;
  }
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
  if (!::DeleteFileW(Utf16(p).c_str())) {
    ThrowWindowsError(::GetLastError(), "Cannot delete " + p);
  }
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

void CopyFile(std::string_view from, std::string_view to) {
  const std::string src = ResolvePath(from);
  const std::string dst = ResolvePath(to);
  const std::string action = "Cannot copy " + src + " to " + dst;
  if (src.empty() || dst.empty()) ThrowSystemError(ENOENT, action);
  UniqueHandle in = OpenForReading(src, FILE_FLAG_SEQUENTIAL_SCAN, action);
  WriteDurably(dst, action, [&](HANDLE out, std::string& what) -> DWORD {
    std::vector<char> buf(kBlock);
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
    }
  });
}

void SetReadBackHookForTesting(std::function<void(std::int64_t, char*, size_t)> hook) {
  ReadBackHook() = std::move(hook);
}

void VerifyCopy(std::string_view copy, std::string_view original) {
  const std::string dst = ResolvePath(copy);
  const std::string src = ResolvePath(original);
  const std::string damaged = "The copy " + dst + " is damaged";

  // Unbuffered reads go to the device, past the system's cache; they need a buffer aligned
  // to the sector and whole sectors, which a block of whole pages is.
  HANDLE h = win32::OpenFile(dst, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                             FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    ThrowWindowsError(::GetLastError(), damaged + ": cannot read it back");
  }
  UniqueHandle in(h);
  UniqueHandle ref = OpenForReading(src, FILE_FLAG_SEQUENTIAL_SCAN,
                                    "Cannot read " + src + " to check the copy " + dst);
  std::unique_ptr<char, void (*)(char*)> block(
      static_cast<char*>(::VirtualAlloc(nullptr, kBlock, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)),
      [](char* p) {
        if (p) ::VirtualFree(p, 0, MEM_RELEASE);
      });
  if (!block) ThrowSystemError(ENOMEM, damaged);
  std::vector<char> expected(kBlock);
  std::int64_t offset = 0;
  for (;;) {
    DWORD n = 0;
    if (!win32::ReadFrom(in.get(), block.get(), kBlock, &n)) {
      ThrowWindowsError(::GetLastError(), damaged + ": reading it back failed");
    }
    const DWORD want = n > 0 ? n : 1;  // at the end: is the original at its end too?
    const std::int64_t m = ReadFull(ref.get(), expected.data(), want);
    if (m < 0) {
      ThrowWindowsError(::GetLastError(), "Cannot read " + src + " to check the copy " + dst);
    }
    if (ReadBackHook() && n > 0) ReadBackHook()(offset, block.get(), n);
    if ((n == 0 && m != 0) ||
        (n > 0 && (m != n || std::memcmp(block.get(), expected.data(), n) != 0))) {
      throw Failure(code::kDamagedCopy,
                    damaged + ": what was read back from the disk differs from " + src +
                        ". Please try again, or use another memory stick.");
    }
    if (n == 0) return;
    offset += n;
  }
}

void ReplaceFileContents(std::string_view path, std::string_view bytes) {
  const std::string dst = ResolvePath(path);
  WriteDurably(dst, "Cannot write " + dst, [&](HANDLE out, std::string& what) -> DWORD {
    DWORD err = WriteAll(out, bytes.data(), bytes.size());
    if (err) what = "writing";
    return err;
  });
}

bool ReplaceFileThrough(std::string_view path, const std::function<bool(Handle file)>& write) {
  const std::string dst = ResolvePath(path);
  bool called = false;
  bool completed = false;
  std::exception_ptr thrown;
  try {
    WriteDurably(dst, "Cannot write " + dst, [&](HANDLE out, std::string& what) -> DWORD {
      called = true;
      try {
        completed = write(reinterpret_cast<Handle>(out));
      } catch (...) {
        thrown = std::current_exception();
      }
      if (completed) return 0;
      what = "abandoned";
      return ERROR_CANCELLED;  // the temporary file is removed
    });
  } catch (const Failure&) {
    if (thrown) std::rethrow_exception(thrown);
    if (called && !completed) return false;
    throw;
  }
  return true;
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
