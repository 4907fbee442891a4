// A program for the tests of processes, started by them:
//   child_program args FILE ARG...  writes each ARG, as UTF-8 and followed by a NUL, to FILE
//   child_program exit N            ends with exit code N
//   child_program sleep MS          sleeps MS milliseconds, then ends with 0
//   child_program say LINE          writes two lines, LINE last, and ends with 3

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int Run(const std::vector<std::string>& args, std::ofstream (*open)(size_t)) {
  if (args.size() >= 2 && args[1] == "exit")
    return std::atoi(args.size() > 2 ? args[2].c_str() : "0");
  if (args.size() >= 3 && args[1] == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[2].c_str())));
    return 0;
  }
  if (args.size() >= 3 && args[1] == "say") {
    std::printf("zip warning: first line\n");
    std::fflush(stdout);
    std::fprintf(stderr, "%s\r\n\n", args[2].c_str());
    return 3;
  }
  if (args.size() >= 3 && args[1] == "args") {
    std::ofstream out = open(2);
    for (size_t i = 3; i < args.size(); ++i) out << args[i] << '\0';
    return out ? 0 : 2;
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
// The arguments as the C run-time split the command line, in UTF-16, turned into UTF-8.
namespace {
wchar_t** g_argv;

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
  g_argv = argv;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  return Run(args, [](size_t i) { return std::ofstream(g_argv[i], std::ios::binary); });
}
#else
namespace {
char** g_argv;
}

int main(int argc, char** argv) {
  g_argv = argv;
  std::vector<std::string> args(argv, argv + argc);
  return Run(args, [](size_t i) { return std::ofstream(g_argv[i], std::ios::binary); });
}
#endif
