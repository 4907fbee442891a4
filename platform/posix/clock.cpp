/*
 * Reads the local wall clock, as calendar fields or seconds since midnight.
 */
#include <sys/time.h>

#include <ctime>

#include "platform/clock.h"

namespace tavrin::platform::native {

DateTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double Timer() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  // One reading supplies both parts, so the fraction matches its second: 01:00:01.5 gives 3601.5.
  std::time_t t = tv.tv_sec;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + tv.tv_usec / 1e6;
}

}  // namespace tavrin::platform::native
