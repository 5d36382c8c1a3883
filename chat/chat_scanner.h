// Finds the chats in the mailer's chat log.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_config.h"
#include "chat/chat_logs.h"
#include "support/dates.h"
#include "support/line_marking.h"
#include "support/log_file.h"
#include "support/text.h"
#include "support/text_file.h"

namespace tovik {

// The fields a marker template may hold. "@Skip" stands for text that is passed over (in a
// log that says "opened by remote" or "opened by me", say).
enum class MarkerField { kText, kDate, kTime, kSysop, kAddr, kSkip };

// The values a marker line gave, as views into that line.
struct MarkerValues {
  std::string_view Date;
  std::string_view Time;
  std::string_view Sysop;
  std::string_view Address;
};

// What else a reading of a marker line must give.
struct MatchRules {
  bool address_must_read = true;  // a reading whose address does not read is none
  // True for an address that makes the line a marker whatever else it may read as: a
  // skipped station cannot hide behind a name that holds another address.
  std::function<bool(std::string_view)> overriding;
};

// A marker template read into its parts: literal text and fields, in the template's order.
// A line matches when it can be read as the template from its start (blanks before it only
// when the template begins with blanks) to its end (blanks after it aside): its literal
// parts in their order, letter case ignored, a run of blanks in the template matching any
// run of blanks (or none), and blanks of the line passed where a literal part begins.
// A field with "(n)" takes n words; its last word may take the next literal's first
// characters ("@Time(1)]" takes "10:00:50]"). A field without a count takes the text up to
// a place where the next literal part is found (any such place: a name may hold the
// literal), or one word when a field follows it, or the rest of the line at the template's
// end. Of the readings, the one with the longest name is taken, so the fields after the
// name are those the mailer wrote last; readings with different addresses make no marker.
class MarkerTemplate {
 public:
  struct Part {
    MarkerField field = MarkerField::kText;
    std::string text;        // the literal text, upper-cased
    std::int32_t words = 0;  // "(n)"; 0 when the field has no count
    // A literal's first byte but blanks and where it stands (npos for blanks only), and
    // whether that byte has no letter case: a field before the literal looks for it.
    std::size_t first = std::string::npos;
    char first_byte = 0;
    bool first_caseless = false;
    // A literal's runs of other bytes than blanks, in order: a run is compared in one piece,
    // byte for byte where none of its bytes has another letter case.
    struct Run {
      std::uint32_t from = 0;
      std::uint32_t size = 0;
      bool caseless = false;
    };
    std::vector<Run> runs;
  };

  MarkerTemplate() = default;
  explicit MarkerTemplate(std::string_view tmpl);

  bool Has(MarkerField field) const;
  // True when `line` matches; `values` (when given) gets the fields' values, and empty views
  // for the fields the template lacks. Without `rules`, an address must read. The template
  // remembers the last line it read (see Remembered): one template is matched by one thread
  // at a time.
  bool Match(std::string_view line, MarkerValues* values, const MatchRules* rules = nullptr) const;
  const std::vector<Part>& Parts() const { return parts_; }
  // Adds the bytes that a matching line may begin with, blanks aside; where the template
  // begins with blanks, says that a line may have them before those bytes.
  void AddStarts(LineStarts& starts) const;

 private:
  // Match's walk through the line's readings, for a line its quick tests did not settle.
  bool MatchReadings(std::string_view line, MarkerValues* values, const MatchRules* rules,
                     bool must_read) const;

  std::vector<Part> parts_;
  bool blank_first_ = false;  // the template begins with blanks
  bool has_addr_ = false;
  // The last literal's last bytes but blanks, when a literal ends the template: what a
  // matching line ends with, blanks after it aside. Its last run, or only its last byte
  // where the word before it may take the run's first bytes.
  std::string last_bytes_;
  // The last line that the walk found at most one reading of, and what it found: a line that
  // differs from it only where both hold digits is read the same way, when no literal holds a
  // digit (an address that reads still reads). Marker lines mostly differ in dates and times.
  struct Remembered {
    bool valid = false;
    bool must_read = false;
    bool matched = false;
    // The line as it was matched: at most kMaxTextLength bytes of it are.
    std::size_t line_size = 0;
    char line[kMaxTextLength] = {};
    // Where the values stand in the line (Date, Time, Sysop, Address); -1 for none.
    std::int32_t from[4] = {-1, -1, -1, -1};
    std::int32_t size[4] = {0, 0, 0, 0};
  };
  bool digits_free_ = false;
  mutable Remembered last_;
};

// The text, blanks around it aside, is a FidoNet address: zone:net/node, with ".point" and
// "@domain" when they are there.
bool AddressReads(std::string_view text);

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

  ChatScanner(const ChatConfig& config, LogFile& log, const DateTimeRec& today);

  // Opens the chat log; false when it cannot be opened.
  bool OpenChatLog();
  // Reads the whole chat log from its start. False when the chat log cannot be opened.
  bool ScanChatLog(const ChatHandler& handler);
  // Reads one file of the chat log (the log, or a rotated predecessor) from source.from.
  // False when it cannot be opened or the place cannot be reached.
  bool ScanChatSource(const ChatLogSource& source, const ChatHandler& handler);
  // After a scan: every chat before this offset is settled (reported, skipped, or passed over
  // as old), and a later run may start there. A chat that waits for its end, a begin marker
  // cut off by the end of the file, a line still being written, and each chat the handler
  // kept are read again.
  std::int64_t SettledUntil() const { return settled_until_; }
  // Where the scan read up to.
  std::int64_t ReadUntil() const { return read_until_; }
  // Called by the handler: the chat handed over is not settled (it could not be reported
  // now), and a later run reads it again.
  void KeepChat() { keep_from_ = std::min(keep_from_, chat_from_); }

