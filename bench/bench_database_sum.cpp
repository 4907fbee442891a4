// What the second read of the database costs the backup run: after the zip program, the run
// reads the database again for its length and CRC-32 (and once before the zip starts), while
// the archive check reads the archive. Times, warm and cold cache:
//
//   sum        the database read and summed alone
//   check      the archive checked alone (it inflates the archive)
//   both       the archive check and the database's sum side by side, as the run does them
//
// and the zip program's own time on the same file, for scale. A cold read is one of a file
// whose pages were dropped from the page cache (posix_fadvise), no other file's.
//
//   bench_database_sum <zip program> [MiB] [folder]    (default 256 MiB, in $TMPDIR or /tmp)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveCheck.h"

namespace {

double Seconds(const std::function<void()>& work) {
  const auto begin = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Puts the file's pages out of the page cache, after they are on the disk.
void DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Half lines of text, half random bytes, as bench/backup.sh makes its database.
void MakeDatabase(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string text;
  for (long i = 1; text.size() < bytes / 2; ++i) text += std::to_string(i) + "\n";
  text.resize(bytes / 2);
  out << text;
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::size_t left = bytes - bytes / 2; left > 0;) {
    for (auto& v : block) v = random();
    const std::size_t n = std::min(left, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_database_sum <zip program> [MiB] [folder]\n");
    return 2;
  }
  const std::string zip = argv[1];
  const std::size_t mib = argc > 2 ? std::stoul(argv[2]) : 256;
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path folder = std::filesystem::path(argc > 3 ? argv[3]
                                                             : tmp    ? tmp
                                                                      : "/tmp") /
                                       "tavrin-sum-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string database = folder / "daten.mde", archive = folder / "Tavrinv5.zip";
  MakeDatabase(database, mib << 20);

  const std::string command = "'" + zip + "' '" + archive + "' '" + database + "' >/dev/null";
  const double zipping = Seconds([&] {
    if (std::system(command.c_str()) != 0) std::exit(1);
  });
  tavrin::archive::ArchiveCheck check;
  tavrin::archive::ContentSum sum;
  auto check_alone = [&] { check = tavrin::archive::CheckArchive(archive, -1); };
  auto sum_alone = [&] { sum = tavrin::archive::SumOfFile(database); };
  auto both = [&] {
    auto checking = std::async(std::launch::async, check_alone);
    sum_alone();
    checking.get();
  };

  std::printf("database %zu MiB, zip program %.3f s\n", mib, zipping);
  for (const bool cold : {false, true}) {
    double best[3] = {1e9, 1e9, 1e9};
    const std::function<void()> works[3] = {sum_alone, check_alone, both};
    for (int round = 0; round < 3; ++round) {
      for (int w = 0; w < 3; ++w) {
        if (cold) {
          DropFromCache(database);
          DropFromCache(archive);
        } else {
          works[w]();  // the pages in the cache
        }
        best[w] = std::min(best[w], Seconds(works[w]));
      }
      if (!sum.read || !check.sound || sum.crc32 != check.crc32 || sum.length != check.length) {
        std::fprintf(stderr, "the sum and the archive's entry differ\n");
        return 1;
      }
    }
    std::printf("%s cache: sum %.3f s, check %.3f s, both side by side %.3f s (+%.3f s)\n",
                cold ? "cold" : "warm", best[0], best[1], best[2], best[2] - best[1]);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
