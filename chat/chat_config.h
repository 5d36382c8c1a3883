// The chat reporter's settings, read from "tovik.cfg" in the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/address_text.h"
#include "support/cp866.h"

namespace tovik {

class Poster;
struct ConfigSection;

inline constexpr std::string_view kConfigFileName = "tovik.cfg";
inline constexpr std::size_t kMaxListAddresses = 255;

struct ChatConfig {
  std::string ChatBegin{"--- [@Date(3) @Time(1)] - Диалог начат ---\\n[@Sysop, @Addr]"_cp866};
  std::string ChatEnd{"--- [@Date(3) @Time(1)] Диалог закончен"_cp866};
  std::int32_t LogStyle = 2;
  std::int32_t DateFormat = 2;
  std::string SlefLog;
  std::string ChatLog = "chat.log";
  std::string PostArea;
  std::string Subject{"Информация о нашем чате"_cp866};
  std::string OurName = "Sysop";
  std::string ChatTpl = "Chat.Tpl";
  std::int32_t ChatPeriod = 1;
  std::int32_t ChatToTextMode = 1;  // 1 A (append), 2 N (numbered), 3 D (dated)
  std::string ChatToText;

  std::vector<LongAddress> SelfList;  // at most 255 entries each
  std::vector<LongAddress> BadList;
};

// Reads the configuration file `name` into `config`; the section "MAIN" also fills the
// poster's job (its defaults first, then its keys, then the area lookup). False when the
// file cannot be opened; the caller then stops the run.
bool ReadChatConfig(ChatConfig& config, Poster& poster, std::string_view name = kConfigFileName);

// A one-letter choice: when the line's keyword is `keyword`, the setting becomes the position
// (from 1) of the value's first character in `letters`, or 1 when it is not there.
void ReadChoiceKey(std::string_view keyword, std::string_view letters, std::int32_t& setting,
                   std::string_view line);

// Adds the addresses of the section's "ADDRESS"/"AKA" lines to `list`; nothing when there is
// no section.
void ReadAddressList(const ConfigSection* section, std::vector<LongAddress>& list);

}  // namespace tovik
