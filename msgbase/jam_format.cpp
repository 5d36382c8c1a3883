#include "msgbase/jam_format.h"

#include <algorithm>

#include "msgbase/crc32.h"
#include "msgbase/le.h"
#include "msgbase/message_base.h"

namespace tovik {

void JamBaseHeader::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  LePutBytes(p, Signature);
  LePut32(p + 4, DateCreated);
  LePut32(p + 8, ModCounter);
  LePut32(p + 12, ActiveMsgs);
  LePut32(p + 16, PasswordCrc);
  LePut32(p + 20, BaseMsgNum);
  LePutBytes(p + 24, Reserved);
}

JamBaseHeader JamBaseHeader::Decode(std::span<const std::uint8_t, kSize> in) {
  const std::uint8_t* p = in.data();
  JamBaseHeader h;
  LeGetBytes(p, h.Signature);
  h.DateCreated = LeGet32(p + 4);
  h.ModCounter = LeGet32(p + 8);
  h.ActiveMsgs = LeGet32(p + 12);
  h.PasswordCrc = LeGet32(p + 16);
  h.BaseMsgNum = LeGet32(p + 20);
  LeGetBytes(p + 24, h.Reserved);
  return h;
}

void JamMsgHeader::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  LePutBytes(p, Signature);
  LePut16(p + 4, Revision);
  LePut16(p + 6, ReservedWord);
  LePut32(p + 8, SubfieldLen);
  LePut32(p + 12, TimesRead);
  LePut32(p + 16, MsgIdCrc);
  LePut32(p + 20, ReplyCrc);
  LePut32(p + 24, ReplyTo);
  LePut32(p + 28, Reply1st);
  LePut32(p + 32, ReplyNext);
  LePut32(p + 36, DateWritten);
  LePut32(p + 40, DateReceived);
  LePut32(p + 44, DateProcessed);
  LePut32(p + 48, MessageNumber);
  LePut32(p + 52, Attribute);
  LePut32(p + 56, Attribute2);
  LePut32(p + 60, TextOffset);
  LePut32(p + 64, TextLen);
  LePut32(p + 68, PasswordCrc);
  LePut32(p + 72, Cost);
}

JamMsgHeader JamMsgHeader::Decode(std::span<const std::uint8_t, kSize> in) {
  const std::uint8_t* p = in.data();
  JamMsgHeader h;
  LeGetBytes(p, h.Signature);
  h.Revision = LeGet16(p + 4);
  h.ReservedWord = LeGet16(p + 6);
  h.SubfieldLen = LeGet32(p + 8);
  h.TimesRead = LeGet32(p + 12);
  h.MsgIdCrc = LeGet32(p + 16);
  h.ReplyCrc = LeGet32(p + 20);
  h.ReplyTo = LeGet32(p + 24);
  h.Reply1st = LeGet32(p + 28);
  h.ReplyNext = LeGet32(p + 32);
  h.DateWritten = LeGet32(p + 36);
  h.DateReceived = LeGet32(p + 40);
  h.DateProcessed = LeGet32(p + 44);
  h.MessageNumber = LeGet32(p + 48);
  h.Attribute = LeGet32(p + 52);
  h.Attribute2 = LeGet32(p + 56);
  h.TextOffset = LeGet32(p + 60);
  h.TextLen = LeGet32(p + 64);
  h.PasswordCrc = LeGet32(p + 68);
  h.Cost = LeGet32(p + 72);
  return h;
}

void JamIndexRecord::Encode(std::span<std::uint8_t, kSize> out) const {
  LePut32(out.data(), ToCrc);
  LePut32(out.data() + 4, HdrOffset);
}

JamIndexRecord JamIndexRecord::Decode(std::span<const std::uint8_t, kSize> in) {
  return JamIndexRecord{LeGet32(in.data()), LeGet32(in.data() + 4)};
}

void JamLastRead::Encode(std::span<std::uint8_t, kSize> out) const {
  LePut32(out.data(), UserCrc);
  LePut32(out.data() + 4, UserId);
  LePut32(out.data() + 8, LastReadMsg);
  LePut32(out.data() + 12, HighReadMsg);
}

JamLastRead JamLastRead::Decode(std::span<const std::uint8_t, kSize> in) {
  return JamLastRead{LeGet32(in.data()), LeGet32(in.data() + 4), LeGet32(in.data() + 8),
                     LeGet32(in.data() + 12)};
}

bool AppendJamSubfield(std::string& out, std::uint16_t type, std::string_view data,
                       std::size_t room) {
  if (out.size() > room || data.size() > room - out.size() ||
      kJamSubfieldPrefix > room - out.size() - data.size()) {
    return false;
  }
  char prefix[kJamSubfieldPrefix];
  LePut16(prefix, type);
  LePut16(prefix + 2, 0);
  LePut32(prefix + 4, static_cast<std::uint32_t>(data.size()));
  out.append(prefix, sizeof prefix);
  out.append(data);
  return true;
}

bool NextJamSubfield(std::span<const std::uint8_t> area, std::size_t& pos, JamSubfield& out) {
  if (pos > area.size() || area.size() - pos < kJamSubfieldPrefix) return false;
  const std::uint8_t* p = area.data() + pos;
  const std::uint32_t length = LeGet32(p + 4);
  if (length > area.size() - pos - kJamSubfieldPrefix) return false;
  out.LoId = LeGet16(p);
  out.HiId = LeGet16(p + 2);
  out.Data = std::string_view(reinterpret_cast<const char*>(p + kJamSubfieldPrefix), length);
  pos += kJamSubfieldPrefix + length;
  return true;
}

std::uint32_t JamAttrBit(std::uint32_t generic) {
  switch (generic) {
    case kMsgPrivate:
      return jam_attr::kPrivate;
    case kMsgCrash:
      return jam_attr::kCrash;
    case kMsgReceived:
      return jam_attr::kRead;
    case kMsgSent:
      return jam_attr::kSent;
    case kMsgFileAttached:
      return jam_attr::kFileAttach;
    case kMsgInTransit:
      return jam_attr::kInTransit;
    case kMsgOrphan:
      return jam_attr::kOrphan;
    case kMsgKillSent:
      return jam_attr::kKillSent;
    case kMsgLocal:
      return jam_attr::kLocal;
    case kMsgHold:
      return jam_attr::kHold;
    case kMsgFileRequest:
      return jam_attr::kFileRequest;
    case kMsgReturnReceiptRequest:
      return jam_attr::kReceiptReq;
    case kMsgAuditRequest:
      return jam_attr::kConfirmReq;
    case jam_attr::kTypeLocal:
    case jam_attr::kTypeEcho:
    case jam_attr::kTypeNet:
      return generic;
    default:
      return 0;
  }
}

std::uint32_t JamNameCrc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (char c : text) crc = Crc32Update(static_cast<std::uint8_t>(LowerChar(c)), crc);
  return crc;
}

}  // namespace tovik
