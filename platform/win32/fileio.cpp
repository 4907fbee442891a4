#include "platform/fileio.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/utf16.h"

namespace tavrin::platform {

namespace {
HANDLE ToSystem(Handle h) { return reinterpret_cast<HANDLE>(h); }
constexpr Handle kInvalid = -1;

// Why the last of these functions that failed on this thread failed: a Win32 error, or an
// error number where the system's own error would say less. Other system calls made since
// (GetLastError is every call's) do not change it.
struct LastError {
  DWORD win32 = 0;
  int number = 0;
};
thread_local LastError last_error;

bool Failed() {
  last_error = {::GetLastError(), 0};
  return false;
}
bool Failed(int number) {
  last_error = {0, number};
  return false;
}
}  // namespace

// The system's own call: its access rights, dispositions and share modes are the ones these
// constants name, and share mode 0 is its own exclusive open.
Handle CreateFileA(std::string_view path, std::uint32_t desired_access, std::uint32_t share_mode,
                   const void* /*security*/, std::uint32_t disposition, std::uint32_t flags,
                   Handle /*template_file*/) {
  const std::string p = ResolvePath(path);
  if (p.empty()) return Failed(ENOENT), kInvalid;
  // Write access to a read-only file is refused, as Windows refuses it; asked here as well,
  // because a system that keeps the attribute in permission bits lets its administrator through.
  const bool write = (desired_access & GENERIC_WRITE) != 0 || disposition == CREATE_ALWAYS ||
                     disposition == TRUNCATE_EXISTING;
  if (write) {
    const DWORD a = ::GetFileAttributesW(Utf16(p).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
        (a & FILE_ATTRIBUTE_READONLY)) {
      last_error = {ERROR_ACCESS_DENIED, 0};
      return kInvalid;
    }
  }
  HANDLE h = win32::OpenFile(p, desired_access, share_mode, disposition,
                             flags ? flags : FILE_ATTRIBUTE_NORMAL);
  if (h != INVALID_HANDLE_VALUE) return reinterpret_cast<Handle>(h);
  const DWORD err = ::GetLastError();
  const DWORD a = ::GetFileAttributesW(Utf16(p).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
    Failed(EISDIR);
  } else if (err == ERROR_PATH_NOT_FOUND && IsExistingNonFolder(ParentOf(p))) {
    Failed(ENOTDIR);  // a file where a folder of the path belongs
  } else {
    last_error = {err, 0};
  }
  return kInvalid;
}

bool ReadFile(Handle file, void* buffer, std::uint32_t to_read, std::uint32_t* delivered,
              void* overlapped) {
  if (delivered) *delivered = 0;
  if (file == kInvalid || overlapped != nullptr || (buffer == nullptr && to_read > 0)) {
    return Failed(EINVAL);
  }
  // One call delivers the whole count unless the file ends first.
  char* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < to_read) {
    DWORD n = 0;
    if (!win32::ReadFrom(ToSystem(file), out + done, to_read - done, &n)) return Failed();
    if (n == 0) break;
    done += n;
  }
  if (delivered) *delivered = done;
  return true;
}

bool WriteFile(Handle file, const void* buffer, std::uint32_t to_write, std::uint32_t* written,
               void* overlapped) {
  if (written) *written = 0;
  if (file == kInvalid || overlapped != nullptr || (buffer == nullptr && to_write > 0)) {
    return Failed(EINVAL);
  }
  const char* in = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < to_write) {
    DWORD n = 0;
    if (!win32::WriteTo(ToSystem(file), in + done, to_write - done, &n)) {
      Failed();
      break;
    }
    if (n == 0) {
      Failed(EIO);
      break;
    }
    done += n;
  }
  if (written) *written = done;
  return done == to_write;
}

bool FlushFileBuffers(Handle file) {
  if (file == kInvalid) return Failed(EBADF);
  return win32::Flush(ToSystem(file)) || Failed();
}

bool CloseHandle(Handle file) {
  if (file == kInvalid) return Failed(EBADF);
  return win32::Close(ToSystem(file)) || Failed();
}

// The system's own answers: the constants of fileio.h are the system's values.
std::uint32_t GetFileType(Handle file) {
  if (file == kInvalid) return Failed(EBADF), FILE_TYPE_UNKNOWN;
  const DWORD type = ::GetFileType(ToSystem(file));
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) Failed();
  return type;
}

bool GetFileSizeEx(Handle file, std::int64_t* size) {
  LARGE_INTEGER n;
  if (file == kInvalid) return Failed(EBADF);
  if (!::GetFileSizeEx(ToSystem(file), &n)) return Failed();
  *size = n.QuadPart;
  return true;
}

bool GetLastWriteTime(Handle file, std::int64_t* seconds) {
  FILETIME written;
  if (file == kInvalid) return Failed(EBADF);
  if (!::GetFileTime(ToSystem(file), nullptr, nullptr, &written)) return Failed();
  // 100-nanosecond steps since 1601, as seconds since 1970.
  const std::int64_t ticks =
      (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  *seconds = (ticks - 116444736000000000LL) / 10000000LL;
  return true;
}

bool SetFilePointerEx(Handle file, std::int64_t distance, std::int64_t* new_position,
                      std::uint32_t method) {
  LARGE_INTEGER by, at;
  by.QuadPart = distance;
  if (file == kInvalid) return Failed(EBADF);
  if (!::SetFilePointerEx(ToSystem(file), by, &at, method)) return Failed();
  if (new_position) *new_position = at.QuadPart;
  return true;
}

bool MoveFileExA(std::string_view from, std::string_view to, std::uint32_t flags) {
  const std::string src = ResolvePath(from);
  const std::string dst = ResolvePath(to);
  if (src.empty() || dst.empty()) return Failed(ENOENT);
  const DWORD a = ::GetFileAttributesW(Utf16(dst).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return Failed(EISDIR);
  return win32::Move(src, dst, flags) || Failed();
}

std::string LastErrorReason() {
  return last_error.number ? DescribeSystemError(last_error.number).reason
                           : win32::ReasonOf(last_error.win32);
}

}  // namespace tavrin::platform
