#include "chat/chat_report.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "chat/chat_journal.h"
#include "chat/chat_publish.h"
#include "msgbase/message_area.h"
#include "poster/poster.h"
#include "support/cp866.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {

namespace {

constexpr std::string_view kTempSuffix = ".$$$";

// Lines that tossers read as theirs when they begin a line of echomail.
constexpr std::string_view kTosserLines[] = {"SEEN-BY:", "PATH:", "AREA:"};

bool IsTosserLine(std::string_view line) {
  for (std::string_view prefix : kTosserLines) {
    if (line.size() >= prefix.size() && UpStr(line.substr(0, prefix.size())) == prefix) return true;
  }
  return false;
}

// The template's macros, matched in any letter case; the values come from the chat.
enum class Macro { kDate, kTime, kName, kAddr, kTalkLeng, kSpace, kLineBreak };
constexpr struct {
  std::string_view name;  // upper case
  Macro macro;
} kMacros[] = {{"@DATE", Macro::kDate},         {"@TIME", Macro::kTime},
               {"@NAME", Macro::kName},         {"@ADDR", Macro::kAddr},
               {"@TALKLENG", Macro::kTalkLeng}, {"@SPACE", Macro::kSpace},
               {"\\N", Macro::kLineBreak}};

// Opens the text target of the configured mode. Numbered names are created exclusively, so
// a file that appears between the search and the creation is never replaced. On failure
// `failure` tells why.
bool OpenTextTarget(ChatScanner& scanner, TextFile& target, Status* failure) {
  const ChatConfig& config = scanner.Config();
  if (config.ChatToTextMode == 1) {
    // Created only when it is missing: a file that exists but cannot be appended to for the
    // moment keeps the reports it holds.
    const bool opened =
        target.OpenToAppend(config.ChatToText) ||
        (target.LastFailure().Errno == ENOENT && target.CreateNew(config.ChatToText));
    if (!opened) *failure = target.LastFailure();
    return opened;
  }
  DateTimeRec date = config.ChatToTextMode == 2
                         ? scanner.Today()
                         : ParseDate(scanner.Chat.Date, config.DateFormat, scanner.Today());
  std::string base = DatedBaseName(config.ChatToText, date);
  for (int attempt = 0; attempt < kMaxTextFileNumber; ++attempt) {
    std::string name = NumberedFileName(target.Os(), base);
    if (name.empty()) {
      // Every number taken: access to the target is denied.
      *failure = Status::Fail(Failed::kCreate, base, EACCES);
      return false;
    }
    if (target.CreateNew(name)) return true;
    *failure = target.LastFailure();
    if (!FileFound(target.Os(), name)) return false;
  }
  return false;
}

}  // namespace

std::string MakeTempName(Platform& os) {
  std::string name;
  for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>('A' + os.RandomBelow(10)));
  return name;
}

bool ProcessChat(ChatScanner& scanner, Poster& poster) {
  const ChatConfig& config = scanner.Config();
  TextFile report(poster.Os());
  std::string report_name;
  bool created = false;
  for (int attempt = 0; attempt < kTempNameAttempts && !created; ++attempt) {
    report_name = MakeTempName(poster.Os()) + std::string(kTempSuffix);
    created = report.CreateNew(report_name);
  }
  if (!created) {
    poster.Log().LogError("Глючит все нахрен!!!!!!... =))))))))"_cp866);
    return false;
  }

  const bool echomail = AreaFlagFromLetter(poster.Job->AreaKind) == AreaEchomail;
  bool written = WriteChatReport(scanner, report, echomail);
  bool published = false;
  // A report that did not reach the disk in full (a full disk) is not posted.
  if (!report.Close() || !written) {
    poster.Log().LogError("Can't save chat cutted file!..");
  } else {
    published = PublishChat(poster, config, scanner.Chat, report_name);
  }
  // A chat of which no message is stored is tried again by the next run, which makes its text
  // copy then: one made now would be the first of several.
  const ChatJournal* journal = config.Journal;
  const bool left_for_retry = !config.TextOnly && journal != nullptr && !published &&
                              !journal->Stored(scanner.Chat, ChatLeg::kTo) &&
                              !journal->Stored(scanner.Chat, ChatLeg::kBack);
  const bool copied =
      !config.ChatToText.empty() && !left_for_retry && SaveChatToText(scanner, report_name);
  if (!DeleteFile(poster.Os(), report_name)) {
    poster.Log().LogError("Can't erase temporary chat cutted file!..");
  }
  return copied;
}

