// The JAM message base files: a header file (.jhr) with a 1024-byte base header and one
// message header (fixed part plus subfields) per message, an index file (.jdx) with one
// 8-byte record per message number, a text file (.jdt) and a last-read file (.jlr). All
// numbers little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/le.h"

namespace tovik {

// Suffixes of the four files, added to a base path that ends with ".". New files get them in
// lower case, as the Linux tossers and readers name them; existing files are found in any case.
inline constexpr std::string_view kJamHeaderSuffix = "jhr";
inline constexpr std::string_view kJamIndexSuffix = "jdx";
inline constexpr std::string_view kJamTextSuffix = "jdt";
inline constexpr std::string_view kJamLastReadSuffix = "jlr";

inline constexpr std::array<std::uint8_t, 4> kJamSignature = {'J', 'A', 'M', 0};
// The header offset of an index record whose message was deleted (and its recipient CRC).
inline constexpr std::uint32_t kJamDeleted = 0xFFFFFFFF;
inline constexpr std::uint32_t kJamNoCrc = 0xFFFFFFFF;
// Room for the subfields of one message.
inline constexpr std::size_t kJamSubfieldRoom = 12288;
// Sender, recipient and subject are kept to this many characters: readers cut longer ones.
inline constexpr std::size_t kJamMaxNameLength = 100;

// The first 1024 bytes of the header file.
struct JamBaseHeader {
  static constexpr std::size_t kSize = 1024;

  std::array<std::uint8_t, 4> Signature = kJamSignature;
  std::uint32_t DateCreated = 0;
  std::uint32_t ModCounter = 0;
  std::uint32_t ActiveMsgs = 0;
  std::uint32_t PasswordCrc = kJamNoCrc;
  std::uint32_t BaseMsgNum = 1;
  std::array<std::uint8_t, 1000> Reserved{};  // kept as found

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&JamBaseHeader::Signature, &JamBaseHeader::DateCreated,
                    &JamBaseHeader::ModCounter, &JamBaseHeader::ActiveMsgs,
                    &JamBaseHeader::PasswordCrc, &JamBaseHeader::BaseMsgNum,
                    &JamBaseHeader::Reserved);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static JamBaseHeader Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
};
static_assert(LeSizeOf(JamBaseHeader::Fields()) == JamBaseHeader::kSize);

// The fixed part of a message header; the subfields follow it directly.
struct JamMsgHeader {
  static constexpr std::size_t kSize = 76;

  std::array<std::uint8_t, 4> Signature = kJamSignature;
  std::uint16_t Revision = 1;
  std::uint16_t ReservedWord = 0;
  std::uint32_t SubfieldLen = 0;
  std::uint32_t TimesRead = 0;
  std::uint32_t MsgIdCrc = kJamNoCrc;
  std::uint32_t ReplyCrc = kJamNoCrc;
  std::uint32_t ReplyTo = 0;
  std::uint32_t Reply1st = 0;
  std::uint32_t ReplyNext = 0;
  std::uint32_t DateWritten = 0;
  std::uint32_t DateReceived = 0;
  std::uint32_t DateProcessed = 0;
  std::uint32_t MessageNumber = 0;
  std::uint32_t Attribute = 0;
  std::uint32_t Attribute2 = 0;
  std::uint32_t TextOffset = 0;
  std::uint32_t TextLen = 0;
  std::uint32_t PasswordCrc = kJamNoCrc;
  std::uint32_t Cost = 0;

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&JamMsgHeader::Signature, &JamMsgHeader::Revision, &JamMsgHeader::ReservedWord,
                    &JamMsgHeader::SubfieldLen, &JamMsgHeader::TimesRead, &JamMsgHeader::MsgIdCrc,
                    &JamMsgHeader::ReplyCrc, &JamMsgHeader::ReplyTo, &JamMsgHeader::Reply1st,
                    &JamMsgHeader::ReplyNext, &JamMsgHeader::DateWritten,
                    &JamMsgHeader::DateReceived, &JamMsgHeader::DateProcessed,
                    &JamMsgHeader::MessageNumber, &JamMsgHeader::Attribute,
                    &JamMsgHeader::Attribute2, &JamMsgHeader::TextOffset, &JamMsgHeader::TextLen,
                    &JamMsgHeader::PasswordCrc, &JamMsgHeader::Cost);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static JamMsgHeader Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
};
static_assert(LeSizeOf(JamMsgHeader::Fields()) == JamMsgHeader::kSize);

// Record i of the index file belongs to message number base + i.
struct JamIndexRecord {
  static constexpr std::size_t kSize = 8;

