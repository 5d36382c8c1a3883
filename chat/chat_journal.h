// The chats this station has reported, kept beside tovik.cfg so that each chat is posted
// once, however often the reporter runs, and each of its two messages is stored once, however
// a run ends. One entry a line, its fields separated by tabs: the date, time, sysop and
// address of the chat's begin marker, and then
//   nothing more                 the chat is reported whole;
//   "to" or "back", "stored"     that message of it (to the remote sysop, or back to us) is
//                                in the area;
//   "to" or "back", "posting ID" that message is about to be stored with the MSGID ID; a
//                                later run that finds no "stored" entry for it looks in the
//                                area for the MSGID before it stores the message again.
// The file is replaced whole at every change (see ReplaceOwnFile), so an entry is there
// complete or not at all.
#pragma once

#include <cstdint>
#include <map>
#include <span>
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

// The two messages of a chat report.
enum class ChatLeg { kTo = 0, kBack = 1 };

// What Load found wrong with the file; `line` is 0 when nothing was.
struct JournalDamage {
  std::int32_t line = 0;  // the number (from 1) of the first line that cannot be read
  bool cut_end = false;   // the last line had no line end and was dropped
};

class ChatJournal {
 public:
  ChatJournal(Platform& os, std::string path) : os_(os), path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // Reads the journal; a missing one is empty. Returns 0, the errno of a failed read, or
  // EILSEQ when a line (damage.line) is no entry: nothing may be posted then, since the
  // chats it stood for are unknown. A last line without its line end (a write cut short by
  // an older version) is dropped and told in damage.cut_end.
  int Load(JournalDamage* damage = nullptr);

  // The chat is reported: whole, or both of its messages are stored.
  bool Contains(const ChatInfo& chat) const;
  bool Stored(const ChatInfo& chat, ChatLeg leg) const;
  // The MSGID with which a message of the chat was about to be stored when the run that
  // stored it stopped before it could say so; empty when there is none.
  std::string Posting(const ChatInfo& chat, ChatLeg leg) const;

  // Each records one entry in the file and in memory; 0 or an errno (the journal is then as
  // it was).
  int Add(const ChatInfo& chat);
  int BeginPosting(const ChatInfo& chat, ChatLeg leg, std::string_view msgid);
  int MarkStored(const ChatInfo& chat, ChatLeg leg);

  // Drops the entries of chats dated more than `keep_days` days before today, and puts the
  // entries of a chat reported whole into one; entries whose date cannot be placed in time
  // are kept, since such chats are never too old to be reported again. The file is rewritten
  // when that changes it, or when Load dropped a cut line. 0 or an errno.
  int Forget(const DateTimeRec& today, std::int32_t date_layout, std::int32_t keep_days);
  // The same for a station whose chat logs write dates in several layouts: an entry is
  // dropped when a layout places it and every layout that does finds it too old (a date of
  // one log may read as another, older date in another log's layout).
  int Forget(const DateTimeRec& today, std::span<const std::int32_t> date_layouts,
             std::int32_t keep_days);

  // The number of chats the journal knows.
  std::size_t Size() const { return chats_.size(); }

  // The journal's fields of a chat (without its line end).
  static std::string EntryOf(const ChatInfo& chat);

 private:
  struct Known {
    bool whole = false;
    bool stored[2] = {false, false};
    std::string posting[2];
    bool Complete() const { return whole || (stored[0] && stored[1]); }
  };
  // Takes one line into chats_; false when it is no entry.
  bool Take(std::string_view line);
  int Append(const std::string& line);
  const Known* Find(const ChatInfo& chat) const;

  Platform& os_;
  std::string path_;
  std::vector<std::string> lines_;
  std::map<std::string, Known> chats_;
  bool rewrite_ = false;  // the file holds a cut line that Load dropped
};

}  // namespace tovik
