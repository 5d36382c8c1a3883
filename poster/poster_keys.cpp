#include "poster/poster_keys.h"

#include <algorithm>
#include <array>
#include <string>

#include "msgbase/fido_address.h"
#include "support/platform.h"
#include "support/text.h"

namespace tovik {

namespace {

template <std::string PostJob::*Field>
KeyRead JobText(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  ReadStrKey(key, (*poster.Job).*Field, line);
  return KeyRead::kTaken;
}

template <std::int32_t PostJob::*Field>
KeyRead JobNumber(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  ReadNumKey(key, (*poster.Job).*Field, line);
  return KeyRead::kTaken;
}

template <std::string PosterSettings::*Field>
KeyRead SettingText(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  ReadStrKey(key, poster.Settings.*Field, line);
  return KeyRead::kTaken;
}

template <bool PosterSettings::*Field>
KeyRead SettingYesNo(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  ReadFlagKey(key, poster.Settings.*Field, line);
  return KeyRead::kTaken;
}

// A path key's relative value is the configuration directory's.
void ReadPath(const Poster& poster, std::string_view key, std::string& field,
              std::string_view line) {
  ReadStrKey(key, field, line);
  if (!poster.ConfigDir.empty() && !field.empty()) {
    field = CutText(PathFrom(poster.ConfigDir, field));
  }
}

template <std::string PostJob::*Field>
KeyRead JobPath(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  ReadPath(poster, key, (*poster.Job).*Field, line);
  return KeyRead::kTaken;
}

template <std::string PosterSettings::*Field>
KeyRead SettingPath(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  ReadPath(poster, key, poster.Settings.*Field, line);
  return KeyRead::kTaken;
}

KeyRead Refused(std::string* problem, std::string why) {
  if (problem != nullptr) *problem = std::move(why);
  return KeyRead::kBad;
}

KeyRead SetFromName(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  poster.Job->FromNameSet = true;
  ReadStrKey(key, poster.Job->FromName, line);
  return KeyRead::kTaken;
}

// The address keys are taken in capitals only; parts the value does not give are kept.
template <FidoAddress PostJob::*Field>
KeyRead JobAddress(Poster& poster, std::string_view key, std::string_view line,
                   std::string* problem) {
  const std::string first = FirstWord(line);
  if (first != key) return Refused(problem, std::string(key) + " is read in capitals only");
  const std::string value = AfterFirstWord(line);
  FidoAddress& address = (*poster.Job).*Field;
  FidoAddress converted = address;
  if (!TextToAddress(value, converted)) {
    poster.Log().LogLine("Error converting " + value);
    return Refused(problem, "not a FidoNet address: " + value);
  }
  address = converted;
  return KeyRead::kTaken;
}

KeyRead SetWhen(Poster& poster, std::string_view, std::string_view line, std::string* problem) {
  const std::string value = AfterFirstWord(line);
  if (!ParseWhen(poster.Os(), value, poster.Job->Due)) {
    return Refused(problem,
                   "unknown schedule WHEN " + value + " (DAILY, WEEKLY, MONTHLY or YEARLY)");
  }
  return KeyRead::kTaken;
}

KeyRead SetFlags(Poster& poster, std::string_view, std::string_view line, std::string* problem) {
  const std::string value = AfterFirstWord(line);
  std::string word;
  if (!ParseFlags(value, poster.Job->Attributes, &word)) {
    return Refused(problem, "unknown attribute " + word +
                                " in FLAGS (known: " + std::string(AttributeWordList()) + ")");
  }
  return KeyRead::kTaken;
}

KeyRead CharsetRefused(std::string* problem, const std::string& value) {
  return Refused(problem, "unknown character set " + value + " (CP866, UTF-8 or KOI8-R)");
}

KeyRead SetInputCharset(Poster& poster, std::string_view, std::string_view line,
                        std::string* problem) {
  const std::string value = AfterFirstWord(line);
  if (!ParseCharset(value, poster.Settings.InputCharset)) return CharsetRefused(problem, value);
  return KeyRead::kTaken;
}

// The configuration's own charset was applied as its lines were read: the key is checked
// only.
KeyRead CheckConfigCharset(Poster&, std::string_view, std::string_view line, std::string* problem) {
  const std::string value = AfterFirstWord(line);
  Charset charset;
  if (!ParseCharset(value, charset)) return CharsetRefused(problem, value);
  return KeyRead::kTaken;
}

// The console's charset is the command line's when that names one.
KeyRead SetConsoleCharset(Poster& poster, std::string_view, std::string_view line,
                          std::string* problem) {
  const std::string value = AfterFirstWord(line);
  Charset charset;
  if (!ParseCharset(value, charset)) return CharsetRefused(problem, value);
  Platform::ConsoleMode& console = poster.Os().Console();
  if (!console.charset_fixed) console.charset = charset;
  return KeyRead::kTaken;
}

// -q cannot be taken back by the key.
KeyRead SetQuiet(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  bool quiet = false;
  ReadFlagKey(key, quiet, line);
  if (quiet) poster.Os().Console().quiet = true;
  return KeyRead::kTaken;
}

using S = PosterSettings;
using J = PostJob;
constexpr KeySection kMain = KeySection::kMain;
constexpr KeySection kJob = KeySection::kJob;

constexpr PosterKey kPosterKeys[] = {
    {"POSTAREA", kMain, KeyKind::kText, JobText<&J::AreaTag>},
    {"HPTPATH", kMain, KeyKind::kPath, SettingPath<&S::HptConfig>},
    {"SQUISH", kMain, KeyKind::kPath, SettingPath<&S::SquishConfig>},
    {"TERMINATE", kMain, KeyKind::kPath, SettingPath<&S::TerminateConfig>},
    {"PATHTOECHOTOSSLOG", kMain, KeyKind::kPath, SettingPath<&S::EchoTossLog>},
    {"ORIGIN", kMain, KeyKind::kText, JobText<&J::Origin>},
    {"TEARLINE", kMain, KeyKind::kText, JobText<&J::TearLine>},
    {"USECHRS", kMain, KeyKind::kYesNo, SettingYesNo<&S::UseChrsLine>},
    {"SYNC", kMain, KeyKind::kYesNo, SettingYesNo<&S::Sync>},
    {"SECTIONSIZE", kMain, KeyKind::kNumber, JobNumber<&J::SectionSize>},
    {"SECPERAREACOUNT", kMain, KeyKind::kNumber, JobNumber<&J::SectionsPerArea>},
    {"SECSINGLEFILECOUNT", kMain, KeyKind::kNumber, JobNumber<&J::SectionsPerFile>},
    {"USEENCODEDMESSAGE", kMain, KeyKind::kYesNo, SettingYesNo<&S::UseHintLine>},
    {"ENCODEDMESSAGE", kMain, KeyKind::kText, SettingText<&S::HintLine>},
    {"USEENCODEDSTRING", kMain, KeyKind::kYesNo, SettingYesNo<&S::UseSectionLine>},
    {"BEGINENCODEDSTRING", kMain, KeyKind::kText, SettingText<&S::SectionLine>},
    {"ENDENCODEDSTRING", kMain, KeyKind::kText, SettingText<&S::EndLine>},
    {"USEASKLUDGE", kMain, KeyKind::kYesNo, SettingYesNo<&S::MarkersAsKludges>},
    {"MSGIDFILE", kMain, KeyKind::kPath, SettingPath<&S::MsgIdFile>},
    {kConfigCharsetKey, kMain, KeyKind::kCharset, CheckConfigCharset},
    {kCharsetKey, kMain, KeyKind::kCharset, SetInputCharset},
    {kConsoleCharsetKey, kMain, KeyKind::kCharset, SetConsoleCharset},
    {kQuietKey, kMain, KeyKind::kYesNo, SetQuiet},
    {kWhenKey, kJob, KeyKind::kSchedule, SetWhen},
    {"FILE", kJob, KeyKind::kPath, JobPath<&J::FileName>},
    {"FROM", kJob, KeyKind::kText, SetFromName},
    {"TO", kJob, KeyKind::kText, JobText<&J::ToName>},
    {"SUBJ", kJob, KeyKind::kText, JobText<&J::Subject>},
    {"FROMADDR", kJob, KeyKind::kAddress, JobAddress<&J::FromAddr>},
    {"TOADDR", kJob, KeyKind::kAddress, JobAddress<&J::ToAddr>},
    {"FLAGS", kJob, KeyKind::kAttributes, SetFlags},
};

}  // namespace

std::span<const PosterKey> PosterKeys() { return kPosterKeys; }

const PosterKey* FindPosterKey(std::string_view name) {
  for (const PosterKey& key : kPosterKeys) {
    if (key.Name == name) return &key;
  }
  return nullptr;
}

KeyRead Poster::ReadJobKey(std::string_view line, std::string* problem) {
  if (!Job) return KeyRead::kUnknown;
  const PosterKey* key = FindPosterKey(UpStr(FirstWord(line)));
  if (key == nullptr) return KeyRead::kUnknown;
  return key->Set(*this, key->Name, line, problem);
}

std::string ConfigTextToCp866(std::vector<ConfigSection>& sections, Charset& charset,
                              std::string_view file, std::string_view fallback_key) {
  for (std::string_view key : {kConfigCharsetKey, fallback_key}) {
    if (key.empty()) continue;
    bool named = false;
    for (const ConfigSection& section : sections) {
      for (const std::string& line : section.Lines) {
        if (named || UpStr(FirstWord(line)) != key) continue;
        named = ParseCharset(AfterFirstWord(line), charset);
      }
    }
    if (named) break;
  }
  if (charset == Charset::kCp866) {
    for (ConfigSection& section : sections) {
      for (std::string& line : section.Lines) {
        if (line.size() > kMaxTextLength) line = CutText(line);
      }
    }
    // UTF-8 lines and none in another set of letters: a file from a UTF-8 editor.
    bool utf8 = false, other = false;
    for (const ConfigSection& section : sections) {
      for (const std::string& line : section.Lines) {
        if (LooksLikeUtf8(line)) {
          utf8 = true;
        } else if (std::any_of(line.begin(), line.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
          other = true;
        }
      }
    }
    if (!utf8 || other) return {};
    return CutText("Warning: " + std::string(file) +
                   " reads as UTF-8 but is taken as CP866 (see CONFIGCHARSET)");
  }
  // Letters that are no UTF-8 in a file taken as UTF-8: most likely a CP866 file under a
  // CHARSET meant for what it posts. Converted all the same, but said.
  bool broken = false;
  for (ConfigSection& section : sections) {
    section.Name = CutText(ToCp866(section.Name, charset));
    for (std::string& line : section.Lines) {
      if (charset == Charset::kUtf8 && !broken) {
        broken = std::any_of(line.begin(), line.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
                 !LooksLikeUtf8(line);
      }
      line = CutText(ToCp866(line, charset));
    }
  }
  if (!broken) return {};
  return CutText("Warning: " + std::string(file) +
                 " is taken as UTF-8 but holds bytes that are no UTF-8 (see CONFIGCHARSET)");
}

}  // namespace tovik
