// The test helpers of tests/support/system.h on Linux.

#include "tests/support/system.h"

#include <signal.h>
#include <unistd.h>

#include <QTimer>
#include <fstream>
#include <string>
#include <utility>

namespace tavrin::testing {

std::int64_t OwnProcessId() { return ::getpid(); }

bool ProcessRuns(std::int64_t pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // An ended child that nobody has waited for yet is a zombie: state Z in its status.
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(status, line);
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || line.compare(paren, 3, ") Z") != 0;
}

void StopProcess(std::int64_t pid) { ::kill(static_cast<pid_t>(pid), SIGTERM); }

void AfterMilliseconds(int ms, std::function<void()> action) {
  QTimer::singleShot(ms, std::move(action));
}

struct Ticker::State {
  QTimer timer;
};

Ticker::Ticker(int ms, std::function<void()> tick) : state_(std::make_unique<State>()) {
  QObject::connect(&state_->timer, &QTimer::timeout, std::move(tick));
  state_->timer.start(ms);
}

Ticker::~Ticker() = default;

}  // namespace tavrin::testing
