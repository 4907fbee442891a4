// Processor time of the tool while RunAndWait waits for a program that sleeps: it should stay
// near zero, with and without a time-out, and inside a nested wait.
//
//   build/bench/bench_wait [seconds]

#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/events.h"
#include "util/Useful.h"

namespace {

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

tavrin::Useful::CommandLine Sleep(double seconds) {
  return {"/bin/sleep", {std::to_string(seconds)}};
}

template <typename F>
void Measure(const char* name, F&& run) {
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  std::printf("%-28s wall %6.2f s  cpu %7.4f s  (%.3f %% of one core)\n", name, wall, cpu,
              100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tavrin::platform::InstallWindowEventLoop();
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

  Measure("no time-out", [&] { tavrin::Useful::RunAndWait(Sleep(seconds), 0); });
  Measure("time-out 3600 s", [&] { tavrin::Useful::RunAndWait(Sleep(seconds), 3600); });
  Measure("nested, outer ends first", [&] {
    QTimer::singleShot(100, [&] { tavrin::Useful::RunAndWait(Sleep(seconds), 0); });
    tavrin::Useful::RunAndWait(Sleep(0.5), 0);
  });
  return 0;
}
