#include "chat/chat_publish.h"

#include "poster/poster.h"

namespace tovik {

// Placeholder: posting comes with the posting engine.
void PublishChat(Poster&, const ChatConfig&, const ChatInfo&, std::string_view) {}

std::string OurAddressFor(const ChatConfig&, std::string_view) { return {}; }

}  // namespace tovik
