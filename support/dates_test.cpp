/*
 * Checks the date and time helpers mostly through tables of inputs and expected results. A table
 * test loops over local Case rows, so a new case is one more row. The tests that read a clock set
 * it by hand on a TestPlatform, and date parsing gets the current year as an argument, so no
 * result depends on the day of the run. Many rows hold malformed or out-of-range input: the
 * results for those are fixed here as firmly as the ordinary ones.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cp866.h"
#include "support/platform.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

DateParts Date(std::int32_t year, std::int32_t month, std::int32_t day) {
  return DateParts{year, month, day, 0, 0, 0};
}

TEST(DatesTest, GetClockGivesTheLocalDateAndTime) {
  testing::TestPlatform os;
  // The fourth value is the day of the week. DateParts has no place for it, so the expected value
  // goes from the day straight to the hour.
  os.SetClock({2002, 1, 5, 6, 23, 59, 58, 0});
  EXPECT_EQ(GetClock(os), (DateParts{2002, 1, 5, 23, 59, 58}));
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
      {"January", 0, 0},  // the whole word must match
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
  // Each name goes through both lookups, so a row also shows that a Russian name is not taken for
  // an English one and the reverse. Zero means no match.
  for (const auto& c : cases) {
    EXPECT_EQ(RusMonthIndex(c.name), c.rus) << Cp866ToUtf8(c.name);
    EXPECT_EQ(EngMonthIndex(c.name), c.eng) << Cp866ToUtf8(c.name);
  }
}

TEST(DatesTest, ExpandYear) {
  struct Case {
    std::string text;
    std::int32_t year;
  } cases[] = {{"02", 2002}, {"80", 2080}, {"81", 1981}, {"99", 1999},
               {"0", 2000},  {"x", 2000},  {"", 2000},   {"2002", 3902}};
  // The rows fix the turn of the century between 80 and 81: "80" is 2000 + 80, "81" is 1900 + 81.
  // Text without a number counts as 0, and a full year gets no special treatment: 1900 + 2002 =
  // 3902.
  for (const auto& c : cases) EXPECT_EQ(ExpandYear(c.text), c.year) << c.text;
}

TEST(DatesTest, ParseDateLayouts) {
  struct Case {
    std::string_view text;
    std::int32_t layout;
    DateParts date;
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
  // The year 2026 fills in only for layout 7, whose text has none. "05 Янв" in layout 2 lacks its
  // year too, but gets 2000, as ExpandYear gives for empty text.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDate(c.text, c.layout, 2026), c.date)
        << Cp866ToUtf8(c.text) << " layout " << c.layout;
  }
  // Only the year is taken from today's date: the 22nd of December leaves no trace in the result.
  TodayDate today{22, 12, 2031, 1};
  EXPECT_EQ(ParseDate("05/01", 7, today), Date(2031, 1, 5));
}

TEST(DatesTest, DaysBetween) {
  struct Case {
    DateParts later, earlier;
    std::int32_t days;
  } cases[] = {
      {Date(2002, 1, 5), Date(2001, 12, 31), 5},
      {Date(2002, 3, 1), Date(2002, 2, 28), 1},
      {Date(2002, 3, 1), Date(2002, 2, 29), 0},  // no leap years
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
  // Each year counts 365 days. 1 March is day 31 + 28 + 1 = 60 and 29 February is day 31 + 29 =
  // 60, hence 0 between them. A month outside 1..12 or a day outside 1..31 also gives 0, so 0
  // alone does not prove that two dates are equal.
  for (const auto& c : cases) {
    EXPECT_EQ(DaysBetween(c.later, c.earlier), c.days)
        << c.later.Year << "-" << c.later.Month << "-" << c.later.Day << " from " << c.earlier.Year
        << "-" << c.earlier.Month << "-" << c.earlier.Day;
  }
}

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
  // A part that is not wholly a number counts as 0: "56]" is lost, leaving 12 * 3600 + 34 * 60 =
  // 45240. With two parts the last is the seconds: 43200 + 34 = 43234.
  for (const auto& c : cases) EXPECT_EQ(TimeToSeconds(c.text, c.separator), c.seconds) << c.text;
}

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
  // A negative count is brought into one day by adding whole days: 600 - 85800 = -85200, and 86400
  // more gives 1200, or 00:20:00. A positive count is not cut to a day, so 360000 shows as 100
  // hours.
  for (const auto& c : cases) EXPECT_EQ(SecondsToTime(c.seconds, c.separator), c.text);
}

TEST(DatesTest, MonthDays) {
  std::int32_t year = 0;
  for (std::int32_t m = 1; m <= 12; ++m) year += MonthDays(m);
  EXPECT_EQ(year, 365);
  EXPECT_EQ(MonthDays(2), 28);
  EXPECT_EQ(MonthDays(0), 0);
  EXPECT_EQ(MonthDays(13), 0);
}

TEST(DatesTest, RecordTodayReadsTheClock) {
  testing::TestPlatform os;
  os.SetClock({2002, 1, 5, 6, 23, 59, 59, 99});
  TodayDate today = RecordToday(os);
  EXPECT_EQ(today.Day, 5);
  EXPECT_EQ(today.Month, 1);
  EXPECT_EQ(today.Year, 2002);
  EXPECT_EQ(today.DayOfWeek, 6);
  // The clock stood at 23:59:59, yet the time fields are expected to be zero: TodayDate passes on
  // the date alone.
  EXPECT_EQ(today.AsDateParts(), Date(2002, 1, 5));
}

}  // namespace
}  // namespace tovik
