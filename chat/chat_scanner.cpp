#include "chat/chat_scanner.h"

#include <array>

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
bool FirstWordIs(std::string_view line, std::string_view upper_word) {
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

}  // namespace

bool SameFirstWord(std::string_view a, std::string_view b) {
  return FirstWordIs(a, UpStr(FirstWord(b)));
}

std::string ExtractField(std::string& line, std::string_view field, std::string& tmpl) {
  std::size_t k = FindNoCase(tmpl, field);
  if (k == std::string::npos || field.empty()) return {};
  line.erase(0, std::min(k, line.size()));
  tmpl.erase(0, k + field.size());

  std::int32_t words = 0;
  if (!tmpl.empty() && tmpl.front() == '(') {
    std::size_t close = tmpl.find(')');
    std::size_t end = close == std::string::npos ? tmpl.size() : close;
    words = NumOrZero(std::string_view(tmpl).substr(1, end - 1));
    tmpl.erase(0, close == std::string::npos ? tmpl.size() : close + 1);
  }

  std::string value;
  if (words != 0) {
    value = FirstWords(line, words);
  } else if (!tmpl.empty()) {
    std::size_t delim = line.find(tmpl.front());
    if (delim != std::string::npos) value = line.substr(0, delim);
  } else {
    value = line;
  }
  line.erase(0, std::min(value.size(), line.size()));
  return value;
}

ChatScanner::ChatScanner(const ChatConfig& config, LogFile& log, const DateParts& today)
    : config_(config),
      log_(log),
      today_(today),
      begin_word_(UpStr(FirstWord(config.ChatBegin))),
      end_word_(UpStr(FirstWord(config.ChatEnd))) {}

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
  while (ChatLogFile.NextLine(line)) {
    if (IsChatBegin(line)) {
      if (IsNotBad(Chat.Address)) {
        handler(*this);
      } else {
        SkipChat();
      }
    } else if (begin_matched_) {
      // An old chat is passed over as a whole: left to the line-by-line scan, its end marker
      // would pass for a begin marker and swallow the next chat's first line.
      SkipToChatEnd();
    }
    if (begin_matched_) Chat = ChatInfo{};
  }
  ChatLogFile.Close();
  return true;
}

bool ChatScanner::IsChatBegin(std::string_view line) {
  begin_matched_ = FirstWordIs(line, begin_word_);
  if (!begin_matched_) return false;
  Chat = ChatInfo{};
  time_pending_ = false;
  time_taken_over_ = false;
  tmpl_.assign(config_.ChatBegin);  // working copies reuse their storage from chat to chat
  rest_.assign(line);
  if (config_.LogStyle != 1 && config_.LogStyle != 2) return WithinPeriod(Chat.Date);
  Chat.Date = ExtractField(rest_, "@Date", tmpl_);
  bool recent = WithinPeriod(Chat.Date);
  // An old chat's time counts only in a talk length that is mostly never shown, and its
  // sysop and address are never used: most chats of a long log are old.
  if (recent) {
    Chat.Time = ExtractField(rest_, "@Time", tmpl_);
  } else {
    time_pending_ = true;
  }
  if (config_.LogStyle == 2) {
    std::string_view second;
    bool more = ChatLogFile.NextLine(second);
    if (!recent) return false;
    rest_.assign(more ? second : std::string_view());
    std::size_t split = tmpl_.find("\\n");
    tmpl_.erase(0, split == std::string::npos ? 0 : split + 2);
  }
  if (recent) {
    Chat.Sysop = ExtractField(rest_, "@Sysop", tmpl_);
    Chat.Address = ExtractField(rest_, "@Addr", tmpl_);
  }
  return recent;
}

bool ChatScanner::IsChatEnd(std::string_view line) {
  if (!FirstWordIs(line, end_word_)) return false;
  end_line_.assign(line);
  if (time_pending_) {
    // Taken over rather than copied: the next begin marker refills both working texts.
    std::swap(start_rest_, rest_);
    std::swap(start_tmpl_, tmpl_);
    time_pending_ = false;
    time_taken_over_ = true;
    start_pending_ = true;
  } else if (!time_taken_over_) {
    start_time_ = Chat.Time;
    start_pending_ = false;
  }  // else: start_rest_/start_tmpl_ or start_time_ still hold this chat's time
  talk_pending_ = true;
  return true;
}

const std::string& ChatScanner::TalkLength() {
  if (talk_pending_) {
    talk_pending_ = false;
    if (start_pending_) {
      start_time_ = ExtractField(start_rest_, "@Time", start_tmpl_);
      start_pending_ = false;
    }
    std::string tmpl = config_.ChatEnd;
    ExtractField(end_line_, "@Date", tmpl);
    std::string end_time = ExtractField(end_line_, "@Time", tmpl);
    std::int32_t seconds = TimeToSeconds(end_time, ':') - TimeToSeconds(start_time_, ':');
    // A talk that goes on past midnight ends "earlier" than it began.
    if (seconds < 0) seconds += kSecondsPerDay;
    talk_length_ = SecondsToTime(seconds, ':');
  }
  return talk_length_;
}

bool ChatScanner::WithinPeriod(std::string_view date) const {
  if (period_known_ && period_date_ == date) return period_result_;
  DateParts chat_date = ParseDate(date, config_.DateFormat, today_);
  period_date_.assign(date);
  period_result_ = DaysBetween(today_, chat_date) <= config_.ChatPeriod;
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

void ChatScanner::SkipToChatEnd() {
  std::string_view line;
  while (ChatLogFile.NextLine(line)) {
    if (IsChatEnd(line)) return;
  }
}

}  // namespace tovik
