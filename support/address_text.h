// Lenient FidoNet address text of the chat side: never rejects a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/text_file.h"

namespace tovik {

// An address as the chat side reads it: 32 bits a part, read leniently (never refused).
// Not the message bases' FidoAddress (msgbase/fido_address.h), which is strict and 16 bits a part;
// the two readers differ on purpose.
struct LongAddress {
  std::int32_t Zone = 0;
  std::int32_t Net = 0;
  std::int32_t Node = 0;
  std::int32_t Point = 0;

  friend bool operator==(const LongAddress&, const LongAddress&) = default;
};

void TextToLongAddress(std::string_view text, LongAddress& address);
std::string LongAddressToText(const LongAddress& address);

// Opens the text file `path` for reading; on failure tells the user why on the screen, in
// Russian, and gives false.
bool OpenTextForReading(TextFile& file, std::string_view path);

}  // namespace tovik
