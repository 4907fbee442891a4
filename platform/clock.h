#pragma once
// The clock: the local date and time, and the seconds since midnight. Each call is a fresh
// reading. Tests replace both readings through the seam below.

#include <functional>

namespace tavrin::platform {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

DateTime Now();
int Day();
int Month();
int Year();
int Hour();
int Minute();

// Seconds since the last local midnight, with fractions: 0 <= Timer() < 86400.
double Timer();

// Test seam: empty functions restore the real clock.
void SetClockForTesting(std::function<DateTime()> now, std::function<double()> timer);

// The system's own readings, behind the seam (one implementation per system).
namespace native {
DateTime Now();
double Timer();
}  // namespace native

}  // namespace tavrin::platform
