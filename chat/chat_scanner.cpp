#include "chat/chat_scanner.h"

#include <algorithm>
#include <array>
#include <climits>

#include "chat/chat_date.h"
#include "support/address_text.h"
#include "support/text.h"

namespace tovik {

namespace {

constexpr int kSecondsPerDay = 24 * 60 * 60;

// The upper case of every byte, as UpStr folds it; lets the per-line tests compare without
// building upper-cased copies.
const std::array<char, 256> kUpper = [] {
  std::array<char, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = UpStr(std::string(1, static_cast<char>(b)))[0];
  return t;
}();

bool EqualUpper(std::string_view text, std::string_view upper) {
  const auto& up = kUpper;
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (up[static_cast<unsigned char>(text[i])] != upper[i]) return false;
  }
  return true;
}

// SameFirstWord against a word already upper-cased.
inline bool FirstWordIs(std::string_view line, std::string_view upper_word) {
  std::size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  std::size_t end = start + upper_word.size();
  if (end > line.size() || (end < line.size() && line[end] != ' ')) return false;
  return EqualUpper(line.substr(start, upper_word.size()), upper_word);
}

// Position of `needle` in `text`, letter case ignored in both alphabets.
std::size_t FindNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  char first = kUpper[static_cast<unsigned char>(needle[0])];
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (kUpper[static_cast<unsigned char>(text[i])] != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && kUpper[static_cast<unsigned char>(text[i + k])] ==
                                    kUpper[static_cast<unsigned char>(needle[k])]) {
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Empties the fields in place: their storage is reused from chat to chat.
void ClearChat(ChatInfo& chat) {
  chat.Date.clear();
  chat.Time.clear();
  chat.Sysop.clear();
  chat.Address.clear();
}

}  // namespace

bool SameFirstWord(std::string_view a, std::string_view b) {
  return FirstWordIs(a, UpStr(FirstWord(b)));
}

FieldPlace LocateField(std::string_view field, std::string& tmpl) {
  FieldPlace place;
  std::size_t k = FindNoCase(tmpl, field);
  if (k == std::string::npos || field.empty()) return place;
  place.found = true;
  place.skip = k;
  tmpl.erase(0, k + field.size());
  if (!tmpl.empty() && tmpl.front() == '(') {
    std::size_t close = tmpl.find(')');
    std::size_t end = close == std::string::npos ? tmpl.size() : close;
    place.words = NumOrZero(std::string_view(tmpl).substr(1, end - 1));
    tmpl.erase(0, close == std::string::npos ? tmpl.size() : close + 1);
  }
  if (place.words == 0 && !tmpl.empty()) {
    place.has_delimiter = true;
    place.delimiter = tmpl.front();
  }
  return place;
}

namespace {

// FirstWords as a view into the text: the words it joins stand side by side in the text.
// Plain loops: the words are short, and every begin marker of the log comes through here.
std::string_view FirstWordsView(std::string_view text, std::int32_t count) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  std::string_view rest = text.substr(start);
  std::size_t taken = 0;
  for (std::int32_t n = 0; n < count && taken < rest.size(); ++n) {
    std::size_t word_end = taken;
    while (word_end < rest.size() && rest[word_end] != ' ') ++word_end;
    if (word_end == rest.size()) break;  // the last word counts only with a space
    taken = word_end;
    while (taken < rest.size() && rest[taken] == ' ') ++taken;
  }
  if (taken != 0) --taken;  // the space after the last word
  return rest.substr(0, std::min(taken, kMaxTextLength));
}

// FieldValue without a copy: a view into `line`.
std::string_view FieldView(std::string_view line, const FieldPlace& place) {
  if (!place.found) return {};
  line.remove_prefix(std::min(place.skip, line.size()));
  if (place.words != 0) return FirstWordsView(line, place.words);
  if (!place.has_delimiter) return line;
  std::size_t delim = line.find(place.delimiter);
  return delim == std::string_view::npos ? std::string_view() : line.substr(0, delim);
}

}  // namespace

std::string FieldValue(std::string_view line, const FieldPlace& place) {
  return std::string(FieldView(line, place));
}

std::string ExtractField(std::string& line, std::string_view field, std::string& tmpl) {
  FieldPlace place = LocateField(field, tmpl);
  if (!place.found) return {};
  std::string value = FieldValue(line, place);
  line.erase(0, std::min(place.skip + value.size(), line.size()));
  return value;
}

ChatScanner::ChatScanner(const ChatConfig& config, LogFile& log, const DateParts& today)
    : ChatLogFile(log.Os()),
      config_(config),
      log_(log),
      today_(today),
      begin_word_(UpStr(FirstWord(config.ChatBegin))),
      end_word_(UpStr(FirstWord(config.ChatEnd))) {
  std::string tmpl = config.ChatBegin;
  date_place_ = LocateField("@Date", tmpl);
}

bool ChatScanner::OpenChatLog() {
  ChatLogFile.Assign(config_.ChatLog);
  return ChatLogFile.Reset() == io::kOk;
}

std::string ChatScanner::ReadChatLine() {
  std::string_view line;
  return std::string(ChatLogFile.NextLine(line) ? line : std::string_view());
}

