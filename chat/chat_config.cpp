#include "chat/chat_config.h"

#include <memory>

#include "poster/config_sections.h"
#include "poster/poster.h"
#include "support/text.h"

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
  ReadChoiceKey("CHATTOTEXTMODE", "AND", config.ChatToTextMode, line);
  ReadStrKey("CHATTOTEXT", config.ChatToText, line);
}

}  // namespace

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

bool ReadChatConfig(ChatConfig& config, Poster& poster, std::string_view name) {
  std::vector<ConfigSection> sections;
  // A file that breaks off is taken as far as it was read.
  if (ReadConfigSections(poster.Os(), name, sections) == SectionsRead::kNotOpened) return false;

  poster.Job = std::make_unique<PostJob>();
  poster.SetDefaults();
  config.SelfList.clear();
  config.BadList.clear();
  // Without a [MAIN] section every setting keeps its default, even in a file without
  // sections.
  if (const ConfigSection* main = FindSection(sections, "MAIN")) {
    for (const std::string& line : main->Lines) {
      ReadMainKey(config, poster, line);
      poster.ReadJobKey(line);
    }
  }
  poster.ResolveArea();

  ReadAddressList(FindSection(sections, "SELF"), config.SelfList);
  ReadAddressList(FindSection(sections, "BAD"), config.BadList);
  return true;
}

}  // namespace tovik
