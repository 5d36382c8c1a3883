/*
 * Turns FidoNet addresses into text and back, and compares them. The functions that make text
 * share helpers that append to the caller's string, so an address can be added to a longer text
 * without a temporary one. Reading goes the other way: the text is trimmed and checked, then split
 * according to which separators it holds.
 */
#include "msgbase/fido_address.h"

#include <charconv>

#include "msgbase/words.h"

namespace tovik {

namespace {

// The cast keeps the 16 bits and changes only their reading: 65535 becomes -1.
std::int16_t WordOf(std::string_view text) {
  std::uint16_t w = 0;
  TextToWord(text, w);
  return static_cast<std::int16_t>(w);
}

}  // namespace

namespace {

// The longest part, "-32768", takes six characters, so the buffer always suffices. to_chars writes
// no end mark, hence the length taken from its end pointer.
void AppendPart(std::string& out, std::int16_t part) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, part).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void Append3D(std::string& out, const FidoAddress& a) {
  AppendPart(out, a.Zone);
  out += ':';
  AppendPart(out, a.Net);
  out += '/';
  AppendPart(out, a.Node);
}

void Append4D(std::string& out, const FidoAddress& a) {
  Append3D(out, a);
  out += '.';
  AppendPart(out, a.Point);
}

}  // namespace

std::string Address3DToText(const FidoAddress& a) {
  std::string text;
  Append3D(text, a);
  return text;
}

std::string Address4DToText(const FidoAddress& a) {
  std::string text;
  Append4D(text, a);
  return text;
}

// Only a point of exactly 0 is left out; a negative one is still written, as in "2:5020/9.-1".
void AppendAddressText(std::string& out, const FidoAddress& a) {
  if (a.Point == 0) {
    Append3D(out, a);
  } else {
    Append4D(out, a);
  }
}

std::string AddressToText(const FidoAddress& a) {
  std::string text;
  AppendAddressText(text, a);
  return text;
}

bool TextToAddress(std::string_view text, FidoAddress& address) {
  if (text.empty()) return false;
  // Dropped before the separators are looked for, so "/9" is read as the node 9 alone.
  if (text.front() == '/') text.remove_prefix(1);
  if (auto at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  if (text.empty()) return false;
  // The whole text is checked before any part is stored, which keeps the address unchanged on
  // false.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == ':' || c == '/' || c == '.' || c == '-')) return false;
  }
  const bool colon = text.find(':') != std::string_view::npos;
  const bool slash = text.find('/') != std::string_view::npos;
  if (!colon && !slash) {
    // ".5" sets the point alone and leaves zone, net and node as the caller filled them in.
    if (text.front() == '.') {
      address.Point = WordOf(text.substr(1));
    } else {
      address.Node = WordOf(ExtractWord(1, text, "."));
      address.Point = WordOf(ExtractWord(2, text, "."));
    }
  } else if (slash && !colon) {
    address.Net = WordOf(ExtractWord(1, text, "/"));
    address.Node = WordOf(ExtractWord(2, text, "/."));
    address.Point = WordOf(ExtractWord(3, text, "/."));
  } else if (colon && slash) {
    // "2:5020/9.2@fidonet" has lost its tail by now and splits into 2, 5020, 9 and 2.
    address.Zone = WordOf(ExtractWord(1, text, ":/."));
    address.Net = WordOf(ExtractWord(2, text, ":/."));
    address.Node = WordOf(ExtractWord(3, text, ":/."));
    address.Point = WordOf(ExtractWord(4, text, ":/."));
  }
  return true;
}

void ClearAddress(FidoAddress& address) { address = FidoAddress{}; }

// The point does not count: 0:0/0.5 is no address either.
bool IsNoAddress(const FidoAddress& address) {
  return address.Zone == 0 && address.Net == 0 && address.Node == 0;
}

std::int32_t CompareAddress(const FidoAddress& a, const FidoAddress& b) {
  // Listed from the most to the least significant part, since the first difference decides:
  // 2:5020/9 comes before 2:5020/9.2. A part stored as -1 sorts before 0.
  const std::int16_t pa[] = {a.Zone, a.Net, a.Node, a.Point};
  const std::int16_t pb[] = {b.Zone, b.Net, b.Node, b.Point};
  for (int i = 0; i < 4; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace tovik
