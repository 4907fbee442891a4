// The test helpers of tests/support/permissions.h on Linux.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/permissions.h"

namespace tavrin::testing {

std::ostream& operator<<(std::ostream& out, const Permissions& p) {
  return out << "mode 0" << std::oct << p.bits << std::dec << ", owner " << p.owner << ", group "
             << p.group;
}

Permissions PermissionsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_mode & 07777, st.st_uid, st.st_gid, {}};
}

bool SetPermissions(const std::string& path, const Permissions& p) {
  // The owner first: a change of owner clears the set-id bits.
  return ::chown(path.c_str(), p.owner, p.group) == 0 && ::chmod(path.c_str(), p.bits) == 0;
}

std::vector<Permissions> PermissionsANewFileLacks() {
  const std::uint32_t uid = ::getuid(), gid = ::getgid();
  std::vector<Permissions> cases = {
      {0600, uid, gid, {}}, {0660, uid, gid, {}}, {0640, uid, gid, {}}};
  if (uid == 0) cases.push_back({0660, 4242, 4343, {}});
  // A new file's mode is 0666 without the bits of the mask: a case that equals it shows nothing.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  std::erase_if(cases, [&](const Permissions& p) { return p.bits == (0666 & ~mask); });
  return cases;
}

}  // namespace tavrin::testing
