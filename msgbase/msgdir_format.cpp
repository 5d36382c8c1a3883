#include "msgbase/msgdir_format.h"

#include <algorithm>

#include "msgbase/attributes.h"
#include "msgbase/words.h"

namespace tovik {

namespace {

// A two-character piece of the date text: the decimal text cut to two characters, "0" in
// front of a single one.
std::string TwoDigits(std::int32_t value) {
  std::string t = IntToText(value).substr(0, 2);
  if (t.size() == 1) t.insert(t.begin(), '0');
  return t;
}

std::int32_t NumberWord(std::int32_t n, std::string_view text, std::string_view delimiters) {
  std::int32_t value = 0;
  TextToLong(ExtractWord(n, text, delimiters), value);
  return value;
}

// Day, month name and year: the first three blank-separated words.
void ParseDayMonthYear(std::string_view text, DateTimeRec& date) {
  date.Day = NumberWord(1, text, " ");
  date.Month = EngMonthIndex(ExtractWord(2, text, " "));
  date.Year = NumberWord(3, text, " ");
}

std::string_view DropFront(std::string_view text, std::size_t count) {
  return text.substr(std::min(count, text.size()));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Attributes and dates

std::uint16_t MsgDirAttrBit(std::uint32_t generic) {
  switch (generic) {
    case kMsgPrivate:
    case kMsgCrash:
    case kMsgReceived:
    case kMsgSent:
    case kMsgFileAttached:
    case kMsgInTransit:
    case kMsgOrphan:
    case kMsgKillSent:
    case kMsgLocal:
    case kMsgHold:
      return static_cast<std::uint16_t>(generic);
    // The format's 0x0400 is never produced: the request bits sit one place higher.
    case kMsgFileRequest:
    case kMsgReturnReceiptRequest:
    case kMsgIsReturnReceipt:
    case kMsgAuditRequest:
    case kMsgFileUpdateRequest:
      return static_cast<std::uint16_t>(generic << 1);
    default:
      return 0;
  }
}

namespace {

// Appends what TwoDigits gives, without a string of its own for the usual 0..99.
void AppendTwoDigits(std::string& t, std::int32_t value) {
  if (value < 0 || value > 99) {
    t += TwoDigits(value);
    return;
  }
  t += static_cast<char>('0' + value / 10);
  t += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string MsgDirDateText(const DateTimeRec& date) {
  std::string t;
  t.reserve(19);
  AppendTwoDigits(t, date.Day);
  t += ' ';
  t += MonthName(date.Month);
  t += ' ';
  AppendTwoDigits(t, FullYearToShort(date.Year));
  t += "  ";
  AppendTwoDigits(t, date.Hour);
  t += ':';
  AppendTwoDigits(t, date.Minute);
  t += ':';
  AppendTwoDigits(t, date.Second);
  return t;
}

void ParseMsgDirDate(std::string_view text, DateTimeRec& date) {
  date = DateTimeRec{};
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  if (at(2) == ' ') {
    // "05 Mar 99  07:08:09", or with a single blank before the time.
    ParseDayMonthYear(text, date);
    std::string_view time = DropFront(text, at(10) == ' ' ? 11 : 10);
    date.Hour = NumberWord(1, time, ":");
    date.Minute = NumberWord(2, time, ":");
    date.Second = NumberWord(3, time, " :");
  } else if (at(3) == ' ') {
    // "Thu 04 Mar 99 12:34", the weekday form without seconds.
    std::string_view rest = DropFront(text, 4);
    ParseDayMonthYear(rest, date);
    std::string_view time = DropFront(rest, 10);
    date.Hour = NumberWord(1, time, ":");
    date.Minute = NumberWord(2, time, ":");
  } else if (at(2) == '-') {
    // "05-03-99 07:08:09" with a numeric month.
    std::string t(text);
    std::replace_if(
        t.begin(), t.end(), [](char c) { return c == '-' || c == ':'; }, ' ');
    date.Day = NumberWord(1, t, " ");
    date.Month = NumberWord(2, t, " ");
    date.Year = NumberWord(3, t, " ");
    date.Hour = NumberWord(4, t, " ");
    date.Minute = NumberWord(5, t, " ");
    date.Second = NumberWord(6, t, " ");
  }
  date.Year = ShortYearToFull(date.Year);
}

}  // namespace tovik
