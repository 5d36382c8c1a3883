// tovik-dump: lists the messages of an area, read only.
//
//   tovik-dump [--utf8] AREAID
//
// AREAID is the format letter and the base path, as in the tosser configuration: "M" for a
// directory of *.MSG files (for example Mmsgbase/chatrep). With --utf8 the CP866 texts are
// shown in UTF-8. Control lines are shown with "@" in place of their first byte.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/areas.h"
#include "msgbase/helpers.h"
#include "msgbase/message_base.h"
#include "msgbase/stream.h"
#include "support/cp866.h"
#include "support/posix_platform.h"

namespace tovik {
namespace {

// Where the listing goes, and in which code page.
struct Output {
  Platform& os;
  bool utf8 = false;
  void Line(std::string_view text) const {
    os.ConsoleWrite(utf8 ? Cp866ToUtf8(text) : std::string(text));
    os.ConsoleWrite("\n");
  }
};

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string DateText(const DateTimeRec& d) {
  return std::to_string(d.Year) + "-" + TwoDigits(d.Month) + "-" + TwoDigits(d.Day) + " " +
         TwoDigits(d.Hour) + ":" + TwoDigits(d.Minute) + ":" + TwoDigits(d.Second);
}

std::string AttrText(MessageBase& base) {
  std::string out;
  for (std::size_t bit = 0; bit < kMsgAttrNames.size(); ++bit) {
    if (base.IsAttr(1u << bit)) {
      if (!out.empty()) out += ' ';
      out += kMsgAttrNames[bit];
    }
  }
  return out;
}

void ShowMessage(const Output& out, MessageBase& base) {
  FidoAddress orig, dest;
  base.GetOrigAddr(orig);
  base.GetDestAddr(dest);
  DateTimeRec written;
  base.GetDateWritten(written);
  out.Line("=== #" + std::to_string(base.GetMsgNum()));
  out.Line("From: " + base.GetFrom() + " (" + AddressToText(orig) + ")");
  out.Line("To:   " + base.GetTo() + " (" + AddressToText(dest) + ")");
  out.Line("Subj: " + base.GetSubject());
  out.Line("Date: " + DateText(written) + "   Attr: " + AttrText(base));
  out.Line("---");
  base.SeekText(0);
  while (!base.TextEnd()) {
    std::string line;
    base.ReadTextLine(line);
    if (!line.empty() && line[0] == '\x01') line[0] = '@';
    out.Line(line);
  }
}

int Run(Platform& os, int argc, char** argv) {
  Output out{os};
  std::string id;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--utf8") {
      out.utf8 = true;
    } else {
      id = arg;
    }
  }
  if (id.empty()) {
    os.ConsoleWrite("usage: tovik-dump [--utf8] AREAID\n");
    return 2;
  }
  std::unique_ptr<MessageBase> base;
  const AreaIdParts parts = ParseAreaId(id);
  if (!NewMsgBase(os, base, id) || !base->OpenBase(parts.Path)) {
    os.ConsoleWrite("tovik-dump: cannot open area " + id + "\n");
    return 1;
  }
  out.Line("Area " + id + ": " + std::to_string(base->GetMsgCount()) + " message(s)");
  for (base->SeekFirst(1); base->SeekFound(); base->SeekNext()) {
    if (!base->ReadMsg()) {
      out.Line("=== #" + std::to_string(base->GetMsgNum()) + " cannot be read");
      continue;
    }
    ShowMessage(out, *base);
    base->CloseMsg();
  }
  base->CloseBase();
  return 0;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  tovik::PosixPlatform platform;
  return tovik::Run(platform, argc, argv);
}
