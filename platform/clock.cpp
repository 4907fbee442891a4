/*
 * Gives date, time and seconds readings from a replacement function when one is set, else from the
 * native clock. Day() to Minute() each take a new reading, so fields that must agree should come
 * from one Now().
 */
#include "platform/clock.h"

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

DateTime Now() { return NowOverride() ? NowOverride()() : native::Now(); }

int Day() { return Now().day; }
int Month() { return Now().month; }
int Year() { return Now().year; }
int Hour() { return Now().hour; }
int Minute() { return Now().minute; }

double Timer() { return TimerOverride() ? TimerOverride()() : native::Timer(); }

void SetClockForTesting(std::function<DateTime()> now, std::function<double()> timer) {
  // Both are replaced together: an empty argument puts that reading back on the native clock.
  NowOverride() = std::move(now);
  TimerOverride() = std::move(timer);
}

}  // namespace tavrin::platform
