#include "platform/fileio.h"

#include "platform/paths.h"
#include "platform/win32/file_calls.h"

namespace tavrin::platform {

namespace {
HANDLE ToSystem(Handle h) { return reinterpret_cast<HANDLE>(h); }
constexpr Handle kInvalid = -1;
}  // namespace

// The system's own call: its access rights, dispositions and share modes are the ones these
// constants name, and share mode 0 is its own exclusive open.
Handle CreateFileA(std::string_view path, std::uint32_t desired_access, std::uint32_t share_mode,
                   const void* /*security*/, std::uint32_t disposition, std::uint32_t flags,
                   Handle /*template_file*/) {
  const std::string p = ResolvePath(path);
  if (p.empty()) return kInvalid;
  HANDLE h = win32::OpenFile(p, desired_access, share_mode, disposition,
                             flags ? flags : FILE_ATTRIBUTE_NORMAL);
  return h == INVALID_HANDLE_VALUE ? kInvalid : reinterpret_cast<Handle>(h);
}

bool ReadFile(Handle file, void* buffer, std::uint32_t to_read, std::uint32_t* delivered,
              void* overlapped) {
  if (delivered) *delivered = 0;
  if (file == kInvalid || overlapped != nullptr || (buffer == nullptr && to_read > 0)) {
    return false;
  }
  // One call delivers the whole count unless the file ends first.
  char* out = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < to_read) {
    DWORD n = 0;
    if (!win32::ReadFrom(ToSystem(file), out + done, to_read - done, &n)) return false;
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
    return false;
  }
  const char* in = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < to_write) {
    DWORD n = 0;
    if (!win32::WriteTo(ToSystem(file), in + done, to_write - done, &n) || n == 0) break;
    done += n;
  }
  if (written) *written = done;
  return done == to_write;
}

bool FlushFileBuffers(Handle file) { return file != kInvalid && win32::Flush(ToSystem(file)); }

bool CloseHandle(Handle file) { return file != kInvalid && win32::Close(ToSystem(file)); }

}  // namespace tavrin::platform
