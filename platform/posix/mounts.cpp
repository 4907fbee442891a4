#include "platform/posix/mounts.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tavrin::platform {

namespace {

// A field of /proc/self/mountinfo with its octal escapes ("\040" for a blank) undone.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// The real path of a device ("/dev/sdb1"), or the text as it is when it names no file.
std::string RealPathOf(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

// The label of the volume on `device`, from the system's list of labelled devices
// (/dev/disk/by-label, whose names escape a blank as "\x20"); empty when it has none.
std::string LabelOf(const std::string& device) {
  if (device.empty() || device.front() != '/') return {};
  const std::string real = RealPathOf(device);
  const std::string folder = "/dev/disk/by-label";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::string label;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || RealPathOf(folder + "/" + name) != real) continue;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
          std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
          std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
        label.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
        i += 3;
      } else {
        label.push_back(name[i]);
      }
    }
    break;
  }
  ::closedir(dir);
  return label;
}

// The mounts of this process's view of the machine, in the system's order.
std::vector<Mount> ReadMounts() {
  std::vector<Mount> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional fields...] - type source ...
    std::istringstream fields(line);
    std::vector<std::string> before;
    std::string f;
    while (fields >> f && f != "-") before.push_back(f);
    std::string type, source;
    if (before.size() < 5 || !(fields >> type)) continue;
    fields >> source;
    unsigned int major = 0, minor = 0;
    const bool numbered = std::sscanf(before[2].c_str(), "%u:%u", &major, &minor) == 2;
    mounts.push_back({Unescape(before[4]), Unescape(type), Unescape(source),
                      numbered ? makedev(major, minor) : 0});
  }
  return mounts;
}

}  // namespace tavrin::platform
