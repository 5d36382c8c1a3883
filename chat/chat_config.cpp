#include "chat/chat_config.h"

#include <memory>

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

bool IsSectionHeader(std::string_view line) {
  std::string word = FirstWord(line);
  return !word.empty() && word.front() == '[' && word.back() == ']';
}

bool SeekSection(TextFile& file, std::string_view name) {
  if (file.Reset() != io::kOk) return false;
  std::string header = "[" + UpStr(name) + "]";
  std::string line;
  while (!file.Eof()) {
    if (file.ReadLn(line) != io::kOk) return false;
    if (UpStr(line) == header) return true;
  }
  return false;
}

void ReadChoiceKey(std::string_view keyword, std::string_view letters, std::int32_t& setting,
                   std::string_view line) {
  if (UpStr(FirstWord(line)) != keyword) return;
  std::string value = AfterFirstWord(line);
  std::size_t pos = value.empty() ? std::string_view::npos : letters.find(value.front());
  setting = pos == std::string_view::npos ? 1 : static_cast<std::int32_t>(pos) + 1;
}

void ReadAddressList(TextFile& file, std::vector<LongAddress>& list) {
  std::string line;
  while (!file.Eof()) {
    if (file.ReadLn(line) != io::kOk) return;
    if (IsSectionHeader(line)) return;
    if (!IsConfigLine(line)) continue;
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
  TextFile file{poster.Os(), std::string(name)};
  if (file.Reset() != io::kOk) return false;

  bool has_main = SeekSection(file, "MAIN");
  poster.Job = std::make_unique<PostJob>();
  poster.SetDefaults();
  config.SelfList.clear();
  config.BadList.clear();
  std::string line;
  while (has_main && !file.Eof()) {
    if (file.ReadLn(line) != io::kOk) break;
    if (IsSectionHeader(line)) break;
    if (!IsConfigLine(line)) continue;
    ReadMainKey(config, poster, line);
    poster.ReadJobKey(line);
  }
  poster.ResolveArea();

  if (SeekSection(file, "SELF")) ReadAddressList(file, config.SelfList);
  if (SeekSection(file, "BAD")) ReadAddressList(file, config.BadList);
  file.Close();
  return true;
}

}  // namespace tovik
