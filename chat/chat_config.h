// The chat reporter's settings, read from "tovik.cfg" in the current directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "poster/poster_keys.h"
#include "support/address_text.h"
#include "support/cp866.h"

namespace tovik {

class ChatJournal;
class LogFile;
class Poster;
struct ConfigSection;

inline constexpr std::string_view kConfigFileName = "tovik.cfg";
inline constexpr std::size_t kMaxListAddresses = 255;

// A further chat log, from a [CHATLOG] section (one section a log): the keys that differ
// from one mailer to another. What a section does not set is as [MAIN] has it.
struct ChatLogKeys {
  std::string ChatLog;
  std::string ChatBegin;
  std::string ChatEnd;
  std::int32_t LogStyle = 2;
  std::int32_t DateFormat = 2;
};

struct ChatConfig {
  std::string ChatBegin{"--- [@Date(3) @Time(1)] - Диалог начат ---\\n[@Sysop, @Addr]"_cp866};
  std::string ChatEnd{"--- [@Date(3) @Time(1)] Диалог закончен"_cp866};
  std::int32_t LogStyle = 2;
  std::int32_t DateFormat = 2;
  std::string SlefLog;
  std::string ChatLog = "chat.log";
  std::string PostArea;
  std::string Subject{"Информация о нашем чате"_cp866};
  std::string OurName = "Sysop";
  std::string ChatTpl = "Chat.Tpl";
  std::int32_t ChatPeriod = 1;
  // Minutes the chat log must have been left alone before a chat without its end marker is
  // reported as it stands; until then the mailer may still be writing it.
  std::int32_t OpenChatWait = 60;
  std::int32_t ChatToTextMode = 1;  // 1 A (append), 2 N (numbered), 3 D (dated)
  std::string ChatToText;
  bool ReportOnce = true;  // each chat is posted once: the journal passes over the rest
  // No POSTAREA: the run keeps its reports as text copies only and posts nothing.
  bool TextOnly = false;

  // The run's journal of reported chats, which a chat enters once both its messages are
  // stored; none when chats are not journalled. Owned by the driver.
  ChatJournal* Journal = nullptr;

  std::vector<LongAddress> SelfList;  // at most 255 entries each
  std::vector<LongAddress> BadList;

  // The logs of the [CHATLOG] sections, besides CHATLOG of [MAIN].
  std::vector<ChatLogKeys> MoreLogs;
};

// The settings each chat log is scanned with: [MAIN]'s for its CHATLOG first, then one for
// each [CHATLOG] section. A log named twice is scanned once, with the first settings.
std::vector<ChatConfig> ChatLogConfigs(const ChatConfig& config);

// Reads the configuration file `name` into `config`; the section "MAIN" also fills the
// poster's job (its defaults first, then its keys, then the area lookup). False when the
// file cannot be opened; the caller then stops the run.
bool ReadChatConfig(ChatConfig& config, Poster& poster, std::string_view name = kConfigFileName);

// One key of tovik.cfg that the reporter reads (the poster's are in poster/poster_keys.h).
// Set takes a [MAIN] line whose first word is Name, SetLog a [CHATLOG] line; [SELF] and
// [BAD] keys are read by ReadAddressList.
struct ChatKey {
  std::string_view Name;
  KeySection Section;  // kMain, kChatLog (also in [MAIN]) or kAddresses
  KeyKind Kind;
  void (*Set)(ChatConfig& config, std::string_view key, std::string_view line);
  void (*SetLog)(ChatLogKeys& keys, std::string_view key, std::string_view line);
  // What a job of tovik-post says instead, for a job given the key by mistake; may be empty.
  std::string_view JobHint = {};
};

// The key that names the log, which a run opens before it reads the rest.
inline constexpr std::string_view kLogFileKey = "SLEFLOG";

// The reporter's keys: the one table the readers and the check below go by.
std::span<const ChatKey> ChatKeys();
// The key of that (upper-case) name; null when the reporter has none.
const ChatKey* FindChatKey(std::string_view name);

// Looks through the configuration file for what cannot be meant: a key no reader knows, a
// key of tovik-post's job files, a section header without its "]" or with more after it, a
// section of an unknown name. Each is logged as an error entry naming the file and the line.
// Returns the number of entries made.
int CheckChatConfig(LogFile& log, std::string_view name = kConfigFileName);

// CheckChatConfig and then ReadChatConfig, as a run does both, with the file opened and read
// once for the two when that can be done; what is logged and read is the same.
bool CheckAndReadChatConfig(ChatConfig& config, Poster& poster,
                            std::string_view name = kConfigFileName);

// A one-letter choice: when the line's keyword is `keyword`, the setting becomes the position
// (from 1) of the value's first character in `letters`, or 1 when it is not there.
void ReadChoiceKey(std::string_view keyword, std::string_view letters, std::int32_t& setting,
                   std::string_view line);

// Adds the addresses of the section's "ADDRESS"/"AKA" lines to `list`; nothing when there is
// no section.
void ReadAddressList(const ConfigSection* section, std::vector<LongAddress>& list);

}  // namespace tovik
