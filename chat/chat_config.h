// The chat reporter's settings, read from "tovik.cfg" in the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/address_text.h"

namespace tovik {

class Poster;

struct ChatConfig {
  std::string ChatBegin;
  std::string ChatEnd;
  std::int32_t LogStyle = 2;
  std::int32_t DateFormat = 2;
  std::string SlefLog;
  std::string ChatLog = "chat.log";
  std::string PostArea;
  std::string Subject;
  std::string OurName = "Sysop";
  std::string ChatTpl = "Chat.Tpl";
  std::int32_t ChatPeriod = 1;
  std::int32_t ChatToTextMode = 1;  // 1 A (append), 2 N (numbered), 3 D (dated)
  std::string ChatToText;

  std::vector<LongAddress> SelfList;  // at most 255 entries each
  std::vector<LongAddress> BadList;
};

}  // namespace tovik
