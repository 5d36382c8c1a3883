/*
 * Converts the date record to and from packed words, Julian days and Unix seconds. Both packed
 * forms come from the same two word helpers and differ in which word sits low and in whether the
 * fields are masked. The Unix conversions go through the Julian day number, so one pair of
 * functions holds the calendar arithmetic.
 */
#include "msgbase/base_dates.h"

#include <string>

namespace tovik {

void GetNow(Platform& os, DateTimeRec& rec) {
  const ClockTime t = os.Now();
  rec.Hour = t.hour;
  rec.Minute = t.minute;
  rec.Second = t.second;
  rec.Hundredths = t.hundredths;
  rec.Day = t.day;
  rec.Month = t.month;
  rec.Year = t.year;
}

namespace {

// Unsigned arithmetic wraps, so subtracting 1980 from even the lowest year cannot overflow.
std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// For 23:59:59 this is 23 << 11 | 59 << 5 | 29 = 0xBF7D; five bits hold only half the seconds, so
// an odd second is lost. Unmasked, a field out of range spills into its neighbour's bits.
std::uint32_t TimeWord(const DateTimeRec& r, bool masked) {
  const std::uint32_t m5 = masked ? 0x1F : 0xFFFFFFFF;
  const std::uint32_t m6 = masked ? 0x3F : 0xFFFFFFFF;
  return ((U(r.Second / 2) & m5) | ((U(r.Minute) & m6) << 5) | ((U(r.Hour) & m5) << 11));
}

std::uint32_t DateWord(const DateTimeRec& r, bool masked) {
  const std::uint32_t m5 = masked ? 0x1F : 0xFFFFFFFF;
  const std::uint32_t m4 = masked ? 0x0F : 0xFFFFFFFF;
  const std::uint32_t m7 = masked ? 0x7F : 0xFFFFFFFF;
  return (U(r.Day) & m5) | ((U(r.Month) & m4) << 5) | (((U(r.Year) - 1980u) & m7) << 9);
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

}  // namespace

// Fields must be in range here: an hour of 32 would set bit 16, the lowest bit of the day.
void DateTimeToDos(const DateTimeRec& rec, DosDateTime& packed) {
  packed = TimeWord(rec, false) | (DateWord(rec, false) << 16);
}

void DosToDateTime(DosDateTime packed, DateTimeRec& rec) {
  UnpackTime(packed & 0xFFFF, rec);
  UnpackDate(packed >> 16, rec);
}

void DateTimeToStamp(const DateTimeRec& rec, MsgStamp& stamp) {
  stamp = DateWord(rec, true) | (TimeWord(rec, true) << 16);
}

void StampToDateTime(MsgStamp stamp, DateTimeRec& rec) {
  UnpackDate(stamp & 0xFFFF, rec);
  UnpackTime(stamp >> 16, rec);
}

// Counts years from March, which puts the leap day last. For 2000-02-29, m = 11 and y = 1999, so c
// = 19 and r = 99, and the sum is 693960 + 36159 + 337 + 29 + 1721119 = 2451604.
std::int32_t DateToJulianDay(const DateTimeRec& rec) {
  std::int64_t m = rec.Month;
  std::int64_t y = rec.Year;
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  m -= 3;
  const std::int64_t c = y / 100;
  const std::int64_t r = y % 100;
  return static_cast<std::int32_t>((146097 * c) / 4 + (1461 * r) / 4 + (153 * m + 2) / 5 + rec.Day +
                                   1721119);
}

// Undoes DateToJulianDay for day numbers above 1721119; lower ones make t negative, and division
// then truncates the wrong way for these steps.
void JulianDayToDate(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
  const std::int64_t t = 4 * (static_cast<std::int64_t>(jd) - 1721119) - 1;
  const std::int64_t c = t / 146097;
  const std::int64_t q = 4 * ((t % 146097) / 4) + 3;
  std::int64_t y = q / 1461;
  const std::int64_t u = 5 * (((q % 1461) + 4) / 4) - 3;
  std::int64_t m = u / 153;
  day = static_cast<std::int32_t>(((u % 153) + 5) / 5);
  // Months 10 and 11 counted from March are January and February of the next calendar year. For
  // day 2451604, y goes from 99 to 100 and m from 11 to -1, giving February 2000.
  if (m >= 10) {
    y += 1;
    m -= 12;
  }
  month = static_cast<std::int32_t>(m + 3);
  year = static_cast<std::int32_t>(100 * c + y);
}

void DateTimeToUnix(const DateTimeRec& rec, std::uint32_t& seconds) {
  const std::int64_t s = (static_cast<std::int64_t>(DateToJulianDay(rec)) - 2440588) * 86400 +
                         static_cast<std::int64_t>(rec.Hour) * 3600 +
                         static_cast<std::int64_t>(rec.Minute) * 60 + rec.Second;
  // The sum is made in 64 bits and then reduced modulo 2^32, so a date before 1970 wraps to a
  // large number.
  seconds = static_cast<std::uint32_t>(s);
}

void UnixToDateTime(std::uint32_t seconds, DateTimeRec& rec) {
  const std::int32_t days = static_cast<std::int32_t>(seconds / 86400) + 2440588;
  JulianDayToDate(days, rec.Year, rec.Month, rec.Day);
  const std::uint32_t s = seconds % 86400;
  rec.Hour = static_cast<std::int32_t>(s / 3600);
  rec.Minute = static_cast<std::int32_t>((s % 3600) / 60);
  rec.Second = static_cast<std::int32_t>(s % 60);
}

void MonthFromName(std::string_view text, std::int32_t& month) {
  // Set first, so that every exit without a match yields 0.
  month = 0;
  if (text.size() != 3) return;
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::size_t i = 0; i < kMonthNamesUpper.size(); ++i) {
    if (upper == kMonthNamesUpper[i]) {
      month = static_cast<std::int32_t>(i) + 1;
      return;
    }
  }
}

std::string_view MonthName(std::int32_t month) {
  if (month < 1 || month > 12) return "???";
  return kMonthNames[static_cast<std::size_t>(month - 1)];
}

// Together with ShortYearToFull this gives back the same year only for 1971..2070: 1970 becomes
// 70, which reads as 2070.
std::int32_t FullYearToShort(std::int32_t year) { return year >= 2000 ? year - 2000 : year - 1900; }

std::int32_t ShortYearToFull(std::int32_t year) { return year <= 70 ? year + 2000 : year + 1900; }

}  // namespace tovik
