// Publishes a finished chat report: two posts, from us to the remote sysop and back.
#pragma once

#include <string>
#include <string_view>

#include "chat/chat_config.h"
#include "chat/chat_scanner.h"

namespace tovik {

class Poster;

// Posts the report twice. True when both messages are stored and nothing else failed. With
// a journal, each message is recorded there as it is stored (and the MSGID it is to carry,
// before), and a message the journal knows is not stored again: a retry completes a chat
// posted in part. A post that failed is logged as an error naming the chat, unless the
// poster has logged its own.
bool PublishChat(Poster& poster, const ChatConfig& config, const ChatInfo& chat,
                 std::string_view report_file);

// "date time, sysop (address)": how the log names a chat.
std::string ChatName(const ChatInfo& chat);

// Our own address for a chat with `chat_address`: the SelfList entry of the same zone,
// else the first entry; empty when the list is empty.
std::string OurAddressFor(const ChatConfig& config, std::string_view chat_address);

}  // namespace tovik