std::string ExpandReportLine(std::string_view line, ChatScanner& scanner, bool echomail) {
  const ChatInfo& chat = scanner.Chat;
  std::string out;
  // Where each line of the result begins (the line break gives more than one), and whether
  // a value went into it.
  std::vector<std::pair<std::size_t, bool>> starts{{0, false}};
  const std::string up = UpStr(line);
  std::size_t from = 0;  // the template text not yet copied
  for (std::size_t i = 0; i < line.size() && out.size() < kMaxTextLength;) {
    const auto* found = std::find_if(std::begin(kMacros), std::end(kMacros), [&](const auto& m) {
      return std::string_view(up).substr(i, m.name.size()) == m.name;
    });
    if (found == std::end(kMacros)) {
      ++i;
      continue;
    }
    out.append(line.substr(from, i - from));
    i += found->name.size();
    // In the order of Macro: the chat's values, then the template's own.
    const std::string_view values[] = {
        chat.Date, chat.Time, chat.Sysop, chat.Address, scanner.TalkLength(), " ", "\x0A\x0D"};
    const std::string_view value = values[static_cast<std::size_t>(found->macro)];
    const bool from_chat = found->macro < Macro::kSpace;
    std::string text;
    if (i < line.size() && line[i] == '(') {
      const std::size_t close = line.find(')', i + 1);
      if (close != std::string_view::npos) {
        text = FormatField(value, line.substr(i + 1, close - i - 1));
        i = close + 1;
      }
    }
    if (text.empty()) text.assign(value);
    if (from_chat && HasControls(text)) text = VisibleControls(text);
    out += text;
    if (found->macro == Macro::kLineBreak) {
      starts.emplace_back(out.size(), false);
    } else if (from_chat) {
      starts.back().second = true;
    }
    from = i;
  }
  if (out.size() < kMaxTextLength) out.append(line.substr(std::min(from, line.size())));
  if (echomail) {
    // From the back, so the places before stay where they are.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
      if (it->second && it->first < out.size() &&
          IsTosserLine(std::string_view(out).substr(it->first))) {
        out.insert(it->first, 1, ' ');
      }
    }
  }
  return CutText(out);
}

bool WriteChatReport(ChatScanner& scanner, TextFile& report, bool echomail) {
  const ChatConfig& config = scanner.Config();
  TextFile tpl(scanner.Log().Os());
  if (!tpl.OpenToRead(config.ChatTpl)) {
    // Without its template no report is made: the chat waits for a run that can read it.
    scanner.Log().LogError(CutText("Cannot read the template " + config.ChatTpl + ": " +
                                   StatusReason(tpl.LastFailure())));
    return false;
  }
  bool ok = true;
  std::string line;
  while (!tpl.Eof()) {
    if (!tpl.ReadLine(line)) break;
    if (!IsConfigLine(line)) continue;
    // The chat's place is decided on the template line itself: a caller's name or address
    // that reads "@CHAT" must not make a value line copy the next chat into this report.
    bool chat_place = UpStr(line) == "@CHAT";
    if (!chat_place && !line.empty()) line = ExpandReportLine(line, scanner, echomail);
    if (chat_place) {
      ok = CopyChatLines(scanner, report, echomail) && ok;
    } else {
      ok = report.WriteLine(line) && ok;
    }
  }
  tpl.Close();
  return ok;
}

