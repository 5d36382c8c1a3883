/*
 * Reads one message area into memory and prints it as a listing, as one whole message or as JSON
 * lines. RunDump drives it: the arguments become a DumpOptions, a tag is turned into an area id by
 * the poster's own lookup, ReadDumpArea fills a DumpedArea, and only then is the output built and
 * written. The strings of a DumpedMessage are in CP866 whatever charset the message named, so the
 * formatting functions need no charset and a conversion to UTF-8 comes last. An area that cannot
 * be read gives false and one reason; a message that cannot be read becomes an entry in Errors
 * while the others are still printed.
 */
#include "tools/dump.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "msgbase/areas.h"
#include "msgbase/attributes.h"
#include "msgbase/message_area.h"
#include "msgbase/words.h"
#include "poster/config_sections.h"
#include "poster/poster.h"
#include "support/charsets.h"
#include "support/cp866.h"
#include "support/log_file.h"
#include "support/text.h"

namespace tovik {
namespace {

constexpr std::string_view kUsage =
    "usage: tovik-dump [--utf8] [--json] [-n N] AREAID\n"
    "       tovik-dump [--utf8] [--json] [-n N] -c CONFIG TAG\n"
    "       tovik-dump -h | -V\n"
    "Lists the messages of a message area, or prints message N with its control lines.\n"
    "AREAID is the format letter and the base path: M (*.MSG), S (Squish) or J (JAM), e.g.\n"
    "Mmsgbase/chatrep. With -c the area TAG is looked up in the tosser configuration that\n"
    "CONFIG names (HPTPATH, SQUISH or TERMINATE, as in tovik.cfg), or in CONFIG itself as an\n"
    "hpt configuration.\n"
    "  --utf8          texts in UTF-8 (they are CP866 in the base)\n"
    "  --json          one JSON object a line, one per message\n"
    "  -n N            message number N only, with its control lines and text\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "Exit status: 0 done, 1 the area or a message cannot be read, 2 bad command line.\n";

// A message text line is kept whole up to this many characters.
constexpr std::int32_t kLineBuffer = 16384;

constexpr std::string_view kAreaIdHint =
    "an area id is the format letter S, J or M and the base path, e.g. Smsgbase/chat";

// The console of the lookup's log lines: kept, so that they never mix with the listing (or
// the JSON) on standard output, and reach standard error only when the lookup succeeds (a
// failed one is told once, by our own line); their CRs are left out there.
class LogToErrors : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  void ConsoleWrite(std::string_view text) override {
    for (char c : text) {
      if (c != '\r') kept_ += c;
    }
  }
  void Flush() {
    if (!kept_.empty()) target().ErrorWrite(kept_);
    // Emptied so that a second call does not tell the same lines again.
    kept_.clear();
  }

 private:
  std::string kept_;
};

// Pads to at least two digits: 7 gives "07", while 123 stays "123". The buffer has room for any
// 32-bit value with its sign.
std::string TwoDigits(std::int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(n));
  return buf;
}

