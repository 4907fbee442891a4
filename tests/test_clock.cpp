// The system clock's own reading of the local date and time, held against the C library's
// reading of the same moments. The tests of the runs replace the clock; here it is the real one.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace {

namespace platform = tavrin::platform;

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  EXPECT_EQ(localtime_s(&tm, &t), 0);
#else
  EXPECT_NE(localtime_r(&t, &tm), nullptr);
#endif
  return tm;
}

std::string Shown(int year, int month, int day, int hour, int minute) {
  return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " " +
         std::to_string(hour) + ":" + std::to_string(minute);
}

// The clock is read between two readings of the C library. The system's clocks may stand a
// fraction of a second apart, so a try counts only when both readings fall in one minute, a
// second or more from either end of it; otherwise it tries again a little later (five seconds
// at most in all).
TEST(Clock, TheLocalDateAndTimeAreTheCLibrarys) {
#ifdef _WIN32
  // The C run-time takes a TZ variable over the system's time zone, and Wine hands it the
  // Linux one, which it does not understand; without it, it reads the system's, as on a PC.
  _putenv("TZ=");
  _tzset();
#endif
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::tm before = LocalTime(std::time(nullptr));
    const platform::DateTime now = platform::Now();
    const int day = platform::Day(), month = platform::Month(), year = platform::Year();
    const int hour = platform::Hour(), minute = platform::Minute();
    const double timer = platform::Timer();
    const std::tm after = LocalTime(std::time(nullptr));
    const std::string c_library = Shown(before.tm_year + 1900, before.tm_mon + 1, before.tm_mday,
                                        before.tm_hour, before.tm_min);
    if (c_library != Shown(after.tm_year + 1900, after.tm_mon + 1, after.tm_mday, after.tm_hour,
                           after.tm_min) ||
        before.tm_sec < 1 || after.tm_sec > 58) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      continue;
    }
    EXPECT_EQ(Shown(now.year, now.month, now.day, now.hour, now.minute), c_library);
    EXPECT_EQ(Shown(year, month, day, hour, minute), c_library);
    EXPECT_GE(now.second, before.tm_sec - 1);
    EXPECT_LE(now.second, after.tm_sec + 1);
    const int since_midnight = before.tm_hour * 3600 + before.tm_min * 60;
    EXPECT_GE(timer, since_midnight + before.tm_sec - 1);
    EXPECT_LT(timer, since_midnight + after.tm_sec + 2);
    return;
  }
  FAIL() << "the clock never stood still within one minute for a reading";
}

}  // namespace
