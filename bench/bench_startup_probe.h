#pragma once
// Shared by the start-up benchmarks: runs the event loop until the first paint of a window
// has been done, then prints the wall-clock time of that moment and the peak memory.
//
// Output, one line: shown_ns=<nanoseconds since the epoch> vmhwm_kb=<peak resident memory>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

inline long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // Report once the paint has been delivered to the screen.
      QTimer::singleShot(0, [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("shown_ns=%lld vmhwm_kb=%ld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                    PeakResidentKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

inline int RunUntilShown(QApplication& app, QWidget& window) {
  FirstPaint probe;
  window.installEventFilter(&probe);
  return app.exec();
}

}  // namespace bench
