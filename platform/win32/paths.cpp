#include "platform/paths.h"

#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The length of the root at the start of a native path: "C:\" 3, "\" 1, "\\server" 2, else 0.
size_t RootLength(const std::string& p) {
  if (p.size() >= 3 && p[1] == ':' && p[2] == '\\') return 3;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') return 2;
  if (!p.empty() && p[0] == '\\') return 1;
  return 0;
}

}  // namespace

std::string NativePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  // A leading pair of separators names a network share ("\\server\share"): it stays a pair.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    out = "\\\\";
    path.remove_prefix(2);
    while (!path.empty() && IsSeparator(path.front())) path.remove_prefix(1);
  }
  for (char c : path) {
    if (IsSeparator(c)) {
      if (out.empty() || out.back() != '\\') out.push_back('\\');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Windows matches names without regard to case itself: nothing to look up.
std::string ResolvePath(std::string_view path) { return NativePath(path); }

// A drive and its root ("C:\") or a network share ("\\server"); "\a" is on the current
// drive, and so relative to it.
bool IsAbsolutePath(std::string_view native_path) {
  const size_t root = RootLength(std::string(native_path));
  return root == 3 || root == 2;
}

std::string ParentOf(const std::string& native_path) {
  const size_t root = RootLength(native_path);
  size_t slash = native_path.find_last_of('\\');
  if (slash == std::string::npos || slash < root) {
    if (root > 0) return native_path.substr(0, root);
    if (native_path.size() >= 2 && native_path[1] == ':') return native_path.substr(0, 2);
    return ".";
  }
  if (slash + 1 == root) return native_path.substr(0, root);
  return native_path.substr(0, slash);
}

std::string LastComponentOf(const std::string& native_path) {
  size_t slash = native_path.find_last_of('\\');
  if (slash == std::string::npos) {
    return native_path.size() >= 2 && native_path[1] == ':' ? native_path.substr(2) : native_path;
  }
  return native_path.substr(slash + 1);
}

std::string LinkTargetOf(const std::string& native_path) {
  const std::wstring wide = Utf16(native_path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return native_path;
  }
  // The system follows the link (and a chain of them) on the open; the handle names the end.
  HANDLE h = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return native_path;
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(h);
  if (n == 0 || n >= buf.size()) return native_path;
  buf.resize(n);
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buf = L"\\\\" + buf.substr(8);
  } else if (buf.rfind(L"\\\\?\\", 0) == 0) {
    buf.erase(0, 4);
  }
  return Utf8(buf);
}

}  // namespace tavrin::platform
