/*
 * Parses the marker's text, rejects days that cannot exist, and only then compares the result with
 * today.
 */
#include "chat/chat_date.h"

#include "support/dates.h"

namespace tovik {

namespace {

constexpr std::int32_t kYearlessLayout = 7;

bool RealDay(const DateParts& d) {
  if (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Year < 1) return false;
  // The mailer writes 29 February in leap years.
  return d.Day <= MonthDays(d.Month) || (d.Month == 2 && d.Day == 29);
}

}  // namespace

bool ReadChatDate(std::string_view text, std::int32_t layout, const DateParts& today,
                  DateParts& date) {
  date = ParseDate(text, layout, today);
  if (!RealDay(date)) return false;
  // With today 5 January 2026, a yearless 28 December taken as 2026 lies ahead, so it becomes 28
  // December 2025.
  if (layout == kYearlessLayout && DaysBetween(today, date) < 0) --date.Year;
  return DaysBetween(today, date) >= 0;
}

}  // namespace tovik