  // Fills Chat when true; at an old chat's begin marker (false), only in part.
  bool IsChatBegin(std::string_view line);
  bool IsChatEnd(std::string_view line);  // sets TalkLength
  // The period rule: a chat is recent when its date is at most CHATPERIOD days before today,
  // or cannot be placed in time at all. The dry run asks it too, for its list of chats.
  bool WithinPeriod(std::string_view date) const;
  bool IsNotBad(std::string_view address) const;
  void SkipChat();  // logs "Skipping" and reads past the chat's end marker
  // Reads past the chat's end marker, silently; a chat without one ends before the next
  // chat's begin marker.
  void SkipToChatEnd();
  // Passes over an old chat up to its end marker, leaving the talk length as it was; true
  // when it stopped instead at the begin marker of a recent chat, which `line` then holds.
  bool SkipOldChat(std::string_view& line);

  // Copies the chat lines ahead that are plain text, and sure to be no marker, into
  // `report` as they stand; see TextFile::CopyPlainLines. Lines that begin with a byte of
  // `keep_off` are left to NextChatLine. False when writing to `report` failed.
  bool CopyPlainChatLines(TextFile& report, std::string_view keep_off, bool* copied);
  enum class ChatLine {
    kText,      // a line of the chat
    kEnd,       // its end marker (the talk length is set)
    kLogEnd,    // the chat log has no more lines
    kNextChat,  // the line begins another chat: the chat ends before it, the scan goes on at it
  };
  // The next line of the chat being read.
  ChatLine NextChatLine(std::string_view& line);
  // The next chat log line; empty at the end of the log.
  std::string ReadChatLine();
  bool AtEnd() { return ChatLogFile.Eof(); }

  // For a list of the log's chats: the chat that waits for its end is handed over too, last,
  // with Waiting() true, and nothing is logged about it.
  void ListWaiting(bool on) { list_waiting_ = on; }
  bool Waiting() const { return waiting_; }

  const ChatConfig& Config() const { return config_; }
  LogFile& Log() { return log_; }
  const DateTimeRec& Today() const { return today_; }

  // HH:MM:SS of the last end marker of a chat of this run (empty before the first); kept
  // between chats. The ends of old chats do not count.
  const std::string& TalkLength();

  // The chat log is read through this: a compressed predecessor comes out as its text.
 private:
  GzipOpening source_os_;

 public:
  TextFile ChatLogFile;
  ChatInfo Chat;

 private:
  // Where the log's last marker line (an end, or a begin's first line) starts; looked up once,
  // from the end, on a reader of its own. A chat is open when no marker follows its begin.
  std::int64_t LastMarkerStart();
  // The chat has no end marker yet and the log was written lately: it is left for a later
  // run (logged).
  bool ChatWaits();
  void LogUnfinished();                           // the chat is reported as it stands
  bool IsBeginLine(std::string_view line) const;  // a begin marker's (first) line
  bool IsEndLine(std::string_view line) const;
  void HoldLine(std::string_view line);

  const ChatConfig& config_;
  LogFile& log_;
  ChatLogSource source_;  // the file being read
  // Where the step of the scan that found the chat began: a scan that starts there finds it
  // again. Chats that are not settled keep the earliest of these.
  std::int64_t chat_from_ = 0;
  std::int64_t keep_from_ = INT64_MAX;
  std::int64_t settled_until_ = 0;
  std::int64_t read_until_ = 0;
  bool cut_begin_ = false;  // a begin marker's first line ended the file
  const DateTimeRec& today_;
  bool begin_matched_ = false;  // the last IsChatBegin line was a begin marker
  // Marker templates, read once: every line of the log is tested against them. Under
  // LOGSTYLE 2 the begin marker is two lines, one template half each.
  MarkerTemplate begin_first_, begin_second_, end_;
  // The bytes the lines that each search looks for begin with: the scan passes over the rest
  // without looking at them.
  LineStarts begin_starts_, end_starts_, old_chat_starts_;
  MatchRules first_rules_, second_rules_;  // for the begin marker's halves
  TextFile ahead_;                         // LastMarkerStart's reader
  bool list_waiting_ = false;
  bool waiting_ = false;  // the scan ended at a chat that waits for its end
  static constexpr std::int64_t kNotLookedFor = -2;
  std::int64_t last_marker_ = kNotLookedFor;  // -1: the log has no marker
  bool needs_address_ = false;                // a begin marker must give an address that reads
  // A line that was read as a begin marker's second line but did not match: it is scanned
  // next, as a line of its own.
  std::string held_line_;
  bool line_held_ = false;
  // The talk length is worked out from the end marker only when someone asks for it: the
  // ends of skipped chats are mostly never shown.
  std::string talk_length_;
  std::string end_time_;    // the time of the last end marker
  std::string start_time_;  // the begin time of the chat that end_time_ ended
  bool talk_pending_ = false;
  // The period test of the date texts seen, by their text: the chats of a log share few days,
  // and a day's chats are mostly near each other. Texts of up to kPeriodTextMax bytes, zero
  // padded, their size in the last byte; a text maps to one set of two slots, the one used
  // last first.
  static constexpr std::size_t kPeriodTextMax = 23;
  static constexpr int kPeriodSetBits = 9;
  struct PeriodSlot {
    std::uint64_t key[3] = {0, 0, 0};  // all 0: empty (no text has size 0 here)
    bool within = false;
  };
  mutable std::unique_ptr<PeriodSlot[]> periods_;  // 2 << kPeriodSetBits, allocated when used
  mutable PeriodSlot last_period_;                 // the text tested last
};

}  // namespace tovik