// The fields are printed as they stand, with no check that they make a real date; the year is not
// padded.
std::string DateText(const DateTimeRec& d) {
  return std::to_string(d.Year) + "-" + TwoDigits(d.Month) + "-" + TwoDigits(d.Day) + " " +
         TwoDigits(d.Hour) + ":" + TwoDigits(d.Minute) + ":" + TwoDigits(d.Second);
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

void JsonString(std::string& out, std::string_view text, bool utf8) {
  out += '"';
  for (char ch : text) {
    // A plain char may be signed; a byte from 0x80 up would then be negative and pass for a
    // control character below.
    const auto b = static_cast<unsigned char>(ch);
    char buf[8];
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else if (b >= 0x80 && !utf8) {
      // The buffer holds six characters and the end mark, so a table entry must fit in four hex
      // digits.
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(kCp866High[b - 0x80]));
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

void JsonList(std::string& out, const std::vector<std::string>& items, bool utf8) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ',';
    JsonString(out, items[i], utf8);
  }
  out += ']';
}

// The charset a message's CHRS (or CHARSET) control line names; CP866 without one.
Charset MessageCharset(const std::vector<std::string>& lines) {
  // The names are the outer loop, so a CHRS line anywhere in the message wins over a CHARSET line
  // above it. The 0x01 is written in octal because an octal escape ends after three digits;
  // "\x01C" would be read as the single byte 0x1C.
  for (std::string_view name : {"\001CHRS:", "\001CHARSET:"}) {
    for (const std::string& whole : lines) {
      // As the control-line search reads a line: 254 characters of it.
      const std::string line = whole.substr(0, 254);
      if (!line.starts_with(name)) continue;
      std::string value = line.substr(name.size());
      TrimLeft(value);
      // The first line with the name decides, and its value goes on whole, for example "UTF-8 4".
      return CharsetOfChrs(value);
    }
  }
  return Charset::kCp866;
}

// A message written in another charset (a GoldED+ reply in UTF-8, KOI8-R mail) in the CP866
// that the outputs are made from.
void ToStationCharset(DumpedMessage& m, Charset charset) {
  if (charset == Charset::kCp866) return;
  // The names and the subject have no charset mark of their own, so the one from the text holds
  // for them too. AttrNames come from our own table and are left alone.
  for (std::string* text : {&m.From, &m.To, &m.Subject}) *text = ToCp866(*text, charset);
  for (std::vector<std::string>* lines : {&m.ControlLines, &m.Text}) {
    for (std::string& line : *lines) line = ToCp866(line, charset);
  }
}

// The text is split into lines even without `with_text`: the control line that tells how to read
// From, To and Subject stands in it.
DumpedMessage TakeMessage(const AreaMessage& message, bool with_text) {
  const std::vector<std::string> lines = TextLines(message.Text, kLineBuffer - 1);
  const Charset charset = MessageCharset(lines);
  DumpedMessage m;
  m.Number = message.Number;
  m.From = message.From;
  m.To = message.To;
  m.Subject = message.Subject;
  m.Orig = message.Orig;
  m.Dest = message.Dest;
  m.Written = message.Written;
  // Bit i of the attributes belongs to entry i of kMsgAttrNames, so the order of that table
  // matters, and it may not grow past the 32 bits of the shifted value.
  for (std::size_t bit = 0; bit < kMsgAttrNames.size(); ++bit) {
    if ((message.Attributes & (1u << bit)) != 0) m.AttrNames.emplace_back(kMsgAttrNames[bit]);
  }
  if (!with_text) {
    ToStationCharset(m, charset);
    return m;
  }
  bool in_control_lines = true;
  for (const std::string& line : lines) {
    // Only the unbroken run of 0x01 lines at the top counts as control lines. An empty or ordinary
    // line ends it, and a later 0x01 line stays in Text with its first byte: "\x01A", "Hello",
    // "\x01B" give one control line and two text lines.
    if (in_control_lines && !line.empty() && line[0] == '\x01') {
      m.ControlLines.push_back(line.substr(1));
    } else {
      in_control_lines = false;
      m.Text.push_back(line);
    }
  }
  ToStationCharset(m, charset);
  return m;
}

// Why a file of the area could not be read, for the user: a file we may not read is named.
std::string Denied(const Status& status) {
  // Any other failure gives an empty string, which the callers take as the sign to tell the status
  // text instead.
  if (status.What != Failed::kOpen || (status.Errno != EACCES && status.Errno != EPERM)) return {};
  return "permission denied: " + status.Path;
}

// Reads the configuration's main keys into the poster, as tovik-post reads them. False
// when the file cannot be read.
bool ReadPosterKeys(Poster& poster, const std::string& name) {
  std::vector<ConfigSection> sections;
  if (ReadConfigSections(poster.Os(), name, sections) != SectionsRead::kRead) return false;
  // A configuration without a main section is no failure; the poster then keeps the settings it
  // had.
  if (const ConfigSection* main = MainSection(sections)) {
    for (const std::string& line : main->Lines) poster.ReadJobKey(line);
  }
  return true;
}

// The area id of a tag, as the poster finds the area.
bool LookUpArea(Platform& os, const DumpOptions& options, std::string& id, std::string& error) {
  // Each of these three is built on the one before, so the order of the declarations matters: they
  // are destroyed in reverse, the poster first.
  LogToErrors log_os(os);
  LogFile log(log_os);
  Poster poster(log);
  poster.Init();
  // Relative paths in the configuration are taken from its directory, as tovik-post takes
  // them.
  poster.ConfigDir = DirOf(options.Config);
  if (!ReadPosterKeys(poster, options.Config)) {
    error = "cannot read " + options.Config;
    return false;
  }
  poster.Job->AreaTag = options.Tag;
  // Empty when the settings name no tosser configuration; CONFIG itself is then searched. Either
  // way `searched` ends up as the name for the error message.
  std::string searched = poster.Settings.TosserConfig();
  if (!searched.empty()) {
    poster.ResolveArea();
  } else {
    searched = options.Config;
    poster.FindArea(options.Config, AreaReader::kHpt);
  }
  // Neither lookup hands back a result here; an empty base path is what tells that the tag was not
  // found.
  if (poster.Job->BasePath.empty()) {
    error = "area " + options.Tag + " not found in " + searched;
    return false;
  }
  id = poster.Job->BaseType + poster.Job->BasePath;
  log_os.Flush();
  return true;
}

void Write(Platform& os, bool utf8, std::string_view text) {
  // A console that converts by itself must not be given UTF-8 to convert once more.
  if (utf8 && !os.ConsoleTakesUtf8()) {
    // The whole output can be converted in one go, since the labels, quotes and line ends around
    // the texts are ASCII and the same in both charsets.
    os.ConsoleWrite(Cp866ToUtf8(text));
  } else {
    os.ConsoleWrite(text);
  }
}

// An id given without its format letter: its first character names no format, or the id
// is itself the path of a base while the path after the letter is none ("msgbase/chat",
// read as *.MSG in "sgbase/chat").
bool MissesFormatLetter(Platform& os, const std::string& id) {
  const AreaIdParts parts = ParseAreaId(id);
  if (parts.Kind == BaseKind::kUnknown) return true;
  std::unique_ptr<MessageArea> probe;
  // An id is not doubted when its base exists as written, nor when this build lacks the format;
  // ReadDumpArea tells the user about the latter.
  if (!NewArea(os, probe, id) || probe->Exists(parts.Path)) return false;
  for (const BaseFormat& format : BaseFormats()) {
    std::unique_ptr<MessageArea> other;
    // The whole id is tried as a path under each format: for "msgbase/chat" the id "Smsgbase/chat"
    // is made, and a base found at "msgbase/chat" shows that the letter was left out.
    if (NewArea(os, other, format.Letter + id) && other->Exists(id)) return true;
  }
  // No base either way: the id passes, so that the user hears of a missing base and not of a bad
  // command line.
  return false;
}

void Fail(Platform& os, std::string_view text) {
  os.ErrorWrite("tovik-dump: " + std::string(text) + "\n");
}

}  // namespace

