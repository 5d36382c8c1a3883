#include "chat/chat_config.h"

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>

#include "poster/config_sections.h"
#include "poster/poster.h"
#include "poster/poster_keys.h"
#include "support/log_file.h"
#include "support/text.h"
#include "support/text_file.h"

namespace tovik {

namespace {

template <KeyKind Kind, auto Field>
void SetField(decltype(KeyHolderOf(Field))& target, std::string_view key, std::string_view line) {
  ReadKeyValue<Kind>(key, target.*Field, line);
}

// A key that sets a member of the settings, and with `LogField` a member of a [CHATLOG]
// section's keys too.
template <KeyKind Kind, auto Field, auto LogField = nullptr>
constexpr ChatKey FieldKey(std::string_view name, KeySection section,
                           std::string_view job_hint = {}) {
  if constexpr (std::is_null_pointer_v<decltype(LogField)>) {
    return {name, section, Kind, SetField<Kind, Field>, nullptr, job_hint};
  } else {
    return {name, section, Kind, SetField<Kind, Field>, SetField<Kind, LogField>, job_hint};
  }
}

void SetTextMode(ChatConfig& config, std::string_view key, std::string_view line) {
  ReadChoiceKey(key, "AND", config.ChatToTextMode, line);
}

using C = ChatConfig;
using L = ChatLogKeys;
constexpr KeySection kMain = KeySection::kMain;
constexpr KeySection kChatLog = KeySection::kChatLog;
constexpr KeySection kAddresses = KeySection::kAddresses;

// The [CHATLOG] keys come first: the order their list is told in.
constexpr ChatKey kChatKeys[] = {
    FieldKey<KeyKind::kPath, &C::ChatLog, &L::ChatLog>("CHATLOG", kChatLog),
    FieldKey<KeyKind::kText, &C::ChatBegin, &L::ChatBegin>("CHATBEGIN", kChatLog),
    FieldKey<KeyKind::kText, &C::ChatEnd, &L::ChatEnd>("CHATEND", kChatLog),
    FieldKey<KeyKind::kNumber, &C::LogStyle, &L::LogStyle>("LOGSTYLE", kChatLog),
    FieldKey<KeyKind::kNumber, &C::DateFormat, &L::DateFormat>("DATEFORMAT", kChatLog),
    FieldKey<KeyKind::kPath, &C::SlefLog>(kLogFileKey, kMain,
                                          "the log is named in the configuration file"),
    FieldKey<KeyKind::kNumber, &C::ChatPeriod>("CHATPERIOD", kMain),
    FieldKey<KeyKind::kNumber, &C::OpenChatWait>("OPENCHATWAIT", kMain),
    FieldKey<KeyKind::kYesNo, &C::ReportOnce>("REPORTONCE", kMain),
    FieldKey<KeyKind::kPath, &C::ChatTpl>("CHATTPL", kMain),
    FieldKey<KeyKind::kText, &C::Subject>("SUBJECT", kMain, "a job's subject is SUBJ"),
    FieldKey<KeyKind::kText, &C::OurName>("OURNAME", kMain, "a job's sender is FROM"),
    FieldKey<KeyKind::kPath, &C::ChatToText>("CHATTOTEXT", kMain),
    {"CHATTOTEXTMODE", kMain, KeyKind::kChoice, SetTextMode, nullptr},
    // Read by ReadAddressList.
    {"ADDRESS", kAddresses, KeyKind::kAddress, nullptr, nullptr},
    {"AKA", kAddresses, KeyKind::kAddress, nullptr, nullptr},
};

// The section a key of tovik.cfg belongs in, ours or the poster's; false for no key.
bool SectionOfKey(std::string_view key, KeySection& section) {
  if (const ChatKey* chat = FindChatKey(key)) {
    section = chat->Section;
    return true;
  }
  if (const PosterKey* poster = FindPosterKey(key)) {
    section = poster->Section;
    return true;
  }
  return false;
}

// The names of our keys of one section, "A, B and C" (`last` before the last).
std::string KeyList(KeySection section, std::string_view last) {
  std::vector<std::string_view> names;
  for (const ChatKey& key : kChatKeys) {
    if (key.Section == section) names.push_back(key.Name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? last : std::string_view(", ");
    list += names[i];
  }
  return list;
}

// What is wrong with one line of the file, in the section `section` (upper case; empty
// before the first header); empty when nothing is.
std::string LineFault(const std::string& section, std::string_view line) {
  const std::string word = FirstWord(line);
  if (word.empty()) return {};
  if (word.front() == '[') {
    if (!IsSectionLine(line)) return "section header " + word + " lacks its closing ]";
    if (word != line) {
      return "section header " + word + " is not taken: nothing may stand before or after it";
    }
    const std::string name = UpStr(word.substr(1, word.size() - 2));
    if (name != "MAIN" && name != "SELF" && name != "BAD" && name != "CHATLOG") {
      return "unknown section " + word + ": its lines are ignored";
    }
    return {};
  }
  const std::string key = UpStr(word);
  KeySection home = KeySection::kMain;
  const bool known = SectionOfKey(key, home);
  const bool main_key = known && (home == KeySection::kMain || home == KeySection::kChatLog);
  if (section == "MAIN") {
    if (main_key) return {};
    if (known && home == KeySection::kJob) {
      return "key " + word + " belongs in a job file of tovik-post; here it changes nothing";
    }
    if (known && home == KeySection::kAddresses) {
      return "key " + word + " belongs in [SELF] or [BAD]";
    }
    return "unknown key " + word;
  }
  if (section == "CHATLOG") {
    if (known && home == KeySection::kChatLog) return {};
    if (main_key) return "key " + word + " belongs in [MAIN]; here it changes nothing";
    return "unknown key " + word + " (this section takes " +
           KeyList(KeySection::kChatLog, " and ") + ")";
  }
  if (section == "SELF" || section == "BAD") {
    if (known && home == KeySection::kAddresses) return {};
    if (main_key) return "key " + word + " belongs in [MAIN]; here it changes nothing";
    return "unknown key " + word + " (this section takes " +
           KeyList(KeySection::kAddresses, " or ") + " lines)";
  }
  return {};
}

}  // namespace

std::span<const ChatKey> ChatKeys() { return kChatKeys; }

const ChatKey* FindChatKey(std::string_view name) {
  for (const ChatKey& key : kChatKeys) {
    if (key.Name == name) return &key;
  }
  return nullptr;
}

std::vector<ChatConfig> ChatLogConfigs(const ChatConfig& config) {
  std::vector<ChatConfig> logs{config};
  logs.front().MoreLogs.clear();
  for (const ChatLogKeys& keys : config.MoreLogs) {
    if (std::any_of(logs.begin(), logs.end(),
                    [&](const ChatConfig& c) { return c.ChatLog == keys.ChatLog; })) {
      continue;
    }
    ChatConfig& log = logs.emplace_back(logs.front());
    log.ChatLog = keys.ChatLog;
    log.ChatBegin = keys.ChatBegin;
    log.ChatEnd = keys.ChatEnd;
    log.LogStyle = keys.LogStyle;
    log.DateFormat = keys.DateFormat;
  }
  return logs;
}

namespace {

// The check of an opened file, read from where it stands; the file is left open.
int CheckConfigLines(LogFile& log, TextFile& file, std::string_view name) {
  int faults = 0;
  std::string section;
  bool seen_header = false;
  std::string line;
  for (std::int32_t number = 1; !file.Eof(); ++number) {
    if (!file.ReadLine(line)) break;
    if (!IsConfigLine(line)) continue;
    const std::string word = FirstWord(line);
    // Text before the first header is free for the sysop's notes.
    if (!seen_header && !IsSectionLine(line) && (word.empty() || word.front() != '[')) continue;
    std::string fault = LineFault(section, line);
    // A line that only starts like a header belongs to the section before; one with more
    // after its "]" ends that section but opens none.
    if (IsSectionLine(line)) {
      seen_header = true;
      section = word == line ? UpStr(word.substr(1, word.size() - 2)) : std::string();
    }
    if (fault.empty()) continue;
    log.LogError(CutText(std::string(name) + ", line " + NumToText(number) + ": " + fault));
    ++faults;
  }
  return faults;
}

}  // namespace

int CheckChatConfig(LogFile& log, std::string_view name) {
  TextFile file(log.Os());
  if (!file.OpenToRead(name)) return 0;
  const int faults = CheckConfigLines(log, file, name);
  file.Close();
  return faults;
}

void ReadChoiceKey(std::string_view keyword, std::string_view letters, std::int32_t& setting,
                   std::string_view line) {
  if (UpStr(FirstWord(line)) != keyword) return;
  std::string value = AfterFirstWord(line);
  std::size_t pos = value.empty() ? std::string_view::npos : letters.find(value.front());
  setting = pos == std::string_view::npos ? 1 : static_cast<std::int32_t>(pos) + 1;
}

void ReadAddressList(const ConfigSection* section, std::vector<LongAddress>& list) {
  if (section == nullptr) return;
  for (const std::string& line : section->Lines) {
    const ChatKey* key = FindChatKey(UpStr(FirstWord(line)));
    if (key == nullptr || key->Section != KeySection::kAddresses) continue;
    // A station has a handful of addresses; entries past the limit are dropped.
    if (list.size() >= kMaxListAddresses) continue;
    LongAddress address;
    TextToLongAddress(AfterFirstWord(line), address);
    list.push_back(address);
  }
}

namespace {

void TakeChatConfig(ChatConfig& config, Poster& poster, std::string_view name,
                    std::vector<ConfigSection>& sections) {
  // CHARSET names the charset of the texts that come in: for tovik, this file's own.
  Charset charset = Charset::kCp866;
  const std::string warning = ConfigTextToCp866(sections, charset, name, kCharsetKey);
  if (!warning.empty()) poster.Log().LogLine(warning);

  poster.Job = std::make_unique<PostJob>();
  poster.SetDefaults();
  config.SelfList.clear();
  config.BadList.clear();
  // Without a [MAIN] section every setting keeps its default, even in a file without
  // sections.
  if (const ConfigSection* main = FindSection(sections, "MAIN")) {
    for (std::size_t i = 0; i < main->Lines.size(); ++i) {
      const std::string& line = main->Lines[i];
      const std::string key = UpStr(FirstWord(line));
      if (const ChatKey* chat = FindChatKey(key); chat != nullptr && chat->Set != nullptr) {
        chat->Set(config, chat->Name, line);
      }
      std::string problem;
      if (poster.ReadJobKey(line, &problem) == KeyRead::kBad) {
        poster.Log().LogError(CutText(std::string(name) + ", line " +
                                      NumToText(main->LineNumbers[i]) + ": " + problem));
      }
    }
  }
  config.PostArea = poster.Job->AreaTag;
  // The report is made from the template and the chat log as CP866: never converted again.
  poster.Settings.InputCharset = Charset::kCp866;
  poster.ResolveArea();

  config.MoreLogs.clear();
  for (const ConfigSection& section : sections) {
    if (!section.Findable || UpStr(section.Name) != "CHATLOG") continue;
    ChatLogKeys keys{{}, config.ChatBegin, config.ChatEnd, config.LogStyle, config.DateFormat};
    for (const std::string& line : section.Lines) {
      const ChatKey* key = FindChatKey(UpStr(FirstWord(line)));
      if (key != nullptr && key->SetLog != nullptr) key->SetLog(keys, key->Name, line);
    }
    // A section that names no file adds no log.
    if (!keys.ChatLog.empty()) config.MoreLogs.push_back(std::move(keys));
  }

  ReadAddressList(FindSection(sections, "SELF"), config.SelfList);
  ReadAddressList(FindSection(sections, "BAD"), config.BadList);
}

}  // namespace

bool ReadChatConfig(ChatConfig& config, Poster& poster, std::string_view name) {
  std::vector<ConfigSection> sections;
  // A file that breaks off is taken as far as it was read.
  if (ReadConfigSections(poster.Os(), name, sections, kConfigLineBytes) ==
      SectionsRead::kNotOpened) {
    return false;
  }
  TakeChatConfig(config, poster, name, sections);
  return true;
}

bool CheckAndReadChatConfig(ChatConfig& config, Poster& poster, std::string_view name) {
  // An empty name would be the standard input to the check, and names no file to the reader.
  if (name.empty()) {
    CheckChatConfig(poster.Log(), name);
    return ReadChatConfig(config, poster, name);
  }
  TextFile file(poster.Os());
  if (!file.OpenToRead(name)) return false;
  CheckConfigLines(poster.Log(), file, name);
  // After a failed read the file is opened afresh, as the reader would have done.
  if (file.ReadFailed() || !file.SeekTo(0)) {
    file.Close();
    return ReadChatConfig(config, poster, name);
  }
  std::vector<ConfigSection> sections;
  file.SetLineLimit(kConfigLineBytes);
  ReadConfigSections(file, sections);
  file.Close();
  TakeChatConfig(config, poster, name, sections);
  return true;
}

}  // namespace tovik
