// Dates and times in the forms that message bases store: the date record, the packed DOS
// and message-header forms, Julian days, Unix seconds, month names and short years.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// The message bases' date record. Conversions write only the fields their source carries.
struct DateTimeRec {
  std::int32_t Hour = 0;        // 0..23
  std::int32_t Minute = 0;      // 0..59
  std::int32_t Second = 0;      // 0..59
  std::int32_t Hundredths = 0;  // 0..99
  std::int32_t Day = 0;         // 1..31
  std::int32_t Month = 0;       // 1..12
  std::int32_t Year = 0;        // full year, e.g. 1999

  friend bool operator==(const DateTimeRec&, const DateTimeRec&) = default;
};

// The file-system packed form: time word (second/2, minute, hour) low, date word (day,
// month, year-1980) high.
using DosDateTime = std::uint32_t;
// The message-header form: the same fields, date word low, time word high.
using MsgStamp = std::uint32_t;

// All seven fields from the platform's clock.
void GetNow(Platform& os, DateTimeRec& rec);
void DateTimeToDos(const DateTimeRec& rec, DosDateTime& packed);
void DosToDateTime(DosDateTime packed, DateTimeRec& rec);
// Every field is masked to its own bits, the month too, so a month out of range cannot
// change the year.
void DateTimeToStamp(const DateTimeRec& rec, MsgStamp& stamp);
void StampToDateTime(MsgStamp stamp, DateTimeRec& rec);
// Julian day number (1970-01-01 is 2440588) and back.
std::int32_t DateToJulianDay(const DateTimeRec& rec);
void JulianDayToDate(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day);
// Seconds since 1970-01-01 00:00:00, the local time taken as UTC. The value is kept as an
// unsigned 32-bit number, as the bases store it, so dates up to 2106 convert both ways.
void DateTimeToUnix(const DateTimeRec& rec, std::uint32_t& seconds);
void UnixToDateTime(std::uint32_t seconds, DateTimeRec& rec);

inline constexpr std::array<std::string_view, 12> kMonthNamesUpper = {
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1..12 when the text (ASCII letters upper-cased) is exactly "JAN".."DEC", else 0.
void MonthFromName(std::string_view text, std::int32_t& month);
// "Jan".."Dec", "???" for any other number.
std::string_view MonthName(std::int32_t month);
std::int32_t FullYearToShort(std::int32_t year);  // 1999 -> 99, 2005 -> 5
std::int32_t ShortYearToFull(std::int32_t year);  // 0..70 -> 2000..2070, else 1900 + year

}  // namespace tovik
