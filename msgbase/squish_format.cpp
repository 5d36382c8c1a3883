#include "msgbase/squish_format.h"

#include <algorithm>

#include "msgbase/crc32.h"
#include "msgbase/le.h"
#include "msgbase/message_base.h"
#include "msgbase/msgdir_format.h"

namespace tovik {

namespace {

// Base header offsets.
constexpr std::size_t kBhHeaderLength = 0;
constexpr std::size_t kBhReserved = 2;
constexpr std::size_t kBhNumMsgs = 4;
constexpr std::size_t kBhHighMsg = 8;
constexpr std::size_t kBhSkipMsgs = 12;
constexpr std::size_t kBhHighWater = 16;
constexpr std::size_t kBhNextUniqueNum = 20;
constexpr std::size_t kBhBaseName = 24;
constexpr std::size_t kBhFirstFrame = 104;
constexpr std::size_t kBhLastFrame = 108;
constexpr std::size_t kBhFirstFreeFrame = 112;
constexpr std::size_t kBhLastFreeFrame = 116;
constexpr std::size_t kBhEndFrame = 120;
constexpr std::size_t kBhMaxMsgs = 124;
constexpr std::size_t kBhKeepDays = 128;
constexpr std::size_t kBhFrameHeaderSize = 130;
constexpr std::size_t kBhReserved2 = 132;

// Frame header offsets.
constexpr std::size_t kFhId = 0;
constexpr std::size_t kFhNextFrame = 4;
constexpr std::size_t kFhPrevFrame = 8;
constexpr std::size_t kFhFrameLength = 12;
constexpr std::size_t kFhMsgLength = 16;
constexpr std::size_t kFhControlLength = 20;
constexpr std::size_t kFhFrameType = 24;
constexpr std::size_t kFhReserved = 26;

// Message header offsets.
constexpr std::size_t kMhAttr = 0;
constexpr std::size_t kMhFrom = 4;
constexpr std::size_t kMhTo = 40;
constexpr std::size_t kMhSubject = 76;
constexpr std::size_t kMhOrig = 148;
constexpr std::size_t kMhDest = 156;
constexpr std::size_t kMhDateWritten = 164;
constexpr std::size_t kMhDateArrived = 168;
constexpr std::size_t kMhUtcOffset = 172;
constexpr std::size_t kMhReplyTo = 174;
constexpr std::size_t kMhReplies = 178;
constexpr std::size_t kMhUniqueId = 214;
constexpr std::size_t kMhDateText = 218;

// Index record offsets.
constexpr std::size_t kIxOffset = 0;
constexpr std::size_t kIxUniqueId = 4;
constexpr std::size_t kIxHash = 8;

void PutAddress(std::uint8_t* out, const FidoAddress& a) {
  LePutI16(out, a.Zone);
  LePutI16(out + 2, a.Net);
  LePutI16(out + 4, a.Node);
  LePutI16(out + 6, a.Point);
}

FidoAddress GetAddress(const std::uint8_t* in) {
  FidoAddress a;
  a.Zone = LeGetI16(in);
  a.Net = LeGetI16(in + 2);
  a.Node = LeGetI16(in + 4);
  a.Point = LeGetI16(in + 6);
  return a;
}

}  // namespace

void SquishBaseHeader::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  LePut16(p + kBhHeaderLength, HeaderLength);
  LePut16(p + kBhReserved, Reserved);
  LePut32(p + kBhNumMsgs, NumMsgs);
  LePut32(p + kBhHighMsg, HighMsg);
  LePut32(p + kBhSkipMsgs, SkipMsgs);
  LePut32(p + kBhHighWater, HighWater);
  LePut32(p + kBhNextUniqueNum, NextUniqueNum);
  LePutBytes(p + kBhBaseName, BaseName);
  LePut32(p + kBhFirstFrame, FirstFrame);
  LePut32(p + kBhLastFrame, LastFrame);
  LePut32(p + kBhFirstFreeFrame, FirstFreeFrame);
  LePut32(p + kBhLastFreeFrame, LastFreeFrame);
  LePut32(p + kBhEndFrame, EndFrame);
  LePut32(p + kBhMaxMsgs, MaxMsgs);
  LePut16(p + kBhKeepDays, KeepDays);
  LePut16(p + kBhFrameHeaderSize, FrameHeaderSize);
  LePutBytes(p + kBhReserved2, Reserved2);
}

