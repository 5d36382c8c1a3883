/*
 * Exercises the message base helpers against expected values worked out outside them: literal
 * tables, the std::chrono calendar and known CRC results. Most tests run a table through one
 * helper and preset the output to a value the helper must overwrite or leave alone, so a missed
 * write shows as clearly as a wrong one. Helpers that need the clock or the disk get a
 * TestPlatform, with a TempDir for real files, and the serial test puts its own clock over that
 * platform. The tests share no fixture; Addr and Rec just build records, and the order of calls
 * matters only inside the serial, packed date, buffer and file tests.
 */
#include "msgbase/helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/platform.h"
#include "support/test_util.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using testing::ScopedChdir;
using testing::TempDir;
using testing::TestPlatform;
using testing::WriteBytes;

// Takes plain ints so that tests can pass values past 16 bits; the casts are needed because brace
// initialization refuses narrowing. 65535 wraps to -1, which is how the "2:-1/1" case below gets
// its net.
FidoAddress Addr(int zone, int net, int node, int point) {
  return FidoAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node), static_cast<std::int16_t>(point)};
}

// ---------------------------------------------------------------------------------------
// Addresses

TEST(AddressTextTest, PrintsSignedPartsAndThePointOnlyWhenSet) {
  EXPECT_EQ(AddressToText(Addr(2, 5020, 1234, 0)), "2:5020/1234");
  EXPECT_EQ(AddressToText(Addr(2, 5020, 1234, 7)), "2:5020/1234.7");
  EXPECT_EQ(AddressToText(Addr(2, 65535, 1, 0)), "2:-1/1");
  EXPECT_EQ(Address4DToText(Addr(2, 5020, 1234, 0)), "2:5020/1234.0");
  EXPECT_EQ(Address3DToText(Addr(2, 5020, 1234, 7)), "2:5020/1234");
}

