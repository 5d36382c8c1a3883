/*
 * Converts FidoNet addresses to and from text and orders them. Reading first strips the text and
 * checks its characters, then lets the separators present decide which parts are given; each piece
 * goes through WordOf. Printing builds the longer form on the shorter one.
 */
#include "msgbase/fido_address.h"

#include "msgbase/words.h"

namespace tovik {

namespace {

// A piece that does not parse, an empty one included, becomes 0; 70000 keeps its low 16 bits and
// becomes 4464.
std::int16_t WordOf(std::string_view text) {
  std::uint16_t w = 0;
  TextToWord(text, w);
  return static_cast<std::int16_t>(w);
}

}  // namespace

std::string Address3DToText(const FidoAddress& a) {
  return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
}

std::string Address4DToText(const FidoAddress& a) {
  return Address3DToText(a) + "." + std::to_string(a.Point);
}

std::string AddressToText(const FidoAddress& a) {
  return a.Point == 0 ? Address3DToText(a) : Address4DToText(a);
}

bool TextToAddress(std::string_view text, FidoAddress& address) {
  if (text.empty()) return false;
  if (text.front() == '/') text.remove_prefix(1);
  if (auto at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == ':' || c == '/' || c == '.' || c == '-')) return false;
  }
  const bool colon = text.find(':') != std::string_view::npos;
  const bool slash = text.find('/') != std::string_view::npos;
  if (!colon && !slash) {
    // ".7" sets the point alone, while "1234" also sets the point, to 0, since its second word is
    // empty.
    if (text.front() == '.') {
      address.Point = WordOf(text.substr(1));
    } else {
      address.Node = WordOf(ExtractWord(1, text, "."));
      address.Point = WordOf(ExtractWord(2, text, "."));
    }
  } else if (slash && !colon) {
    // "/" alone ends the net here; the later words also split at ".", so "5020/1234.5" gives 5020,
    // 1234 and 5.
    address.Net = WordOf(ExtractWord(1, text, "/"));
    address.Node = WordOf(ExtractWord(2, text, "/."));
    // A colon without a slash matches none of the branches, so "2:5020" returns true and changes
    // nothing.
    address.Point = WordOf(ExtractWord(3, text, "/."));
  } else if (colon && slash) {
    address.Zone = WordOf(ExtractWord(1, text, ":/."));
    address.Net = WordOf(ExtractWord(2, text, ":/."));
    address.Node = WordOf(ExtractWord(3, text, ":/."));
    address.Point = WordOf(ExtractWord(4, text, ":/."));
  }
  return true;
}

void ClearAddress(FidoAddress& address) { address = FidoAddress{}; }

bool IsNoAddress(const FidoAddress& address) {
  return address.Zone == 0 && address.Net == 0 && address.Node == 0;
}

std::int32_t CompareAddress(const FidoAddress& a, const FidoAddress& b) {
  const std::int16_t pa[] = {a.Zone, a.Net, a.Node, a.Point};
  const std::int16_t pb[] = {b.Zone, b.Net, b.Node, b.Point};
  for (int i = 0; i < 4; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace tovik
