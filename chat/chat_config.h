// The chat reporter's settings, read from "tovik.cfg" in the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/address_text.h"
#include "support/cp866.h"
#include "support/text_file.h"

namespace tovik {

class Poster;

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

// Rewinds `file` and reads up to the line after the header "[name]" (letter case ignored).
// False when there is no such header; the file is then at its end.
bool SeekSection(TextFile& file, std::string_view name);

// True when the line's first word is bracketed: such a line ends a section.
bool IsSectionHeader(std::string_view line);

// A one-letter choice: when the line's keyword is `keyword`, the setting becomes the position
// (from 1) of the value's first character in `letters`, or 1 when it is not there.
void ReadChoiceKey(std::string_view keyword, std::string_view letters, std::int32_t& setting,
                   std::string_view line);

// Reads the "ADDRESS"/"AKA" lines of the current section into `list`, up to the next section
// header or the end of the file.
void ReadAddressList(TextFile& file, std::vector<LongAddress>& list);

}  // namespace tovik
