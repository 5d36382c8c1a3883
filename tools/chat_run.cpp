#include "tools/chat_run.h"

#include "chat/chat_config.h"
#include "chat/chat_report.h"
#include "chat/chat_scanner.h"
#include "poster/poster.h"
#include "support/console.h"
#include "support/cp866.h"
#include "support/dates.h"
#include "support/log_file.h"
#include "support/text.h"
#include "support/work_flag.h"

namespace tovik {

void FatalOpenError(Platform& os, FatalOpen kind, std::string_view name) {
  std::string line{"Ошибка: "_cp866};
  line +=
      kind == FatalOpen::kChatLog ? "Не могу открыть лог "_cp866 : "Не могу открыть конфиг "_cp866;
  line += name;
  ConsoleWriteLine(os, line);
}

bool RunGate(std::string_view first_arg, LogFile& log) {
  if (NotWorkedToday(log.Os())) return true;
  if (UpStr(first_arg) == "-D") return true;
  log.LogLine("Already worked today.. Use -D for refuse work flag..");
  return false;
}

int RunTovik(Platform& os, std::string_view first_arg) {
  DateParts today = RecordToday(os).AsDateParts();
  LogFile log(os);
  log.ProgramName = std::string(kProgramVersion);
  Poster poster(log);
  poster.Init();

  ChatConfig config;
  if (!ReadChatConfig(config, poster)) {
    FatalOpenError(os, FatalOpen::kConfig, kConfigFileName);
    return 0;
  }
  log.OpenLog(config.SlefLog);

  if (RunGate(first_arg, log)) {
    ChatScanner scanner(config, log, today);
    bool scanned = scanner.ScanChatLog([&poster](ChatScanner& s) { ProcessChat(s, poster); });
    if (!scanned) {
      FatalOpenError(os, FatalOpen::kChatLog, config.ChatLog);
      return 0;
    }
  }
  log.CloseLog();
  RewriteWorkFlag(os);
  return 0;
}

}  // namespace tovik
