#include "msgbase/jam_subfields.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// The line prefix a control-line subfield reads back with ("" when the type is no line of
// the text before the body).
std::string_view ControlPrefix(std::uint16_t type) {
  switch (type) {
    case jam_subfield::kMsgId:
      return "\001MSGID: ";
    case jam_subfield::kReplyId:
      return "\001REPLY: ";
    case jam_subfield::kPid:
      return "\001PID: ";
    case jam_subfield::kFtsControlLine:
      return "\001";
    case jam_subfield::kFlags:
      return "\001FLAGS ";
    case jam_subfield::kTzUtcInfo:
      return "\001TZUTC: ";
    default:
      return {};
  }
}

}  // namespace

bool PlainJamBody(std::string_view body) {
  auto has = [body](char c) { return std::memchr(body.data(), c, body.size()) != nullptr; };
  if (body.empty()) return true;
  if (has(kControlMark) || has('\0') || has('\n')) return false;
  // SEEN-BY lines are the tosser's past the last origin line: none may follow it. The origin
  // line is one that begins with its prefix (lines end with a CR alone here); its words inside
  // another line make none. Found from the end by the prefix's "*", a rare byte.
  const char star_byte = kOriginPrefix[1];
  for (std::size_t n = body.size(); n > 0;) {
    const void* star = memrchr(body.data(), star_byte, n);
    if (star == nullptr) break;
    n = static_cast<std::size_t>(static_cast<const char*>(star) - body.data());
    if (n == 0) break;
    const std::size_t line = n - 1;
    if ((line == 0 || body[line - 1] == kLineEnd) && body.substr(line).starts_with(kOriginPrefix)) {
      return body.find("SEEN-BY: ", line) == std::string_view::npos;
    }
  }
  return true;
}

bool BuildJamSubfields(const JamHeaderFields& fields, std::string_view text,
                       std::span<const std::string_view> lines, JamSubfields& out,
                       std::string& body) {
  std::string& subs = out.Bytes;
  subs.clear();
  out.MsgIdCrc = kJamNoCrc;
  out.ReplyCrc = kJamNoCrc;
  const FidoAddress dest =
      CompareAddress(fields.Dest, FidoAddress{}) == 0 ? fields.Orig : fields.Dest;
  // Addresses without ".0" for point 0, as JAM readers expect them.
  bool fits = AppendJamSubfield(subs, jam_subfield::kSenderName, fields.From) &&
              AppendJamSubfield(subs, jam_subfield::kOAddress, out.OrigText.Of(fields.Orig)) &&
              AppendJamSubfield(subs, jam_subfield::kReceiverName, fields.To) &&
              AppendJamSubfield(subs, jam_subfield::kDAddress, out.DestText.Of(dest));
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
  // Body lines that stand in the text each ended by a CR are taken over in runs, a run in one
  // piece: [run, run_end) of the text.
  const char* const text_end = text.data() + text.size();
  const char* run = nullptr;
  const char* run_end = nullptr;
  auto flush = [&] {
    if (run != run_end) body.append(run, run_end);
    run = run_end = nullptr;
  };
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string_view line = lines[at];
    int type = IsControlLine(line) ? jam_subfield::kFtsControlLine : kBodyLine;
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
      const char* const end = line.data() + line.size();
      if (line.data() != run_end || run == nullptr) {
        flush();
        run = line.data();
      }
      if (end != text_end && *end == kLineEnd) {
        run_end = end + 1;
      } else {
        run_end = end;
        flush();
        body += kLineEnd;
      }
      continue;
    }
    flush();
    if (type != kDropLine) {
      fits = fits && AppendJamSubfield(subs, static_cast<std::uint16_t>(type), data);
      if (type == jam_subfield::kMsgId) out.MsgIdCrc = JamNameCrc(data);
      if (type == jam_subfield::kReplyId) out.ReplyCrc = JamNameCrc(data);
    }
  }
  flush();
  return fits;
}

bool DecodeJamSubfields(std::span<const std::uint8_t> area, bool file_attached, bool file_request,
                        JamStoredSubfields& out) {
  ClearAddress(out.Orig);
  ClearAddress(out.Dest);
  out.From = out.To = out.Subject = {};
  out.Control.clear();
  out.Trailer.clear();
  out.SeenBy.clear();
  out.Path.clear();
  JamSubfield sub;
  for (std::size_t pos = 0; pos < area.size();) {
    if (!NextJamSubfield(area, pos, sub)) return false;
    switch (sub.LoId) {
      case jam_subfield::kOAddress:
        TextToAddress(sub.Data, out.Orig);
        break;
      case jam_subfield::kDAddress:
        TextToAddress(sub.Data, out.Dest);
        break;
      case jam_subfield::kSenderName:
        out.From = sub.Data;
        break;
      case jam_subfield::kReceiverName:
        out.To = sub.Data;
        break;
      case jam_subfield::kSubject:
        out.Subject = sub.Data;
        break;
      case jam_subfield::kEnclosedFile:
        if (file_attached) out.Subject = sub.Data;
        break;
      case jam_subfield::kEnclosedFreq:
        if (file_request) out.Subject = sub.Data;
        break;
      case jam_subfield::kTrace:
        out.Trailer.push_back({"\001Via ", sub.Data});
        break;
      case jam_subfield::kSeenBy2D:
        out.SeenBy.push_back({"SEEN-BY: ", sub.Data});
        break;
      case jam_subfield::kPath2D:
        out.Path.push_back({"\001PATH: ", sub.Data});
        break;
      default:
        if (const std::string_view prefix = ControlPrefix(sub.LoId); !prefix.empty()) {
          out.Control.push_back({prefix, sub.Data});
        }
        break;
    }
  }
  out.Trailer.insert(out.Trailer.end(), out.SeenBy.begin(), out.SeenBy.end());
  out.Trailer.insert(out.Trailer.end(), out.Path.begin(), out.Path.end());
  return true;
}

}  // namespace tovik
