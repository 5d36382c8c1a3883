// Helpers shared by the message base formats.
#pragma once

#include <cstdint>

namespace tovik {

// A FidoNet address as the message bases store it.
struct FidoAddress {
  std::int16_t Zone = 0;
  std::int16_t Net = 0;
  std::int16_t Node = 0;
  std::int16_t Point = 0;

  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

}  // namespace tovik
