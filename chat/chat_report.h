// Turns an accepted chat into a report through the template, has it published and keeps a
// text copy when one is configured.
#pragma once

#include <string>
#include <string_view>

#include "chat/chat_config.h"
#include "chat/chat_scanner.h"
#include "support/dates.h"
#include "support/text_file.h"

namespace tovik {

class Poster;

inline constexpr int kTempNameAttempts = 10;
inline constexpr int kMaxTextFileNumber = 999;

// Handles the chat the scanner holds: report into a fresh temporary file, publish, copy to
// the text target, erase the temporary file. True when the text copy was made (false too
// when the configuration asks for none).
bool ProcessChat(ChatScanner& scanner, Poster& poster);

// Eight random letters from "A" to "J".
std::string MakeTempName(Platform& os);

// The template, with its macros expanded, into the open report file; at the "@CHAT" line the
// chat's own lines are copied from the chat log. False when a write to the report failed.
// In `echomail` no line that a value or a chat line begins starts like a tosser's own line
// ("SEEN-BY:", "PATH:", "AREA:"): a blank is put before it.
bool WriteChatReport(ChatScanner& scanner, TextFile& report, bool echomail = false);

// One template line with its macros expanded, in one pass: the values are inserted as they
// are (control characters made visible) and never read as template text.
std::string ExpandReportLine(std::string_view line, ChatScanner& scanner, bool echomail);

// The chat's lines up to its end marker (or the end of the chat log, or the next chat's
// begin marker) into the report. False when a write failed.
bool CopyChatLines(ChatScanner& scanner, TextFile& report, bool echomail = false);

// Copies the finished report `report_name` to the text target and logs the outcome; true
// when the copy is complete.
bool SaveChatToText(ChatScanner& scanner, std::string_view report_name);

// Directory and first two letters of `target`, then DDMMYY of `date`, then ".".
std::string DatedBaseName(std::string_view target, const DateTimeRec& date);

// The first name "<base without extension>.NNN" (NNN from 001) that no file has yet; empty
// when all numbers are taken.
std::string NumberedFileName(Platform& os, std::string_view base);

// Copies the text file `source` line by line into the open `destination`; at least one line
// is written. False when a step failed; `failure` (optional) then tells which.
bool CopyTextFile(std::string_view source, TextFile& destination, Status* failure = nullptr);

}  // namespace tovik
