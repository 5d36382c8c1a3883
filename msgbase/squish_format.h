// The Squish message base on disk: a data file (.sqd) that starts with a 256-byte base header
// and holds one frame per message, each frame a 28-byte frame header and the message (a 238-byte
// message header, the control information, the body and a NUL); an index file (.sqi) with one
// 12-byte record per message; a last-read file (.sql) of one dword per user. All numbers are
// little-endian. This header is the one place that knows the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "msgbase/fido_address.h"
#include "msgbase/le.h"

namespace tovik {

// File suffixes, appended to a base path that ends with ".". Lower case, as every Linux
// tosser and reader names them; files in another case are still found when opened.
inline constexpr std::string_view kSquishDataSuffix = "sqd";
inline constexpr std::string_view kSquishIndexSuffix = "sqi";
inline constexpr std::string_view kSquishLastReadSuffix = "sql";

inline constexpr std::uint32_t kSquishFrameId = 0xAFAE4453;
inline constexpr std::uint16_t kSquishFrameMessage = 0;
inline constexpr std::uint16_t kSquishFrameFree = 1;

// Set in a new message's attributes: its unique-number field is valid.
inline constexpr std::uint32_t kSquishAttrUid = 0x20000;

// The working limits of the control information (NUL included) and of one control line.
inline constexpr std::int32_t kSquishMaxControlWrite = 65521;
inline constexpr std::int32_t kSquishMaxControlRead = 65520;
inline constexpr std::int32_t kSquishMaxControlLine = 16383;

// An address in a message header: zone, net, node and point, a signed word each.
template <>
struct LeCodec<FidoAddress> {
  static constexpr auto kFields =
      LeFields(&FidoAddress::Zone, &FidoAddress::Net, &FidoAddress::Node, &FidoAddress::Point);
  static constexpr std::size_t kSize = LeSizeOf(kFields);
  static constexpr void Put(std::uint8_t* p, const FidoAddress& v) { LeEncode(kFields, v, p); }
  static constexpr void Get(const std::uint8_t* p, FidoAddress& v) { LeDecode(kFields, p, v); }
};

// The first 256 bytes of the data file.
struct SquishBaseHeader {
  static constexpr std::size_t kSize = 256;

  std::uint16_t HeaderLength = 256;
  std::uint16_t Reserved = 0;
  std::uint32_t NumMsgs = 0;
  std::uint32_t HighMsg = 0;
  std::uint32_t SkipMsgs = 0;
  std::uint32_t HighWater = 0;
  std::uint32_t NextUniqueNum = 1;
  std::array<char, 80> BaseName{};
  std::uint32_t FirstFrame = 0;
  std::uint32_t LastFrame = 0;
  std::uint32_t FirstFreeFrame = 0;
  std::uint32_t LastFreeFrame = 0;
  std::uint32_t EndFrame = 256;
  std::uint32_t MaxMsgs = 0;
  std::uint16_t KeepDays = 0;
  // The size of a frame header: other programs walk the frames by this value.
  std::uint16_t FrameHeaderSize = 28;
  std::array<std::uint8_t, 124> Reserved2{};

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(
        &SquishBaseHeader::HeaderLength, &SquishBaseHeader::Reserved, &SquishBaseHeader::NumMsgs,
        &SquishBaseHeader::HighMsg, &SquishBaseHeader::SkipMsgs, &SquishBaseHeader::HighWater,
        &SquishBaseHeader::NextUniqueNum, &SquishBaseHeader::BaseName,
        &SquishBaseHeader::FirstFrame, &SquishBaseHeader::LastFrame,
        &SquishBaseHeader::FirstFreeFrame, &SquishBaseHeader::LastFreeFrame,
        &SquishBaseHeader::EndFrame, &SquishBaseHeader::MaxMsgs, &SquishBaseHeader::KeepDays,
        &SquishBaseHeader::FrameHeaderSize, &SquishBaseHeader::Reserved2);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static SquishBaseHeader Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
  friend bool operator==(const SquishBaseHeader&, const SquishBaseHeader&) = default;
};
static_assert(LeSizeOf(SquishBaseHeader::Fields()) == SquishBaseHeader::kSize);

// The header in front of every frame, message or free.
struct SquishFrameHeader {
  static constexpr std::size_t kSize = 28;

