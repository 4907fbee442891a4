#include "platform/win32/file_calls.h"
#include "platform/win32/utf16.h"

namespace tavrin::platform::win32 {

HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  return ::CreateFileW(Utf16(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

bool ReadFrom(HANDLE file, void* buffer, DWORD size, DWORD* done) {
  return ::ReadFile(file, buffer, size, done, nullptr) != 0;
}

bool WriteTo(HANDLE file, const void* buffer, DWORD size, DWORD* done) {
  return ::WriteFile(file, buffer, size, done, nullptr) != 0;
}

bool Flush(HANDLE file) { return ::FlushFileBuffers(file) != 0; }

bool Close(HANDLE file) { return ::CloseHandle(file) != 0; }

bool Move(const std::string& from, const std::string& to, DWORD flags) {
  return ::MoveFileExW(Utf16(from).c_str(), Utf16(to).c_str(), flags) != 0;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  return Move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace tavrin::platform::win32
