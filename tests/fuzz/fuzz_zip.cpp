// Fuzz target: the zip program's archive of random contents, cut into blocks of random sizes
// and deflated on several threads, read back with zlib and compared with the input.
//
// The first three bytes choose the block size (1 to 5000 bytes), the number of workers (1 to
// 4), the level, and whether the local header carries Zip64 sizes; the rest is the file.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/archive_in_memory.h"
#include "zip/archive_writer.h"

namespace zip = tavrin::zip;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint64_t Get(const std::string& a, std::size_t at, int bytes) {
  Check(at + bytes <= a.size());
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(a[at + i]);
  return v;
}

// Finds the entry through the end record and the central directory, as a reader does, and
// gives back its data inflated; checks the records on the way.
std::string Unpack(const std::string& a, const zip::Entry& written) {
  Check(a.size() >= 22);
  const std::size_t end = a.size() - 22;
  Check(Get(a, end, 4) == 0x06054b50 && Get(a, end + 10, 2) == 1);
  std::uint64_t central = Get(a, end + 16, 4);
  Check(central < end);
  Check(Get(a, central, 4) == 0x02014b50);
  const std::uint64_t method = Get(a, central + 10, 2);
  const std::uint32_t crc = static_cast<std::uint32_t>(Get(a, central + 16, 4));
  const std::uint64_t packed = Get(a, central + 20, 4);
  const std::uint64_t length = Get(a, central + 24, 4);
  const std::size_t name_length = Get(a, central + 28, 2);
  Check(a.compare(central + 46, name_length, written.name) == 0);
  Check(Get(a, central + 42, 4) == 0);  // the local header's offset

  Check(Get(a, 0, 4) == 0x04034b50);
  Check(Get(a, 8, 2) == method && Get(a, 14, 4) == crc);
  const std::size_t local_name = Get(a, 26, 2);
  const std::size_t local_extra = Get(a, 28, 2);
  Check(local_name == name_length && a.compare(30, local_name, written.name) == 0);
  if (written.zip64_local) {
    Check(Get(a, 18, 4) == 0xFFFFFFFF && Get(a, 22, 4) == 0xFFFFFFFF);
    Check(Get(a, 30 + local_name, 2) == 1 && Get(a, 32 + local_name, 2) == 16);
    Check(Get(a, 34 + local_name, 8) == length && Get(a, 42 + local_name, 8) == packed);
  } else {
    Check(Get(a, 18, 4) == packed && Get(a, 22, 4) == length);
  }
  const std::size_t data = 30 + local_name + local_extra;
  Check(data + packed == central);
  const std::string stream = a.substr(data, packed);

  std::string out;
  if (method == zip::kMethodStored) {
    out = stream;
  } else {
    Check(method == zip::kMethodDeflated);
    out.resize(length + 1);
    z_stream z{};
    Check(inflateInit2(&z, -15) == Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    Check(r == Z_STREAM_END && z.avail_in == 0);  // one stream, ending where the data ends
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
  }
  Check(out.size() == length);
  Check(crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size()) == crc);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::uint8_t head[3] = {0x80, 0x00, 0x02};
  if (size > 0) std::memcpy(head, data, std::min<size_t>(size, 3));
  const std::string input(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 3),
                          size - std::min<size_t>(size, 3));

  zip::DeflateOptions options;
  options.block_size = 1 + (head[0] << 8 | head[1]) % 5000;
  options.workers = 1 + head[2] % 4;
  options.level = 1 + (head[2] >> 2) % 9;
  const bool zip64_local = (head[2] & 0x80) != 0;

  zip::Entry entry;
  entry.name = "data/fuzz \xC3\xBC.bin";
  entry.unix_mtime = 1700000000;
  const std::uint64_t expected = zip64_local ? zip::kZip64LocalFrom : input.size();
  std::string archive;
  Check(zip::WriteArchiveInMemory(entry, input, expected, options, archive) ==
        zip::ArchiveOutcome::kDone);
  Check(entry.zip64_local == zip64_local);
  Check(Unpack(archive, entry) == input);
  return 0;
}
