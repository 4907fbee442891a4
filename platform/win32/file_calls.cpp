#include "platform/win32/file_calls.h"

#include <mutex>
#include <optional>
#include <set>

#include "platform/faults.h"
#include "platform/win32/utf16.h"

namespace tavrin::platform::win32 {

namespace {

using faults::Kind;

// The seam's record names files in one form whichever way the caller wrote them: the full
// path with "\" between folders, as the system gives it for an open handle.
std::string Normal(std::wstring path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return Utf8(path);
}

// `path` with each folder and file that exists named in its own letter case, as a handle's
// path names it: a caller may write "transfer" for the folder "Transfer". A name that does
// not exist yet (a rename's new name, a file about to be made) keeps the caller's case.
std::wstring InStoredCase(const std::wstring& path) {
  const DWORD n = ::GetLongPathNameW(path.c_str(), nullptr, 0);
  if (n != 0) {
    std::wstring stored(n, L'\0');
    const DWORD got = ::GetLongPathNameW(path.c_str(), stored.data(), n);
    if (got != 0 && got < n) {
      stored.resize(got);
      return stored;
    }
  }
  const size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut < 3) return path;
  return InStoredCase(path.substr(0, cut)) + path.substr(cut);
}

std::string FullPath(const std::string& path) {
  const std::wstring wide = Utf16(path);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(got < n ? got : 0);
  return full.empty() ? path : Normal(InStoredCase(full));
}

std::string PathOfHandle(HANDLE file) {
  std::wstring buf(1024, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(file, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= buf.size()) return "handle";
  buf.resize(n);
  return Normal(buf);
}

// The handles opened for writing while the seam was set: a Windows handle does not tell.
std::mutex writing_lock;
std::set<HANDLE> writing_handles;

bool Writing(HANDLE file) {
  std::lock_guard<std::mutex> guard(writing_lock);
  return writing_handles.count(file) != 0;
}

// Asks the seam about a call while a test has set it; false (last error set) when it must
// fail.
bool Allowed(Kind kind, std::string path, bool writing, std::string target = {}) {
  if (int err = faults::Enter({kind, std::move(path), std::move(target), writing, 0})) {
    ::SetLastError(static_cast<DWORD>(err));
    return false;
  }
  return true;
}

bool AllowedOn(Kind kind, HANDLE file) { return Allowed(kind, PathOfHandle(file), Writing(file)); }

}  // namespace

HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                PSECURITY_DESCRIPTOR security) {
  SECURITY_ATTRIBUTES given{sizeof given, security, FALSE};
  SECURITY_ATTRIBUTES* attributes = security ? &given : nullptr;
  if (!faults::Active()) {
    return ::CreateFileW(Utf16(path).c_str(), access, share, attributes, disposition, flags,
                         nullptr);
  }
  // A file made new, never one that exists, is the temporary file of a durable write.
  const bool writing = (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  const Kind kind = disposition == CREATE_NEW ? Kind::kCreateTemporary : Kind::kOpen;
  if (!Allowed(kind, FullPath(path), writing)) return INVALID_HANDLE_VALUE;
  HANDLE h =
      ::CreateFileW(Utf16(path).c_str(), access, share, attributes, disposition, flags, nullptr);
  if (h != INVALID_HANDLE_VALUE && writing) {
    std::lock_guard<std::mutex> guard(writing_lock);
    writing_handles.insert(h);
  }
  return h;
}

bool ReadFrom(HANDLE file, void* buffer, DWORD size, DWORD* done) {
  if (faults::Active() && !AllowedOn(Kind::kRead, file)) {
    if (done) *done = 0;
    return false;
  }
  return ::ReadFile(file, buffer, size, done, nullptr) != 0;
}

bool ReadAt(HANDLE file, void* buffer, DWORD size, std::int64_t offset, DWORD* done) {
  *done = 0;
  if (faults::Active() && !AllowedOn(Kind::kRead, file)) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  if (::ReadFile(file, buffer, size, done, &at)) return true;
  return ::GetLastError() == ERROR_HANDLE_EOF;
}

bool WriteTo(HANDLE file, const void* buffer, DWORD size, DWORD* done) {
  if (faults::Active() && !AllowedOn(Kind::kWrite, file)) {
    if (done) *done = 0;
    return false;
  }
  return ::WriteFile(file, buffer, size, done, nullptr) != 0;
}

bool Flush(HANDLE file) {
  if (faults::Active() && !AllowedOn(Kind::kFlush, file)) return false;
  return ::FlushFileBuffers(file) != 0;
}

bool Close(HANDLE file) {
  if (faults::Active()) {
    const bool allowed = AllowedOn(Kind::kClose, file);
    {
      std::lock_guard<std::mutex> guard(writing_lock);
      writing_handles.erase(file);
    }
    if (!allowed) {
      // A close that reports an error still gives up the handle.
      const DWORD err = ::GetLastError();
      ::CloseHandle(file);
      ::SetLastError(err);
      return false;
    }
  }
  return ::CloseHandle(file) != 0;
}

bool Move(const std::string& from, const std::string& to, DWORD flags) {
  if (!faults::Active()) return ::MoveFileExW(Utf16(from).c_str(), Utf16(to).c_str(), flags) != 0;
  const std::string target = FullPath(to);
  if (!Allowed(Kind::kRename, FullPath(from), true, target)) return false;
  if (::MoveFileExW(Utf16(from).c_str(), Utf16(to).c_str(), flags) == 0) return false;
  // A move written through is on the disk, the folder's entry with it, when the call returns:
  // the seam sees that as the folder's flush.
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    return Allowed(Kind::kFolderFlush, target.substr(0, target.find_last_of('\\')), false);
  }
  return true;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  return Move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  if (faults::Active() && !Allowed(Kind::kLink, FullPath(existing), true, FullPath(link))) {
    return false;
  }
  return ::CreateHardLinkW(Utf16(link).c_str(), Utf16(existing).c_str(), nullptr) != 0;
}

bool FreeSpace(const std::string& path, ULARGE_INTEGER* free_to_caller) {
  if (faults::Active()) {
    if (!Allowed(Kind::kFreeSpace, FullPath(path), false)) return false;
    if (std::optional<std::int64_t> free = faults::FreeSpaceOverride(path)) {
      free_to_caller->QuadPart = static_cast<ULONGLONG>(*free);
      return true;
    }
  }
  return ::GetDiskFreeSpaceExW(Utf16(path).c_str(), free_to_caller, nullptr, nullptr) != 0;
}

}  // namespace tavrin::platform::win32
