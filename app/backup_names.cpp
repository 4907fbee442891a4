/*
 * Reads the moment out of a time-stamped archive name, and orders and words such moments.
 * StampOfArchiveName cuts off the prefix and extension, then TakeNumber eats what is left from the
 * front, so its calls must follow the order of the numbers in the name. The result is checked
 * against the calendar before it is given out. Nothing is kept between calls.
 */
#include "app/backup_names.h"

#include <cctype>
#include <tuple>

#include "platform/characters.h"

namespace tavrin::app::names {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         platform::SameIgnoringCase(text.substr(0, start.size()), start);
}

// A number of one to `max_digits` digits at the start of `text`, which is then past it and
// the "_" after it (when `separated`).
std::optional<int> TakeNumber(std::string_view& text, size_t max_digits, bool separated) {
  size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  // A longer run of digits is refused, not split: "123" with a limit of 2 gives nothing. The limit
  // also keeps the sum below within an int.
  if (n == 0 || n > max_digits) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  if (separated) {
    if (text.empty() || text.front() != '_') return std::nullopt;
    text.remove_prefix(1);
  }
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1 to 12, since it indexes the table; the caller tests it
// first in the same condition.
int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::optional<Stamp> StampOfArchiveName(std::string_view name) {
  constexpr std::string_view kStart = kStampedPrefix, kEnd = kArchiveExtension;
  if (!StartsWithNoCase(name, kStart) || name.size() < kStart.size() + kEnd.size() ||
      !StartsWithNoCase(name.substr(name.size() - kEnd.size()), kEnd)) {
    return std::nullopt;
  }
  // For "TL_TAVRIN_5_3_2009_9_7.ZIP" this leaves "5_3_2009_9_7".
  std::string_view rest = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  const auto day = TakeNumber(rest, 2, true);
  const auto month = TakeNumber(rest, 2, true);
  const auto year = TakeNumber(rest, 4, true);
  const auto hour = TakeNumber(rest, 2, true);
  const auto minute = TakeNumber(rest, 2, false);
  // A failed number does not stop the later calls, so all five are tested here before any is used.
  // Text left after the minute also refuses the name.
  if (!day || !month || !year || !hour || !minute || !rest.empty()) return std::nullopt;
  // The runs write the year as the clock gives it, four digits.
  if (*year < 1000 || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*month, *year) ||
      *hour > 23 || *minute > 59) {
    return std::nullopt;
  }
  return Stamp{*day, *month, *year, *hour, *minute};
}

std::string ReadableWhen(const Stamp& when) {
  // A month outside 1 to 12 is shown as its number, so the table is never read out of bounds.
  const std::string month =
      when.month >= 1 && when.month <= 12 ? kMonths[when.month - 1] : std::to_string(when.month);
  return std::to_string(when.day) + " " + month + " " + std::to_string(when.year) + ", " +
         TwoDigits(when.hour) + ":" + TwoDigits(when.minute);
}

// Compares from year down to minute; equal moments are not earlier either way.
bool Earlier(const Stamp& a, const Stamp& b) {
  return std::make_tuple(a.year, a.month, a.day, a.hour, a.minute) <
         std::make_tuple(b.year, b.month, b.day, b.hour, b.minute);
}

}  // namespace tavrin::app::names
