#pragma once
// What the replacement of a file must keep of it, read and set with the system's own calls:
// on Linux its permission bits, owner and group; on Windows its attributes (hidden, system,
// archive) and its access list (DACL). One source per system, apart from the platform layer.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::testing {

struct Permissions {
  std::uint32_t bits = 0;              // Linux: mode & 07777; Windows: the attributes above
  std::uint32_t owner = 0, group = 0;  // Linux
  // Windows: the access list in the system's text form ("D:(A;;FA;;;SY)..."), as the system
  // shows it; empty in a case for "as a file made new has it".
  std::string access;
  bool operator==(const Permissions&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Permissions& p);

// What `path` has now; a test fails when it cannot be read.
Permissions PermissionsOf(const std::string& path);
// Gives `path` the permissions `p` (on Windows the access list only when `p` names one); false
// when the system refuses.
bool SetPermissions(const std::string& path, const Permissions& p);

// Permissions that a file this process makes does not get, each unlike the others in what a
// replacement must keep: on Linux a private file (0600), one shared with a group that may
// write (0660) and one it may only read (0640), and as root one of another owner and group; on
// Windows a hidden file, a hidden system file that only its owner and the system may open,
// and such an access list alone.
std::vector<Permissions> PermissionsANewFileLacks();

}  // namespace tavrin::testing
