// The header subfields of a JAM message as they are made from the message's header fields and
// the lines of its text: which lines become subfields, which stay text, and the CRCs of the
// message ids. Works on values only, so that the bytes can be held against tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/fido_address.h"
#include "msgbase/jam_format.h"

namespace tovik {

// The header fields a message's subfields are made from.
struct JamHeaderFields {
  std::string_view From;
  std::string_view To;
  std::string_view Subject;  // no subfield when empty
  FidoAddress Orig;
  FidoAddress Dest;           // a blank one is stored as Orig
  bool FileAttached = false;  // the subject names the files sent with the message
  bool FileRequest = false;   // the subject names the files asked for
};

// What the header file gets besides the fixed header.
struct JamSubfields {
  std::string Bytes;  // the subfields in their order
  std::uint32_t MsgIdCrc = kJamNoCrc;
  std::uint32_t ReplyCrc = kJamNoCrc;
  // The address texts of the subfields, kept from the message before.
  KeptAddressText OrigText;
  KeptAddressText DestText;
};

// Whether the lines of `body`, the text past its leading control lines, all stay text as they
// stand: none is a control line, none is ended by a NUL or a CR LF, and no SEEN-BY line
// follows an origin line (past the last one they are the tosser's). BuildJamSubfields would
// then append `body` as it is, and a CR after a last line without one.
bool PlainJamBody(std::string_view body);

// Makes the subfields of a message from its header fields and its text into `out`, reusing
// its storage, and appends the lines that stay text to `body`, each ended by CR. `lines` are
// the text's lines as SplitStoredText gives them, views into `text`. False when the
// subfields would pass their room: `out` and `body` then hold a part of the message only.
bool BuildJamSubfields(const JamHeaderFields& fields, std::string_view text,
                       std::span<const std::string_view> lines, JamSubfields& out,
                       std::string& body);

// A line of the text that a stored subfield stands for: the line's prefix and its data.
struct JamLine {
  std::string_view Prefix;
  std::string_view Data;
};

// What the subfields of a stored message give, pointing into them: the header fields, the
// control lines before the body in their order, and the lines at the end of the text: trace
// lines, then SEEN-BY, then PATH, as they stand at the end of a message.
struct JamStoredSubfields {
  FidoAddress Orig;
  FidoAddress Dest;
  std::string_view From;
  std::string_view To;
  std::string_view Subject;
  std::vector<JamLine> Control;
  std::vector<JamLine> Trailer;

  std::vector<JamLine> SeenBy;  // the SEEN-BY and PATH lines until they join Trailer
  std::vector<JamLine> Path;
};

// Walks the subfields of a stored message once into `out`, reusing its storage. The file
// names a message carries are its subject when its attributes say that files are attached
// (file_attached) or requested (file_request). False when a subfield runs past the area: out
// then holds nothing to be used.
bool DecodeJamSubfields(std::span<const std::uint8_t> area, bool file_attached, bool file_request,
                        JamStoredSubfields& out);

}  // namespace tovik
