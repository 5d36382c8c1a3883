// Finds the chats in the mailer's chat log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "chat/chat_config.h"
#include "support/dates.h"
#include "support/log_file.h"
#include "support/text_file.h"

namespace tovik {

// Where a template puts a field: after `skip` characters of the line, `words` words when the
// template says "(n)", otherwise up to the template's next character (`delimiter`), or the
// rest of the line when nothing follows.
struct FieldPlace {
  bool found = false;
  std::size_t skip = 0;
  std::int32_t words = 0;
  bool has_delimiter = false;
  char delimiter = 0;
};

// The chat being handled, as its begin marker gives it.
struct ChatInfo {
  std::string Date;
  std::string Time;
  std::string Sysop;
  std::string Address;
};

// One pass over the chat log. Reading is shared with the report writer: it copies a chat's own
// lines from the same file, and the scan goes on after them.
class ChatScanner {
 public:
  // Called for every chat that is recent and not from a skipped address; `scanner.Chat` holds
  // it. The handler may read the chat's lines through the scanner.
  using ChatHandler = std::function<void(ChatScanner& scanner)>;

  ChatScanner(const ChatConfig& config, LogFile& log, const DateParts& today);

  // Opens the chat log; false when it cannot be opened.
  bool OpenChatLog();
  // Reads the whole chat log from its start. False when the chat log cannot be opened.
  bool ScanChatLog(const ChatHandler& handler);

  bool IsChatBegin(std::string_view line);  // fills Chat
  bool IsChatEnd(std::string_view line);    // sets TalkLength
  bool WithinPeriod(std::string_view date) const;
  bool IsNotBad(std::string_view address) const;
  void SkipChat();       // logs "Skipping" and reads past the chat's end marker
  void SkipToChatEnd();  // reads past the chat's end marker, silently
  // Passes over an old chat up to its end marker, leaving the talk length as it was; true
  // when it stopped instead at the begin marker of a recent chat, which `line` then holds.
  bool SkipOldChat(std::string_view& line);

  // The next chat log line; empty at the end of the log.
  std::string ReadChatLine();
  bool AtEnd() { return ChatLogFile.Eof(); }

  const ChatConfig& Config() const { return config_; }
  LogFile& Log() { return log_; }
  const DateParts& Today() const { return today_; }

  // HH:MM:SS of the last end marker of a chat of this run (empty before the first); kept
  // between chats. The ends of old chats do not count.
  const std::string& TalkLength();

  TextFile ChatLogFile;
  ChatInfo Chat;

 private:
  const ChatConfig& config_;
  LogFile& log_;
  const DateParts& today_;
  bool begin_matched_ = false;  // the last IsChatBegin line was a begin marker
  // The markers' first words, upper-cased once: every line of the log is tested against them.
  std::string begin_word_;
  std::string end_word_;
  FieldPlace date_place_;    // the begin template's date
  std::string tmpl_, rest_;  // working copies of the begin template and marker line
  // The talk length is worked out from the end marker only when someone asks for it: the
  // ends of skipped chats are mostly never shown.
  std::string talk_length_;
  std::string end_line_;
  std::string start_time_;  // the begin time of the chat whose end end_line_ holds
  bool talk_pending_ = false;
  // The period test of the last date text seen; neighbouring chats share their day.
  mutable std::string period_date_;
  mutable bool period_result_ = false;
  mutable bool period_known_ = false;
};

// The first words of both texts are the same, letter case ignored.
bool SameFirstWord(std::string_view a, std::string_view b);

// Takes the value of `field` out of a marker line. The template's text before the field stands
// for as many characters of the line; "(n)" after the field takes n words, otherwise the value
// runs up to the template's next character. Both texts are shortened past the field, so the
// next call goes on from there. A field the template lacks gives an empty value.
std::string ExtractField(std::string& line, std::string_view field, std::string& tmpl);

// The template half of ExtractField: finds the field in `tmpl` and shortens it past the field.
FieldPlace LocateField(std::string_view field, std::string& tmpl);
// The line half: the field's value in a line, as placed by LocateField.
std::string FieldValue(std::string_view line, const FieldPlace& place);

}  // namespace tovik
