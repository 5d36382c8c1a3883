/*
 * Pins the packed and Unix forms with fixed values, and compares the Julian day pair with the
 * standard library's calendar for each day from 1901 to 2100. Fields that a conversion must leave
 * alone are set to a marker first, and outputs often start at a wrong value, so a missing write
 * shows up.
 */
#include "msgbase/base_dates.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/test_platform.h"

namespace tovik {
namespace {

using testing::TestPlatform;

DateTimeRec Rec(int y, int mo, int d, int h, int mi, int s) {
  DateTimeRec r;
  r.Year = y;
  r.Month = mo;
  r.Day = d;
  r.Hour = h;
  r.Minute = mi;
  r.Second = s;
  return r;
}

TEST(DatesTest, PackedFormsHaveTheirWordOrder) {
  const DateTimeRec r = Rec(1999, 12, 31, 23, 59, 59);
  DosDateTime dos = 0;
  DateTimeToDos(r, dos);
  // The date word is 19 << 9 | 12 << 5 | 31 = 0x279F and the time word 0xBF7D; the stamp below
  // holds the same two words swapped.
  EXPECT_EQ(dos, 0x279FBF7Du);
  MsgStamp stamp = 0;
  DateTimeToStamp(r, stamp);
  EXPECT_EQ(stamp, 0xBF7D279Fu);

  // Unpacking writes the six fields it carries; the second comes back even.
  DateTimeRec back;
  // Neither packed form carries hundredths, so 42 must survive the unpacking.
  back.Hundredths = 42;
  DosToDateTime(dos, back);
  DateTimeRec want = Rec(1999, 12, 31, 23, 59, 58);
  want.Hundredths = 42;
  EXPECT_EQ(back, want);
  DateTimeRec from_stamp;
  from_stamp.Hundredths = 42;
  StampToDateTime(stamp, from_stamp);
  EXPECT_EQ(from_stamp, back);

  // The stamp keeps every field in its own bits, even for values out of range.
  DateTimeToStamp(Rec(2100, 20, 40, 30, 70, 70), stamp);
  DateTimeRec wild;
  StampToDateTime(stamp, wild);
  // 2100 - 1980 = 120 still fits in seven bits, while month 20 is cut to 20 & 15 = 4 and day 40 to
  // 40 & 31 = 8.
  EXPECT_EQ(wild.Year, 2100);
  EXPECT_EQ(wild.Month, 4);
  EXPECT_EQ(wild.Day, 8);

  // Any year packs without overflow; only its low bits past 1980 are kept.
  const DateTimeRec far_back = Rec(-2147483647 - 1, 1, 1, 0, 0, 0);
  DateTimeToDos(far_back, dos);
  DateTimeToStamp(far_back, stamp);
  // The lowest 32-bit year becomes 0x80000000 when made unsigned, and the seven bits kept after
  // the subtraction are 68.
  EXPECT_EQ((stamp >> 9) & 0x7F, (0x80000000u - 1980u) & 0x7F);
}

TEST(DatesTest, JulianDaysAgreeWithTheCivilCalendar) {
  EXPECT_EQ(DateToJulianDay(Rec(1970, 1, 1, 0, 0, 0)), 2440588);
  EXPECT_EQ(DateToJulianDay(Rec(2000, 2, 29, 0, 0, 0)), 2451604);
  using namespace std::chrono;
  // The span takes in both kinds of century year: 2000 has a leap day and 2100 has none.
  for (sys_days d = sys_days{year{1901} / 1 / 1}; d <= sys_days{year{2100} / 12 / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    const std::int32_t y = static_cast<int>(ymd.year());
    const auto m = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
    const auto dd = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
    const std::int32_t jd = DateToJulianDay(Rec(y, m, dd, 0, 0, 0));
    // ASSERT ends the test at the first wrong day; one arithmetic slip could otherwise report
    // thousands.
    ASSERT_EQ(jd, d.time_since_epoch().count() + 2440588) << y << "-" << m << "-" << dd;
    std::int32_t ry = 0, rm = 0, rd = 0;
    JulianDayToDate(jd, ry, rm, rd);
    ASSERT_EQ(ry, y);
    ASSERT_EQ(rm, m);
    ASSERT_EQ(rd, dd);
  }
}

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
    // Starts at 1 because the first case expects 0, which an untouched zero would also satisfy.
    std::uint32_t s = 1;
    DateTimeToUnix(c.rec, s);
    EXPECT_EQ(s, c.seconds);
    DateTimeRec back;
    back.Hundredths = 7;
    UnixToDateTime(c.seconds, back);
    DateTimeRec want = c.rec;
    want.Hundredths = 7;
    EXPECT_EQ(back, want);
  }
}

TEST(DatesTest, MonthsAndYears) {
  struct MonthCase {
    const char* text;
    std::int32_t month;
  };
  // The last text has three bytes, so it passes the length check and must fail on the comparison
  // with the names.
  for (const MonthCase& c : {MonthCase{"jan", 1},
                             {"Jan", 1},
                             {"DEC", 12},
                             {"sEp", 9},
                             {"JANUARY", 0},
                             {"JA", 0},
                             {"", 0},
                             {"J\x80N", 0}}) {
    std::int32_t m = 99;
    MonthFromName(c.text, m);
    EXPECT_EQ(m, c.month) << c.text;
  }
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(12), "Dec");
  EXPECT_EQ(MonthName(0), "???");
  EXPECT_EQ(MonthName(13), "???");
  // 70 and 71 lie on either side of the switch from the 2000s to the 1900s.
  EXPECT_EQ(ShortYearToFull(70), 2070);
  EXPECT_EQ(ShortYearToFull(71), 1971);
  EXPECT_EQ(ShortYearToFull(0), 2000);
  EXPECT_EQ(FullYearToShort(1999), 99);
  EXPECT_EQ(FullYearToShort(2005), 5);
  EXPECT_EQ(FullYearToShort(2000), 0);
}

TEST(DatesTest, GetNowTakesAllSevenFieldsFromTheClock) {
  TestPlatform os;
  // The fourth value, 6, has no field in the date record and must not shift the ones after it.
  os.SetClock({2002, 1, 5, 6, 12, 34, 56, 78});
  DateTimeRec r;
  GetNow(os, r);
  DateTimeRec want = Rec(2002, 1, 5, 12, 34, 56);
  want.Hundredths = 78;
  EXPECT_EQ(r, want);
}

}  // namespace
}  // namespace tovik
