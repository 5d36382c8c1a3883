#include "msgbase/jam_subfields.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "msgbase/message_text.h"

namespace tovik {

namespace {

constexpr int kDropLine = -1;
constexpr int kBodyLine = -2;
constexpr std::string_view kOriginPrefix = " * Origin: ";

// How a text line is filed: the first prefix that the line starts with decides. The FLAGS
// control line is written "FLAGS " (no colon) everywhere else, so that is what is matched.
struct LineKind {
  std::string_view prefix;
  int type;
};
constexpr LineKind kLineKinds[] = {
    {"\001MSGID: ", jam_subfield::kMsgId},
    {"\001REPLY: ", jam_subfield::kReplyId},
    {"\001PID: ", jam_subfield::kPid},
    {"\001FLAGS ", jam_subfield::kFlags},
    {"\001Via ", jam_subfield::kTrace},
    {"SEEN-BY: ", jam_subfield::kSeenBy2D},
    {"\001PATH: ", jam_subfield::kPath2D},
    {"\001INTL", kDropLine},
    {"\001FMPT", kDropLine},
    {"\001TOPT", kDropLine},
};

// Whether a line that begins with the byte may be of one of kLineKinds.
constexpr std::array<bool, 256> kKindFirstBytes = [] {
  std::array<bool, 256> first{};
  for (const LineKind& kind : kLineKinds)
    first[static_cast<unsigned char>(kind.prefix.front())] = true;
  return first;
}();

// The first line past the origin line that ends the text: SEEN-BY and PATH lines are the
// tosser's only from there on; anywhere before it they are what the writer of the text made
// them, and stay so. lines.size() when there is no origin line.
std::size_t TrailerStart(std::span<const std::string_view> lines) {
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].starts_with(kOriginPrefix)) return i + 1;
  }
  return lines.size();
}

}  // namespace

bool BuildJamSubfields(const JamHeaderFields& fields, std::span<const std::string_view> lines,
                       JamSubfields& out, std::string& body) {
  std::string& subs = out.Bytes;
  subs.clear();
  out.MsgIdCrc = kJamNoCrc;
  out.ReplyCrc = kJamNoCrc;
  const FidoAddress dest =
      CompareAddress(fields.Dest, FidoAddress{}) == 0 ? fields.Orig : fields.Dest;
  // Addresses without ".0" for point 0, as JAM readers expect them.
  bool fits = AppendJamSubfield(subs, jam_subfield::kSenderName, fields.From) &&
              AppendJamSubfield(subs, jam_subfield::kOAddress, AddressToText(fields.Orig)) &&
              AppendJamSubfield(subs, jam_subfield::kReceiverName, fields.To) &&
              AppendJamSubfield(subs, jam_subfield::kDAddress, AddressToText(dest));
  if (!fields.Subject.empty()) {
    fits = fits && AppendJamSubfield(subs, jam_subfield::kSubject, fields.Subject);
  }
  if (fields.FileAttached) {
    fits = fits && AppendJamSubfield(subs, jam_subfield::kEnclosedFile, fields.Subject);
  }
  if (fields.FileRequest) {
    fits = fits && AppendJamSubfield(subs, jam_subfield::kEnclosedFreq, fields.Subject);
  }

  const std::size_t trailer = TrailerStart(lines);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string_view line = lines[at];
    int type = IsControlLine(line) ? jam_subfield::kFtsKludge : kBodyLine;
    std::string_view data = type == kBodyLine ? line : line.substr(1);
    // Most lines are body text that begins with no kind's first byte.
    const bool may_be_kind =
        !line.empty() && kKindFirstBytes[static_cast<unsigned char>(line.front())];
    const LineKind* kind =
        may_be_kind ? std::find_if(std::begin(kLineKinds), std::end(kLineKinds),
                                   [&](const LineKind& k) { return line.starts_with(k.prefix); })
                    : std::end(kLineKinds);
    if (kind != std::end(kLineKinds) && (at >= trailer || (kind->type != jam_subfield::kSeenBy2D &&
                                                           kind->type != jam_subfield::kPath2D))) {
      type = kind->type;
      data = line.substr(kind->prefix.size());
    }
    if (type == kBodyLine) {
      body += line;
      body += kLineEnd;
    } else if (type != kDropLine) {
      fits = fits && AppendJamSubfield(subs, static_cast<std::uint16_t>(type), data);
      if (type == jam_subfield::kMsgId) out.MsgIdCrc = JamNameCrc(data);
      if (type == jam_subfield::kReplyId) out.ReplyCrc = JamNameCrc(data);
    }
  }
  return fits;
}

}  // namespace tovik
