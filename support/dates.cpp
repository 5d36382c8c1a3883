/*
 * Converts dates between calendar fields, day counts, packed words, Unix seconds and the text of a
 * chat log. DaysSinceEpoch is the base for ClockSeconds, DateToJulianDay and DaysBetween, while
 * JulianDayToDate leads back to fields and serves UnixToDateTime. ParseDate only reads fields out
 * of text; ReadChatDate then settles the year and rejects days that do not exist or lie ahead.
 * Apart from the upper-cased month names, built once on first use, nothing is remembered between
 * calls.
 */
#include "support/dates.h"

#include <algorithm>
#include <array>
#include <limits>

#include "support/cp866.h"
#include "support/text.h"

namespace tovik {

namespace {

// February has its common length here; MonthDays handles the leap year before it reads the table.
constexpr std::array<std::int32_t, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};

constexpr std::array<std::string_view, 12> kEngMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The mailer writes March and April with a Latin "p" and November with a Latin "H"; these
// are the bytes it writes, so these are the bytes compared.
const std::array<std::string_view, 12> kRusMonths = {
    "Янв"_cp866, "Фев"_cp866, "Маp"_cp866, "Апp"_cp866, "Май"_cp866, "Июн"_cp866,
    "Июл"_cp866, "Авг"_cp866, "Сен"_cp866, "Окт"_cp866, "Hоя"_cp866, "Дек"_cp866};

using MonthNames = std::array<std::array<char, 3>, 12>;

// Reads exactly three bytes of each name, so no name may be shorter; in CP866 a Russian letter is
// one byte.
MonthNames UpperNames(const std::array<std::string_view, 12>& names) {
  MonthNames upper{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) upper[i][k] = UpChar(names[i][k]);
  }
  return upper;
}

// `upper`: the month names upper-cased once (a chat log scan parses many dates).
std::int32_t MonthIndex(const MonthNames& upper, std::string_view name) {
  if (name.size() != 3) return 0;
  const char a = UpChar(name[0]), b = UpChar(name[1]), c = UpChar(name[2]);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i][0] == a && upper[i][1] == b && upper[i][2] == c) {
      return static_cast<std::int32_t>(i + 1);
    }
  }
  return 0;
}

// Characters `from`..`from + count - 1` (counting from 1) of the text, as far as it goes.
std::string_view Positions(std::string_view text, std::size_t from, std::size_t count) {
  // For `from` 0 the unsigned subtraction wraps to the largest value, which also gives an empty
  // part.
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

// Days since 1970-01-01 of a civil date, for any year of the Gregorian calendar; a month or
// day out of range counts on.
std::int64_t DaysSinceEpoch(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The year is counted from March, so the leap day falls at its end and does not shift the other
  // months.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Division rounds toward zero, so negative years are lowered first to get the floor: -1 gives
  // era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // March is month 0 here, and (153 * m + 2) / 5 gives the days before month m: 0, 31, 61, 92 and
  // so on.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01 the era is 5 and the day in it 0: 730485 - 719468 = 11017.
  return era * 146097 + day_of_era - 719468;
}

std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The 16-bit halves of the packed forms, every field masked to its bits.
std::uint32_t TimeWord(const DateTimeRec& r) {
  // Seconds are stored in steps of two, so an odd second comes back one lower: 31 is kept as 15
  // and read as 30.
  return (U(r.Second / 2) & 0x1F) | ((U(r.Minute) & 0x3F) << 5) | ((U(r.Hour) & 0x1F) << 11);
}
std::uint32_t DateWord(const DateTimeRec& r, std::int32_t year) {
  // A year before 1980 wraps in unsigned arithmetic, and the mask keeps its low seven bits.
  // PackDosTime avoids this by clamping first.
  return (U(r.Day) & 0x1F) | ((U(r.Month) & 0x0F) << 5) | (((U(year) - 1980u) & 0x7F) << 9);
}

void UnpackTime(std::uint32_t w, DateTimeRec& rec) {
  rec.Second = static_cast<std::int32_t>(w & 0x1F) * 2;
  rec.Minute = static_cast<std::int32_t>((w >> 5) & 0x3F);
  rec.Hour = static_cast<std::int32_t>((w >> 11) & 0x1F);
}
void UnpackDate(std::uint32_t w, DateTimeRec& rec) {
  rec.Day = static_cast<std::int32_t>(w & 0x1F);
  rec.Month = static_cast<std::int32_t>((w >> 5) & 0x0F);
  rec.Year = static_cast<std::int32_t>((w >> 9) & 0x7F) + 1980;
}

// MonthDays gives 0 for a month outside 1..12, so no day passes there and the month needs no check
// of its own.
bool RealDay(const DateTimeRec& d) {
  return d.Year >= 1 && d.Day >= 1 && d.Day <= MonthDays(d.Year, d.Month);
}

}  // namespace