// Options and the operand may come in any order, and a repeated option keeps its last value.
// `options` is reset first and may be partly filled when the result is false.
bool ParseDumpArgs(const std::vector<std::string>& args, DumpOptions& options, std::string& error) {
  options = DumpOptions();
  std::vector<std::string> operands;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument, whatever it looks like, and moves the loop's own index past it so
    // that it is not parsed again: in "-c --json" the configuration is named "--json".
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    // After "--" everything is an operand, which lets one begin with "-". A lone "-" and an empty
    // argument are operands too.
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--utf8") {
      options.Utf8 = true;
    } else if (arg == "--json") {
      options.Json = true;
    } else if (arg == "-h" || arg == "--help") {
      options.Help = true;
    } else if (arg == "-V" || arg == "--version") {
      options.Version = true;
    } else if (arg == "-c" || arg == "--config") {
      if (!value(options.Config)) return false;
    } else if (arg == "-n" || arg == "--number") {
      std::string text;
      if (!value(text)) return false;
      std::int32_t n = 0;
      // Zero is refused because Number 0 stands for listing them all.
      if (!ParseNumber(text, n) || n <= 0) {
        error = "not a message number: " + text;
        return false;
      }
      options.Number = n;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  // Tested only after the loop, so an unknown option is still an error beside -h, while a missing
  // area is not.
  if (options.Help || options.Version) return true;
  if (operands.size() != 1) {
    error = operands.empty() ? "no area given" : "one area only";
    return false;
  }
  (options.Config.empty() ? options.AreaId : options.Tag) = operands[0];
  return true;
}

