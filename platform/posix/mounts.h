#pragma once
// The mounts of this process's view of the machine (/proc/self/mountinfo), and volume labels.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrin::platform {

struct Mount {
  std::string point;   // mount point, as the system gives it
  std::string type;    // file system type
  std::string device;  // what is mounted there ("/dev/sdb1", "tmpfs")
  dev_t number = 0;    // the device number that stat gives for files of the mount
};

// The mounts in the system's order; none when the list cannot be read.
std::vector<Mount> ReadMounts();

// The label of the volume on `device` from the system's list of labelled devices; empty when
// it has none.
std::string LabelOf(const std::string& device);

}  // namespace tavrin::platform
