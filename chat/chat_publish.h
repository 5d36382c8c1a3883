// Publishes a finished chat report: two posts, from us to the remote sysop and back.
#pragma once

#include <string>
#include <string_view>

#include "chat/chat_config.h"
#include "chat/chat_scanner.h"

namespace tovik {

class Poster;

// Posts the report twice. True when both messages were stored; the chat then enters the
// journal (when the configuration has one). A post that failed is logged as an error naming
// the chat, unless the poster has logged its own.
bool PublishChat(Poster& poster, const ChatConfig& config, const ChatInfo& chat,
                 std::string_view report_file);

// "date time, sysop (address)": how the log names a chat.
std::string ChatName(const ChatInfo& chat);

// Our own address for a chat with `chat_address`: the SelfList entry of the same zone,
// else the first entry; empty when the list is empty.
std::string OurAddressFor(const ChatConfig& config, std::string_view chat_address);

}  // namespace tovik
