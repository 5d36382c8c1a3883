// Dates and times: the one date record of the program, the calendar, the packed forms the
// file system and the message bases store, Unix seconds, month names and short years, and the
// dates and times as the mailer writes them into its chat log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// A local date and time. The clock fills every field; a conversion writes only the fields its
// source carries and leaves the others as they were.
struct DateTimeRec {
  std::int32_t Year = 0;        // full year, e.g. 1999
  std::int32_t Month = 0;       // 1..12
  std::int32_t Day = 0;         // 1..31
  std::int32_t DayOfWeek = 0;   // 0 Sunday .. 6 Saturday
  std::int32_t Hour = 0;        // 0..23
  std::int32_t Minute = 0;      // 0..59
  std::int32_t Second = 0;      // 0..59
  std::int32_t Hundredths = 0;  // 0..99

  friend bool operator==(const DateTimeRec&, const DateTimeRec&) = default;
};

// Year, month and day of `t`, every other field 0.
inline DateTimeRec DateOnly(const DateTimeRec& t) { return DateTimeRec{t.Year, t.Month, t.Day}; }

// The Gregorian calendar.
bool IsLeapYear(std::int32_t year);
// The length of a month 1..12 of `year`; 0 for any other month.
std::int32_t MonthDays(std::int32_t year, std::int32_t month);
// Seconds since 1970-01-01 00:00 of the calendar fields, taken as they stand (any year; a
// month or day out of range counts on into the next ones).
std::int64_t ClockSeconds(const DateTimeRec& t);

// The file-system packed form: time word (second/2, minute, hour) low, date word (day,
// month, year-1980) high.
using DosDateTime = std::uint32_t;
// The message-header form: the same fields, date word low, time word high.
using MsgStamp = std::uint32_t;

// The year is held to the seven bits it has (1980..2107), so a year beyond them cannot wrap
// round into the month and day bits; every field is masked to its own bits.
DosDateTime PackDosTime(const DateTimeRec& rec);
void UnpackDosTime(DosDateTime packed, DateTimeRec& rec);
// Every field is masked to its own bits, the year and the month too, so a month out of range
// cannot change the year.
void DateTimeToStamp(const DateTimeRec& rec, MsgStamp& stamp);
void StampToDateTime(MsgStamp stamp, DateTimeRec& rec);

// Julian day number (1970-01-01 is 2440588) and back.
std::int32_t DateToJulianDay(const DateTimeRec& rec);
void JulianDayToDate(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day);
// Seconds since 1970-01-01 00:00:00, the local time taken as UTC. The value is kept as an
// unsigned 32-bit number, as the bases store it, so dates up to 2106 convert both ways.
void DateTimeToUnix(const DateTimeRec& rec, std::uint32_t& seconds);
void UnixToDateTime(std::uint32_t seconds, DateTimeRec& rec);

// "Jan".."Dec", "???" for any other number.
std::string_view MonthName(std::int32_t month);
// 1..12 for a three-letter month name (letter case ignored), 0 when none matches. The
// Russian names are the bytes the mailer writes.
std::int32_t EngMonthIndex(std::string_view name);
std::int32_t RusMonthIndex(std::string_view name);

// Two-digit years. The message bases and the chat log read them differently, on purpose.
std::int32_t FullYearToShort(std::int32_t year);  // 1999 -> 99, 2005 -> 5
std::int32_t ShortYearToFull(std::int32_t year);  // 0..70 -> 2000..2070, else 1900 + year
// The chat log's: above 80 in the 1900s, else in the 2000s.
std::int32_t ExpandYear(std::string_view text);

// Year, month and day of a chat log date in layout 1..7 (other fields 0):
//   1  day, Russian month name, four-digit year (words)
//   2  day, Russian month name, two-digit year (words)
//   3  DD?MM?YY     4  DD?MM?YYYY     7  DD?MM (the year is `current_year`)
//   5  day, English month name, two-digit year (words)
//   6  day, English month name, four-digit year (words)
// An unknown layout gives an all-zero date.
DateTimeRec ParseDate(std::string_view text, std::int32_t layout, std::int32_t current_year);
inline DateTimeRec ParseDate(std::string_view text, std::int32_t layout, const DateTimeRec& today) {
  return ParseDate(text, layout, today.Year);
}

// Reads a chat log date in `layout` (see ParseDate) into `date`. A date without a year is
// taken in the year that puts it on or before `today`. False when the text gives no real
// day or a day after today: such a chat cannot be placed in time.
bool ReadChatDate(std::string_view text, std::int32_t layout, const DateTimeRec& today,
                  DateTimeRec& date);

// Days from `earlier` to `later` (negative when `earlier` lies after `later`), their times
// of day left out; 0 when a month is outside 1..12 or a day outside 1..31.
std::int32_t DaysBetween(const DateTimeRec& later, const DateTimeRec& earlier);

// hours<sep>minutes<sep>seconds as seconds; a part that is not a number counts 0.
std::int32_t TimeToSeconds(std::string_view text, char separator);
// HH<sep>MM<sep>SS, each part at least two digits. A negative count (a talk that went
// past midnight) is taken modulo one day.
std::string SecondsToTime(std::int32_t seconds, char separator);

}  // namespace tovik
