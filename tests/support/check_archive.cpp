// The archive check as the tool runs it, and the table of damaged archives, for the test that
// holds the check against other readers (tests/zip_readers.py):
//
//     check_archive ARCHIVE...
//         checks each ARCHIVE twice, side by side (cut into segments at every mark of the zip
//         program's pieces, however short) and in one pass from its start, and prints one line
//         for each: ARCHIVE, the verdict side by side, the verdict in one pass, apart by tabs;
//         a verdict is "sound" or "damaged: " and why.
//     check_archive --damage PIECES SMALL FOLDER
//         writes the table of damaged copies of the zip program's archives PIECES and SMALL
//         (see damaged_archives.h) into FOLDER as 1.zip, 2.zip, ..., and prints one line for
//         each: its file name, "sound" or "damaged", and what was done to it, apart by tabs.
//
// Exit status: 0 done, 3 wrong command line or a file that cannot be read or written.

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "archive/ArchiveCheck.h"
#include "tests/support/damaged_archives.h"

namespace archive = tavrin::archive;

namespace {

std::string Verdict(const archive::ArchiveCheck& check) {
  return check.sound ? "sound" : "damaged: " + check.problem;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes.str();
}

int Damage(const std::string& pieces, const std::string& small, const std::string& folder) {
  int n = 0;
  for (const auto& d : tavrin::testing::DamagedArchives(Read(pieces), Read(small))) {
    const std::string name = std::to_string(++n) + ".zip";
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(d.bytes.data(), static_cast<std::streamsize>(d.bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + folder + "/" + name);
    std::printf("%s\t%s\t%s\n", name.c_str(), d.sound ? "sound" : "damaged", d.what.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--damage") return Damage(argv[2], argv[3], argv[4]);
    if (argc < 2) {
      std::fprintf(stderr, "usage: check_archive ARCHIVE... | --damage PIECES SMALL FOLDER\n");
      return 3;
    }
    archive::SetSmallestSegmentForTesting(8);
    for (int i = 1; i < argc; ++i) {
      const std::string path = argv[i];
      const std::string side_by_side = Verdict(archive::CheckArchive(path, -1));
      const std::string one_pass =
          Verdict(archive::CheckArchive(path, -1, [](const unsigned char*, std::size_t) {}));
      std::printf("%s\t%s\t%s\n", path.c_str(), side_by_side.c_str(), one_pass.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check_archive: %s\n", e.what());
    return 3;
  }
}
