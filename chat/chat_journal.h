// The chats this station has reported, kept beside tovik.cfg so that each chat is posted
// once, however often the reporter runs: one line per chat, the date, time, sysop and
// address of its begin marker, separated by tabs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_scanner.h"
#include "support/dates.h"
#include "support/platform.h"
#include "support/text.h"

namespace tovik {

inline constexpr std::string_view kJournalFileName = "tovik.journal";
// Entries are kept this many days past the report period: a chat on the period's edge must
// not be forgotten while a run may still take it for recent.
inline constexpr std::int32_t kJournalMarginDays = 7;

class ChatJournal {
 public:
  ChatJournal(Platform& os, std::string path) : os_(os), path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // Reads the journal; a missing one is empty. Returns 0 or the errno of the failure.
  int Load();
  bool Contains(const ChatInfo& chat) const;
  // Appends the chat to the file and to the entries in memory. 0 or an errno.
  int Add(const ChatInfo& chat);
  // Drops the entries of chats dated more than `keep_days` days before today by rewriting
  // the file through a new one renamed over it; entries whose date cannot be placed in time
  // are kept, since such chats are never too old to be reported again. 0 or an errno.
  int Forget(const DateParts& today, std::int32_t date_layout, std::int32_t keep_days);

  std::size_t Size() const { return lines_.size(); }

  // The journal line of a chat (without its line end).
  static std::string EntryOf(const ChatInfo& chat);

 private:
  Platform& os_;
  std::string path_;
  std::vector<std::string> lines_;
};

}  // namespace tovik
