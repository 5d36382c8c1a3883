/*
 * Remembers reported chats in a tab-separated text file and answers from memory which messages are
 * already stored. lines_ holds the file's entries in order, and chats_ what they add up to for
 * each chat; Take carries a line into chats_. Append and Forget write the complete file first and
 * touch memory only once that has succeeded, so a failed write leaves memory as it was. Load has
 * to come before any change, since the file is rebuilt from lines_.
 */
#include "chat/chat_journal.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "support/dates.h"
#include "support/own_file.h"

namespace tovik {

namespace {

// Indexed by ChatLeg, so the order must follow its values. The words are also the file's format:
// with one changed, Load would refuse existing journals.
constexpr std::string_view kLegNames[2] = {"to", "back"};
constexpr std::string_view kStoredWord = "stored";
constexpr std::string_view kPostingWord = "posting ";

// A field may hold anything a chat log line holds; the separators of the journal line are
// kept out of it.
std::string Field(std::string_view text) {
  // A sysop logged as Ivan, tab, Petrov becomes "Ivan Petrov". Lookups build their key through
  // here too, so they still match the stored entry.
  std::string out(text);
  std::replace(out.begin(), out.end(), '\t', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

// The fields are views into the caller's text, which must outlive them. Empty fields count: an
// empty line gives one, which Take refuses.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

// The chat an entry is of: its first four fields.
std::string KeyOf(std::string_view line) {
  // Cuts at the fourth tab, so an entry ending in "to", "stored" has the same key as the
  // whole-chat entry. A four-field line has just three tabs: the last search finds none and the
  // line is returned uncut.
  std::size_t at = 0;
  for (int i = 0; i < 4 && at != std::string_view::npos; ++i) {
    at = line.find('\t', i == 0 ? 0 : at + 1);
  }
  return std::string(line.substr(0, at));
}

std::string LegEntry(const ChatInfo& chat, ChatLeg leg) {
  return ChatJournal::EntryOf(chat) + "\t" + std::string(kLegNames[static_cast<int>(leg)]) + "\t";
}

}  // namespace

std::string ChatJournal::EntryOf(const ChatInfo& chat) {
  return Field(chat.Date) + "\t" + Field(chat.Time) + "\t" + Field(chat.Sysop) + "\t" +
         Field(chat.Address);
}

bool ChatJournal::Take(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() != 4 && fields.size() != 6) return false;
  const std::string key = KeyOf(line);
  if (fields.size() == 4) {
    chats_[key].whole = true;
    return true;
  }
  int leg = -1;
  for (int i = 0; i < 2; ++i) {
    if (fields[4] == kLegNames[i]) leg = i;
  }
  // chats_[key] creates the chat, so a line is checked before it is used; a refused line leaves no
  // trace.
  if (leg < 0) return false;
  if (fields[5] == kStoredWord) {
    Known& known = chats_[key];
    known.stored[leg] = true;
    known.posting[leg].clear();
    return true;
  }
  if (fields[5].starts_with(kPostingWord) && fields[5].size() > kPostingWord.size()) {
    chats_[key].posting[leg] = std::string(fields[5].substr(kPostingWord.size()));
    return true;
  }
  return false;
}

int ChatJournal::Load(JournalDamage* damage) {
  lines_.clear();
  chats_.clear();
  rewrite_ = false;
  JournalDamage found;
  std::string bytes;
  int rc = ReadOwnFile(os_, path_, &bytes);
  if (rc == ENOENT) return 0;
  if (rc != 0) return rc;
  std::size_t start = 0;
  std::int32_t number = 0;
  while (start < bytes.size()) {
    ++number;
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      // A write cut short: the entry it was to hold was never made.
      found.cut_end = true;
      rewrite_ = true;
      break;
    }
    std::string line = bytes.substr(start, end - start);
    // Otherwise the CR would become part of the last field, and in a four-field entry part of the
    // key.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Take(line)) {
      found.line = number;
      break;
    }
    lines_.push_back(std::move(line));
    start = end + 1;
  }
  if (damage != nullptr) *damage = found;
  if (found.line != 0) {
    // The entries before the bad line go too, so that a partly read journal is not taken for a
    // full one.
    lines_.clear();
    chats_.clear();
    return EILSEQ;
  }
  return 0;
}