TEST(AddressTextTest, TextToAddressOverwritesOnlyTheGivenParts) {
  const FidoAddress start = Addr(9, 9, 9, 9);
  struct Case {
    const char* text;
    bool ok;
    FidoAddress want;
  };
  // Naming a node resets the point: "1234" turns 9:9/9.9 into 9:9/1234 with point 0, while ".7"
  // names no node and keeps the 9. "2:5020" is accepted yet changes nothing, so true does not mean
  // that a part was written. A doubled colon counts as one separator. 70000 keeps its low 16 bits,
  // 70000 - 65536 = 4464. A character outside the allowed set refuses the whole text, even a
  // trailing blank, and "/" is refused because dropping the leading slash leaves nothing.
  const Case cases[] = {
      {"2:5020/1234.5@fidonet", true, Addr(2, 5020, 1234, 5)},
      {"2:5020/1234", true, Addr(2, 5020, 1234, 0)},
      {"1234", true, Addr(9, 9, 1234, 0)},
      {"1234.5", true, Addr(9, 9, 1234, 5)},
      {".7", true, Addr(9, 9, 9, 7)},
      {"/1234", true, Addr(9, 9, 1234, 0)},
      {"5020/1234.5", true, Addr(9, 5020, 1234, 5)},
      {"5020/1234", true, Addr(9, 5020, 1234, 0)},
      {"2:5020", true, start},
      {"2::5020/1", true, Addr(2, 5020, 1, 0)},
      {"-1:5/5", true, Addr(-1, 5, 5, 0)},
      {"2:5020/70000", true, Addr(2, 5020, 4464, 0)},
      {"2:5020/1-2", true, Addr(2, 5020, 0, 0)},  // a bad piece reads as 0
      {"2:5020/12x4", false, start},
      {"2:5020/1234 ", false, start},
      {"", false, start},
      {"@fidonet", false, start},
      {"/", false, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh copy for each case, so a refused text must leave 9:9/9.9 exactly as it was and
    // nothing carries over from the case before.
    FidoAddress a = start;
    EXPECT_EQ(TextToAddress(c.text, a), c.ok);
    EXPECT_EQ(a, c.want);
  }
}

TEST(AddressTextTest, CompareOrdersPartBySignedPart) {
  struct Case {
    FidoAddress a, b;
    std::int32_t want;
  };
  // Zone -1 sorts below zone 0, which an unsigned comparison would reverse (65535 against 0). In
  // the last case net 100 against 99 decides, although node 500 and point 9 on the other side are
  // larger.
  const Case cases[] = {
      {Addr(1, 1, 1, 0), Addr(2, 0, 0, 0), -1},      {Addr(-1, 5, 5, 0), Addr(0, 0, 0, 0), -1},
      {Addr(2, 5020, 1, 1), Addr(2, 5020, 1, 0), 1}, {Addr(2, 5020, 1, 1), Addr(2, 5020, 1, 1), 0},
      {Addr(2, 100, 1, 1), Addr(2, 99, 500, 9), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareAddress(c.a, c.b), c.want) << AddressToText(c.a) << " " << AddressToText(c.b);
  }
  FidoAddress a = Addr(1, 2, 3, 4);
  ClearAddress(a);
  EXPECT_EQ(a, FidoAddress{});
}

// ---------------------------------------------------------------------------------------
// Words and numbers

TEST(WordsTest, ExtractWord) {
  struct Case {
    std::int32_t n;
    const char* text;
    const char* delims;
    const char* want;
  };
  // A run of delimiters separates words once and leading ones are skipped, so "..a..b" holds two
  // words and no empty ones. With no delimiters the whole text is word 1. A number past the last
  // word, or 0, gives empty text rather than an error.
  const Case cases[] = {
      {1, "..a..b", ".", "a"},
      {2, "..a..b", ".", "b"},
      {3, "..a..b", ".", ""},
      {0, "a b", " ", ""},
      {1, "", " ", ""},
      {1, "...", ".", ""},
      {2, "2:5020/1.3", ":/.", "5020"},
      {4, "2:5020/1.3", ":/.", "3"},
      {1, "word", "", "word"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWord(c.n, c.text, c.delims), c.want) << c.n << " of " << c.text;
  }
}

TEST(WordsTest, NumberText) {
  struct Case {
    const char* text;
    bool valid;
    std::int32_t value;
  };
  // The sign comes before the "$", so "-$10" is -16. Hex digits fill the 32 bits directly, which
  // makes "$FFFFFFFF" -1, whereas decimal text is held to the signed range and 2147483648 is
  // invalid. Leading blanks and tabs pass; a trailing blank does not.
  const Case cases[] = {
      {"12", true, 12},
      {" 12", true, 12},
      {"\t 12", true, 12},
      {"12 ", false, 0},
      {"+7", true, 7},
      {"-7", true, -7},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$123456789", false, 0},
      {"$", false, 0},
      {"$G", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1x", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The preset 12345 proves that invalid text stores 0 instead of leaving the old value.
    std::int32_t v = 12345;
    EXPECT_EQ(ParseNumber(c.text, v), c.valid);
    EXPECT_EQ(v, c.value);
    std::int32_t l = 12345;
    TextToLong(c.text, l);
    EXPECT_EQ(l, c.value);
  }
  // The word form cuts after parsing: 70000 - 65536 = 4464, and -1 becomes 0xFFFF. The last call
  // starts from 0xFFFF, so the 0 must come from the invalid text.
  std::uint16_t w = 1;
  TextToWord("70000", w);
  EXPECT_EQ(w, 4464);
  TextToWord("-1", w);
  EXPECT_EQ(w, 0xFFFF);
  TextToWord("12 ", w);
  EXPECT_EQ(w, 0);
  // The lowest value is spelled as a subtraction because 2147483648 does not fit an int literal.
  // It has no positive counterpart in 32 bits, so printing by negating first would overflow.
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToText(5020), "5020");
}

// ---------------------------------------------------------------------------------------
// Dates

DateTimeRec Rec(int y, int mo, int d, int h, int mi, int s) {
  // Hundredths stays 0 from the record's initializer; tests that expect another value set it
  // afterwards.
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
  // The date word is (19 << 9) | (12 << 5) | 31 = 0x279F and the time word (23 << 11) | (59 << 5)
  // | 29 = 0xBF7D, with second 59 halved to 29. The two packed forms differ only in which word is
  // high.
  const DateTimeRec r = Rec(1999, 12, 31, 23, 59, 59);
  DosDateTime dos = 0;
  DateTimeToDos(r, dos);
  EXPECT_EQ(dos, 0x279FBF7Du);
  MsgStamp stamp = 0;
  DateTimeToStamp(r, stamp);
  EXPECT_EQ(stamp, 0xBF7D279Fu);

  // Unpacking writes the six fields it carries; the second comes back even.
  DateTimeRec back;
  // Neither packed form has room for hundredths, so the 42 must survive unpacking.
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
  // Year 2100 is stored as 120, which fits its 7 bits. Month 20 keeps its low 4 bits, giving 4,
  // and day 40 its low 5, giving 8; without the masks the surplus month bit would land in the
  // year.
  EXPECT_EQ(wild.Year, 2100);
  EXPECT_EQ(wild.Month, 4);
  EXPECT_EQ(wild.Day, 8);

  // Any year packs without overflow; only its low bits past 1980 are kept.
  const DateTimeRec far_back = Rec(-2147483647 - 1, 1, 1, 0, 0, 0);
  DateTimeToDos(far_back, dos);
  DateTimeToStamp(far_back, stamp);
  // The date word is the low half of a stamp, so the year sits at bits 9 to 15. The expected value
  // is computed unsigned because subtracting 1980 from the lowest int would overflow; it comes to
  // 68.
  EXPECT_EQ((stamp >> 9) & 0x7F, (0x80000000u - 1980u) & 0x7F);
}

TEST(DatesTest, JulianDaysAgreeWithTheCivilCalendar) {
  EXPECT_EQ(DateToJulianDay(Rec(1970, 1, 1, 0, 0, 0)), 2440588);
  EXPECT_EQ(DateToJulianDay(Rec(2000, 2, 29, 0, 0, 0)), 2451604);
  using namespace std::chrono;
  // Walks day by day through 2000, a leap year, and 2100, which is not one, so both sides of the
  // century rule are met. The chrono calendar serves as the independent reference, and both
  // directions are tested on the same day.
  for (sys_days d = sys_days{year{1901} / 1 / 1}; d <= sys_days{year{2100} / 12 / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    const std::int32_t y = static_cast<int>(ymd.year());
    const auto m = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
    const auto dd = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
    const std::int32_t jd = DateToJulianDay(Rec(y, m, dd, 0, 0, 0));
    // sys_days counts from 1970-01-01, so adding that day's Julian number gives the expected
    // value. ASSERT ends the test at the first bad day instead of reporting thousands after it.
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
  // 86399 is the last second of the first day. For 2002-01-05 the sum is 946684800 + 735 days *
  // 86400 + 45296 = 1010234096.
  const Case cases[] = {
      {Rec(1970, 1, 1, 0, 0, 0), 0},           {Rec(1970, 1, 1, 23, 59, 59), 86399},
      {Rec(2000, 1, 1, 0, 0, 0), 946684800},   {Rec(2002, 1, 5, 12, 34, 56), 1010234096},
      {Rec(2040, 6, 1, 8, 0, 0), 2222150400u},  // past the signed 32-bit range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Starts at 1 because the first case expects 0, which a conversion that wrote nothing would
    // otherwise seem to meet.
    std::uint32_t s = 1;
    DateTimeToUnix(c.rec, s);
    EXPECT_EQ(s, c.seconds);
    DateTimeRec back;
    // Unix time carries no hundredths, so the 7 must still be there after the conversion.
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
  // The first element names its type because the list's element type cannot be deduced from bare
  // braces. In "J\x80N" the escape ends before the N, which is no hex digit, so the text is three
  // bytes long and fails on its middle byte, not on its length.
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
  // 70 is the last short year taken as 20xx; 71 falls back to 1971.
  EXPECT_EQ(ShortYearToFull(70), 2070);
  EXPECT_EQ(ShortYearToFull(71), 1971);
  EXPECT_EQ(ShortYearToFull(0), 2000);
  EXPECT_EQ(FullYearToShort(1999), 99);
  EXPECT_EQ(FullYearToShort(2005), 5);
  EXPECT_EQ(FullYearToShort(2000), 0);
}

TEST(DatesTest, GetNowTakesAllSevenFieldsFromTheClock) {
  TestPlatform os;
  // The clock takes eight values, one more than DateTimeRec holds: the fourth, 6, must not appear
  // in the result.
  os.SetClock({2002, 1, 5, 6, 12, 34, 56, 78});
  DateTimeRec r;
  GetNow(os, r);
  DateTimeRec want = Rec(2002, 1, 5, 12, 34, 56);
  want.Hundredths = 78;
  EXPECT_EQ(r, want);
}

// ---------------------------------------------------------------------------------------
// Serial, CRC, characters

// A clock that gives the same reading `repeats` times before it moves on a hundredth.
class SlowClock : public PlatformWrapper {
 public:
  SlowClock(Platform& files, ClockTime t, int repeats)
      : PlatformWrapper(files), t_(t), repeats_(repeats) {}
  ClockTime Now() override {
    // The count moves before the reading is returned: with 50 repeats, readings 1 to 49 show the
    // start time and the 50th is the first to show the next hundredth. The test for 0 comes first
    // to keep the remainder from dividing by zero. Hundredths do not carry into seconds, so this
    // clock suits short runs only.
    if (repeats_ > 0 && ++readings_ % repeats_ == 0) ++t_.hundredths;
    return t_;
  }
  int readings_ = 0;

 private:
  ClockTime t_;
  int repeats_;
};

TEST(SerialTest, WaitsForTheClockAndNeverRepeatsTheLastValue) {
  const ClockTime t{2002, 1, 5, 6, 12, 34, 56, 78};
  // Without a state file: the clock alone.
  TestPlatform earlier;
  earlier.Serials().state_file.clear();
  // An older time than t, so the serial taken here lies behind the readings that follow and cannot
  // push them forward.
  earlier.SetClock({2001, 1, 1, 1, 0, 0, 0, 0});
  NewSerialText(earlier);  // whatever came before
  SlowClock slow(earlier, t, 50);
  const std::string a = NewSerialText(slow);
  const std::string b = NewSerialText(slow);
  // Saved before the frozen clock is tried. The second serial needs .79, which first appears at
  // reading 50, hence the lower bound checked below.
  const int readings = slow.readings_;

  // A clock that never moves must not hang the caller either.
  TestPlatform frozen;
  frozen.Serials().state_file.clear();
  frozen.SetClock(t);
  frozen.FreezeClock(true);
  const std::string c = NewSerialText(frozen);
  const std::string d = NewSerialText(frozen);

  EXPECT_EQ(a, "4119b84e");  // the reading of 12:34:56.78 on 2002-01-05
  EXPECT_EQ(b, "4119b84f");  // the next hundredth, after waiting for it
  EXPECT_GE(readings, 50);
  EXPECT_NE(c, d);
  EXPECT_EQ(d.size(), 8u);
}

TEST(Crc32Test, MatchesThePublishedVectors) {
  struct Case {
    std::string text;
    std::uint32_t raw;  // without the final inversion
  };
  // Crc32Update leaves the final inversion to its caller, so the usual check value for
  // "123456789", 0xCBF43926, appears inverted. Empty text runs no step and keeps the start value.
  const Case cases[] = {
      {"", 0xFFFFFFFFu},
      {"abc", 0xCADBBE3Du},
      {"123456789", ~0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", ~0x414FA339u},
  };
  for (const Case& c : cases) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : c.text) crc = Crc32Update(static_cast<std::uint8_t>(ch), crc);
    EXPECT_EQ(crc, c.raw) << c.text;
  }
}

TEST(Crc32Test, LowerCharFoldsAsciiOnly) {
  EXPECT_EQ(LowerChar('A'), 'a');
  EXPECT_EQ(LowerChar('Z'), 'z');
  EXPECT_EQ(LowerChar('a'), 'a');
  // "@" and "[" are the bytes just before "A" and just after "Z", so a range that is off by one at
  // either end shows here.
  EXPECT_EQ(LowerChar('@'), '@');
  EXPECT_EQ(LowerChar('['), '[');
  EXPECT_EQ(LowerChar('\x80'), '\x80');  // a code page 866 capital stays as it is
}

// ---------------------------------------------------------------------------------------
// Files and directories

TEST(FileHelpersTest, MakePathDirExistsFileExistsErase) {
  TestPlatform os;
  TempDir dir;
  const std::string deep = dir.Path("mail/area/sub");
  // Must run before MakePath, which creates "mail" on its way to the deepest directory.
  EXPECT_FALSE(DirExists(os, dir.Path("mail")));
  EXPECT_TRUE(MakePath(os, deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(MakePath(os, deep + "/"));  // already there: nothing changes
  EXPECT_TRUE(MakePath(os, dir.path() + "\\mail\\other\\"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("mail/other")));

  // An empty directory exists, with or without the trailing separator, in either case.
  for (const std::string& p : {deep, deep + "/", deep + "\\", dir.path() + "\\MAIL\\Area"}) {
    EXPECT_TRUE(DirExists(os, p)) << p;
  }
  WriteBytes(dir.Path("mail/area/1.msg"), "x");
  // DirExists searches inside the path, so a plain file fails it, while FileExists further down
  // accepts files and directories alike.
  EXPECT_FALSE(DirExists(os, dir.Path("mail/area/1.msg")));

  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/1.msg")));
  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/1.MSG")));
  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/*.msg")));
  EXPECT_TRUE(FileExists(os, dir.Path("mail/area/sub")));  // directories match too
  EXPECT_FALSE(FileExists(os, dir.Path("mail/area/2.msg")));
  EXPECT_FALSE(FileExists(os, dir.Path("nowhere/1.msg")));
  EXPECT_FALSE(FileExists(os, ""));

  EXPECT_TRUE(MakeDir(os, dir.Path("mail")));  // existing: still true
  EXPECT_TRUE(MakeDir(os, dir.Path("new\\")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("new")));

  // Deleting comes last because the checks above need 1.msg. The second call finds nothing to
  // delete and says so by its result.
  EXPECT_TRUE(EraseFile(os, dir.Path("mail/area/1.msg")));
  EXPECT_FALSE(EraseFile(os, dir.Path("mail/area/1.msg")));
  EXPECT_FALSE(FileExists(os, dir.Path("mail/area/1.msg")));
}

TEST(FileHelpersTest, ExtractDirectory) {
  TestPlatform os;
  TempDir dir;
  std::filesystem::create_directory(dir.Path("mail"));
  ScopedChdir in(dir.path());
  // Read back after the change of directory instead of reusing dir.path(), since the system may
  // report the same place under another spelling, for example when a symbolic link is on the way.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string path;
    std::string want;
  };
  // The cut is made at the last separator: "mail/area/" keeps "area", "mail\area" loses it.
  // Relative names start from the current directory, ".." is folded before the cut, and a file in
  // the root gives "/" rather than empty text. The "mail/area" directory is not on disk, so it
  // need not exist.
  const Case cases[] = {
      {"report.txt", cwd},
      {"mail\\area", cwd + "/mail"},
      {"mail/area/", cwd + "/mail/area"},
      {"/mail/area", "/mail"},
      {"/file", "/"},
      {"mail/../x.cfg", cwd},
      {"", cwd},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractDirectory(os, c.path), c.want) << c.path;
}

// ---------------------------------------------------------------------------------------
// Zero-terminated text

TEST(ZeroTextTest, StaysInsideItsBuffers) {
  // Eight bytes hold seven characters and the zero, so the ten-character text is cut after "g".
  char buf[8];
  StringToZ("abcdefghij", buf);
  EXPECT_EQ(std::string(buf), "abcdefg");
  EXPECT_EQ(ZLength(buf), 7u);

  StringToZ("ab", buf);
  // Two characters are already there, which leaves room for five of the eight in the tail.
  ZConcat(buf, std::string_view("cdefghij"));
  EXPECT_EQ(std::string(buf), "abcdefg");

  StringToZ("ab", buf);
  const char tail[] = {'c', 'd'};  // no terminator: ends with the array
  ZConcat(buf, tail);
  EXPECT_EQ(ZToString(buf), "abcd");

  const char unterminated[] = {'x', 'y', 'z'};
  EXPECT_EQ(ZLength(unterminated), 3u);
  EXPECT_EQ(ZToString(unterminated), "xyz");

  const std::string long_text(300, 'q');
  // The 255 limit holds even though the source has 300 characters and no zero among them.
  EXPECT_EQ(ZToString(long_text), std::string(255, 'q'));

  // The explicit length 6 keeps the embedded zero and the bytes behind it; without it the strings
  // would stop at "abc" and the check for ignored bytes would test nothing.
  const std::string a("abc\0zz", 6), b("abd\0zz", 6), c("abc\0yy", 6);
  EXPECT_LT(ZCompare(a, b, 8), 0);
  EXPECT_EQ(ZCompare(a, b, 2), 0);
  EXPECT_EQ(ZCompare(a, c, 6), 0);  // nothing after the zero counts
  // 0x80 - 0x10 = 0x70 holds for unsigned bytes only; as signed ones the result would be negative.
  EXPECT_EQ(ZCompare(std::string_view("a\x80"), std::string_view("a\x10"), 2), 0x70);
  // The shorter text ends without a zero byte, and its end counts as one: 0 - 'c' = -99.
  EXPECT_EQ(ZCompare(std::string_view("ab"), std::string_view("abc"), 3), -'c');
}

}  // namespace
}  // namespace tovik
