// Splits a file into pieces, or joins the pieces of a file back, once, and prints the time.
//
//   bench_split split <file> <piece bytes>
//   bench_split join <file>
//
// Prints the time of the call alone, then the program's resident memory before the call and
// at its peak (kB): the difference is what the split or join itself took. Message boxes are
// printed instead of shown, so that the run needs nobody at the screen.

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/events.h"
#include "platform/messagebox.h"
#include "platform/window.h"
#include "split/SplitModule.h"

namespace {
// A "VmRSS" or "VmHWM" line of the process status, in kB.
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[1]) == "split" && argc < 4)) {
    std::fprintf(stderr, "usage: %s split <file> <piece bytes> | join <file>\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tavrin::platform::InstallWindowEventLoop();
  tavrin::platform::SetMessageBoxHookForTesting([](const tavrin::platform::ShownMessage& m) {
    std::printf("box \"%s\": %s\n", m.title.c_str(), m.prompt.c_str());
  });
  tavrin::platform::Form form("frmBench", "", 3000, 1000);
  tavrin::platform::Label status =
      form.AddLabel({"lblStatus", -1, {}, "", {0, 0, 3000, 255}, 0, ""});
  const std::string mode = argv[1];
  const std::string path = argv[2];

  const long before_kb = StatusKb("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  bool ok;
  if (mode == "split") {
    ok = tavrin::SplitModule::SplitFile(path, status, std::atoi(argv[3])) == 1;
  } else {
    ok = tavrin::SplitModule::JoinFiles(path, status);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%s %s in %.3f s\n", mode.c_str(), ok ? "done" : "FAILED", took.count());
  std::printf("time %.3f\nrss_before %ld\nrss_peak %ld\n", took.count(), before_kb,
              StatusKb("VmHWM"));
  return ok ? 0 : 1;
}
