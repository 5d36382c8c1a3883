#include "chat/chat_config.h"

#include <algorithm>
#include <array>
#include <memory>

#include "poster/config_sections.h"
#include "poster/poster.h"
#include "poster/poster_keys.h"
#include "support/log_file.h"
#include "support/text.h"
#include "support/text_file.h"

namespace tovik {

namespace {

// The settings of the main section, offered every line in this order.
void ReadMainKey(ChatConfig& config, Poster& poster, std::string_view line) {
  ReadStrKey("CHATBEGIN", config.ChatBegin, line);
  ReadStrKey("CHATEND", config.ChatEnd, line);
  ReadNumKey("LOGSTYLE", config.LogStyle, line);
  ReadNumKey("DATEFORMAT", config.DateFormat, line);
  ReadStrKey("SLEFLOG", config.SlefLog, line);
  ReadStrKey("CHATLOG", config.ChatLog, line);
  if (UpStr(FirstWord(line)) == "POSTAREA") {
    ReadStrKey("POSTAREA", config.PostArea, line);
    poster.Job->AreaTag = config.PostArea;
  }
  ReadStrKey("SUBJECT", config.Subject, line);
  ReadStrKey("OURNAME", config.OurName, line);
  ReadStrKey("CHATTPL", config.ChatTpl, line);
  ReadNumKey("CHATPERIOD", config.ChatPeriod, line);
  ReadNumKey("OPENCHATWAIT", config.OpenChatWait, line);
  ReadChoiceKey("CHATTOTEXTMODE", "AND", config.ChatToTextMode, line);
  ReadStrKey("CHATTOTEXT", config.ChatToText, line);
  ReadFlagKey("REPORTONCE", config.ReportOnce, line);
}

// The keys a [CHATLOG] section takes.
constexpr std::array<std::string_view, 5> kLogKeys = {"CHATLOG", "CHATBEGIN", "CHATEND", "LOGSTYLE",
                                                      "DATEFORMAT"};

void ReadLogKey(ChatLogKeys& keys, std::string_view line) {
  ReadStrKey("CHATLOG", keys.ChatLog, line);
  ReadStrKey("CHATBEGIN", keys.ChatBegin, line);
  ReadStrKey("CHATEND", keys.ChatEnd, line);
  ReadNumKey("LOGSTYLE", keys.LogStyle, line);
  ReadNumKey("DATEFORMAT", keys.DateFormat, line);
}

constexpr std::array<std::string_view, 15> kChatKeys = {
    "CHATBEGIN",  "CHATEND",      "LOGSTYLE",       "DATEFORMAT", "SLEFLOG",
    "CHATLOG",    "POSTAREA",     "SUBJECT",        "OURNAME",    "CHATTPL",
    "CHATPERIOD", "OPENCHATWAIT", "CHATTOTEXTMODE", "CHATTOTEXT", "REPORTONCE"};

bool Listed(std::span<const std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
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
  if (section == "MAIN") {
    if (Listed(kChatKeys, key) || Listed(PosterSettingKeys(), key)) return {};
    if (Listed(PosterJobKeys(), key)) {
      return "key " + word + " belongs in a job file of tovik-post; here it changes nothing";
    }
    if (key == "ADDRESS" || key == "AKA") return "key " + word + " belongs in [SELF] or [BAD]";
    return "unknown key " + word;
  }
  if (section == "CHATLOG") {
    if (Listed(kLogKeys, key)) return {};
    if (Listed(kChatKeys, key) || Listed(PosterSettingKeys(), key)) {
      return "key " + word + " belongs in [MAIN]; here it changes nothing";
    }
    return "unknown key " + word +
           " (this section takes CHATLOG, CHATBEGIN, CHATEND, LOGSTYLE and DATEFORMAT)";
  }
  if (section == "SELF" || section == "BAD") {
    if (key == "ADDRESS" || key == "AKA") return {};
    if (Listed(kChatKeys, key) || Listed(PosterSettingKeys(), key)) {
      return "key " + word + " belongs in [MAIN]; here it changes nothing";
    }
    return "unknown key " + word + " (this section takes ADDRESS or AKA lines)";
  }
  return {};
}

}  // namespace

std::span<const std::string_view> ChatKeys() { return kChatKeys; }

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
    std::string keyword = UpStr(FirstWord(line));
    if (keyword != "ADDRESS" && keyword != "AKA") continue;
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
  const std::string warning = ConfigTextToCp866(sections, charset, name, "CHARSET");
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
      ReadMainKey(config, poster, line);
      std::string problem;
      if (poster.ReadJobKey(line, &problem) == KeyRead::kBad) {
        poster.Log().LogError(CutText(std::string(name) + ", line " +
                                      NumToText(main->LineNumbers[i]) + ": " + problem));
      }
    }
  }
  // The report is made from the template and the chat log as CP866: never converted again.
  poster.Settings.InputCharset = Charset::kCp866;
  poster.ResolveArea();

  config.MoreLogs.clear();
  for (const ConfigSection& section : sections) {
    if (!section.Findable || UpStr(section.Name) != "CHATLOG") continue;
    ChatLogKeys keys{{}, config.ChatBegin, config.ChatEnd, config.LogStyle, config.DateFormat};
    for (const std::string& line : section.Lines) ReadLogKey(keys, line);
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
