#include "platform/clock.h"

#include <sys/time.h>

#include <ctime>
#include <utility>

namespace tavrin::platform {

namespace {
std::function<DateTime()>& NowOverride() {
  static std::function<DateTime()> f;
  return f;
}
std::function<double()>& TimerOverride() {
  static std::function<double()> f;
  return f;
}
}  // namespace

DateTime Now() {
  if (NowOverride()) return NowOverride()();
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int Day() { return Now().day; }
int Month() { return Now().month; }
int Year() { return Now().year; }
int Hour() { return Now().hour; }
int Minute() { return Now().minute; }

double Timer() {
  if (TimerOverride()) return TimerOverride()();
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::time_t t = tv.tv_sec;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + tv.tv_usec / 1e6;
}

void SetClockForTesting(std::function<DateTime()> now, std::function<double()> timer) {
  NowOverride() = std::move(now);
  TimerOverride() = std::move(timer);
}

}  // namespace tavrin::platform
