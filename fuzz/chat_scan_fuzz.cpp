// Feeds the fuzzer's bytes to the chat log scanner as a chat log, with the chat lines of every
// accepted chat copied into a report, as the report writer does. The first byte chooses the
// marker style and date layout; the next ones up to a NUL byte, when there is one, are the
// begin and end templates (split at the first LF). Every line is also matched against both
// templates on its own: the values must lie within the line, a begin marker's address must
// read, no value that reaches a report holds a control character, and a line that starts with
// a blank is a marker only for a template that starts with one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/chat_report.h"
#include "chat/chat_scanner.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/text_file.h"
#include "testing/sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tovik::ChatConfig config;
  config.LogStyle = 1 + (data[0] & 1);
  config.DateFormat = 1 + (data[0] >> 1) % 7;
  config.ChatPeriod = data[0] >> 4;
  input.remove_prefix(1);
  if (std::size_t nul = input.find('\0'); nul != std::string_view::npos && nul < 512) {
    std::string_view templates = input.substr(0, nul);
    std::size_t lf = templates.find('\n');
    config.ChatBegin = std::string(templates.substr(0, lf));
    config.ChatEnd = lf == std::string_view::npos ? "" : std::string(templates.substr(lf + 1));
    input.remove_prefix(nul + 1);
  }
  config.BadList = {tovik::LongAddress{2, 5020, 666, 0}};
  config.OpenChatWait = (data[0] & 0x80) != 0 ? 0 : 60;

  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  const std::string dir = box.os.CurrentDir();
  config.ChatLog = dir + "/chat.log";
  box.files.PutFile(config.ChatLog, std::string(input));

  tovik::LogFile log(box.os);
  const tovik::DateTimeRec today{2026, 12, 22, 0, 0, 0};
  tovik::ChatScanner scanner(config, log, today);
  const bool needs_address = tovik::MarkerTemplate(config.ChatBegin).Has(tovik::MarkerField::kAddr);
  std::size_t chats = 0;
  bool scanned = scanner.ScanChatLog([&](tovik::ChatScanner& s) {
    ++chats;
    tovik::TextFile report(box.os);
    if (!report.Create(dir + "/report.txt")) std::abort();
    // Every begin marker gives an address that reads, when its template has one.
    if (needs_address && !tovik::AddressReads(s.Chat.Address)) std::abort();
    tovik::CopyChatLines(s, report);
    report.Close();
    if (s.Chat.Date.size() > 255 || s.Chat.Time.size() > 255 || s.Chat.Sysop.size() > 255 ||
        s.Chat.Address.size() > 255) {
      std::abort();
    }
    for (const std::string* value : {&s.Chat.Date, &s.Chat.Time, &s.Chat.Sysop, &s.Chat.Address}) {
      if (tovik::HasControls(*value)) std::abort();
    }
  });
  if (!scanned) std::abort();

  const std::string_view texts[] = {config.ChatBegin, config.ChatEnd};
  const tovik::MarkerTemplate templates[] = {tovik::MarkerTemplate(texts[0]),
                                             tovik::MarkerTemplate(texts[1])};
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string_view rest = input;
  for (int n = 0; n < 2000 && !rest.empty(); ++n) {
    std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    for (int k = 0; k < 2; ++k) {
      const tovik::MarkerTemplate& t = templates[k];
      tovik::MarkerValues v;
      if (!t.Match(line, &v)) continue;
      if (!line.empty() && blank(line.front()) && (texts[k].empty() || !blank(texts[k].front()))) {
        std::abort();
      }
      for (std::string_view value : {v.Date, v.Time, v.Sysop, v.Address}) {
        if (value.empty()) continue;
        if (value.data() < line.data() || value.data() + value.size() > line.data() + line.size()) {
          std::abort();
        }
      }
    }
  }
  if (scanner.TalkLength().size() > 255) std::abort();
  if (chats > size) std::abort();  // every chat takes at least one line
  return 0;
}