bool CopyChatLines(ChatScanner& scanner, TextFile& report, bool echomail) {
  bool ok = true;
  if (scanner.Config().LogStyle == 2) {
    ok = report.WriteLine(CutText("[" + scanner.Chat.Sysop + ", " + scanner.Chat.Address + "]"));
  }
  // Lines that begin so are changed, and never copied as they stand.
  const std::string_view keep_off = echomail ? "\x01SPAspa" : "\x01";
  std::string changed;
  for (;;) {
    // Most of a long chat is plain text that goes into the report as it stands.
    bool copied = false;
    ok = scanner.CopyPlainChatLines(report, keep_off, &copied) && ok;
    if (copied && scanner.AtEnd()) break;
    std::string_view line;
    const ChatScanner::ChatLine kind = scanner.NextChatLine(line);
    if (kind == ChatScanner::ChatLine::kNextChat) break;
    // The remote side's typing stays text: a line that begins with 0x01 would be taken for a
    // control line of the message, and in echomail one that begins like a tosser's line for
    // that line. Other control characters are shown, never sent on.
    if (!line.empty() && line.front() == '\x01') {
      changed = "@";
      changed += VisibleControls(line.substr(1));
      line = changed;
    } else if (HasControls(line)) {
      changed = VisibleControls(line);
      line = changed;
    }
    if (echomail && IsTosserLine(line)) {
      ok = report.Write(" ") && ok;
    }
    ok = report.WriteLine(line.substr(0, std::min(line.size(), kMaxTextLength))) && ok;
    if (kind != ChatScanner::ChatLine::kText || scanner.AtEnd()) break;
  }
  return ok;
}

bool SaveChatToText(ChatScanner& scanner, std::string_view report_name) {
  const ChatConfig& config = scanner.Config();
  LogFile& log = scanner.Log();
  log.LogStart(" - saving chat to file...");
  std::string names = CutText(std::string(report_name) + " " + config.ChatToText);
  TextFile target(log.Os());
  Status failure;
  bool ok = OpenTextTarget(scanner, target, &failure);
  if (ok) {
    ok = CopyTextFile(report_name, target, &failure);
    if (ok && !target.WriteLine("")) {
      ok = false;
      failure = target.LastFailure();
    }
    // The copy is only complete once the buffered tail is on the disk.
    if (!target.Close() && ok) {
      ok = false;
      failure = target.LastFailure();
    }
  }
  log.LogFinish(IOErrorText(ok ? io::kOk : IoResultOf(log.Os(), failure), names));
  return ok;
}

std::string DatedBaseName(std::string_view target, const DateTimeRec& date) {
  std::string year = NumToText(date.Year);
  std::string name = FileNameOf(target);
  return CutText(DirOf(target) + name.substr(0, std::min<std::size_t>(2, name.size())) +
                 ZeroPad(NumToText(date.Day), 2) + ZeroPad(NumToText(date.Month), 2) +
                 (year.size() > 2 ? year.substr(2, 2) : std::string()) + ".");
}

std::string NumberedFileName(Platform& os, std::string_view base) {
  // The extension is cut from the name part only: a dot in a directory name stays.
  std::string stem = DirOf(base) + CutExt(FileNameOf(base));
  for (int n = 1; n <= kMaxTextFileNumber; ++n) {
    std::string candidate = CutText(stem + "." + ZeroPad(NumToText(n), 3));
    if (!FileFound(os, candidate)) return candidate;
  }
  return {};
}

bool CopyTextFile(std::string_view source, TextFile& destination, Status* failure) {
  TextFile in(destination.Os());
  const TextFile* failed = nullptr;
  if (!in.OpenToRead(source)) {
    failed = &in;
  } else {
    std::string line;
    do {
      if (!in.ReadLine(line)) {
        failed = &in;
      } else if (!destination.WriteLine(line)) {
        failed = &destination;
      }
    } while (failed == nullptr && !in.Eof());
  }
  if (failed != nullptr && failure != nullptr) *failure = failed->LastFailure();
  in.Close();
  return failed == nullptr;
}

}  // namespace tovik