bool IsLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int32_t MonthDays(std::int32_t year, std::int32_t month) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kMonthDays[static_cast<std::size_t>(month - 1)];
}

std::int64_t ClockSeconds(const DateTimeRec& t) {
  // The first product is 64-bit and carries the sum with it; 32 bits would overflow for dates
  // after January 2038.
  return DaysSinceEpoch(t.Year, t.Month, t.Day) * 86400 + std::int64_t{t.Hour} * 3600 +
         std::int64_t{t.Minute} * 60 + t.Second;
}

DosDateTime PackDosTime(const DateTimeRec& rec) {
  // Only the year is clamped: a date in 1975 is stored as the same month and day of 1980.
  return TimeWord(rec) | (DateWord(rec, std::clamp(rec.Year, 1980, 2107)) << 16);
}

void UnpackDosTime(DosDateTime packed, DateTimeRec& rec) {
  UnpackTime(packed & 0xFFFF, rec);
  UnpackDate(packed >> 16, rec);
}

void DateTimeToStamp(const DateTimeRec& rec, MsgStamp& stamp) {
  // The halves lie the other way round than in PackDosTime, so the two packed forms must not be
  // mixed. The year is masked, not clamped.
  stamp = DateWord(rec, rec.Year) | (TimeWord(rec) << 16);
}

void StampToDateTime(MsgStamp stamp, DateTimeRec& rec) {
  UnpackDate(stamp & 0xFFFF, rec);
  UnpackTime(stamp >> 16, rec);
}

std::int32_t DateToJulianDay(const DateTimeRec& rec) {
  return static_cast<std::int32_t>(DaysSinceEpoch(rec.Year, rec.Month, rec.Day) + 2440588);
}

void JulianDayToDate(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
  // Works in quarter days: 146097 of them make an average century and 1461 days make four years.
  // For 2440588, t is 2877875, c is 19 and y is 69.
  const std::int64_t t = 4 * (static_cast<std::int64_t>(jd) - 1721119) - 1;
  const std::int64_t c = t / 146097;
  const std::int64_t q = 4 * ((t % 146097) / 4) + 3;
  std::int64_t y = q / 1461;
  // Counts in fifths of a day from 1 March, 153 to an average month. In the same example u is
  // 1532, so m is 10 and the day is (2 + 5) / 5 = 1.
  const std::int64_t u = 5 * (((q % 1461) + 4) / 4) - 3;
  std::int64_t m = u / 153;
  day = static_cast<std::int32_t>(((u % 153) + 5) / 5);
  // Months 10 and 11 counted from March are January and February of the next calendar year: y
  // becomes 70 and m -2, which gives 1970-01-01.
  if (m >= 10) {
    y += 1;
    m -= 12;
  }
  month = static_cast<std::int32_t>(m + 3);
  year = static_cast<std::int32_t>(100 * c + y);
}

void DateTimeToUnix(const DateTimeRec& rec, std::uint32_t& seconds) {
  seconds = static_cast<std::uint32_t>(ClockSeconds(rec));
}

void UnixToDateTime(std::uint32_t seconds, DateTimeRec& rec) {
  // The largest 32-bit count is 49710 days, so the sum fits. DayOfWeek and Hundredths keep their
  // old values.
  const std::int32_t days = static_cast<std::int32_t>(seconds / 86400) + 2440588;
  JulianDayToDate(days, rec.Year, rec.Month, rec.Day);
  const std::uint32_t s = seconds % 86400;
  rec.Hour = static_cast<std::int32_t>(s / 3600);
  rec.Minute = static_cast<std::int32_t>((s % 3600) / 60);
  rec.Second = static_cast<std::int32_t>(s % 60);
}

std::string_view MonthName(std::int32_t month) {
  if (month < 1 || month > 12) return "???";
  return kEngMonths[static_cast<std::size_t>(month - 1)];
}