  std::uint32_t Id = kSquishFrameId;
  std::uint32_t NextFrame = 0;
  std::uint32_t PrevFrame = 0;
  std::uint32_t FrameLength = 0;    // bytes after this header that the frame owns
  std::uint32_t MsgLength = 0;      // 238 + control length + body + 1
  std::uint32_t ControlLength = 0;  // control information, its NUL included
  std::uint16_t FrameType = kSquishFrameMessage;
  std::uint16_t Reserved = 0;

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&SquishFrameHeader::Id, &SquishFrameHeader::NextFrame,
                    &SquishFrameHeader::PrevFrame, &SquishFrameHeader::FrameLength,
                    &SquishFrameHeader::MsgLength, &SquishFrameHeader::ControlLength,
                    &SquishFrameHeader::FrameType, &SquishFrameHeader::Reserved);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static SquishFrameHeader Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
  friend bool operator==(const SquishFrameHeader&, const SquishFrameHeader&) = default;
};
static_assert(LeSizeOf(SquishFrameHeader::Fields()) == SquishFrameHeader::kSize);

// The message header at the start of a message frame's contents.
struct SquishMsgHeader {
  static constexpr std::size_t kSize = 238;

  std::uint32_t Attr = 0;
  std::array<char, 36> From{};
  std::array<char, 36> To{};
  std::array<char, 72> Subject{};
  FidoAddress Orig;
  FidoAddress Dest;
  std::uint32_t DateWritten = 0;  // MsgStamp: date word low, time word high
  std::uint32_t DateArrived = 0;
  std::int16_t UtcOffset = 0;
  std::uint32_t ReplyTo = 0;
  std::array<std::uint32_t, 9> Replies{};
  std::uint32_t UniqueId = 0;
  std::array<char, 20> DateText{};  // "05 Mar 98  14:07:32", zero-terminated

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&SquishMsgHeader::Attr, &SquishMsgHeader::From, &SquishMsgHeader::To,
                    &SquishMsgHeader::Subject, &SquishMsgHeader::Orig, &SquishMsgHeader::Dest,
                    &SquishMsgHeader::DateWritten, &SquishMsgHeader::DateArrived,
                    &SquishMsgHeader::UtcOffset, &SquishMsgHeader::ReplyTo,
                    &SquishMsgHeader::Replies, &SquishMsgHeader::UniqueId,
                    &SquishMsgHeader::DateText);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static SquishMsgHeader Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
  friend bool operator==(const SquishMsgHeader&, const SquishMsgHeader&) = default;
};
static_assert(LeSizeOf(SquishMsgHeader::Fields()) == SquishMsgHeader::kSize);

// One record of the index file.
struct SquishIndexRecord {
  static constexpr std::size_t kSize = 12;

  std::uint32_t Offset = 0;  // of the message's frame in the data file
  std::uint32_t UniqueId = 0;
  std::uint32_t Hash = 0;  // SquishHash of the recipient

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&SquishIndexRecord::Offset, &SquishIndexRecord::UniqueId,
                    &SquishIndexRecord::Hash);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static SquishIndexRecord Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
  friend bool operator==(const SquishIndexRecord&, const SquishIndexRecord&) = default;
};
static_assert(LeSizeOf(SquishIndexRecord::Fields()) == SquishIndexRecord::kSize);

// The index hash of a recipient name, as every Squish program computes it: ASCII letters
// lowered, bytes taken unsigned, the top bit never set (others use it to mark received mail).
std::uint32_t SquishHash(std::string_view name);

// The Squish attribute bit for one generic attribute bit; 0 for anything else.
std::uint32_t SquishAttrBit(std::uint32_t generic);

}  // namespace tovik
