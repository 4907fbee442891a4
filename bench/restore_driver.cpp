// One restore, or its floor, timed, for bench/restore.sh.
//
//   bench_restore restore <archive> <database>   the real restore of the archive over the
//                                                database (RestoreBackup, no window)
//   bench_restore floor <archive> <file>         the floor: the archive's one entry inflated
//                                                (zlib, one pass, as the restore inflates it)
//                                                and written to a new file, then fdatasync
//
// Each prints "seconds S", the wall time of that work alone (the program's start is not in
// it). The restore's database must have the name of the file the archive holds; the floor's
// file must not exist. bench/restore.sh keeps the archive on a stick folder apart from the
// database's file system, as a run requires of a stick.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "restore/Backups.h"
#include "restore/Restore.h"

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Restore(const std::string& archive, const std::string& database) {
  using namespace tavrin::restore;
  Backup backup;
  backup.path = archive;
  backup.place = Place::kStick;
  backup.when = StampOfArchiveName(NameOf(archive)).value_or(Stamp{5, 3, 2026, 9, 7});
  std::ifstream in(archive, std::ios::binary | std::ios::ate);
  backup.size = static_cast<std::int64_t>(in.tellg());
  RestoreBackup(backup, database, {});
}

// Reads exactly `size` bytes, or dies.
void ReadExactly(int fd, unsigned char* to, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::read(fd, to, size);
    if (n <= 0) Die("cannot read " + path);
    to += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteAll(int fd, const unsigned char* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) Die("cannot write " + path);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The archive's first entry, deflated, inflated into `file` in one pass and flushed.
void Floor(const std::string& archive, const std::string& file) {
  const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Die("cannot open " + archive);
  unsigned char header[30];
  ReadExactly(in, header, sizeof header, archive);
  auto u16 = [&](int at) { return header[at] | header[at + 1] << 8; };
  if (std::memcmp(header, "PK\3\4", 4) != 0 || u16(8) != 8) {
    Die(archive + " does not begin with a deflated entry");
  }
  std::vector<unsigned char> skipped(static_cast<size_t>(u16(26) + u16(28)));
  ReadExactly(in, skipped.data(), skipped.size(), archive);

  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) Die("cannot make " + file);
  z_stream z{};
  if (::inflateInit2(&z, -MAX_WBITS) != Z_OK) Die("no memory to inflate");
  std::vector<unsigned char> packed(1 << 20), inflated(1 << 20);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const ssize_t n = ::read(in, packed.data(), packed.size());
    if (n <= 0) Die(archive + " ends before its entry does");
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = inflated.data();
      z.avail_out = static_cast<uInt>(inflated.size());
      rc = ::inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        Die(archive + ": its packed data is damaged");
      }
      WriteAll(out, inflated.data(), inflated.size() - z.avail_out, file);
    } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  }
  ::inflateEnd(&z);
  if (::fdatasync(out) != 0 || ::close(out) != 0) Die("cannot flush " + file);
  ::close(in);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "restore" && mode != "floor") {
    std::fprintf(stderr,
                 "usage: bench_restore restore <archive> <database>\n"
                 "       bench_restore floor <archive> <file>\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    if (mode == "restore") {
      Restore(argv[2], argv[3]);
    } else {
      Floor(argv[2], argv[3]);
    }
  } catch (const std::exception& e) {
    Die(e.what());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds %.3f\n", seconds);
  return 0;
}