bool ReadDumpArea(Platform& os, std::string_view id, std::int32_t number, bool with_text,
                  DumpedArea& area, std::string& error) {
  area = DumpedArea();
  area.Id = std::string(id);
  const AreaIdParts parts = ParseAreaId(id);
  if (parts.Kind == BaseKind::kUnknown) {
    error = "area id " + std::string(id) + " names no format: " + std::string(kAreaIdHint);
    return false;
  }
  std::unique_ptr<MessageArea> base;
  // The unknown kind must be ruled out before this, because the result of FormatOfKind is used
  // below without a test.
  if (!NewArea(os, base, id)) {
    error = "this build cannot read " + std::string(FormatOfKind(parts.Kind)->Name) +
            " bases: " + std::string(id);
    return false;
  }
  // Read only: a user who may only read the base can list it, and nothing in it changes.
  if (parts.Path.empty() || !base->OpenToRead(parts.Path)) {
    // With an empty path nothing was opened, so there is no status to ask for. A refused
    // permission is told first, then a base that is not there; what remains is a base that exists
    // and still does not open.
    const std::string denied = parts.Path.empty() ? std::string() : Denied(base->Error());
    if (!denied.empty()) {
      error = "base " + std::string(id) + " cannot be read: " + denied;
    } else if (parts.Path.empty() || !base->Exists(parts.Path)) {
      error = "no message base at " + std::string(id);
    } else {
      error = "base " + std::string(id) + " cannot be opened (damaged, or held by another " +
              "program: " + StatusText(base->Error()) + ")";
    }
    return false;
  }
  // This may differ from the number of Messages: with two stored and one unreadable, Count is 2
  // beside one message and one error.
  area.Count = base->Count();
  // Both callbacks return whether to go on. A listing reads from 1 and goes on after errors; with
  // a number the reading starts there and stops at the first message met. If 7 is asked for and 9
  // is the next one present, 9 is turned down, nothing is kept, and the test after Close reports
  // that there is no #7.
  const std::int32_t out_of_order = ReadArea(
      *base, number != 0 ? number : 1,
      [&](const AreaMessage& message) {
        if (number != 0 && message.Number != number) return false;
        area.Messages.push_back(TakeMessage(message, with_text));
        return number == 0;
      },
      [&](std::int32_t n, const Status& status) {
        // Trouble with a message other than the one asked for is not told.
        if (number != 0 && n != number) return false;
        const std::string denied = Denied(status);
        area.Errors.push_back("message #" + std::to_string(n) + " cannot be read" +
                              (denied.empty() ? " (" + StatusText(status) + ")" : ": " + denied));
        return number == 0;
      });
  // Zero means the numbers were in order. Otherwise the messages already taken are kept and
  // printed, but the run ends with the failure status.
  if (out_of_order != 0) {
    area.Errors.push_back("the message numbers of " + area.Id + " run out of order at #" +
                          std::to_string(out_of_order));
  }
  base->Close();
  // If message N exists but did not read, its reason is already in Errors; the result must then be
  // true for RunDump to print it.
  if (number != 0 && area.Messages.empty() && area.Errors.empty()) {
    error = "no message #" + std::to_string(number) + " in " + area.Id;
    return false;
  }
  return true;
}

// What a base holds was written by anyone: its control characters are shown, never sent to
// the terminal.
std::string ListingText(const DumpedArea& area) {
  std::string out =
      "Area " + VisibleControls(area.Id) + ": " + std::to_string(area.Count) + " message(s)\n";
  for (const DumpedMessage& m : area.Messages) {
    out += std::to_string(m.Number) + "  " + DateText(m.Written) +
           "  From: " + VisibleControls(m.From) + " (" + AddressToText(m.Orig) +
           ")  To: " + VisibleControls(m.To) + " (" + AddressToText(m.Dest) +
           ")  Subj: " + VisibleControls(m.Subject) + "  Attr: " + Joined(m.AttrNames) + "\n";
  }
  return out;
}

