// One backup run of the tool, timed, for bench/backup.sh.
//
//   bench_backup <application folder> <stick folder> <database>
//
// The application folder must hold zip/zip. The stick folder stands in for a mounted stick; it
// must lie on a file system apart from the database's and the system's (a folder of /dev/shm,
// say), since the run refuses a stick on the computer's own disk.
// Prints "seconds S", "self_cpu S" and "zip_cpu S" (processor time of the tool and of zip
// while the tool waits for zip, measured on a second zip of the same database), "zip_seconds S"
// (that zip's wall time: the rest of the run is the copies and the checks) and "peak_kib K".

#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/frmMain.h"
#include "platform/drives.h"
#include "platform/events.h"
#include "platform/messagebox.h"
#include "platform/runtime.h"
#include "util/Useful.h"

namespace {
double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_backup <app folder> <stick folder> <database>\n");
    return 2;
  }
  const std::string app = argv[1], stick = std::string(argv[2]) + "/", database = argv[3];
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  tavrin::platform::InstallWindowEventLoop();
  using namespace tavrin;
  platform::SetApplicationFolderForTesting(app);
  platform::SetVolumesForTesting(std::vector<platform::Volume>{{"/", ""}, {stick, "STICK"}});
  std::string outcome;
  platform::SetMessageBoxHookForTesting(
      [&](const platform::ShownMessage& m) { outcome = m.prompt; });

  frmMain window;
  window.Form_Load();
  window.txtFileName.SetText(database);
  window.Drive = stick;

  const auto start = std::chrono::steady_clock::now();
  window.BackupTavrin_Click();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%s\n", outcome.c_str());

  // The wait alone: the tool's processor time against zip's while zip packs the database.
  rusage self0{}, kids0{}, self1{}, kids1{};
  ::getrusage(RUSAGE_SELF, &self0);
  ::getrusage(RUSAGE_CHILDREN, &kids0);
  const auto zip_start = std::chrono::steady_clock::now();
  Useful::RunAndWait({app + "/zip/zip", {app + "/wait-bench.zip", database}}, 0);
  const double zip_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - zip_start).count();
  ::getrusage(RUSAGE_SELF, &self1);
  ::getrusage(RUSAGE_CHILDREN, &kids1);
  std::remove((app + "/wait-bench.zip").c_str());
  const double self_cpu = Seconds(self1.ru_utime) + Seconds(self1.ru_stime) -
                          Seconds(self0.ru_utime) - Seconds(self0.ru_stime);
  const double zip_cpu = Seconds(kids1.ru_utime) + Seconds(kids1.ru_stime) -
                         Seconds(kids0.ru_utime) - Seconds(kids0.ru_stime);

  std::printf("seconds %.3f\nself_cpu %.4f\nzip_cpu %.3f\nzip_seconds %.3f\npeak_kib %ld\n",
              seconds, self_cpu, zip_cpu, zip_seconds, PeakKib());
  return outcome.rfind("You file has been successfully transferred", 0) == 0 ? 0 : 1;
}
