/*
 * Turns path texts written with either kind of slash and perhaps a "C:" prefix into paths the
 * system can open, and takes such paths apart. ResolvePath lets NativePath convert the text first,
 * then checks it against the disk one component at a time. ParentOf and LastComponentOf look at
 * the text alone and split at '/' only, so they expect a path that is already converted.
 * LinkTargetOf uses these two and NativePath for each link it follows.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/characters.h"

namespace tavrin::platform {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// lstat does not follow links, so a link whose target is missing still counts as existing and
// keeps its name.
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` without regard to letter case, or "".
std::string FindInOtherCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* e = ::readdir(dir)) {
    // Where several entries differ only in case, the first one readdir gives wins, and that order
    // is not sorted.
    if (SameIgnoringCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string NativePath(std::string_view path) {
  // "C:\data\x" becomes "/data/x" and "C:" alone "/", while "C:x" and other drive letters keep
  // their prefix.
  if (path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
      (path.size() == 2 || IsSeparator(path[2]))) {
    path.remove_prefix(2);
    if (path.empty()) return "/";
  }
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (IsSeparator(c)) {
      if (out.empty() || out.back() != '/') out.push_back('/');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ResolvePath(std::string_view path) {
  std::string native = NativePath(path);
  if (native.empty()) return native;
  const bool absolute = native.front() == '/';
  // Splitting into parts loses a final slash, so it is noted here and put back at the end.
  const bool trailing = native.size() > 1 && native.back() == '/';

  std::vector<std::string> parts;
  size_t start = absolute ? 1 : 0;
  while (start < native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    if (end > start) parts.emplace_back(native.substr(start, end - start));
    start = end + 1;
  }

  std::string out = absolute ? "/" : "";
  bool matching = true;
  for (const std::string& part : parts) {
    std::string folder = out;
    std::string candidate = out.empty() || out.back() == '/' ? out + part : out + "/" + part;
    // An exact name wins over one in another case. After the first component with no match, the
    // rest is added as written, without more folder searches.
    if (matching && part != "." && part != ".." && !Exists(candidate)) {
      std::string other = FindInOtherCase(folder, part);
      if (!other.empty()) {
        candidate = out.empty() || out.back() == '/' ? out + other : out + "/" + other;
      } else {
        matching = false;
      }
    }
    out = std::move(candidate);
  }
  if (trailing && out.back() != '/') out.push_back('/');
  return out;
}

bool IsAbsolutePath(std::string_view native_path) {
  return !native_path.empty() && native_path.front() == '/';
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
std::string ParentOf(const std::string& native_path) {
  size_t slash = native_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native_path.substr(0, slash);
}

std::string LastComponentOf(const std::string& native_path) {
  size_t slash = native_path.find_last_of('/');
  return slash == std::string::npos ? native_path : native_path.substr(slash + 1);
}

std::string LinkTargetOf(const std::string& native_path) {
  std::string path = native_path;
  // As the system does, a chain of more than 40 links is not followed.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return path;
    const std::string to(target.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "../x" read from /a/b/l gives
    // "/a/b/../x", which realpath below turns into "/a/x" if b is a plain folder.
    path = NativePath(to.front() == '/' ? to : ParentOf(path) + "/" + to);
    // The target's folder as the system reaches it, without "." or ".." on the way.
    char* real = ::realpath(ParentOf(path).c_str(), nullptr);
    if (real) {
      path = NativePath(std::string(real) + "/" + LastComponentOf(path));
      std::free(real);
    }
  }
  return path;
}

}  // namespace tavrin::platform
