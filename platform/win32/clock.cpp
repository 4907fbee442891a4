/*
 * Reads the system's local time, once per call, as a date or as seconds.
 */
#include "platform/clock.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform::native {

DateTime Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

double Timer() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  // Seconds since local midnight, so 01:02:03.500 gives 3723.5; starts again from 0 each day.
  return t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1e3;
}

}  // namespace tavrin::platform::native
