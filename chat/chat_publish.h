// Publishes a finished chat report: two posts, from us to the remote sysop and back.
#pragma once

#include <string>
#include <string_view>

#include "chat/chat_config.h"
#include "chat/chat_scanner.h"

namespace tovik {

class Poster;

void PublishChat(Poster& poster, const ChatConfig& config, const ChatInfo& chat,
                 std::string_view report_file);

// Our own address for a chat with `chat_address`: the SelfList entry of the same zone,
// else the first entry; empty when the list is empty.
std::string OurAddressFor(const ChatConfig& config, std::string_view chat_address);

}  // namespace tovik
