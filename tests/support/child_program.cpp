// A program for the tests of processes, started by them:
//   child_program args FILE ARG...  writes each ARG, as UTF-8 and followed by a NUL, to FILE
//   child_program exit N            ends with exit code N
//   child_program sleep MS          sleeps MS milliseconds, then ends with 0
//   child_program say LINE          writes two lines, LINE last, and ends with 3
//   child_program write N [o|e TEXT]...
//                                   writes each TEXT as it is to its standard output (o) or
//                                   error (e), in turn, and ends with exit code N
//   child_program count N LINE      writes the lines 1 to N, then LINE, and ends with 0
//   child_program touch FILE MS     sleeps MS milliseconds, then makes FILE empty
//   child_program pid FILE MS       writes its process id to FILE (whole or not at all), then
//                                   sleeps MS milliseconds
//   child_program stdin FILE        reads its standard input and writes to FILE "end" when
//                                   that ended at once with nothing, "data" or "error" else
//   child_program hold FILE READY MS
//                                   opens FILE for reading, as a program that works on it
//                                   does, makes the file READY, and keeps FILE open for MS
//                                   milliseconds

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

// The arguments as paths of the system, for the files the commands write.
std::vector<std::filesystem::path> g_paths;

std::ofstream Open(size_t i, const char* suffix = "") {
  std::filesystem::path p = g_paths.at(i);
  p += suffix;
  return std::ofstream(p, std::ios::binary);
}

std::int64_t ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return ::getpid();
#endif
}

void Sleep(const std::string& ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
}

int Run(const std::vector<std::string>& args) {
  if (args.size() >= 3 && args[1] == "write") {
    for (size_t i = 3; i + 1 < args.size(); i += 2) {
      std::FILE* to = args[i] == "e" ? stderr : stdout;
      std::fwrite(args[i + 1].data(), 1, args[i + 1].size(), to);
      std::fflush(to);
    }
    return std::atoi(args[2].c_str());
  }
  if (args.size() >= 4 && args[1] == "count") {
    const int n = std::atoi(args[2].c_str());
    for (int i = 1; i <= n; ++i) std::printf("%d\n", i);
    std::printf("%s\n", args[3].c_str());
    return 0;
  }
  if (args.size() >= 4 && args[1] == "touch") {
    Sleep(args[3]);
    return Open(2) ? 0 : 2;
  }
  if (args.size() >= 4 && args[1] == "pid") {
    {
      // Written beside the file, then renamed to it: a reader never sees half of it.
      std::ofstream out = Open(2, ".tmp");
      out << ProcessId();
      if (!out) return 2;
    }
    std::error_code ec;
    std::filesystem::rename(g_paths[2].native() + std::filesystem::path(".tmp").native(),
                            g_paths[2], ec);
    if (ec) return 2;
    Sleep(args[3]);
    return 0;
  }
  if (args.size() >= 5 && args[1] == "hold") {
    std::ifstream held(g_paths[2], std::ios::binary);
    if (!held) return 2;
    if (!Open(3)) return 2;
    Sleep(args[4]);
    return 0;
  }
  if (args.size() >= 3 && args[1] == "stdin") {
    char c;
    const size_t n = std::fread(&c, 1, 1, stdin);
    std::ofstream out = Open(2);
    out << (n == 1 ? "data" : std::ferror(stdin) ? "error" : "end");
    return out ? 0 : 2;
  }
  if (args.size() >= 2 && args[1] == "exit")
    return std::atoi(args.size() > 2 ? args[2].c_str() : "0");
  if (args.size() >= 3 && args[1] == "sleep") {
    Sleep(args[2]);
    return 0;
  }
  if (args.size() >= 3 && args[1] == "say") {
    std::printf("zip warning: first line\n");
    std::fflush(stdout);
    std::fprintf(stderr, "%s\r\n\n", args[2].c_str());
    return 3;
  }
  if (args.size() >= 3 && args[1] == "args") {
    std::ofstream out = Open(2);
    for (size_t i = 3; i < args.size(); ++i) out << args[i] << '\0';
    return out ? 0 : 2;
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
// The arguments as the C run-time split the command line, in UTF-16, turned into UTF-8.
namespace {
std::string Utf8(const std::wstring& w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  g_paths.assign(argv, argv + argc);
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  g_paths.assign(argv, argv + argc);
  return Run(args);
}
#endif
