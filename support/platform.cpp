#include "support/platform.h"

namespace tovik {

std::int64_t Platform::UnixSeconds() { return ClockSeconds(Now()); }

std::int64_t ClockSeconds(const ClockTime& t) {
  // Days since 1970-01-01 of the civil date, for any year of the Gregorian calendar.
  const std::int64_t y = t.year - (t.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace tovik
