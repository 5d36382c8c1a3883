/*
 * Reads dates and times from text, counts the days between dates and formats seconds as a time of
 * day. ParseDate takes words or fixed positions depending on the layout, and its numbers go
 * through NumOrZero, so an unreadable part becomes 0 instead of an error. Years count 365 days
 * throughout, which fits the fixed month table. Sums are formed in 64 bits and clamped to 32.
 */
#include "support/dates.h"

#include <algorithm>
#include <array>
#include <limits>

#include "support/cp866.h"
#include "support/text.h"

namespace tovik {

namespace {

constexpr std::array<std::int32_t, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};

constexpr std::array<std::string_view, 12> kEngMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The mailer writes March and April with a Latin "p" and November with a Latin "H"; these
// are the bytes it writes, so these are the bytes compared.
const std::array<std::string_view, 12> kRusMonths = {
    "Янв"_cp866, "Фев"_cp866, "Маp"_cp866, "Апp"_cp866, "Май"_cp866, "Июн"_cp866,
    "Июл"_cp866, "Авг"_cp866, "Сен"_cp866, "Окт"_cp866, "Hоя"_cp866, "Дек"_cp866};

std::array<std::string, 12> UpperNames(const std::array<std::string_view, 12>& names) {
  std::array<std::string, 12> upper;
  for (std::size_t i = 0; i < names.size(); ++i) upper[i] = UpStr(names[i]);
  return upper;
}

// `upper`: the month names upper-cased once (a chat log scan parses many dates).
std::int32_t MonthIndex(const std::array<std::string, 12>& upper, std::string_view name) {
  const std::string wanted = UpStr(name);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] == wanted) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

// Characters `from`..`from + count - 1` (counting from 1) of the text, as far as it goes.
std::string_view Positions(std::string_view text, std::size_t from, std::size_t count) {
  // substr throws when its start lies past the end, so a text too short for a field gives an empty
  // part here.
  if (from - 1 >= text.size()) return {};
  return text.substr(from - 1, count);
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Cuts the text before the first separator off and gives it; without a separator the text
// stays and the part is empty.
std::string_view TakePart(std::string_view& text, char separator) {
  std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {};
  std::string_view part = text.substr(0, at);
  text.remove_prefix(at + 1);
  return part;
}

}  // namespace

TodayDate RecordToday(Platform& os) {
  ClockTime now = os.Now();
  // The values go in by position: TodayDate starts with the day, while DateParts starts with the
  // year.
  return TodayDate{now.day, now.month, now.year, now.day_of_week};
}

DateParts GetClock(Platform& os) {
  ClockTime t = os.Now();
  return DateParts{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

std::int32_t MonthDays(std::int32_t month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[static_cast<std::size_t>(month - 1)];
}

std::int32_t RusMonthIndex(std::string_view name) {
  // Built on the first call and then kept. kRusMonths may be filled only during start-up, so a
  // call from another file's static initializer could store empty names for the whole run.
  static const std::array<std::string, 12> upper = UpperNames(kRusMonths);
  return MonthIndex(upper, name);
}
std::int32_t EngMonthIndex(std::string_view name) {
  static const std::array<std::string, 12> upper = UpperNames(kEngMonths);
  return MonthIndex(upper, name);
}

std::int32_t ExpandYear(std::string_view text) {
  std::int64_t y = NumOrZero(text);
  // "81" gives 1981, "80" gives 2080 and an empty text 2000. The text must hold the short year
  // only, as "1999" would give 3899.
  return ClampToInt32(y > 80 ? 1900 + y : 2000 + y);
}

DateParts ParseDate(std::string_view text, std::int32_t layout, std::int32_t current_year) {
  DateParts date;
  switch (layout) {
    case 1:
    case 2:
    case 5:
    case 6: {
      // In layout 5, "12 Mar 99" splits into "12" and "Mar 99", then "Mar" and "99", and gives day
      // 12, month 3, year 1999.
      std::string month_and_year = AfterFirstWord(text);
      std::string month = FirstWord(month_and_year);
      std::string year = AfterFirstWord(month_and_year);
      date.Day = NumOrZero(FirstWord(text));
      date.Month = layout <= 2 ? RusMonthIndex(month) : EngMonthIndex(month);
      date.Year = (layout == 1 || layout == 6) ? NumOrZero(year) : ExpandYear(year);
      break;
    }
    case 3:
    case 4:
    case 7:
      // Positions 3 and 6 are not looked at, so any one-byte separator will do: "05.03.99" and
      // "05-03-99" both give day 5, month 3 and, in layout 3, year 1999.
      date.Day = NumOrZero(Positions(text, 1, 2));
      date.Month = NumOrZero(Positions(text, 4, 2));
      if (layout == 3) {
        date.Year = ExpandYear(Positions(text, 7, 2));
      } else if (layout == 4) {
        date.Year = NumOrZero(Positions(text, 7, 4));
      } else {
        date.Year = current_year;
      }
      break;
    default:
      break;
  }
  return date;
}

std::int32_t DaysBetween(const DateParts& later, const DateParts& earlier) {
  // The day is held against 31 for each month, not against the month's own length, so February 30
  // passes.
  auto valid = [](const DateParts& d) {
    return d.Month >= 1 && d.Month <= 12 && d.Day >= 1 && d.Day <= 31;
  };
  if (!valid(later) || !valid(earlier)) return 0;
  std::int64_t days = 365 * (static_cast<std::int64_t>(later.Year) - earlier.Year);
  if (later.Month >= earlier.Month) {
    for (std::int32_t m = earlier.Month; m < later.Month; ++m) days += MonthDays(m);
  } else {
    // The year difference counted one year too many here, so it is taken back and the months are
    // summed across the year's end. From 30 December 1999 to 2 January 2000 that is 365 - 365 + 31
    // + (2 - 30) = 3.
    days -= 365;
    for (std::int32_t m = earlier.Month; m <= 12; ++m) days += MonthDays(m);
    for (std::int32_t m = 1; m < later.Month; ++m) days += MonthDays(m);
  }
  days += later.Day - earlier.Day;
  return ClampToInt32(days);
}

// Parts are cut from the left and the rest counts as seconds, so "12:30" is 12 hours, 0 minutes
// and 30 seconds: 43230.
std::int32_t TimeToSeconds(std::string_view text, char separator) {
  std::int64_t hours = NumOrZero(TakePart(text, separator));
  std::int64_t minutes = NumOrZero(TakePart(text, separator));
  std::int64_t seconds = NumOrZero(text);
  return ClampToInt32(hours * 3600 + minutes * 60 + seconds);
}

std::string SecondsToTime(std::int32_t seconds, char separator) {
  constexpr std::int64_t kDay = 24 * 3600;
  std::int64_t s = seconds;
  // The remainder of a negative number is negative or zero in C++, hence the added day: -1 becomes
  // 86399, shown as 23:59:59. Positive counts are not reduced, so 90000 gives 25:00:00.
  if (s < 0) s = (s % kDay + kDay) % kDay;
  std::string out = ZeroPad(NumToText(s / 3600), 2);
  out += separator;
  out += ZeroPad(NumToText(s % 3600 / 60), 2);
  out += separator;
  out += ZeroPad(NumToText(s % 60), 2);
  return out;
}

}  // namespace tovik