bool ChatScanner::ScanChatLog(const ChatHandler& handler) {
  if (!OpenChatLog()) return false;
  std::string_view line;
  bool have = ChatLogFile.NextLine(line);
  while (have) {
    bool pending = false;  // `line` is a begin marker the old chat's skip stopped at
    if (IsChatBegin(line)) {
      if (IsNotBad(Chat.Address)) {
        handler(*this);
      } else {
        SkipChat();
      }
    } else if (begin_matched_) {
      // An old chat is passed over as a whole: left to the line-by-line scan, its end marker
      // would pass for a begin marker and swallow the next chat's first line.
      pending = SkipOldChat(line);
    }
    if (begin_matched_) ClearChat(Chat);
    have = pending || ChatLogFile.NextLine(line);
  }
  ChatLogFile.Close();
  return true;
}

bool ChatScanner::IsChatBegin(std::string_view line) {
  begin_matched_ = FirstWordIs(line, begin_word_);
  if (!begin_matched_) return false;
  ClearChat(Chat);
  if (config_.LogStyle != 1 && config_.LogStyle != 2) return WithinPeriod(Chat.Date);
  std::string_view date = FieldView(line, date_place_);
  Chat.Date.assign(date);
  if (!WithinPeriod(date)) {
    // Most chats of a long log are old, and nothing of them is used: not their sysop or
    // address, not their time (an old chat is no chat of this run, so its talk length must
    // never reach a report).
    std::string_view second;
    if (config_.LogStyle == 2) ChatLogFile.NextLine(second);
    return false;
  }
  tmpl_.assign(config_.ChatBegin);
  rest_.assign(line);
  ExtractField(rest_, "@Date", tmpl_);
  Chat.Time = ExtractField(rest_, "@Time", tmpl_);
  if (config_.LogStyle == 2) {
    std::string_view second;
    bool more = ChatLogFile.NextLine(second);
    rest_.assign(more ? second : std::string_view());
    std::size_t split = tmpl_.find("\\n");
    tmpl_.erase(0, split == std::string::npos ? 0 : split + 2);
  }
  Chat.Sysop = ExtractField(rest_, "@Sysop", tmpl_);
  Chat.Address = ExtractField(rest_, "@Addr", tmpl_);
  return true;
}

bool ChatScanner::IsChatEnd(std::string_view line) {
  if (!FirstWordIs(line, end_word_)) return false;
  end_line_.assign(line);
  start_time_ = Chat.Time;
  talk_pending_ = true;
  return true;
}

const std::string& ChatScanner::TalkLength() {
  if (talk_pending_) {
    talk_pending_ = false;
    std::string tmpl = config_.ChatEnd;
    ExtractField(end_line_, "@Date", tmpl);
    std::string end_time = ExtractField(end_line_, "@Time", tmpl);
    // In 64 bits: times read from a damaged log may be anything a 32-bit number holds.
    std::int64_t seconds =
        std::int64_t{TimeToSeconds(end_time, ':')} - std::int64_t{TimeToSeconds(start_time_, ':')};
    // A talk that goes on past midnight ends "earlier" than it began.
    if (seconds < 0) seconds += kSecondsPerDay;
    seconds = std::clamp<std::int64_t>(seconds, INT32_MIN, INT32_MAX);
    talk_length_ = SecondsToTime(static_cast<std::int32_t>(seconds), ':');
  }
  return talk_length_;
}

bool ChatScanner::WithinPeriod(std::string_view date) const {
  if (period_known_ && period_date_ == date) return period_result_;
  DateParts chat_date;
  // A chat that cannot be placed in time is reported all the same (the journal keeps it to
  // once); a yearless date counts in the year that puts it on or before today.
  bool placed = ReadChatDate(date, config_.DateFormat, today_, chat_date);
  period_date_.assign(date);
  period_result_ = !placed || DaysBetween(today_, chat_date) <= config_.ChatPeriod;
  period_known_ = true;
  return period_result_;
}

bool ChatScanner::IsNotBad(std::string_view address) const {
  LongAddress parsed;
  TextToLongAddress(address, parsed);
  std::string text = LongAddressToText(parsed);
  for (const LongAddress& bad : config_.BadList) {
    if (LongAddressToText(bad) == text) return false;
  }
  return true;
}

void ChatScanner::SkipChat() {
  log_.LogLine("Skipping " + Chat.Address);
  SkipToChatEnd();
}

bool ChatScanner::SkipOldChat(std::string_view& line) {
  // An old chat that lost its end marker must not take a recent chat with it: a begin
  // marker dated within the period ends the skip and is scanned as the begin it is.
  const bool same_words = begin_word_ == end_word_;
  bool recent_begin = false;
  ChatLogFile.NextLineWhere(line, [&](std::string_view l) {
    const bool end = FirstWordIs(l, end_word_);
    const bool begin = same_words ? end : FirstWordIs(l, begin_word_);
    if (begin && WithinPeriod(FieldView(l, date_place_))) {
      recent_begin = true;
      return true;
    }
    // Its end marker is only passed: IsChatEnd would make its talk length the one that
    // the next report shows.
    return end;
  });
  return recent_begin;
}

void ChatScanner::SkipToChatEnd() {
  // The loop every line of an old chat goes through: the first word is tested without a
  // call, and only a marker goes on to IsChatEnd.
  std::string_view line;
  ChatLogFile.NextLineWhere(
      line, [this](std::string_view l) { return FirstWordIs(l, end_word_) && IsChatEnd(l); });
}

}  // namespace tovik
