// Dates and times: the local date and time of the clock, and the dates and times as the
// mailer writes them into its chat log: seven date layouts, days between two dates, times of
// day in seconds and back. February always has 28 days here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// A local date and time, signed 32-bit parts.
struct DateParts {
  std::int32_t Year = 0;
  std::int32_t Month = 0;
  std::int32_t Day = 0;
  std::int32_t Hour = 0;
  std::int32_t Minute = 0;
  std::int32_t Second = 0;

  friend bool operator==(const DateParts&, const DateParts&) = default;
};

// The current local date and time.
DateParts GetClock(Platform& os);

// Today's date, read from the clock once at start-up and kept for the whole run.
struct TodayDate {
  std::int32_t Day = 0;
  std::int32_t Month = 0;
  std::int32_t Year = 0;
  std::int32_t DayOfWeek = 0;  // 0 Sunday .. 6 Saturday

  // Year, month and day as a DateParts (time parts 0).
  DateParts AsDateParts() const { return DateParts{Year, Month, Day, 0, 0, 0}; }
};

TodayDate RecordToday(Platform& os);

// The length of a month 1..12 (February 28); 0 for any other number.
std::int32_t MonthDays(std::int32_t month);

// Year, month and day of a chat log date in layout 1..7 (other time parts 0):
//   1  day, Russian month name, four-digit year (words)
//   2  day, Russian month name, two-digit year (words)
//   3  DD?MM?YY     4  DD?MM?YYYY     7  DD?MM (the year is `current_year`)
//   5  day, English month name, two-digit year (words)
//   6  day, English month name, four-digit year (words)
// An unknown layout gives an all-zero date.
DateParts ParseDate(std::string_view text, std::int32_t layout, std::int32_t current_year);
inline DateParts ParseDate(std::string_view text, std::int32_t layout, const TodayDate& today) {
  return ParseDate(text, layout, today.Year);
}
inline DateParts ParseDate(std::string_view text, std::int32_t layout, const DateParts& today) {
  return ParseDate(text, layout, today.Year);
}

// Days from `earlier` to `later` (negative when `earlier` lies after `later`); 0 when a
// month is outside 1..12 or a day outside 1..31.
std::int32_t DaysBetween(const DateParts& later, const DateParts& earlier);

// hours<sep>minutes<sep>seconds as seconds; a part that is not a number counts 0.
std::int32_t TimeToSeconds(std::string_view text, char separator);

// HH<sep>MM<sep>SS, each part at least two digits. A negative count (a talk that went
// past midnight) is taken modulo one day.
std::string SecondsToTime(std::int32_t seconds, char separator);

// 1..12 for a three-letter month name (letter case ignored), 0 when none matches.
std::int32_t RusMonthIndex(std::string_view name);
std::int32_t EngMonthIndex(std::string_view name);

// A two-digit year as four digits: above 80 in the 1900s, else in the 2000s.
std::int32_t ExpandYear(std::string_view text);

}  // namespace tovik
