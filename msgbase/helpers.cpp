/*
 * Converts between the forms message bases deal in: address text, numbers, packed and Unix times,
 * paths and zero-terminated buffers. Address parts pass through ExtractWord, then WordOf,
 * TextToWord and ParseNumber, so the leniency of the number parser shapes what an address accepts.
 * DateTimeRec is the common form for dates, and the Unix conversions go by way of Julian days. No
 * changing state is held here; the clock, the serial numbers and the file system are reached
 * through the Platform passed in.
 */
#include "msgbase/helpers.h"

#include <algorithm>
#include <cstring>

#include "msgbase/serial.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {

namespace {

// Longest text that ExtractWord and ZToString return; the rest is cut off without notice.
constexpr std::size_t kMaxText = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "-1" gives -1, 70000 gives 4464, and a piece that is no number gives 0.
std::int16_t WordOf(std::string_view text) {
  std::uint16_t w = 0;
  TextToWord(text, w);
  return static_cast<std::int16_t>(w);
}

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // One turn for each bit of the index, so a table entry stands for eight single-bit steps.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

// ---------------------------------------------------------------------------------------
// Addresses

std::string Address3DToText(const FidoAddress& a) {
  return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
}

std::string Address4DToText(const FidoAddress& a) {
  return Address3DToText(a) + "." + std::to_string(a.Point);
}

std::string AddressToText(const FidoAddress& a) {
  return a.Point == 0 ? Address3DToText(a) : Address4DToText(a);
}

bool TextToAddress(std::string_view text, FidoAddress& address) {
  if (text.empty()) return false;
  if (text.front() == '/') text.remove_prefix(1);
  if (auto at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  if (text.empty()) return false;
  for (char c : text) {
    // Checked before any part is assigned, so a refused text leaves the address as it was.
    if (!((c >= '0' && c <= '9') || c == ':' || c == '/' || c == '.' || c == '-')) return false;
  }
  const bool colon = text.find(':') != std::string_view::npos;
  const bool slash = text.find('/') != std::string_view::npos;
  if (!colon && !slash) {
    if (text.front() == '.') {
      address.Point = WordOf(text.substr(1));
    } else {
      // The point is assigned even when the text has none: ExtractWord then gives an empty word,
      // which reads as 0. "1234" thus clears the caller's default point but keeps its zone and
      // net.
      address.Node = WordOf(ExtractWord(1, text, "."));
      address.Point = WordOf(ExtractWord(2, text, "."));
    }
  } else if (slash && !colon) {
    address.Net = WordOf(ExtractWord(1, text, "/"));
    address.Node = WordOf(ExtractWord(2, text, "/."));
    address.Point = WordOf(ExtractWord(3, text, "/."));
  } else if (colon && slash) {
    address.Zone = WordOf(ExtractWord(1, text, ":/."));
    address.Net = WordOf(ExtractWord(2, text, ":/."));
    address.Node = WordOf(ExtractWord(3, text, ":/."));
    address.Point = WordOf(ExtractWord(4, text, ":/."));
  }
  return true;
}

void ClearAddress(FidoAddress& address) { address = FidoAddress{}; }

std::int32_t CompareAddress(const FidoAddress& a, const FidoAddress& b) {
  const std::int16_t pa[] = {a.Zone, a.Net, a.Node, a.Point};
  const std::int16_t pb[] = {b.Zone, b.Net, b.Node, b.Point};
  for (int i = 0; i < 4; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Words and numbers

std::string ExtractWord(std::int32_t n, std::string_view text, std::string_view delimiters) {
  // Words count from 1. A run of delimiters separates like a single one, so empty words do not
  // exist: in "2::5020/1" split at ":/.", word 2 is 5020. Too high a number gives empty text.
  if (n <= 0) return {};
  std::int32_t count = 0;
  std::size_t i = 0;
  const auto is_delim = [&](char c) { return delimiters.find(c) != std::string_view::npos; };
  while (i < text.size()) {
    while (i < text.size() && is_delim(text[i])) ++i;
    if (i >= text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && !is_delim(text[i])) ++i;
    if (++count == n) return std::string(text.substr(start, std::min(i - start, kMaxText)));
  }
  return {};
}

std::string IntToText(std::int32_t value) { return std::to_string(value); }

bool ParseNumber(std::string_view text, std::int32_t& value) {
  // Set first and written again just before success, so each failing return leaves 0. TextToLong
  // and TextToWord rely on this, as they ignore the result.
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  std::uint32_t magnitude = 0;
  if (text[i] == '$') {
    const std::string_view digits = text.substr(i + 1);
    // Eight hex digits fill 32 bits. They are taken as a bit pattern with no range check, so
    // "$FFFFFFFF" gives -1.
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits) {
      const int h = HexDigit(c);
      if (h < 0) return false;
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(h);
    }
  } else {
    const std::string_view digits = text.substr(i);
    // The largest magnitude a signed 32-bit value can take with this sign.
    const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    std::uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      // Tested after each digit, so v cannot overflow 64 bits however long the text is.
      // "2147483648" is refused, while "-2147483648" just fits.
      if (v > limit) return false;
    }
    magnitude = static_cast<std::uint32_t>(v);
  }
  // Negated as unsigned because the magnitude 0x80000000 has no positive signed counterpart; it
  // maps to itself and becomes the lowest 32-bit value.
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

void TextToLong(std::string_view text, std::int32_t& value) { ParseNumber(text, value); }

void TextToWord(std::string_view text, std::uint16_t& value) {
  std::int32_t v = 0;
  ParseNumber(text, v);
  // Keeps the low 16 bits and does not refuse larger numbers: 70000 becomes 4464 and -1 becomes
  // 65535.
  value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFF);
}

// ---------------------------------------------------------------------------------------
// Dates and times

void GetNow(Platform& os, DateTimeRec& rec) {
  // One reading fills the whole record, so its parts belong to the same moment.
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

std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Seconds are halved to fit 5 bits, with minutes from bit 5 and hours from bit 11: 13:45:30 gives
// 15 + 1440 + 26624 = 0x6DAF. With masked set, an oversized field is cut to its own bits; without
// it, the excess runs into the next field.
std::uint32_t TimeWord(const DateTimeRec& r, bool masked) {
  const std::uint32_t m5 = masked ? 0x1F : 0xFFFFFFFF;
  const std::uint32_t m6 = masked ? 0x3F : 0xFFFFFFFF;
  return ((U(r.Second / 2) & m5) | ((U(r.Minute) & m6) << 5) | ((U(r.Hour) & m5) << 11));
}

// Day in bits 0 to 4, month from bit 5, years since 1980 from bit 9: 15 March 2024 gives 15 + 96 +
// 22528 = 0x586F. Seven bits of year reach 2107.
std::uint32_t DateWord(const DateTimeRec& r, bool masked) {
  const std::uint32_t m5 = masked ? 0x1F : 0xFFFFFFFF;
  const std::uint32_t m4 = masked ? 0x0F : 0xFFFFFFFF;
  const std::uint32_t m7 = masked ? 0x7F : 0xFFFFFFFF;
  return (U(r.Day) & m5) | ((U(r.Month) & m4) << 5) | (((U(r.Year) - 1980u) & m7) << 9);
}

// An odd second comes back one lower, 31 as 30, because packing halved it. Hundredths are not
// touched.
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

void DateTimeToDos(const DateTimeRec& rec, DosDateTime& packed) {
  // Packed without masks, so the fields must be in range: an hour of 32 would set bit 16, which
  // belongs to the date. With the date on top, packed values of valid times compare in time order.
  packed = TimeWord(rec, false) | (DateWord(rec, false) << 16);
}

void DosToDateTime(DosDateTime packed, DateTimeRec& rec) {
  UnpackTime(packed & 0xFFFF, rec);
  UnpackDate(packed >> 16, rec);
}

void DateTimeToStamp(const DateTimeRec& rec, MsgStamp& stamp) {
  // The halves lie the other way round than in DosDateTime, date low and time high, so the two
  // forms cannot be exchanged and stamps do not sort by time.
  stamp = DateWord(rec, true) | (TimeWord(rec, true) << 16);
}

void StampToDateTime(MsgStamp stamp, DateTimeRec& rec) {
  UnpackDate(stamp & 0xFFFF, rec);
  UnpackTime(stamp >> 16, rec);
}

std::int32_t DateToJulianDay(const DateTimeRec& rec) {
  std::int64_t m = rec.Month;
  std::int64_t y = rec.Year;
  // January and February count as months of the year before, so a leap day falls at the end of the
  // counted year and needs no special case.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  m -= 3;
  const std::int64_t c = y / 100;
  const std::int64_t r = y % 100;
  // 146097 is the days in 400 years and 1461 those in 4; (153 * m + 2) / 5 is the days before
  // month m counted from March. For 1 January 1970: c = 19, r = 69 and m = 10 give 693960 + 25202
  // + 306 + 1 + 1721119 = 2440588.
  return static_cast<std::int32_t>((146097 * c) / 4 + (1461 * r) / 4 + (153 * m + 2) / 5 + rec.Day +
                                   1721119);
}

void JulianDayToDate(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
  // Undoes DateToJulianDay by peeling off centuries, years and months in turn. Day 2440588 gives c
  // = 19, y = 69, u = 1532, m = 10 and day 1; the step below then moves month 10 to January of the
  // next year, 1970.
  const std::int64_t t = 4 * (static_cast<std::int64_t>(jd) - 1721119) - 1;
  const std::int64_t c = t / 146097;
  const std::int64_t q = 4 * ((t % 146097) / 4) + 3;
  std::int64_t y = q / 1461;
  const std::int64_t u = 5 * (((q % 1461) + 4) / 4) - 3;
  std::int64_t m = u / 153;
  day = static_cast<std::int32_t>(((u % 153) + 5) / 5);
  if (m >= 10) {
    y += 1;
    m -= 12;
  }
  month = static_cast<std::int32_t>(m + 3);
  year = static_cast<std::int32_t>(100 * c + y);
}

void DateTimeToUnix(const DateTimeRec& rec, std::uint32_t& seconds) {
  // 2440588 is the Julian day of 1 January 1970. The sum is made in 64 bits; the result counts
  // modulo 2^32, so it is exact for dates from 1970 into early 2106.
  const std::int64_t s = (static_cast<std::int64_t>(DateToJulianDay(rec)) - 2440588) * 86400 +
                         static_cast<std::int64_t>(rec.Hour) * 3600 +
                         static_cast<std::int64_t>(rec.Minute) * 60 + rec.Second;
  seconds = static_cast<std::uint32_t>(s);
}

void UnixToDateTime(std::uint32_t seconds, DateTimeRec& rec) {
  // At most 49710 days come out of a 32-bit count, so the signed cast cannot overflow.
  const std::int32_t days = static_cast<std::int32_t>(seconds / 86400) + 2440588;
  JulianDayToDate(days, rec.Year, rec.Month, rec.Day);
  const std::uint32_t s = seconds % 86400;
  rec.Hour = static_cast<std::int32_t>(s / 3600);
  rec.Minute = static_cast<std::int32_t>((s % 3600) / 60);
  rec.Second = static_cast<std::int32_t>(s % 60);
}

void MonthFromName(std::string_view text, std::int32_t& month) {
  month = 0;
  // Just three-letter names can match, in upper or lower case; anything else leaves month at 0.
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

std::int32_t FullYearToShort(std::int32_t year) { return year >= 2000 ? year - 2000 : year - 1900; }

// 70 is the last short year read as 20xx: 70 gives 2070 and 71 gives 1971. Going through
// FullYearToShort and back therefore keeps the years 1971 to 2070.
std::int32_t ShortYearToFull(std::int32_t year) { return year <= 70 ? year + 2000 : year + 1900; }

// ---------------------------------------------------------------------------------------
// Serial, checksum, characters

std::string NewSerialText(Platform& os) {
  std::uint32_t v = NextSerial(os);
  std::string out(8, '0');
  // Filled from the right, lowest digit first, so small values keep their leading zeros: 0x25
  // gives "00000025".
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kHexDigits[v & 0xF];
    v >>= 4;
  }
  return out;
}

std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc) {
  // The low byte of the checksum, mixed with b, picks the entry that replaces eight single-bit
  // steps. Start value and final inversion are up to the caller.
  return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ---------------------------------------------------------------------------------------
// Files and directories

bool DirExists(Platform& os, std::string_view path) {
  // An existing directory counts even when it is empty (the Linux search never reports the
  // "." and ".." entries that a DOS search would find there).
  if (path.empty()) return true;
  return IsDirectory(os, path);
}

bool FileExists(Platform& os, std::string_view name) { return FileFound(os, name); }

bool EraseFile(Platform& os, std::string_view name) { return DeleteFile(os, name) == io::kOk; }

bool MakeDir(Platform& os, std::string_view path) {
  // The size test keeps "/" itself whole; of any other path one trailing separator is dropped.
  if (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  if (!path.empty()) MakeDirectory(os, path);  // an existing directory is no error
  return true;
}

bool MakePath(Platform& os, std::string_view path) {
  std::string full = ExpandPath(os, path);  // "/" separators
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  if (full == "/") return true;
  std::string prefix;
  for (char c : full) {
    // Parents are made before children: "/a/b/c" makes "/a", then "/a/b", and the call after the
    // loop makes the whole path. The test on prefix skips the leading slash, where there is no
    // name yet.
    if (c == '/' && !prefix.empty()) MakeDir(os, prefix);
    prefix += c;
  }
  MakeDir(os, full);
  return true;
}

std::string ExtractDirectory(Platform& os, std::string_view path) {
  std::string full = ExpandPath(os, path);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // The directory of "MAIL\" is MAIL itself, and that of no name the current one.
  if (path.empty() || IsSeparator(path.back())) return full;
  const auto last = full.rfind('/');
  if (last == std::string::npos) return {};
  // For a name directly under the root, such as "/x", cutting at the slash would leave empty text,
  // so the root is returned by itself.
  if (last == 0) return "/";
  return full.substr(0, last);
}

// ---------------------------------------------------------------------------------------
// Zero-terminated text

std::size_t ZLength(std::span<const char> buffer) {
  // Without a terminator the result is the full buffer size, which ZConcat uses to recognise such
  // a buffer.
  const auto zero = std::find(buffer.begin(), buffer.end(), '\0');
  return static_cast<std::size_t>(zero - buffer.begin());
}

void StringToZ(std::string_view text, std::span<char> buffer) {
  if (buffer.empty()) return;
  // One place is kept for the terminator, so longer text is cut: a buffer of 4 takes "abc" from
  // "abcdef".
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
  buffer[n] = '\0';
}

std::string ZToString(std::span<const char> buffer) {
  return std::string(buffer.data(), std::min(ZLength(buffer), kMaxText));
}

void ZConcat(std::span<char> buffer, std::span<const char> tail) {
  const std::size_t used = ZLength(buffer);
  if (used >= buffer.size()) return;  // no terminator: nothing can be appended safely
  // used is below the buffer size here, so the subtraction cannot wrap. A tail that does not fit
  // is cut, and the terminator still has its place.
  const std::size_t n = std::min(ZLength(tail), buffer.size() - 1 - used);
  std::copy_n(tail.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(used));
  buffer[used + n] = '\0';
}

std::int32_t ZCompare(std::span<const char> a, std::span<const char> b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned, so 0x80 sorts after "z". Past the end of a span a zero is
    // assumed, so a missing terminator or an n larger than the buffers is no problem: "a" against
    // "ab" gives 0 - 98 = -98.
    const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : '\0');
    const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : '\0');
    if (ca != cb) return static_cast<std::int32_t>(ca) - static_cast<std::int32_t>(cb);
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace tovik
