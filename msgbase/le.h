// Little-endian codecs for the on-disk records of the message bases. Every record is encoded
// and decoded field by field through these helpers, never by copying a struct, so neither the
// host byte order nor structure padding can leak into a base file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tovik {

// A one-byte element type: char, signed/unsigned char or std::byte.
template <typename B>
concept ByteType = sizeof(B) == 1 && (std::is_integral_v<B> || std::is_same_v<B, std::byte>);

template <ByteType B>
constexpr std::uint8_t LeGet8(const B* p) {
  return static_cast<std::uint8_t>(p[0]);
}

template <ByteType B>
constexpr std::uint16_t LeGet16(const B* p) {
  return static_cast<std::uint16_t>(LeGet8(p) | (LeGet8(p + 1) << 8));
}

template <ByteType B>
constexpr std::uint32_t LeGet32(const B* p) {
  return static_cast<std::uint32_t>(LeGet16(p)) |
         (static_cast<std::uint32_t>(LeGet16(p + 2)) << 16);
}

template <ByteType B>
constexpr std::int16_t LeGetI16(const B* p) {
  return static_cast<std::int16_t>(LeGet16(p));
}

template <ByteType B>
constexpr std::int32_t LeGetI32(const B* p) {
  return static_cast<std::int32_t>(LeGet32(p));
}

template <ByteType B>
constexpr void LePut8(B* p, std::uint8_t v) {
  p[0] = static_cast<B>(v);
}

template <ByteType B>
constexpr void LePut16(B* p, std::uint16_t v) {
  LePut8(p, static_cast<std::uint8_t>(v & 0xFF));
  LePut8(p + 1, static_cast<std::uint8_t>(v >> 8));
}

template <ByteType B>
constexpr void LePut32(B* p, std::uint32_t v) {
  LePut16(p, static_cast<std::uint16_t>(v & 0xFFFF));
  LePut16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// Signed values are stored in two's complement.
template <ByteType B>
constexpr void LePutI16(B* p, std::int16_t v) {
  LePut16(p, static_cast<std::uint16_t>(v));
}

template <ByteType B>
constexpr void LePutI32(B* p, std::int32_t v) {
  LePut32(p, static_cast<std::uint32_t>(v));
}

}  // namespace tovik