std::string MessageText(const DumpedMessage& m) {
  std::string out = "Msg:  " + std::to_string(m.Number) + "\n";
  out += "From: " + VisibleControls(m.From) + " (" + AddressToText(m.Orig) + ")\n";
  out += "To:   " + VisibleControls(m.To) + " (" + AddressToText(m.Dest) + ")\n";
  out += "Subj: " + VisibleControls(m.Subject) + "\n";
  out += "Date: " + DateText(m.Written) + "\n";
  out += "Attr: " + Joined(m.AttrNames) + "\n";
  // Control lines with "@" for their first byte, as mail readers show them.
  for (const std::string& k : m.ControlLines) out += "@" + VisibleControls(k) + "\n";
  // The empty line is written even when there are no control lines or no text, so it marks where
  // the text begins.
  out += "\n";
  for (const std::string& line : m.Text) out += VisibleControls(line) + "\n";
  return out;
}

// "number" comes first and is always there, so every later field can begin with a comma. Without
// `with_text` the keys "kludges" and "text" are left out, not given as empty lists, since the text
// was not taken from the base.
std::string MessageJson(const DumpedMessage& m, bool with_text, bool utf8) {
  std::string out = "{\"number\":" + std::to_string(m.Number);
  // The name is written unescaped and must hold no quote, backslash or control character.
  auto field = [&](const char* name, std::string_view value) {
    out += ",\"";
    out += name;
    out += "\":";
    JsonString(out, value, utf8);
  };
  field("from", m.From);
  field("orig", AddressToText(m.Orig));
  field("to", m.To);
  field("dest", AddressToText(m.Dest));
  field("subject", m.Subject);
  field("date", DateText(m.Written));
  out += ",\"attributes\":";
  JsonList(out, m.AttrNames, utf8);
  if (with_text) {
    out += ",\"kludges\":";
    JsonList(out, m.ControlLines, utf8);
    out += ",\"text\":";
    JsonList(out, m.Text, utf8);
  }
  out += "}\n";
  return out;
}

int RunDump(Platform& os, const std::vector<std::string>& args) {
  DumpOptions options;
  std::string error;
  if (!ParseDumpArgs(args, options, error)) {
    Fail(os, error);
    os.ErrorWrite(kUsage);
    return kExitUsage;
  }
  // Help wins when the version is asked for as well; both end before any area is touched.
  if (options.Help) {
    os.ConsoleWrite(kUsage);
    return kExitDone;
  }
  if (options.Version) {
    os.ConsoleWrite(std::string(kDumpVersion) + "\n");
    return kExitDone;
  }
  // AreaId is empty when the area comes from a configuration; that id gets its letter from the
  // lookup and needs no such test.
  if (!options.AreaId.empty() && MissesFormatLetter(os, options.AreaId)) {
    Fail(os, "area id " + options.AreaId + " names no format: " + std::string(kAreaIdHint));
    return kExitUsage;
  }
  std::string id = options.AreaId;
  if (!options.Config.empty() && !LookUpArea(os, options, id, error)) {
    Fail(os, error);
    return kExitFailed;
  }
  // Texts are kept only for a single message, so listing a large area does not hold all of them in
  // memory.
  const bool with_text = options.Number != 0;
  DumpedArea area;
  if (!ReadDumpArea(os, id, options.Number, with_text, area, error)) {
    Fail(os, error);
    return kExitFailed;
  }
  std::string out;
  if (options.Json) {
    // JSON has no heading line: an empty area prints nothing here, where the listing still prints
    // its count of 0.
    for (const DumpedMessage& m : area.Messages) out += MessageJson(m, with_text, options.Utf8);
  } else if (with_text) {
    for (const DumpedMessage& m : area.Messages) out += MessageText(m);
  } else {
    out = ListingText(area);
  }
  Write(os, options.Utf8, out);
  // The errors follow the output on standard error, so what could be read is printed in any case
  // and the exit status tells that something is missing.
  for (const std::string& e : area.Errors) Fail(os, e);
  return area.Errors.empty() ? kExitDone : kExitFailed;
}

}  // namespace tovik
