/*
 * Maps configuration keys to setters through one constant table. ReadJobKey takes a line's first
 * word in upper case, finds its entry and calls the entry's Set, which answers kTaken, or kBad
 * with a reason. Plain keys share the SetField template, which writes straight into the poster's
 * Job or Settings, while keys with a rule of their own have their own function. ConfigTextToCp866
 * belongs to the step before: it works out a file's character set and converts its lines, so it
 * has to run before they reach ReadJobKey.
 */
#include "poster/poster_keys.h"

#include <algorithm>
#include <array>
#include <string>

#include "msgbase/fido_address.h"
#include "support/platform.h"
#include "support/text.h"

namespace tovik {

namespace {

// The second argument serves only to pick the overload by its type and is never read, so a null
// pointer will do. Job must exist, which ReadJobKey checks before it calls a setter.
PostJob& Holder(Poster& poster, const PostJob*) { return *poster.Job; }
PosterSettings& Holder(Poster& poster, const PosterSettings*) { return poster.Settings; }

// A key that sets a member of the job or of the settings, read as its kind reads.
template <KeyKind Kind, auto Field>
KeyRead SetField(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  using Holding = decltype(KeyHolderOf(Field));
  // Field is a member pointer into PostJob or PosterSettings; KeyHolderOf yields that class inside
  // decltype, and the typed null pointer selects the matching Holder. For &J::Origin that is
  // *poster.Job, for &S::Sync it is poster.Settings.
  auto& field = Holder(poster, static_cast<const Holding*>(nullptr)).*Field;
  ReadKeyValue<Kind>(key, field, line);
  // A path key's relative value is the configuration directory's.
  if constexpr (Kind == KeyKind::kPath) {
    if (!poster.ConfigDir.empty() && !field.empty()) {
      // Cut after joining, because the directory in front can make the path longer than a text may
      // be.
      field = CutText(PathFrom(poster.ConfigDir, field));
    }
  }
  return KeyRead::kTaken;
}

template <KeyKind Kind, auto Field>
constexpr PosterKey FieldKey(std::string_view name, KeySection section) {
  return {name, section, Kind, SetField<Kind, Field>};
}

KeyRead Refused(std::string* problem, std::string why) {
  if (problem != nullptr) *problem = std::move(why);
  return KeyRead::kBad;
}

KeyRead SetFromName(Poster& poster, std::string_view key, std::string_view line, std::string*) {
  // Records that a name was configured, so that FROM Sysop can be told from the default Sysop,
  // which the text alone could not show.
  poster.Job->FromNameSet = true;
  ReadStrKey(key, poster.Job->FromName, line);
  return KeyRead::kTaken;
}

// The address keys are taken in capitals only; parts the value does not give are kept.
template <FidoAddress PostJob::*Field>
KeyRead JobAddress(Poster& poster, std::string_view key, std::string_view line,
                   std::string* problem) {
  const std::string first = FirstWord(line);
  // ReadJobKey matches in any letter case, so FromAddr gets this far and is refused as a known key
  // badly written, not handed back as unknown.
  if (first != key) return Refused(problem, std::string(key) + " is read in capitals only");
  const std::string value = AfterFirstWord(line);
  FidoAddress& address = (*poster.Job).*Field;
  // Starting from the current address is what keeps the parts left out: after 2:5020/1234.9 the
  // value .5 gives 2:5020/1234.5. The work is done on a copy so that a refused text leaves the
  // job's address untouched.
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
  // A good value replaces the job's attributes whole, the default Local bit included: FLAGS Pvt
  // leaves 0x0001, not 0x0101.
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

// Names must be in upper case, since FindPosterKey compares them exactly with an upper-cased word,
// and must be unique, since the first match wins. Section is there for those who ask PosterKeys;
// ReadJobKey does not look at it.
constexpr PosterKey kPosterKeys[] = {
    FieldKey<KeyKind::kText, &J::AreaTag>("POSTAREA", kMain),
    FieldKey<KeyKind::kPath, &S::HptConfig>("HPTPATH", kMain),
    FieldKey<KeyKind::kPath, &S::SquishConfig>("SQUISH", kMain),
    FieldKey<KeyKind::kPath, &S::TerminateConfig>("TERMINATE", kMain),
    FieldKey<KeyKind::kPath, &S::EchoTossLog>("PATHTOECHOTOSSLOG", kMain),
    FieldKey<KeyKind::kText, &J::Origin>("ORIGIN", kMain),
    FieldKey<KeyKind::kText, &J::TearLine>("TEARLINE", kMain),
    FieldKey<KeyKind::kYesNo, &S::UseChrsLine>("USECHRS", kMain),
    FieldKey<KeyKind::kYesNo, &S::Sync>("SYNC", kMain),
    FieldKey<KeyKind::kNumber, &J::SectionSize>("SECTIONSIZE", kMain),
    FieldKey<KeyKind::kNumber, &J::SectionsPerArea>("SECPERAREACOUNT", kMain),
    FieldKey<KeyKind::kNumber, &J::SectionsPerFile>("SECSINGLEFILECOUNT", kMain),
    FieldKey<KeyKind::kYesNo, &S::UseHintLine>("USEENCODEDMESSAGE", kMain),
    FieldKey<KeyKind::kText, &S::HintLine>("ENCODEDMESSAGE", kMain),
    FieldKey<KeyKind::kYesNo, &S::UseSectionLine>("USEENCODEDSTRING", kMain),
    FieldKey<KeyKind::kText, &S::SectionLine>("BEGINENCODEDSTRING", kMain),
    FieldKey<KeyKind::kText, &S::EndLine>("ENDENCODEDSTRING", kMain),
    FieldKey<KeyKind::kYesNo, &S::MarkersAsControlLines>("USEASKLUDGE", kMain),
    FieldKey<KeyKind::kPath, &S::MsgIdFile>("MSGIDFILE", kMain),
    {kConfigCharsetKey, kMain, KeyKind::kCharset, CheckConfigCharset},
    {kCharsetKey, kMain, KeyKind::kCharset, SetInputCharset},
    {kConsoleCharsetKey, kMain, KeyKind::kCharset, SetConsoleCharset},
    {kQuietKey, kMain, KeyKind::kYesNo, SetQuiet},
    {kWhenKey, kJob, KeyKind::kSchedule, SetWhen},
    FieldKey<KeyKind::kPath, &J::FileName>("FILE", kJob),
    {"FROM", kJob, KeyKind::kText, SetFromName},
    FieldKey<KeyKind::kText, &J::ToName>("TO", kJob),
    FieldKey<KeyKind::kText, &J::Subject>("SUBJ", kJob),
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
  // Without a job, as before Init, the setters would have nothing to write to.
  if (!Job) return KeyRead::kUnknown;
  const PosterKey* key = FindPosterKey(UpStr(FirstWord(line)));
  if (key == nullptr) return KeyRead::kUnknown;
  // The table's spelling of the key is passed, not the line's, which is what lets JobAddress
  // notice a difference in letter case.
  return key->Set(*this, key->Name, line, problem);
}

std::string ConfigTextToCp866(std::vector<ConfigSection>& sections, Charset& charset,
                              std::string_view file, std::string_view fallback_key) {
  // CONFIGCHARSET is looked for through the whole file first; the fallback key is tried only when
  // no such line named a set, so a fallback key higher up in the file does not win.
  for (std::string_view key : {kConfigCharsetKey, fallback_key}) {
    if (key.empty()) continue;
    bool named = false;
    for (const ConfigSection& section : sections) {
      for (const std::string& line : section.Lines) {
        // The first valid name wins. A line whose name is no character set leaves named false, and
        // a later line of the same key can still count.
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
    // A single line with high bytes that are no UTF-8 is enough to hold the warning back, as the
    // file may then well be CP866 after all.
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
        // Tested before the line is converted, while its original bytes are still there; the
        // high-byte test keeps plain ASCII lines from counting. Once one broken line is found, the
        // rest are not tested.
        broken = std::any_of(line.begin(), line.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
                 !LooksLikeUtf8(line);
      }
      // Converted first and cut after: a Cyrillic letter takes two bytes in UTF-8, so cutting 150
      // letters (300 bytes) beforehand would lose letters that fit once converted.
      line = CutText(ToCp866(line, charset));
    }
  }
  if (!broken) return {};
  return CutText("Warning: " + std::string(file) +
                 " is taken as UTF-8 but holds bytes that are no UTF-8 (see CONFIGCHARSET)");
}

}  // namespace tovik