const ChatJournal::Known* ChatJournal::Find(const ChatInfo& chat) const {
  auto it = chats_.find(EntryOf(chat));
  return it == chats_.end() ? nullptr : &it->second;
}

bool ChatJournal::Contains(const ChatInfo& chat) const {
  const Known* known = Find(chat);
  return known != nullptr && known->Complete();
}

bool ChatJournal::Stored(const ChatInfo& chat, ChatLeg leg) const {
  const Known* known = Find(chat);
  return known != nullptr && (known->whole || known->stored[static_cast<int>(leg)]);
}

std::string ChatJournal::Posting(const ChatInfo& chat, ChatLeg leg) const {
  const Known* known = Find(chat);
  if (known == nullptr || Stored(chat, leg)) return {};
  return known->posting[static_cast<int>(leg)];
}

int ChatJournal::Append(const std::string& line) {
  std::string bytes;
  for (const std::string& kept : lines_) bytes += kept + "\n";
  bytes += line + "\n";
  const int rc = ReplaceOwnFile(os_, path_, bytes);
  if (rc != 0) return rc;
  Take(line);
  lines_.push_back(line);
  rewrite_ = false;
  return 0;
}

int ChatJournal::Add(const ChatInfo& chat) { return Append(EntryOf(chat)); }

int ChatJournal::BeginPosting(const ChatInfo& chat, ChatLeg leg, std::string_view msgid) {
  return Append(LegEntry(chat, leg) + std::string(kPostingWord) + Field(msgid));
}

int ChatJournal::MarkStored(const ChatInfo& chat, ChatLeg leg) {
  return Append(LegEntry(chat, leg) + std::string(kStoredWord));
}

int ChatJournal::Forget(const DateTimeRec& today, std::int32_t date_layout,
                        std::int32_t keep_days) {
  return Forget(today, std::span<const std::int32_t>(&date_layout, 1), keep_days);
}

int ChatJournal::Forget(const DateTimeRec& today, std::span<const std::int32_t> date_layouts,
                        std::int32_t keep_days) {
  std::vector<std::string> kept;
  std::set<std::string> merged;  // chats reported whole whose one entry is kept
  for (const std::string& line : lines_) {
    std::string_view text = std::string_view(line).substr(0, line.find('\t'));
    // With today 10.03.2026 and keep_days 2, an entry of 01.03.26 is 9 days old and goes, while
    // 08.03.26, 2 days old, stays. 99.99.99 is no date in any layout, so `placed` stays false and
    // the line is kept.
    bool placed = false, recent = false;
    for (std::int32_t layout : date_layouts) {
      DateTimeRec date;
      if (!ReadChatDate(text, layout, today, date)) continue;
      placed = true;
      recent = recent || DaysBetween(today, date) <= keep_days;
    }
    if (placed && !recent) continue;
    const std::string key = KeyOf(line);
    // The posting and stored lines of a finished chat shrink to its bare key, at the place of the
    // first; Take reads that back as a chat reported whole.
    if (chats_[key].Complete()) {
      if (merged.insert(key).second) kept.push_back(key);
      continue;
    }
    kept.push_back(line);
  }
  // With rewrite_ set, even an unchanged list is written, to get the cut piece off the disk.
  if (kept == lines_ && !rewrite_) return 0;

  std::string bytes;
  for (const std::string& line : kept) bytes += line + "\n";
  const int rc = ReplaceOwnFile(os_, path_, bytes);
  if (rc != 0) return rc;
  // Replaying the kept lines also rids chats_ of the forgotten chats.
  lines_.clear();
  chats_.clear();
  rewrite_ = false;
  for (const std::string& line : kept) {
    Take(line);
    lines_.push_back(line);
  }
  return 0;
}

}  // namespace tovik
