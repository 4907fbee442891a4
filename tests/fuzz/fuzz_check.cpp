// Fuzz target: the archive check, which inflates an archive's pieces side by side, must say
// what one pass from the start says, on the zip program's archives of random contents with one
// byte changed or none. Segments are made small, so that even short archives are cut.
//
// The first six bytes choose the piece size (1 to 5000 bytes), the level, the least segment
// (16 to 1036 bytes), and the byte changed (its place, and the bits flipped; none when zero);
// the rest is the file.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "archive/ArchiveCheck.h"
#include "tests/fuzz/archive_in_memory.h"

namespace zip = tavrin::zip;
namespace archive = tavrin::archive;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// One file of this process's own, written anew for each input.
const std::string& ArchivePath() {
  static const std::string path = [] {
    std::string p = "/tmp/tavrin-fuzz-check-XXXXXX";
    const int fd = mkstemp(p.data());
    Check(fd >= 0);
    close(fd);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::uint8_t head[6] = {0x01, 0x00, 0x06, 0x20, 0x00, 0x00};
  const size_t head_size = std::min<size_t>(size, sizeof head);
  if (size > 0) std::memcpy(head, data, head_size);
  const std::string input(reinterpret_cast<const char*>(data) + head_size, size - head_size);

  zip::DeflateOptions options;
  options.block_size = 1 + (head[0] << 8 | head[1]) % 5000;
  options.workers = 1;
  options.level = 1 + head[2] % 9;
  archive::SetSmallestSegmentForTesting(16 + 4 * head[3]);

  zip::Entry entry;
  entry.name = "daten.mde";
  std::string bytes;
  Check(zip::WriteArchiveInMemory(entry, input, input.size(), options, bytes) ==
        zip::ArchiveOutcome::kDone);
  const bool changed = head[5] != 0;
  if (changed) bytes[head[4] * bytes.size() / 256] ^= static_cast<char>(head[5]);
  {
    std::ofstream file(ArchivePath(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(file.good());
  }

  const auto length = static_cast<std::int64_t>(input.size());
  const archive::ArchiveCheck side_by_side = archive::CheckArchive(ArchivePath(), length);
  const archive::ArchiveCheck one_pass =
      archive::CheckArchive(ArchivePath(), length, [](const unsigned char*, std::size_t) {});
  Check(side_by_side.sound == one_pass.sound && side_by_side.problem == one_pass.problem);
  Check(side_by_side.length == one_pass.length && side_by_side.crc32 == one_pass.crc32);
  Check(side_by_side.entry_name == one_pass.entry_name);
  if (!changed) Check(one_pass.sound);
  return 0;
}
