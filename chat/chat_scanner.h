// Finds the chats in the mailer's chat log.
#pragma once

#include <string>

namespace tovik {

// The chat being handled, as its begin marker gives it.
struct ChatInfo {
  std::string Date;
  std::string Time;
  std::string Sysop;
  std::string Address;
};

}  // namespace tovik
