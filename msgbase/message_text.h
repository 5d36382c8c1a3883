// Message text as the bases keep it: lines ended by CR, control lines (first byte 0x01)
// before the body. The line reader and the builders of the address control lines and the
// origin line; MessageBase applies them to its text stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/fido_address.h"
#include "msgbase/stream.h"
#include "support/text.h"

namespace tovik {

// Prefixes the control lines are searched by.
inline constexpr std::string_view kMsgidPrefix = "\001MSGID:";
inline constexpr std::string_view kIntlPrefix = "\001INTL";
inline constexpr std::string_view kFmptPrefix = "\001FMPT";
inline constexpr std::string_view kToptPrefix = "\001TOPT";

inline constexpr char kControlMark = '\001';
inline constexpr char kLineEnd = '\r';

// Lines are read in pieces of this size.
inline constexpr std::int32_t kLinePiece = 1024;
// Control-line searches keep up to this many bytes of a line, NUL included.
inline constexpr std::int32_t kControlLineBufferSize = 16384;

// Reads the line at the stream's position into buffer: at most capacity - 1 characters are
// kept, then a NUL (nothing is stored when capacity is below 1). A line ends at CR, at CR LF
// (both bytes), at NUL or at the end of the stream; a lone LF is an ordinary character. The
// position ends just after the line end, so an over-long line is consumed whole. Returns the
// number of characters kept.
std::int32_t ReadStreamLine(Stream& stream, char* buffer, std::int32_t capacity);

// A stored text cut into lines as every format reads it: a line ends at CR (CR LF taken as
// one), at NUL or at the end of the text, and is kept whole however long it is. The control
// lines (first byte 0x01) before the first other line are the control information; the body
// starts at that other line.
struct StoredText {
  std::vector<std::string_view> Lines;  // into the text that was split
  std::size_t ControlLines = 0;         // how many of Lines lead as control lines
  std::size_t BodyStart = 0;            // where the body starts (the text's size when none)
};
// Splits `text` into `out`, reusing its storage: every line, or (kControl) only the control
// lines, with the body's start.
enum class StoredLines { kAll, kControl };
void SplitStoredText(std::string_view text, StoredText& out, StoredLines which = StoredLines::kAll);
inline bool IsControlLine(std::string_view line) {
  return !line.empty() && line.front() == kControlMark;
}

// Puts the line onto `lines` as a base writes a text line: up to a NUL inside it, at most
// kMaxTextLength characters, and a CR.
void AddTextLine(std::string& lines, std::string_view line);
// AddTextLine for a line known to hold no NUL.
inline void AddTextLineWithoutNul(std::string& lines, std::string_view line) {
  lines.append(line.substr(0, kMaxTextLength));
  lines += kLineEnd;
}

// "\001MSGID: <origin> <serial>"; AddMsgidLine puts it onto `lines` as AddTextLine would,
// given the origin's address text.
std::string MsgidLine(const FidoAddress& orig, std::string_view serial);
void AddMsgidLine(std::string& lines, std::string_view orig, std::string_view serial);
// "\001INTL <dest zone:net/node> <orig zone:net/node>"
std::string IntlLine(const FidoAddress& dest, const FidoAddress& orig);
// "\001FMPT <point>" and "\001TOPT <point>"
std::string FmptLine(std::int16_t point);
std::string ToptLine(std::int16_t point);

// " * Origin: <origin> (<address>)": the origin text is cut so that the line holds at most
// `max_length` characters (79, as an origin line of a message should; the poster allows a
// whole text line); the address in parentheses is never cut away.
inline constexpr std::size_t kMaxOriginLine = 79;
std::string OriginLine(const FidoAddress& address, std::string_view origin,
                       std::size_t max_length = kMaxOriginLine);

// Updates an origin address from one control line: MSGID gives the whole address, INTL its
// zone:net/node (the point is kept), FMPT the point. Other lines change nothing.
void ParseOrigLine(std::string_view line, FidoAddress& address);
// The same for a destination: INTL (zone:net/node, point kept) and TOPT (point).
void ParseDestLine(std::string_view line, FidoAddress& address);

}  // namespace tovik
