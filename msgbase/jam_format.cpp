/*
 * Packs and walks the length-prefixed subfields of a message header, and turns generic attributes
 * and names into the values JAM stores. The writer and the walker share one 8-byte prefix layout,
 * so an area built by repeated appends reads back in the same order. No state is kept between
 * calls: the walker's position belongs to the caller.
 */
#include "msgbase/jam_format.h"

#include <algorithm>

#include "msgbase/attributes.h"
#include "msgbase/crc32.h"
#include "msgbase/le.h"

namespace tovik {

bool AppendJamSubfield(std::string& out, std::uint16_t type, std::string_view data,
                       std::size_t room) {
  // Each subtraction is guarded by the test before it, so none wraps. With room 100 and 80 bytes
  // used, 12 data bytes just fit; 13 leave 7 for the prefix and are refused.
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
  // The stored length is compared with the bytes left, not added to pos, so a huge value cannot
  // overflow. False also marks the normal end, where pos equals the area size.
  if (length > area.size() - pos - kJamSubfieldPrefix) return false;
  out.LoId = LeGet16(p);
  out.HiId = LeGet16(p + 2);
  out.Data = std::string_view(reinterpret_cast<const char*>(p + kJamSubfieldPrefix), length);
  pos += kJamSubfieldPrefix + length;
  return true;
}

std::uint32_t JamAttrBit(std::uint32_t generic) {
  // Matches a single bit only; a combined mask yields 0.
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
  // The cast stops bytes from 0x80 up being sign-extended. Empty text returns 0xFFFFFFFF, the same
  // value as kJamNoCrc.
  for (char c : text) crc = Crc32Update(static_cast<std::uint8_t>(LowerChar(c)), crc);
  return crc;
}

}  // namespace tovik
