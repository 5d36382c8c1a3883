// The *.MSG layout, described once: one directory per area, one file per message ("12.msg"),
// each file a 190-byte header, the message text and a NUL byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/le.h"
#include "support/dates.h"

namespace tovik {

// The fixed header at the start of every message file.
struct MsgFileHeader {
  static constexpr std::size_t kSize = 190;

  std::array<char, 36> FromUserName{};  // zero-terminated, rest zero
  std::array<char, 36> ToUserName{};
  std::array<char, 72> Subject{};
  std::array<char, 20> DateTime{};  // "05 Mar 99  07:08:09", zero-terminated
  std::uint16_t TimesRead = 0;
  std::uint16_t DestNode = 0;
  std::uint16_t OrigNode = 0;
  std::uint16_t Cost = 0;
  std::uint16_t OrigNet = 0;
  std::uint16_t DestNet = 0;
  std::uint32_t DateWritten = 0;  // packed message stamp (date word first)
  std::uint32_t DateArrived = 0;
  std::uint16_t ReplyTo = 0;
  std::uint16_t Attribute = 0;
  std::uint16_t NextReply = 0;

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&MsgFileHeader::FromUserName, &MsgFileHeader::ToUserName,
                    &MsgFileHeader::Subject, &MsgFileHeader::DateTime, &MsgFileHeader::TimesRead,
                    &MsgFileHeader::DestNode, &MsgFileHeader::OrigNode, &MsgFileHeader::Cost,
                    &MsgFileHeader::OrigNet, &MsgFileHeader::DestNet, &MsgFileHeader::DateWritten,
                    &MsgFileHeader::DateArrived, &MsgFileHeader::ReplyTo, &MsgFileHeader::Attribute,
                    &MsgFileHeader::NextReply);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static MsgFileHeader Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
};
static_assert(LeSizeOf(MsgFileHeader::Fields()) == MsgFileHeader::kSize);

// Names of the files of this format: lower case, as the Linux tossers and readers make them
// (hpt exports only "*.msg"); files left in another case are still found and never replaced.
inline constexpr std::string_view kMsgSuffix = ".msg";
inline constexpr std::string_view kMsgScanPattern = "*.MSG";  // matched without regard to case
inline constexpr std::string_view kMsgLastReadName = "lastread";
// A new message while it is written: a hidden name that no "*.msg" scan matches.
inline constexpr std::string_view kMsgTempPrefix = ".tovik-";
inline constexpr std::string_view kMsgTempSuffix = ".tmp";

// The *.MSG bit for one generic attribute bit; 0 when the format has none for it (an unknown
// value, a combination of bits, or "Sca").
std::uint16_t MsgDirAttrBit(std::uint32_t generic);

// The 19-character date text of the header: "05 Mar 99  07:08:09".
std::string MsgDirDateText(const DateTimeRec& date);
// Reads the date text forms that stations have written into the header; fields that the
// text does not give are 0, and the year is widened from two digits.
void ParseMsgDirDate(std::string_view text, DateTimeRec& date);

}  // namespace tovik
