// Prints the roots of the drives, one a line, in the order the window's drive list shows them.

#include <cstdio>

#include "platform/drives.h"

int main() {
  for (const tavrin::platform::Volume& v : tavrin::platform::MountedVolumes()) {
    std::printf("%s\n", v.root.c_str());
  }
  return 0;
}
