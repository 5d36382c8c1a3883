// FidoNet addresses as the message bases store them, and their text form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// A FidoNet address as the message bases store it: 16 bits a part, read strictly by
// TextToAddress. The chat side keeps its own LongAddress (support/address_text.h), 32 bits a
// part and read leniently, because chat logs and address lists must never be refused; the
// poster narrows one to the other.
struct FidoAddress {
  std::int16_t Zone = 0;
  std::int16_t Net = 0;
  std::int16_t Node = 0;
  std::int16_t Point = 0;

  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// Parts are signed: 65535 prints as -1.

// zone:net/node, with ".point" only when the point is not 0.
std::string AddressToText(const FidoAddress& address);
std::string Address4DToText(const FidoAddress& address);  // always with ".point"
std::string Address3DToText(const FidoAddress& address);  // never with the point
// AddressToText(address) put after `out`.
void AppendAddressText(std::string& out, const FidoAddress& address);

// The text of the address asked for last, kept: the messages of a run mostly share theirs.
class KeptAddressText {
 public:
  const std::string& Of(const FidoAddress& address) {
    if (!known_ || address != of_) {
      text_.clear();
      AppendAddressText(text_, address);
      of_ = address;
      known_ = true;
    }
    return text_;
  }

 private:
  FidoAddress of_;
  std::string text_;
  bool known_ = false;
};
// Reads the address text of configuration files and control lines. Only the parts the text
// gives are overwritten, so callers fill in their defaults first. False (address unchanged)
// for empty text and for text with a character other than digits, ":", "/", "." and "-"
// (an "@domain" tail and one leading "/" are dropped first).
bool TextToAddress(std::string_view text, FidoAddress& address);
void ClearAddress(FidoAddress& address);
// True for an address with zone, net and node all 0, which names no system.
bool IsNoAddress(const FidoAddress& address);
// -1, 0 or 1: zone, net, node, point compared as signed numbers, first difference decides.
std::int32_t CompareAddress(const FidoAddress& a, const FidoAddress& b);

}  // namespace tovik
