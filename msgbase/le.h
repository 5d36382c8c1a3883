// Little-endian codecs for the on-disk records of the message bases. Every record is encoded
// and decoded field by field through these helpers, never by copying a struct, so neither the
// host byte order nor structure padding can leak into a base file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <tuple>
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

// A fixed field of bytes or characters (a name, a date text), copied as it stands: a byte's
// bits are the same in every one-byte type, so at run time the field is moved whole.
template <ByteType T, std::size_t N>
constexpr void LePutBytes(std::uint8_t* out, const std::array<T, N>& field) {
  if (std::is_constant_evaluated()) {
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(field[i]);
  } else {
    std::memcpy(out, field.data(), N);
  }
}

template <ByteType T, std::size_t N>
constexpr void LeGetBytes(const std::uint8_t* in, std::array<T, N>& field) {
  if (std::is_constant_evaluated()) {
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<T>(in[i]);
  } else {
    std::memcpy(field.data(), in, N);
  }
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

// Reads little-endian fields from a byte span in order, each read advancing past its field.
// A read that would pass the end gives false, leaves its value alone and fails the reader for
// good, so a walk over a record or subfield list read from disk can check once at its end (or
// at every step) and never read outside its buffer.
class LeReader {
 public:
  LeReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit LeReader(std::span<const std::uint8_t> bytes) : LeReader(bytes.data(), bytes.size()) {}

  bool Get8(std::uint8_t& v) { return Take(1) && (v = LeGet8(at_), true); }
  bool Get16(std::uint16_t& v) { return Take(2) && (v = LeGet16(at_), true); }
  bool Get32(std::uint32_t& v) { return Take(4) && (v = LeGet32(at_), true); }
  bool GetI16(std::int16_t& v) { return Take(2) && (v = LeGetI16(at_), true); }
  bool GetI32(std::int32_t& v) { return Take(4) && (v = LeGetI32(at_), true); }
  // Copies the next `count` bytes.
  bool GetBytes(void* out, std::size_t count) {
    if (!Take(count)) return false;
    if (count != 0) std::memcpy(out, at_, count);
    return true;
  }
  // The next `count` bytes, in place.
  bool GetSpan(std::size_t count, std::span<const std::uint8_t>& out) {
    if (!Take(count)) return false;
    out = std::span<const std::uint8_t>(at_, count);
    return true;
  }
  bool Skip(std::size_t count) { return Take(count); }

  bool Ok() const { return ok_; }
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return ok_ ? size_ - pos_ : 0; }

 private:
  // Makes at_ the start of the next `count` bytes and moves past them.
  bool Take(std::size_t count) {
    if (!ok_ || count > size_ - pos_) {
      ok_ = false;
      return false;
    }
    at_ = data_ + pos_;
    pos_ += count;
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  const std::uint8_t* at_ = nullptr;
  bool ok_ = true;
};

// ---------------------------------------------------------------------------------------
// Records described by one field list. A record lists its fields in their on-disk order
// (LeFields(&Record::A, &Record::B, ...)); their offsets, the record's size and its encoding
// and decoding all follow from that one list, each field stored by the LeCodec of its type.

template <typename T>
struct LeCodec;

template <>
struct LeCodec<std::uint16_t> {
  static constexpr std::size_t kSize = 2;
  static constexpr void Put(std::uint8_t* p, std::uint16_t v) { LePut16(p, v); }
  static constexpr void Get(const std::uint8_t* p, std::uint16_t& v) { v = LeGet16(p); }
};

template <>
struct LeCodec<std::int16_t> {
  static constexpr std::size_t kSize = 2;
  static constexpr void Put(std::uint8_t* p, std::int16_t v) { LePutI16(p, v); }
  static constexpr void Get(const std::uint8_t* p, std::int16_t& v) { v = LeGetI16(p); }
};

template <>
struct LeCodec<std::uint32_t> {
  static constexpr std::size_t kSize = 4;
  static constexpr void Put(std::uint8_t* p, std::uint32_t v) { LePut32(p, v); }
  static constexpr void Get(const std::uint8_t* p, std::uint32_t& v) { v = LeGet32(p); }
};

// A fixed field of bytes or characters, copied as it stands.
template <ByteType T, std::size_t N>
struct LeCodec<std::array<T, N>> {
  static constexpr std::size_t kSize = N;
  static constexpr void Put(std::uint8_t* p, const std::array<T, N>& v) { LePutBytes(p, v); }
  static constexpr void Get(const std::uint8_t* p, std::array<T, N>& v) { LeGetBytes(p, v); }
};

// A fixed run of numbers, one after the other.
template <typename T, std::size_t N>
requires(!ByteType<T>) struct LeCodec<std::array<T, N>> {
  static constexpr std::size_t kSize = N * LeCodec<T>::kSize;
  static constexpr void Put(std::uint8_t* p, const std::array<T, N>& v) {
    for (std::size_t i = 0; i < N; ++i) LeCodec<T>::Put(p + i * LeCodec<T>::kSize, v[i]);
  }
  static constexpr void Get(const std::uint8_t* p, std::array<T, N>& v) {
    for (std::size_t i = 0; i < N; ++i) LeCodec<T>::Get(p + i * LeCodec<T>::kSize, v[i]);
  }
};

template <typename R, typename... T>
struct LeFieldList {
  std::tuple<T R::*...> members;
};

template <typename R, typename... T>
constexpr LeFieldList<R, T...> LeFields(T R::*... members) {
  return LeFieldList<R, T...>{{members...}};
}

// The bytes all fields take together: the record's size on disk.
template <typename R, typename... T>
constexpr std::size_t LeSizeOf(const LeFieldList<R, T...>&) {
  return (LeCodec<T>::kSize + ... + 0);
}

// Where a field starts in the record; past the record's end for a field not in the list.
template <typename R, typename... T, typename M>
constexpr std::size_t LeOffsetOf(const LeFieldList<R, T...>& fields, M R::*member) {
  std::size_t offset = 0;
  std::size_t found = std::numeric_limits<std::size_t>::max();
  std::apply(
      [&](auto... m) {
        const auto visit = [&](auto field) {
          using F = std::remove_cvref_t<decltype(std::declval<R&>().*field)>;
          if constexpr (std::is_same_v<decltype(field), M R::*>) {
            if (field == member) found = offset;
          }
          offset += LeCodec<F>::kSize;
        };
        (visit(m), ...);
      },
      fields.members);
  return found;
}

template <typename R, typename... T>
constexpr void LeEncode(const LeFieldList<R, T...>& fields, const R& record, std::uint8_t* out) {
  std::apply(
      [&](auto... m) {
        std::size_t offset = 0;
        ((LeCodec<T>::Put(out + offset, record.*m), offset += LeCodec<T>::kSize), ...);
      },
      fields.members);
}

template <typename R, typename... T>
constexpr void LeDecode(const LeFieldList<R, T...>& fields, const std::uint8_t* in, R& record) {
  std::apply(
      [&](auto... m) {
        std::size_t offset = 0;
        ((LeCodec<T>::Get(in + offset, record.*m), offset += LeCodec<T>::kSize), ...);
      },
      fields.members);
}

template <typename R, typename... T>
constexpr R LeDecodeAs(const LeFieldList<R, T...>& fields, const std::uint8_t* in) {
  R record;
  LeDecode(fields, in, record);
  return record;
}

}  // namespace tovik
