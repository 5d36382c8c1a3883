#include "msgbase/msgdir_format.h"

#include <algorithm>

#include "msgbase/le.h"
#include "msgbase/message_base.h"
#include "msgbase/words.h"

namespace tovik {

namespace {

// Byte offsets of the header fields.
constexpr std::size_t kOffFrom = 0;
constexpr std::size_t kOffTo = 36;
constexpr std::size_t kOffSubject = 72;
constexpr std::size_t kOffDateTime = 144;
constexpr std::size_t kOffTimesRead = 164;
constexpr std::size_t kOffDestNode = 166;
constexpr std::size_t kOffOrigNode = 168;
constexpr std::size_t kOffCost = 170;
constexpr std::size_t kOffOrigNet = 172;
constexpr std::size_t kOffDestNet = 174;
constexpr std::size_t kOffDateWritten = 176;
constexpr std::size_t kOffDateArrived = 180;
constexpr std::size_t kOffReplyTo = 184;
constexpr std::size_t kOffAttribute = 186;
constexpr std::size_t kOffNextReply = 188;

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
  MonthFromName(ExtractWord(2, text, " "), date.Month);
  date.Year = NumberWord(3, text, " ");
}

std::string_view DropFront(std::string_view text, std::size_t count) {
  return text.substr(std::min(count, text.size()));
}

}  // namespace

void MsgFileHeader::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  LePutBytes(p + kOffFrom, FromUserName);
  LePutBytes(p + kOffTo, ToUserName);
  LePutBytes(p + kOffSubject, Subject);
  LePutBytes(p + kOffDateTime, DateTime);
  LePut16(p + kOffTimesRead, TimesRead);
  LePut16(p + kOffDestNode, DestNode);
  LePut16(p + kOffOrigNode, OrigNode);
  LePut16(p + kOffCost, Cost);
  LePut16(p + kOffOrigNet, OrigNet);
  LePut16(p + kOffDestNet, DestNet);
  LePut32(p + kOffDateWritten, DateWritten);
  LePut32(p + kOffDateArrived, DateArrived);
  LePut16(p + kOffReplyTo, ReplyTo);
  LePut16(p + kOffAttribute, Attribute);
  LePut16(p + kOffNextReply, NextReply);
}

MsgFileHeader MsgFileHeader::Decode(std::span<const std::uint8_t, kSize> in) {
  const std::uint8_t* p = in.data();
  MsgFileHeader h;
  LeGetBytes(p + kOffFrom, h.FromUserName);
  LeGetBytes(p + kOffTo, h.ToUserName);
  LeGetBytes(p + kOffSubject, h.Subject);
  LeGetBytes(p + kOffDateTime, h.DateTime);
  h.TimesRead = LeGet16(p + kOffTimesRead);
  h.DestNode = LeGet16(p + kOffDestNode);
  h.OrigNode = LeGet16(p + kOffOrigNode);
  h.Cost = LeGet16(p + kOffCost);
  h.OrigNet = LeGet16(p + kOffOrigNet);
  h.DestNet = LeGet16(p + kOffDestNet);
  h.DateWritten = LeGet32(p + kOffDateWritten);
  h.DateArrived = LeGet32(p + kOffDateArrived);
  h.ReplyTo = LeGet16(p + kOffReplyTo);
  h.Attribute = LeGet16(p + kOffAttribute);
  h.NextReply = LeGet16(p + kOffNextReply);
  return h;
}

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

std::string MsgDirDateText(const DateTimeRec& date) {
  std::string t = TwoDigits(date.Day);
  t += ' ';
  t += MonthName(date.Month);
  t += ' ';
  t += TwoDigits(FullYearToShort(date.Year));
  t += "  ";
  t += TwoDigits(date.Hour);
  t += ':';
  t += TwoDigits(date.Minute);
  t += ':';
  t += TwoDigits(date.Second);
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
