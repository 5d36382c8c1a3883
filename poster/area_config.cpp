#include "poster/area_config.h"

#include <algorithm>
#include <span>
#include <string>

#include "msgbase/base_formats.h"
#include "msgbase/fido_address.h"
#include "poster/tosser_config.h"
#include "support/address_text.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/text_file.h"

namespace tovik {
namespace {

// Options of hpt area lines that take a value we do not need.
constexpr std::string_view kOptionsWithValue[] = {"-LR",          "-LW",        "-P", "-$M",
                                                  "-DUPEHISTORY", "-DUPECHECK", "-G"};

// The text with its leading blanks removed.
std::string_view SkipBlanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The first blank-separated word (after leading blanks).
std::string_view WordAt(std::string_view text) {
  text = SkipBlanks(text);
  return text.substr(0, text.find(' '));
}

// What stands after the first `count` words, without leading blanks; empty when the text has
// no more words.
std::string_view AfterWords(std::string_view text, int count) {
  for (int i = 0; i < count; ++i) {
    text = SkipBlanks(text);
    const std::size_t end = text.find(' ');
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  return SkipBlanks(text);
}

bool InList(std::string_view word, std::span<const std::string_view> list) {
  for (std::string_view entry : list) {
    if (word == entry) return true;
  }
  return false;
}

// Reads an address text over `address`, which stays unchanged when the text is rejected.
bool ReadAddress(std::string_view text, FidoAddress& address) {
  FidoAddress converted = address;
  if (!TextToAddress(text, converted)) return false;
  address = converted;
  return true;
}

// The tossers split their area lines at tabs as well as at blanks, and configurations are
// often aligned with tabs: read as part of a word, a tab before the options would glue them
// to the path and post into a base nobody reads.
std::string TabsToBlanks(std::string_view line) {
  std::string spaced(line);
  std::replace(spaced.begin(), spaced.end(), '\t', ' ');
  return spaced;
}

bool TagMatches(std::string_view word, const std::string& tag) {
  return !tag.empty() && UpStr(word) == UpStr(tag);
}

}  // namespace

void Poster::ResolveArea() {
  if (!Settings.HptConfig.empty()) {
    FindArea(Settings.HptConfig, AreaReader::kHpt);
  } else if (!Settings.SquishConfig.empty()) {
    FindArea(Settings.SquishConfig, AreaReader::kSquish);
  } else if (!Settings.TerminateConfig.empty()) {
    FindArea(Settings.TerminateConfig, AreaReader::kNone);
  } else {
    return;
  }
  ApplyStationDefaults();
}

void Poster::FindArea(std::string_view path, AreaReader reader) {
  if (!Job) return;
  Job->BasePath.clear();
  Job->AreaError.clear();
  Station = StationSettings{};
  if (path.empty()) return;
  // Said here, by name: otherwise the only word would be that the area is not in it.
  TextFile main(Os());
  if (!main.OpenToRead(path)) {
    Job->AreaError = "tosser configuration " + std::string(path) +
                     " cannot be opened: " + StatusReason(main.LastFailure());
    return;
  }
  AreaSearch search;
  ConfigLanguage language = ConfigLanguage::kPlain;
  if (reader == AreaReader::kHpt) language = ConfigLanguage::kHpt;
  if (reader == AreaReader::kSquish) language = ConfigLanguage::kSquish;
  TosserConfigReader config(log_, language);
  std::string found_file;
  int found_line = 0;
  // The whole configuration is read: the station's settings may stand after the area.
  config.Read(main, path, [&](std::string_view line) {
    switch (reader) {
      case AreaReader::kHpt:
        TakeHptStationLine(Station, line);
        if (!search.Found) ParseHptAreaLine(*this, search, line);
        break;
      case AreaReader::kSquish:
        TakeSquishStationLine(Station, line);
        if (!search.Found) ParseSquishAreaLine(*this, search, line);
        break;
      case AreaReader::kNone:
        break;
    }
    if (search.Found && found_line == 0) {
      found_file = config.File();
      found_line = config.Line();
    }
    return false;
  });
  main.Close();
  // Relative paths of the tosser configuration are its directory's, as for our own.
  const std::string dir = DirOf(path);
  if (!Job->BasePath.empty()) Job->BasePath = PathFrom(dir, Job->BasePath);
  if (!Station.EchoTossLog.empty()) Station.EchoTossLog = PathFrom(dir, Station.EchoTossLog);
  if (!Station.SeqDir.empty()) Station.SeqDir = PathFrom(dir, Station.SeqDir);
  if (!search.Found && Job->AreaTag.empty()) {
    Job->AreaError = "no area given, and " + std::string(path) + " names no netmail area";
  } else if (Job->BasePath.empty() && Job->AreaError.empty()) {
    log_.LogLine("Area " + Job->AreaTag + " not found... ");
  } else if (!Job->BasePath.empty() && found_file != path) {
    // The named file is where one looks first; an area kept elsewhere is worth a word.
    log_.LogLine("Area " + Job->AreaTag + " found in " + found_file + ", line " +
                 NumToText(found_line));
  }
}

void Poster::ApplyStationDefaults() {
  if (!Job) return;
  PostJob& job = *Job;
  if (!job.FromNameSet && !Station.Sysop.empty()) job.FromName = CutText(Station.Sysop);
  if (job.FromAddr == FidoAddress{} && !Station.Addresses.empty()) {
    ReadAddress(Station.Addresses.front(), job.FromAddr);
  }
  if (Settings.EchoTossLog.empty()) Settings.EchoTossLog = CutText(Station.EchoTossLog);
  Settings.SeqDir = Station.SeqDir;
  Settings.SeqOutrun = Station.SeqOutrun;
}

void ParseHptAreaLine(Poster& poster, AreaSearch& search, std::string_view line) {
  if (line.empty() || !IsConfigLine(line)) return;
  const std::string spaced = TabsToBlanks(line);
  line = SkipBlanks(spaced);
  if (line.empty()) return;
  const std::string keyword = UpStr(WordAt(line));
  if (keyword == "ECHOAREADEFAULTS") {
    // Each defaults line starts from scratch; earlier ones do not add up.
    search.Defaults.emplace();
    ParseAreaOptions(poster.Log(), *search.Defaults, AfterWords(line, 1));
    return;
  }
  // Only area definitions name areas: other keywords (carbon copy rules and the like) may
  // carry an area tag as their second word too.
  if (keyword != "ECHOAREA" && keyword != "NETMAILAREA" && keyword != "LOCALAREA" &&
      keyword != "BADAREA" && keyword != "DUPEAREA") {
    return;
  }
  PostJob& job = *poster.Job;
  const std::string_view tag = WordAt(AfterWords(line, 1));
  if (job.AreaTag.empty() && keyword == "NETMAILAREA") {
    job.AreaTag = tag;  // as hpt's post: no area named, the netmail area
  } else if (!TagMatches(tag, job.AreaTag)) {
    return;
  }
  job.AreaKind = line[0];
  const std::string_view path = WordAt(AfterWords(line, 2));
  job.BasePath = path;
  AreaEntry entry;
  ParseAreaOptions(poster.Log(), entry, AfterWords(line, 3));
  if (UpStr(path) == "PASSTHROUGH") entry.Passthrough = true;
  ApplyAreaOptions(entry, search.Defaults, job);
  search.Found = true;
}

void ParseAreaOptions(LogFile& log, AreaEntry& entry, std::string_view options) {
  entry.Description.clear();
  std::string_view rest = SkipBlanks(options);
  while (!rest.empty() && rest[0] == '-') {
    const std::string option = UpStr(WordAt(rest));
    const std::string_view after = AfterWords(rest, 1);
    const std::string_view value = WordAt(after);
    if (option == "-A") {
      if (value.empty()) break;
      entry.Aka = value;
      FidoAddress scratch;
      if (!ReadAddress(value, scratch)) {
        log.LogLine("error converting address " + std::string(after) + " (our aka)");
      }
      rest = AfterWords(after, 1);
    } else if (option == "-B") {
      if (value.empty()) break;
      entry.BaseType = BaseTypeLetter(value);
      entry.BadBaseType = entry.BaseType.empty();
      entry.BadTypeWord = entry.BadBaseType ? std::string(value) : std::string();
      rest = AfterWords(after, 1);
    } else if (option == "-D") {
      if (!after.empty() && after[0] == '"') {
        // A quoted description runs to the closing quote, or to the end without one.
        const std::size_t close = after.find('"', 1);
        if (close == std::string_view::npos) {
          entry.Description = after.substr(1);
          rest = {};
        } else {
          entry.Description = after.substr(1, close - 1);
          rest = SkipBlanks(after.substr(close + 1));
        }
      } else {
        entry.Description = value;
        rest = AfterWords(after, 1);
      }
    } else if (option == "-PASS") {
      entry.Passthrough = true;
      rest = after;
    } else if (InList(option, kOptionsWithValue)) {
      rest = AfterWords(after, 1);
    } else {
      rest = after;  // -nopack, -manual, ... and options we do not know: one word each
    }
  }
}

std::string BaseTypeLetter(std::string_view word) {
  const BaseFormat* format = FormatOfTosserWord(word);
  return format == nullptr ? std::string() : std::string(1, format->Letter);
}

void ApplyAreaOptions(const AreaEntry& entry, const std::optional<AreaEntry>& defaults,
                      PostJob& job) {
  const bool own_type = !entry.BaseType.empty() || entry.BadBaseType;
  const AreaEntry* type_source = &entry;
  if (!own_type && defaults && (!defaults->BaseType.empty() || defaults->BadBaseType)) {
    type_source = &*defaults;
  }
  const std::string& aka =
      entry.Aka.empty() && defaults && !defaults->Aka.empty() ? defaults->Aka : entry.Aka;
  const std::string& description =
      entry.Description.empty() && defaults && !defaults->Description.empty()
          ? defaults->Description
          : entry.Description;

  // hpt keeps an area without a -b in *.MSG form.
  job.BaseType = type_source->BaseType.empty() ? TypeOf(BaseKind::kMsgDir) : type_source->BaseType;
  ReadAddress(aka, job.FromAddr);
  job.AreaDescription = description;
  const bool passthrough = entry.Passthrough || (defaults && defaults->Passthrough);
  if (passthrough) {
    job.AreaError = "area " + job.AreaTag + " is pass-through: no message base";
  } else if (type_source->BadBaseType) {
    job.AreaError =
        "unknown message base type " + type_source->BadTypeWord + " (area " + job.AreaTag + ")";
  }
  if (passthrough || type_source->BadBaseType) {
    job.BaseType.clear();
    job.BasePath.clear();
  }
}

void ParseSquishAreaLine(Poster& poster, AreaSearch& search, std::string_view line) {
  const std::string spaced = TabsToBlanks(line);
  line = SkipBlanks(spaced);
  if (line.empty()) return;
  const std::string keyword = UpStr(WordAt(line));
  if (keyword != "ECHOAREA" && keyword != "NETAREA" && keyword != "LOCALAREA" &&
      keyword != "BADAREA" && keyword != "DUPEAREA") {
    return;  // also every comment line
  }
  PostJob& job = *poster.Job;
  const std::string_view tag = WordAt(AfterWords(line, 1));
  if (job.AreaTag.empty() && keyword == "NETAREA") {
    job.AreaTag = tag;
  } else if (!TagMatches(tag, job.AreaTag)) {
    return;
  }
  job.AreaKind = line[0];
  job.BasePath = WordAt(AfterWords(line, 2));
  ParseSquishOptions(job, AfterWords(line, 3));
  search.Found = true;
}

void ParseSquishOptions(PostJob& job, std::string_view options) {
  job.BaseType = TypeOf(BaseKind::kMsgDir);
  bool passthrough = false;
  for (std::string_view rest = SkipBlanks(options); !rest.empty(); rest = AfterWords(rest, 1)) {
    const std::string_view word = WordAt(rest);
    if (word.starts_with("-$")) {
      job.BaseType = TypeOf(BaseKind::kSquish);
    } else if (word.size() >= 2 && UpStr(word.substr(0, 2)) == "-P") {
      ReadAddress(word.substr(2), job.FromAddr);
    } else if (word == "-0") {
      passthrough = true;
    }
  }
  if (passthrough) {
    job.AreaError = "area " + job.AreaTag + " is pass-through: no message base";
    job.BaseType.clear();
    job.BasePath.clear();
  }
}

}  // namespace tovik