std::int32_t EngMonthIndex(std::string_view name) {
  static const MonthNames upper = UpperNames(kEngMonths);
  return MonthIndex(upper, name);
}
std::int32_t RusMonthIndex(std::string_view name) {
  // Built on the first call and then shared, so a log scan upper-cases only the name it looks up.
  static const MonthNames upper = UpperNames(kRusMonths);
  return MonthIndex(upper, name);
}

std::int32_t FullYearToShort(std::int32_t year) { return year >= 2000 ? year - 2000 : year - 1900; }

std::int32_t ShortYearToFull(std::int32_t year) { return year <= 70 ? year + 2000 : year + 1900; }

std::int32_t ExpandYear(std::string_view text) {
  std::int64_t y = NumOrZero(text);
  // The border differs from ShortYearToFull: 75 becomes 2075 here but 1975 there; 80 gives 2080
  // and 81 gives 1981.
  return ClampToInt32(y > 80 ? 1900 + y : 2000 + y);
}

DateTimeRec ParseDate(std::string_view text, std::int32_t layout, std::int32_t current_year) {
  DateTimeRec date;
  switch (layout) {
    case 1:
    case 2:
    case 5:
    case 6: {
      // Word layouts are split by words, not columns, so a day of one or two digits reads alike.
      const std::string_view month_and_year = AfterFirstWordView(text);
      const std::string_view month = FirstWordView(month_and_year);
      const std::string_view year = AfterFirstWordView(month_and_year);
      date.Day = NumOrZero(FirstWordView(text));
      date.Month = layout <= 2 ? RusMonthIndex(month) : EngMonthIndex(month);
      date.Year = (layout == 1 || layout == 6) ? NumOrZero(year) : ExpandYear(year);
      break;
    }
    case 3:
    case 4:
    case 7:
      // Fixed columns: "05.11.99" gives day 05, month 11 and year 99. The characters at positions
      // 3 and 6 are skipped unchecked, so any separator will do.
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

bool ReadChatDate(std::string_view text, std::int32_t layout, const DateTimeRec& today,
                  DateTimeRec& date) {
  constexpr std::int32_t kYearlessLayout = 7;
  date = ParseDate(text, layout, today);
  // With today 2 January 2000, "31.12" is first read as 31 December 2000 and then moved to 1999.
  // The check for a real day must follow this step, since the year decides on 29 February. It also
  // catches a month out of range, for which DaysBetween gives 0. `date` is written even when the
  // result is false.
  if (layout == kYearlessLayout && DaysBetween(today, date) < 0) --date.Year;
  // 29 February only in a year that has one.
  return RealDay(date) && DaysBetween(today, date) >= 0;
}

std::int32_t DaysBetween(const DateTimeRec& later, const DateTimeRec& earlier) {
  // A looser test than RealDay: 31 February passes and counts on into March.
  auto valid = [](const DateTimeRec& d) {
    return d.Month >= 1 && d.Month <= 12 && d.Day >= 1 && d.Day <= 31;
  };
  if (!valid(later) || !valid(earlier)) return 0;
  return ClampToInt32(DaysSinceEpoch(later.Year, later.Month, later.Day) -
                      DaysSinceEpoch(earlier.Year, earlier.Month, earlier.Day));
}

std::int32_t TimeToSeconds(std::string_view text, char separator) {
  // Each TakePart call shortens `text`, so the parts must be taken in this order; what remains is
  // the seconds. "01:02:03" gives 3600 + 120 + 3 = 3723.
  std::int64_t hours = NumOrZero(TakePart(text, separator));
  std::int64_t minutes = NumOrZero(TakePart(text, separator));
  std::int64_t seconds = NumOrZero(text);
  return ClampToInt32(hours * 3600 + minutes * 60 + seconds);
}

std::string SecondsToTime(std::int32_t seconds, char separator) {
  constexpr std::int64_t kDay = 24 * 3600;
  std::int64_t s = seconds;
  // The remainder of a negative number is negative or 0, so a day is added: -60 becomes 86340,
  // shown as 23:59:00. The outer remainder brings -86400 to 0 instead of 24:00:00. A positive
  // count is not reduced, so 90000 gives 25:00:00.
  if (s < 0) s = (s % kDay + kDay) % kDay;
  std::string out = ZeroPad(NumToText(s / 3600), 2);
  out += separator;
  out += ZeroPad(NumToText(s % 3600 / 60), 2);
  out += separator;
  out += ZeroPad(NumToText(s % 60), 2);
  return out;
}

}  // namespace tovik
