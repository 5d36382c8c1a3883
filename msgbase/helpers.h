// Helpers shared by the message base formats: the address text form, words and numbers,
// dates in the packed and numeric forms that bases store, the MSGID serial, the CRC-32 step,
// file and directory helpers and zero-terminated text.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// A FidoNet address as the message bases store it: 16 bits a part, read strictly by
// TextToAddress. The chat side keeps its own LongAddress (support/address_text.h), 32 bits a
// part and read leniently, because chat logs and address lists must never be refused; the
// poster narrows one to the other.
struct FidoAddress {
  std::int16_t Zone = 0;
  std::int16_t Net = 0;
  std::int16_t Node = 0;
  std::int16_t Point = 0;

  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// ---------------------------------------------------------------------------------------
// Addresses. Parts are signed: 65535 prints as -1.

// zone:net/node, with ".point" only when the point is not 0.
std::string AddressToText(const FidoAddress& address);
std::string Address4DToText(const FidoAddress& address);  // always with ".point"
std::string Address3DToText(const FidoAddress& address);  // never with the point
// Reads the address text of configuration files and kludge lines. Only the parts the text
// gives are overwritten, so callers fill in their defaults first. False (address unchanged)
// for empty text and for text with a character other than digits, ":", "/", "." and "-"
// (an "@domain" tail and one leading "/" are dropped first).
bool TextToAddress(std::string_view text, FidoAddress& address);
void ClearAddress(FidoAddress& address);
// -1, 0 or 1: zone, net, node, point compared as signed numbers, first difference decides.
std::int32_t CompareAddress(const FidoAddress& a, const FidoAddress& b);

// ---------------------------------------------------------------------------------------
// Words and numbers

// The n-th (1-based) word of `text`; words are runs of characters not in `delimiters`.
// Empty when n is 0 or there are fewer than n words.
std::string ExtractWord(std::int32_t n, std::string_view text, std::string_view delimiters);
std::string IntToText(std::int32_t value);
// A valid number: leading blanks, an optional sign, then decimal digits (within the signed
// 32-bit range) or "$" and one to eight hex digits, and nothing after. Invalid text gives 0.
void TextToWord(std::string_view text, std::uint16_t& value);  // keeps the low 16 bits
void TextToLong(std::string_view text, std::int32_t& value);
// The same rule, telling whether the text was valid (value is 0 when not).
// Not the configuration reader NumOrZero (support/text.h): see there how the two differ.
bool ParseNumber(std::string_view text, std::int32_t& value);

// ---------------------------------------------------------------------------------------
// Dates and times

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
inline constexpr std::string_view kHexDigits = "0123456789abcdef";

// 1..12 when the text (ASCII letters upper-cased) is exactly "JAN".."DEC", else 0.
void MonthFromName(std::string_view text, std::int32_t& month);
// "Jan".."Dec", "???" for any other number.
std::string_view MonthName(std::int32_t month);
std::int32_t FullYearToShort(std::int32_t year);  // 1999 -> 99, 2005 -> 5
std::int32_t ShortYearToFull(std::int32_t year);  // 0..70 -> 2000..2070, else 1900 + year

// ---------------------------------------------------------------------------------------
// Serial, checksum, characters

// The next MSGID serial (msgbase/serial.h) as eight lower-case hex digits.
std::string NewSerialText(Platform& os);
// One byte step of the reflected CRC-32 (polynomial 0xEDB88320); no start value or final
// inversion is applied here.
std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc);
// "A".."Z" to "a".."z"; every other byte (code page 866 letters too) unchanged.
char LowerChar(char c);

// ---------------------------------------------------------------------------------------
// Files and directories. Both "\" and "/" separate directories.

// True when a search for "*.*" inside the directory finds any entry.
bool DirExists(Platform& os, std::string_view path);
// True when a search for the name or pattern finds any entry (directories too); the same
// test as the configuration side's FileFound.
bool FileExists(Platform& os, std::string_view name);
// True when the file was deleted; never reports an error otherwise.
bool EraseFile(Platform& os, std::string_view name);
// Creates one directory; an existing one is no error. Always true.
bool MakeDir(Platform& os, std::string_view path);
// Creates every missing directory along the path. Always true.
bool MakePath(Platform& os, std::string_view path);
// The expanded path up to its last separator ("/" when that is the root).
std::string ExtractDirectory(Platform& os, std::string_view path);

// ---------------------------------------------------------------------------------------
// Zero-terminated text in fixed buffers. A buffer without a zero byte ends at its end; no
// helper reads or writes outside the buffers it is given.

// Copies `text` into `buffer` and appends a zero; cut to fit (buffer.size() - 1 characters).
void StringToZ(std::string_view text, std::span<char> buffer);
// The text before the zero, at most 255 characters.
std::string ZToString(std::span<const char> buffer);
// The number of bytes before the zero.
std::size_t ZLength(std::span<const char> buffer);
// Appends `tail` to the text in `buffer`, cut to fit, zero-terminated.
void ZConcat(std::span<char> buffer, std::span<const char> tail);
// A fixed text field of a base record: cut to leave room for the zero, the rest of the field zero.
// A NUL inside the text ends it.
template <std::size_t N>
inline void SetField(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  StringToZ(text, field);
}

template <std::size_t N>
inline std::string GetField(const std::array<char, N>& field) {
  return ZToString(std::span<const char>(field));
}

// Compares at most n characters; the difference of the first unequal bytes (as unsigned
// bytes), 0 when equal.
std::int32_t ZCompare(std::span<const char> a, std::span<const char> b, std::size_t n);

}  // namespace tovik