SquishBaseHeader SquishBaseHeader::Decode(std::span<const std::uint8_t, kSize> in) {
  const std::uint8_t* p = in.data();
  SquishBaseHeader h;
  h.HeaderLength = LeGet16(p + kBhHeaderLength);
  h.Reserved = LeGet16(p + kBhReserved);
  h.NumMsgs = LeGet32(p + kBhNumMsgs);
  h.HighMsg = LeGet32(p + kBhHighMsg);
  h.SkipMsgs = LeGet32(p + kBhSkipMsgs);
  h.HighWater = LeGet32(p + kBhHighWater);
  h.NextUniqueNum = LeGet32(p + kBhNextUniqueNum);
  LeGetBytes(p + kBhBaseName, h.BaseName);
  h.FirstFrame = LeGet32(p + kBhFirstFrame);
  h.LastFrame = LeGet32(p + kBhLastFrame);
  h.FirstFreeFrame = LeGet32(p + kBhFirstFreeFrame);
  h.LastFreeFrame = LeGet32(p + kBhLastFreeFrame);
  h.EndFrame = LeGet32(p + kBhEndFrame);
  h.MaxMsgs = LeGet32(p + kBhMaxMsgs);
  h.KeepDays = LeGet16(p + kBhKeepDays);
  h.FrameHeaderSize = LeGet16(p + kBhFrameHeaderSize);
  LeGetBytes(p + kBhReserved2, h.Reserved2);
  return h;
}

void SquishFrameHeader::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  LePut32(p + kFhId, Id);
  LePut32(p + kFhNextFrame, NextFrame);
  LePut32(p + kFhPrevFrame, PrevFrame);
  LePut32(p + kFhFrameLength, FrameLength);
  LePut32(p + kFhMsgLength, MsgLength);
  LePut32(p + kFhControlLength, ControlLength);
  LePut16(p + kFhFrameType, FrameType);
  LePut16(p + kFhReserved, Reserved);
}

SquishFrameHeader SquishFrameHeader::Decode(std::span<const std::uint8_t, kSize> in) {
  const std::uint8_t* p = in.data();
  SquishFrameHeader h;
  h.Id = LeGet32(p + kFhId);
  h.NextFrame = LeGet32(p + kFhNextFrame);
  h.PrevFrame = LeGet32(p + kFhPrevFrame);
  h.FrameLength = LeGet32(p + kFhFrameLength);
  h.MsgLength = LeGet32(p + kFhMsgLength);
  h.ControlLength = LeGet32(p + kFhControlLength);
  h.FrameType = LeGet16(p + kFhFrameType);
  h.Reserved = LeGet16(p + kFhReserved);
  return h;
}

void SquishMsgHeader::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  LePut32(p + kMhAttr, Attr);
  LePutBytes(p + kMhFrom, From);
  LePutBytes(p + kMhTo, To);
  LePutBytes(p + kMhSubject, Subject);
  PutAddress(p + kMhOrig, Orig);
  PutAddress(p + kMhDest, Dest);
  LePut32(p + kMhDateWritten, DateWritten);
  LePut32(p + kMhDateArrived, DateArrived);
  LePutI16(p + kMhUtcOffset, UtcOffset);
  LePut32(p + kMhReplyTo, ReplyTo);
  for (std::size_t i = 0; i < Replies.size(); ++i) LePut32(p + kMhReplies + 4 * i, Replies[i]);
  LePut32(p + kMhUniqueId, UniqueId);
  LePutBytes(p + kMhDateText, DateText);
}

SquishMsgHeader SquishMsgHeader::Decode(std::span<const std::uint8_t, kSize> in) {
  const std::uint8_t* p = in.data();
  SquishMsgHeader h;
  h.Attr = LeGet32(p + kMhAttr);
  LeGetBytes(p + kMhFrom, h.From);
  LeGetBytes(p + kMhTo, h.To);
  LeGetBytes(p + kMhSubject, h.Subject);
  h.Orig = GetAddress(p + kMhOrig);
  h.Dest = GetAddress(p + kMhDest);
  h.DateWritten = LeGet32(p + kMhDateWritten);
  h.DateArrived = LeGet32(p + kMhDateArrived);
  h.UtcOffset = LeGetI16(p + kMhUtcOffset);
  h.ReplyTo = LeGet32(p + kMhReplyTo);
  for (std::size_t i = 0; i < h.Replies.size(); ++i) h.Replies[i] = LeGet32(p + kMhReplies + 4 * i);
  h.UniqueId = LeGet32(p + kMhUniqueId);
  LeGetBytes(p + kMhDateText, h.DateText);
  return h;
}

void SquishIndexRecord::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  LePut32(p + kIxOffset, Offset);
  LePut32(p + kIxUniqueId, UniqueId);
  LePut32(p + kIxHash, Hash);
}

SquishIndexRecord SquishIndexRecord::Decode(std::span<const std::uint8_t, kSize> in) {
  const std::uint8_t* p = in.data();
  SquishIndexRecord r;
  r.Offset = LeGet32(p + kIxOffset);
  r.UniqueId = LeGet32(p + kIxUniqueId);
  r.Hash = LeGet32(p + kIxHash);
  return r;
}

std::uint32_t SquishHash(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) {
    h = (h << 4) + static_cast<std::uint8_t>(LowerChar(c));
    // The top nibble is folded back with OR, not XOR: every other Squish program does so,
    // and a different hash would make their look-ups by name miss our messages.
    if (const std::uint32_t g = h & 0xF0000000u; g != 0) h |= (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

std::uint32_t SquishAttrBit(std::uint32_t generic) {
  // The bits of the *.MSG header, which Squish took over, and one more of its own above them.
  if (generic == kMsgScanned) return generic << 1;
  return MsgDirAttrBit(generic);
}

}  // namespace tovik
