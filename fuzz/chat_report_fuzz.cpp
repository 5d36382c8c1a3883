// Runs the whole report of a chat log through a template made of the fuzzer's bytes: the
// first byte chooses the marker style and the text-copy mode, the bytes up to the first NUL
// are the template, the rest is the chat log. Each run works in an empty in-memory directory
// with the console captured; afterwards no temporary report may be left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/chat_report.h"
#include "chat/chat_scanner.h"
#include "poster/poster.h"
#include "support/platform.h"
#include "testing/sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  const std::string dir = box.os.CurrentDir();

  std::string_view input(reinterpret_cast<const char*>(data), size);
  tovik::ChatConfig config;
  config.LogStyle = 1 + (data[0] & 1);
  config.ChatToTextMode = 1 + (data[0] >> 1) % 3;
  config.ChatToText = (data[0] & 0x80) != 0 ? "chats.txt" : "";
  config.ChatPeriod = 100000;  // every chat counts as recent
  input.remove_prefix(1);
  std::size_t nul = input.find('\0');
  box.files.PutFile(config.ChatTpl, std::string(input.substr(0, nul)));
  box.files.PutFile(config.ChatLog,
                    std::string(nul == std::string_view::npos ? "" : input.substr(nul + 1)));

  tovik::LogFile log(box.os);
  tovik::Poster poster(log);
  poster.Init();
  const tovik::DateTimeRec today{2026, 12, 22, 0, 0, 0};
  tovik::ChatScanner scanner(config, log, today);
  if (!scanner.ScanChatLog([&](tovik::ChatScanner& s) { tovik::ProcessChat(s, poster); })) {
    std::abort();
  }
  box.os.ListDir(dir, [](std::string_view name, tovik::FileType) {
    if (name.ends_with(".$$$")) std::abort();
    return true;
  });
  return 0;
}