  std::uint32_t ToCrc = kJamNoCrc;  // JamNameCrc of the recipient
  std::uint32_t HdrOffset = kJamDeleted;

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&JamIndexRecord::ToCrc, &JamIndexRecord::HdrOffset);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static JamIndexRecord Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
};
static_assert(LeSizeOf(JamIndexRecord::Fields()) == JamIndexRecord::kSize);

struct JamLastRead {
  static constexpr std::size_t kSize = 16;

  std::uint32_t UserCrc = 0;
  std::uint32_t UserId = 0;
  std::uint32_t LastReadMsg = 0;
  std::uint32_t HighReadMsg = 0;

  // The fields in their order on disk.
  static constexpr auto Fields() {
    return LeFields(&JamLastRead::UserCrc, &JamLastRead::UserId, &JamLastRead::LastReadMsg,
                    &JamLastRead::HighReadMsg);
  }
  void Encode(std::span<std::uint8_t, kSize> out) const { LeEncode(Fields(), *this, out.data()); }
  static JamLastRead Decode(std::span<const std::uint8_t, kSize> in) {
    return LeDecodeAs(Fields(), in.data());
  }
};
static_assert(LeSizeOf(JamLastRead::Fields()) == JamLastRead::kSize);

// Subfield types.
namespace jam_subfield {
inline constexpr std::uint16_t kOAddress = 0;
inline constexpr std::uint16_t kDAddress = 1;
inline constexpr std::uint16_t kSenderName = 2;
inline constexpr std::uint16_t kReceiverName = 3;
inline constexpr std::uint16_t kMsgId = 4;
inline constexpr std::uint16_t kReplyId = 5;
inline constexpr std::uint16_t kSubject = 6;
inline constexpr std::uint16_t kPid = 7;
inline constexpr std::uint16_t kTrace = 8;
inline constexpr std::uint16_t kEnclosedFile = 9;
inline constexpr std::uint16_t kEnclosedFreq = 11;
inline constexpr std::uint16_t kFtsControlLine = 2000;
inline constexpr std::uint16_t kSeenBy2D = 2001;
inline constexpr std::uint16_t kPath2D = 2002;
inline constexpr std::uint16_t kFlags = 2003;
inline constexpr std::uint16_t kTzUtcInfo = 2004;
}  // namespace jam_subfield

// A subfield: a word type, a word that is always 0, a dword data length, the data.
inline constexpr std::size_t kJamSubfieldPrefix = 8;

struct JamSubfield {
  std::uint16_t LoId = 0;
  std::uint16_t HiId = 0;
  std::string_view Data;  // points into the walked bytes
};

// Appends one subfield to `out`; false, and nothing appended, when `out` would grow past
// `room` bytes.
bool AppendJamSubfield(std::string& out, std::uint16_t type, std::string_view data,
                       std::size_t room = kJamSubfieldRoom);

// Reads the subfield at `pos` in `area` and moves `pos` past it. False, pos unchanged, when
// its prefix or its data would run past the end of `area`.
bool NextJamSubfield(std::span<const std::uint8_t> area, std::size_t& pos, JamSubfield& out);

// Message attribute bits.
namespace jam_attr {
inline constexpr std::uint32_t kLocal = 0x00000001;
inline constexpr std::uint32_t kInTransit = 0x00000002;
inline constexpr std::uint32_t kPrivate = 0x00000004;
inline constexpr std::uint32_t kRead = 0x00000008;
inline constexpr std::uint32_t kSent = 0x00000010;
inline constexpr std::uint32_t kKillSent = 0x00000020;
inline constexpr std::uint32_t kHold = 0x00000080;
inline constexpr std::uint32_t kCrash = 0x00000100;
inline constexpr std::uint32_t kFileRequest = 0x00001000;
inline constexpr std::uint32_t kFileAttach = 0x00002000;
inline constexpr std::uint32_t kReceiptReq = 0x00010000;
inline constexpr std::uint32_t kConfirmReq = 0x00020000;
inline constexpr std::uint32_t kOrphan = 0x00040000;
inline constexpr std::uint32_t kTypeLocal = 0x00800000;
inline constexpr std::uint32_t kTypeEcho = 0x01000000;
inline constexpr std::uint32_t kTypeNet = 0x02000000;
}  // namespace jam_attr

// The JAM bit for one generic attribute bit (or one of the three message-type bits, which
// pass through); 0 when the format has none for it.
std::uint32_t JamAttrBit(std::uint32_t generic);

// The CRC of names and message ids that the index and headers carry: the CRC-32 step over
// the ASCII-lowered characters, started at 0xFFFFFFFF and not inverted at the end.
std::uint32_t JamNameCrc(std::string_view text);

}  // namespace tovik
