#pragma once
// A table of damaged copies of the zip program's archives, each as one fault in one field, to
// hold the archive check against: the unit test checks them in process, on Linux and under
// Wine, and the readers' test (tests/zip_readers.py) has Info-ZIP's unzip, Python's zipfile,
// 7-Zip and bsdtar open the same bytes. A few copies are sound on purpose: they show that the
// maker changes only what it says.

#include <string>
#include <vector>

namespace tavrin::testing {

struct DamagedArchive {
  std::string what;  // the damage, in words
  std::string bytes;
  bool sound = false;   // no damage: every reader and the check take it
  std::string problem;  // what the check says, when it is worth holding it to the words
};

// `pieces`: the zip program's archive of a file of several of its pieces (blocks of 1 MiB),
// deflated, whose name is ASCII. `small`: its archive of a file of less than one piece whose
// name is not ASCII (so it carries the UTF-8 flag). Each must be one entry without a data
// descriptor, Zip64 fields or comments, as the zip program writes it.
std::vector<DamagedArchive> DamagedArchives(const std::string& pieces, const std::string& small);

}  // namespace tavrin::testing
