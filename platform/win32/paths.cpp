#include "platform/paths.h"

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

}  // namespace tavrin::platform
