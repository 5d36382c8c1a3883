// The generic message attribute bits and their short names. Each format maps the bits to its
// own header bits.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovik {

inline constexpr std::uint32_t kMsgPrivate = 0x0001;
inline constexpr std::uint32_t kMsgCrash = 0x0002;
inline constexpr std::uint32_t kMsgReceived = 0x0004;
inline constexpr std::uint32_t kMsgSent = 0x0008;
inline constexpr std::uint32_t kMsgFileAttached = 0x0010;
inline constexpr std::uint32_t kMsgInTransit = 0x0020;
inline constexpr std::uint32_t kMsgOrphan = 0x0040;
inline constexpr std::uint32_t kMsgKillSent = 0x0080;
inline constexpr std::uint32_t kMsgLocal = 0x0100;
inline constexpr std::uint32_t kMsgHold = 0x0200;
inline constexpr std::uint32_t kMsgFileRequest = 0x0400;
inline constexpr std::uint32_t kMsgReturnReceiptRequest = 0x0800;
inline constexpr std::uint32_t kMsgIsReturnReceipt = 0x1000;
inline constexpr std::uint32_t kMsgAuditRequest = 0x2000;
inline constexpr std::uint32_t kMsgFileUpdateRequest = 0x4000;
inline constexpr std::uint32_t kMsgScanned = 0x8000;

// Short names of the attribute bits: entry i names the bit 1 << i.
inline constexpr std::array<std::string_view, 16> kMsgAttrNames = {
    "Pvt", "Cra", "Rcv", "Snt", "Att", "Trs", "Orp", "K/s",
    "Loc", "Hld", "FRq", "RRq", "RRc", "ARq", "URq", "Sca"};

}  // namespace tovik
