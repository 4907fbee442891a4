// Reading and writing a 50 MB settings file: each call must take well under a second.
// Run by hand: build/bench/bench_profile [folder for the file]

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"

using Clock = std::chrono::steady_clock;

namespace {
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  const std::string file = (folder / "bench_profile.ini").string();
  std::string content;
  // One MiB more than the loop's 50 MiB limit leaves room for the last section's overshoot and for
  // [Setup], so the string never reallocates while it grows.
  content.reserve(51 << 20);
  // A section takes 115 bytes plus the digits of its number, 116 for [Section0], so the loop makes
  // over 400,000 sections.
  for (int i = 0; content.size() < (50u << 20); ++i) {
    content += "[Section" + std::to_string(i) + "]\nKey=" + std::string(100, 'a') + "\n";
  }
  // Placed last, so that a search from the top passes every other section first.
  content += "[Setup]\nDatabase=/found.mde\n";
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // the first timed call.
  std::ofstream(file, std::ios::binary) << content;

  // Its length matches the 255 passed to both reads below.
  std::string buffer(255, ' ');
  auto start = Clock::now();
  tavrin::platform::GetPrivateProfileStringA("setup", "database", "", buffer, 255, file);
  std::printf("read the last key of 50 MB:   %8.1f ms\n", MillisecondsSince(start));

  start = Clock::now();
  tavrin::platform::GetPrivateProfileSectionNamesA(buffer, 255, file);
  std::printf("section names of 50 MB:       %8.1f ms\n", MillisecondsSince(start));

  start = Clock::now();
  tavrin::platform::WritePrivateProfileStringA("Setup", "Database", "/new.mde", file);
  std::printf("write the last key of 50 MB:  %8.1f ms\n", MillisecondsSince(start));

  std::filesystem::remove(file);
  return 0;
}
