// tovik-dump: looks into a message area without a mail reader, and never changes it.
//
//   tovik-dump [--utf8] [--json] [-n N] AREAID
//   tovik-dump [--utf8] [--json] [-n N] -c CONFIG TAG
//   tovik-dump -h | -V
//
// Lists the messages of the area (number, date, sender and recipient with their addresses,
// subject, attributes by their short names), or prints message N with its control lines and
// text. AREAID is the format letter and the base path as the poster uses them (Mmsgbase/chat,
// Smsgbase/chat, Jmsgbase/chat); with -c the area TAG is looked up the way tovik and
// tovik-post look it up: CONFIG is a configuration with HPTPATH, SQUISH or TERMINATE (such as
// tovik.cfg), or else the hpt configuration itself.
//
// The texts of a base are CP866; --utf8 shows them in UTF-8 (a terminal whose locale uses
// UTF-8 gets that anyway). --json writes one JSON object a line, one per message, for
// scripts; without --utf8 its strings hold only ASCII (\u escapes for the rest).
//
// The base is opened, read into memory and closed again before anything is printed, so that
// a slow reader of the output never keeps a tosser waiting for the base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/fido_address.h"
#include "support/dates.h"
#include "support/platform.h"
#include "tools/exit_codes.h"
#include "tools/version.h"

namespace tovik {

struct DumpOptions {
  bool Utf8 = false;
  bool Json = false;
  bool Help = false;
  bool Version = false;
  std::int32_t Number = 0;  // the one message to print; 0 lists them all
  std::string AreaId;
  std::string Config;  // with Tag: where the area is looked up
  std::string Tag;
};

// False, with the reason in `error`, for a command line that is not understood.
bool ParseDumpArgs(const std::vector<std::string>& args, DumpOptions& options, std::string& error);

// One message as read from the base.
struct DumpedMessage {
  std::int32_t Number = 0;
  std::string From, To, Subject;
  FidoAddress Orig, Dest;
  DateTimeRec Written;
  std::vector<std::string> AttrNames;     // short names of the attributes set
  std::vector<std::string> ControlLines;  // control lines, without their 0x01
  std::vector<std::string> Text;          // the lines after them
};

struct DumpedArea {
  std::string Id;
  std::int32_t Count = 0;  // as the base counts its messages
  std::vector<DumpedMessage> Messages;
  std::vector<std::string> Errors;  // messages that could not be read
};

// Opens the area (never creating anything), reads its messages (only `number` when it is
// not 0; their text too when `with_text`) and closes it again. False, with the reason in
// `error`, when the area cannot be read at all.
bool ReadDumpArea(Platform& os, std::string_view id, std::int32_t number, bool with_text,
                  DumpedArea& area, std::string& error);

// The outputs, in CP866; the JSON strings escape every byte above 0x7F unless `utf8`, when
// they hold the CP866 bytes for the console to convert.
std::string ListingText(const DumpedArea& area);
std::string MessageText(const DumpedMessage& message);
std::string MessageJson(const DumpedMessage& message, bool with_text, bool utf8);

// The whole program: its exit code.
int RunDump(Platform& os, const std::vector<std::string>& args);

}  // namespace tovik
