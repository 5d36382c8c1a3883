/*
 * Pins down the date and time helpers by tables of inputs and expected results, each run through
 * one loop, so a new case is a new row. Text goes in through the month lookups, the year expansion
 * and the layout parser, and the expected values fix what short or unreadable input gives. Day
 * counts, packed forms and Unix seconds are checked against worked constants, in both directions
 * where there is an inverse. The Julian day functions are compared with std::chrono over two
 * centuries. No state is shared between the tests.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/cp866.h"

namespace tovik {
namespace {

DateTimeRec Date(std::int32_t year, std::int32_t month, std::int32_t day) {
  return DateTimeRec{year, month, day};
}

// Sets the clock fields by name, so it does not depend on where they stand in the record; whatever
// Date leaves in the other fields stays.
DateTimeRec Rec(int y, int mo, int d, int h, int mi, int s) {
  DateTimeRec r = Date(y, mo, d);
  r.Hour = h;
  r.Minute = mi;
  r.Second = s;
  return r;
}

TEST(DatesTest, MonthNames) {
  struct Case {
    std::string_view name;
    std::int32_t rus, eng;
  } cases[] = {
      {"Jan", 0, 1},
      {"JAN", 0, 1},
      {"jan", 0, 1},
      {"Dec", 0, 12},
      {"sEp", 0, 9},
      {"January", 0, 0},  // the whole word must match
      {"JA", 0, 0},
      {"J\x80N", 0, 0},
      {"Янв"_cp866, 1, 0},
      {"янв"_cp866, 1, 0},
      {"Маp"_cp866, 3, 0},  // Latin p, as the mailer
                            // writes it
      {"Мар"_cp866, 0, 0},  // all Cyrillic: not in the table
      {"Апp"_cp866, 4, 0},
      {"Hоя"_cp866, 11, 0},  // Latin H
      {"Ноя"_cp866, 0, 0},
      {"hоя"_cp866, 11, 0},
      {"Дек"_cp866, 12, 0},
      {"", 0, 0},
  };
  // Both lookups run on every name, so a row with two zeros shows that neither table takes it. The
  // names are CP866 bytes, hence the conversion for the failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(RusMonthIndex(c.name), c.rus) << Cp866ToUtf8(c.name);
    EXPECT_EQ(EngMonthIndex(c.name), c.eng) << Cp866ToUtf8(c.name);
  }
}

// The number gets 2000 added up to 80 and 1900 from 81 on, with no check on its length: "2002"
// becomes 2002 + 1900 = 3902. Text that is no number counts as 0 and so gives 2000.
// ShortYearToFull, tested below, turns over at 70 instead, so the two cannot stand in for each
// other.
TEST(DatesTest, ExpandYear) {
  struct Case {
    std::string text;
    std::int32_t year;
  } cases[] = {{"02", 2002}, {"80", 2080}, {"81", 1981}, {"99", 1999},
               {"0", 2000},  {"x", 2000},  {"", 2000},   {"2002", 3902}};
  for (const auto& c : cases) EXPECT_EQ(ExpandYear(c.text), c.year) << c.text;
}

// The parser reports no failure: a part it cannot read becomes 0, as in "xx Foo 02", which gives
// day 0 and month 0 of 2002. Callers have to check the result themselves. An empty year is
// expanded to 2000 in the two-digit layouts, but stays 0 in layout 4, which takes the year as
// written.
TEST(DatesTest, ParseDateLayouts) {
  struct Case {
    std::string_view text;
    std::int32_t layout;
    DateTimeRec date;
  } cases[] = {
      {"05 Янв 2002"_cp866, 1, Date(2002, 1, 5)},
      {"5 Hоя 02"_cp866, 2, Date(2002, 11, 5)},
      {"31 Дек 99"_cp866, 2, Date(1999, 12, 31)},
      {"05.01.02", 3, Date(2002, 1, 5)},
      {"05-01-2002", 4, Date(2002, 1, 5)},
      {"05 Jan 02", 5, Date(2002, 1, 5)},
      {"05  jan  2002", 6, Date(2002, 1, 5)},
      {"05/01", 7, Date(2026, 1, 5)},  // this year
      {"05 Янв"_cp866, 2, Date(2000, 1, 5)},
      {"05.0", 3, Date(2000, 0, 5)},  // a short text reads what is there
      {"", 4, Date(0, 0, 0)},
      {"xx Foo 02", 5, Date(2002, 0, 0)},
      {"05.01.02", 0, Date(0, 0, 0)},  // unknown layouts read nothing
      {"05.01.02", 8, Date(0, 0, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDate(c.text, c.layout, 2026), c.date)
        << Cp866ToUtf8(c.text) << " layout " << c.layout;
  }
  // With a whole record for today only its year is used: 05/01 lands in January 2031 although the
  // record stands in December.
  EXPECT_EQ(ParseDate("05/01", 7, DateTimeRec{2031, 12, 22, 1, 10, 0, 0, 0}), Date(2031, 1, 5));
}

// A month outside 1 to 12 or a day outside 1 to 31 on either side gives 0, which a caller cannot
// tell from two equal dates. The row with 9863 is 27 years of 365 days (9855), the 7 leap days
// from 2000 to 2024, and one day more from 31 December to 1 January.
TEST(DatesTest, DaysBetween) {
  struct Case {
    DateTimeRec later, earlier;
    std::int32_t days;
  } cases[] = {
      {Date(2002, 1, 5), Date(2001, 12, 31), 5},
      {Date(2002, 3, 1), Date(2002, 2, 28), 1},
      {Date(2002, 3, 1), Date(2002, 2, 29), 0},  // a day that 2002 has not counts on
      // 29 February where the year has one.
      {Date(2028, 3, 1), Date(2028, 2, 28), 2},
      {Date(2028, 3, 1), Date(2028, 2, 29), 1},
      {Date(2025, 1, 1), Date(2024, 1, 1), 366},
      {Date(2001, 3, 1), Date(2000, 2, 28), 367},
      {Date(2100, 3, 1), Date(2100, 2, 28), 1},
      {Date(2027, 1, 1), Date(1999, 12, 31), 9863},
      {Date(2002, 1, 5), Date(2002, 1, 5), 0},
      {Date(2002, 1, 5), Date(2002, 1, 6), -1},
      {Date(2002, 12, 31), Date(2002, 1, 1), 364},
      {Date(2003, 1, 5), Date(2002, 1, 5), 365},
      {Date(2002, 0, 5), Date(2002, 1, 1), 0},
      {Date(2002, 13, 5), Date(2002, 1, 1), 0},
      {Date(2002, 1, 5), Date(2002, 0, 1), 0},
      {Date(2002, 1, 5), Date(2002, 13, 1), 0},
      {Date(2002, 1, 0), Date(2002, 1, 1), 0},
      {Date(2002, 1, 32), Date(2002, 1, 1), 0},
      {Date(2002, 1, 5), Date(2002, 1, 32), 0},
      // Years far apart saturate instead of overflowing.
      {Date(2147483647, 1, 1), Date(-2147483647, 1, 1), 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysBetween(c.later, c.earlier), c.days)
        << c.later.Year << "-" << c.later.Month << "-" << c.later.Day << " from " << c.earlier.Year
        << "-" << c.earlier.Month << "-" << c.earlier.Day;
  }
}

// Hours are read before the first separator and seconds after the last, so "12:34" is 12 * 3600 +
// 34 = 43234. A part with a stray character counts as 0: "56]" loses its seconds and leaves 43200
// + 2040 = 45240. Hours too large for the result saturate at the 32-bit maximum.
TEST(DatesTest, TimeToSeconds) {
  struct Case {
    std::string text;
    char separator;
    std::int32_t seconds;
  } cases[] = {
      {"12:34:56", ':', 45296}, {"12:34:56]", ':', 45240},
      {"00:00:00", ':', 0},     {"12.34.56", '.', 45296},
      {"12:34", ':', 43234},  // "34" is taken as the seconds
      {"75", ':', 75},          {"", ':', 0},
      {"a:b:c", ':', 0},        {"2147483647:00:00", ':', 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeToSeconds(c.text, c.separator), c.seconds) << c.text;
}

// Negative spans are brought into one day, while long positive ones are not cut: 360000 seconds
// stay 100 hours. For the talk over midnight, 600 - 85800 = -85200, and a day of 86400 added gives
// 1200 seconds. The lowest 32-bit value leaves a remainder of -11648, hence 74752 seconds or
// 20:45:52.
TEST(DatesTest, SecondsToTime) {
  struct Case {
    std::int32_t seconds;
    char separator;
    std::string text;
  } cases[] = {
      {3725, ':', "01:02:05"},
      {0, ':', "00:00:00"},
      {45296, '.', "12.34.56"},
      {360000, ':', "100:00:00"},
      // A talk over midnight: 23:50:00 to 00:10:00 is twenty minutes.
      {TimeToSeconds("00:10:00", ':') - TimeToSeconds("23:50:00", ':'), ':', "00:20:00"},
      {-1, ':', "23:59:59"},
      {-2147483647 - 1, ':', "20:45:52"},
  };
  for (const auto& c : cases) EXPECT_EQ(SecondsToTime(c.seconds, c.separator), c.text);
}

// A month outside 1 to 12 has 0 days, so any day compared with the result is too large. 2000 and
// 2100 tell the 400-year rule from the 100-year rule.
TEST(DatesTest, MonthDaysFollowTheCalendar) {
  struct Case {
    std::int32_t year, month, days;
  } cases[] = {{2002, 1, 31}, {2002, 2, 28},  {2024, 2, 29}, {2100, 2, 28}, {2000, 2, 29},
               {2002, 4, 30}, {2002, 12, 31}, {2002, 0, 0},  {2002, 13, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(MonthDays(c.year, c.month), c.days) << c.year << "-" << c.month;
  }
}

// A date is placed only if it exists in the calendar and is not after today. Without a year there
// are just two candidates: 15.06 is still to come on 10 March 2026 and falls back to 2025, while
// 29.02 exists in neither 2026 nor 2025 and is refused.
TEST(ChatDateTest, PlacesDatesOnOrBeforeToday) {
  const DateTimeRec today{2026, 3, 10};
  struct Case {
    const char* text;
    std::int32_t layout;
    bool placed;
    DateTimeRec date;
  } cases[] = {
      {"10.03.26", 3, true, {2026, 3, 10}},
      {"11.03.26", 3, false, {}},  // tomorrow
      {"25.12.30", 3, false, {}},
      {"99.99.99", 3, false, {}},
      {"31.02.26", 3, false, {}},
      {"29.02.24", 3, true, {2024, 2, 29}},
      {"29.02.25", 3, false, {}},  // 2025 has no 29 February
      // Without a year: this year's when that is not after today, else last year's.
      {"10.03", 7, true, {2026, 3, 10}},
      {"15.06", 7, true, {2025, 6, 15}},
      {"01.01", 7, true, {2026, 1, 1}},
      {"29.02", 7, false, {}},
      {"", 7, false, {}},
  };
  for (const auto& c : cases) {
    DateTimeRec date;
    EXPECT_EQ(ReadChatDate(c.text, c.layout, today, date), c.placed) << c.text;
    // On a refusal the contents of the record are left open, so they are not compared.
    if (c.placed) {
      EXPECT_EQ(date, c.date) << c.text;
    }
  }
}

// Both forms hold the same two 16-bit words in opposite order. The date word is 19 << 9 | 12 << 5
// | 31 = 0x279F, with years counted from 1980, and the time word is 23 << 11 | 59 << 5 | 29 =
// 0xBF7D. Seconds are stored halved, so 59 is kept as 29 and comes back as 58.
TEST(DatesTest, PackedFormsHaveTheirWordOrder) {
  const DateTimeRec r = Rec(1999, 12, 31, 23, 59, 59);
  const DosDateTime dos = PackDosTime(r);
  EXPECT_EQ(dos, 0x279FBF7Du);
  MsgStamp stamp = 0;
  DateTimeToStamp(r, stamp);
  EXPECT_EQ(stamp, 0xBF7D279Fu);

  // Unpacking writes the six fields it carries; the second comes back even.
  DateTimeRec back;
  // A marker value: unpacking must leave this field alone, as the packed form does not carry it.
  back.Hundredths = 42;
  UnpackDosTime(dos, back);
  DateTimeRec want = Rec(1999, 12, 31, 23, 59, 58);
  want.Hundredths = 42;
  EXPECT_EQ(back, want);
  DateTimeRec from_stamp;
  from_stamp.Hundredths = 42;
  StampToDateTime(stamp, from_stamp);
  EXPECT_EQ(from_stamp, back);

  // The stamp keeps every field in its own bits, even for values out of range.
  DateTimeToStamp(Rec(2100, 20, 40, 30, 70, 70), stamp);
  // Month 20 keeps its low four bits (4) and day 40 its low five (8), without spilling into the
  // year beside them.
  DateTimeRec wild;
  StampToDateTime(stamp, wild);
  EXPECT_EQ(wild.Year, 2100);
  EXPECT_EQ(wild.Month, 4);
  EXPECT_EQ(wild.Day, 8);

  // Any year packs without overflow: the stamp keeps its low bits past 1980, the file time
  // holds it at the ends of its range.
  const DateTimeRec far_back = Rec(-2147483647 - 1, 1, 1, 0, 0, 0);
  DateTimeToStamp(far_back, stamp);
  // The date is the low word of the stamp, so the year starts at bit 9. The subtraction is done
  // unsigned, where wrapping is defined; the low seven bits come to 68.
  EXPECT_EQ((stamp >> 9) & 0x7F, (0x80000000u - 1980u) & 0x7F);
  // The file time holds years at 0 and 127, that is 1980 and 2107, and keeps month and day as they
  // are.
  EXPECT_EQ(PackDosTime(far_back) >> 16, (1u << 5) | 1u);
  EXPECT_EQ(PackDosTime(Rec(1975, 6, 1, 0, 0, 0)) >> 16, (6u << 5) | 1u);
  EXPECT_EQ(PackDosTime(Rec(2150, 6, 1, 0, 0, 0)) >> 16, (127u << 9) | (6u << 5) | 1u);
}

// The range takes in 2000, which is a leap year, and 2100, which is not. 2440588 is the day number
// of 1 January 1970 and so the offset between chrono's day count and this one.
TEST(DatesTest, JulianDaysAgreeWithTheCivilCalendar) {
  EXPECT_EQ(DateToJulianDay(Rec(1970, 1, 1, 0, 0, 0)), 2440588);
  EXPECT_EQ(DateToJulianDay(Rec(2000, 2, 29, 0, 0, 0)), 2451604);
  using namespace std::chrono;
  for (sys_days d = sys_days{year{1901} / 1 / 1}; d <= sys_days{year{2100} / 12 / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    const std::int32_t y = static_cast<int>(ymd.year());
    const auto m = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
    const auto dd = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
    const std::int32_t jd = DateToJulianDay(Rec(y, m, dd, 0, 0, 0));
    // ASSERT ends the test at the first wrong day; a systematic error would otherwise report each
    // of some 73000 days.
    ASSERT_EQ(jd, d.time_since_epoch().count() + 2440588) << y << "-" << m << "-" << dd;
    std::int32_t ry = 0, rm = 0, rd = 0;
    JulianDayToDate(jd, ry, rm, rd);
    ASSERT_EQ(ry, y);
    ASSERT_EQ(rm, m);
    ASSERT_EQ(rd, dd);
    ASSERT_EQ(MonthDays(y, m) >= dd, true);
    // The same walk checks DaysBetween over growing spans, from 0 up to the whole two centuries.
    ASSERT_EQ(DaysBetween(Rec(y, m, dd, 0, 0, 0), Rec(1901, 1, 1, 0, 0, 0)),
              (d - sys_days{year{1901} / 1 / 1}).count());
  }
}

// The fields are counted as they stand, with no time zone applied: 5 January 2002 is day 11692,
// and 11692 * 86400 + 45296 = 1010234096. The results are unsigned, which carries them past 2038.
TEST(DatesTest, UnixTime) {
  struct Case {
    DateTimeRec rec;
    std::uint32_t seconds;
  };
  const Case cases[] = {
      {Rec(1970, 1, 1, 0, 0, 0), 0},           {Rec(1970, 1, 1, 23, 59, 59), 86399},
      {Rec(2000, 1, 1, 0, 0, 0), 946684800},   {Rec(2002, 1, 5, 12, 34, 56), 1010234096},
      {Rec(2040, 6, 1, 8, 0, 0), 2222150400u},  // past the signed 32-bit range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Starts at a value no row expects, so the row for 0 passes only if the function really writes
    // its result.
    std::uint32_t s = 1;
    DateTimeToUnix(c.rec, s);
    EXPECT_EQ(s, c.seconds);
    EXPECT_EQ(ClockSeconds(c.rec), c.seconds);
    DateTimeRec back;
    back.Hundredths = 7;
    UnixToDateTime(c.seconds, back);
    DateTimeRec want = c.rec;
    want.Hundredths = 7;
    EXPECT_EQ(back, want);
  }
}

// A month out of range gives a placeholder of the same three-letter width, not an empty name. The
// way back to a short year drops the century and does not pad: 2005 becomes 5.
TEST(DatesTest, MonthNamesAndShortYears) {
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(12), "Dec");
  EXPECT_EQ(MonthName(0), "???");
  EXPECT_EQ(MonthName(13), "???");
  EXPECT_EQ(ShortYearToFull(70), 2070);
  EXPECT_EQ(ShortYearToFull(71), 1971);
  EXPECT_EQ(ShortYearToFull(0), 2000);
  EXPECT_EQ(FullYearToShort(1999), 99);
  EXPECT_EQ(FullYearToShort(2005), 5);
  EXPECT_EQ(FullYearToShort(2000), 0);
}

}  // namespace
}  // namespace tovik
