// Runs the whole report of a chat log through a template made of the fuzzer's bytes: the
// first byte chooses the marker style and the text-copy mode, the bytes up to the first NUL
// are the template, the rest is the chat log. Each run works in its own scratch directory
// with the console captured; afterwards no temporary report may be left behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "chat/chat_report.h"
#include "chat/chat_scanner.h"
#include "poster/poster.h"
#include "support/platform.h"

namespace {

std::string ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/chat-report-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr || ::chdir(made) != 0) std::abort();
    return std::string(made);
  }();
  return dir;
}

void WriteFile(const std::string& name, std::string_view bytes) {
  tovik::TextFile file(name);
  if (file.Rewrite() != 0) std::abort();
  file.Write(bytes);
  if (file.Close() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const std::string dir = ScratchDir();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }

  std::string_view input(reinterpret_cast<const char*>(data), size);
  tovik::ChatConfig config;
  config.LogStyle = 1 + (data[0] & 1);
  config.ChatToTextMode = 1 + (data[0] >> 1) % 3;
  config.ChatToText = (data[0] & 0x80) != 0 ? "chats.txt" : "";
  config.ChatPeriod = 100000;  // every chat counts as recent
  input.remove_prefix(1);
  std::size_t nul = input.find('\0');
  WriteFile(config.ChatTpl, input.substr(0, nul));
  WriteFile(config.ChatLog, nul == std::string_view::npos ? "" : input.substr(nul + 1));

  std::string console;
  tovik::ConsoleCapture capture(&console);
  tovik::Poster poster;
  poster.Init();
  const tovik::DateParts today{2026, 12, 22, 0, 0, 0};
  tovik::ChatScanner scanner(config, poster, today);
  if (!scanner.ScanChatLog([&](tovik::ChatScanner& s) { tovik::ProcessChat(s, poster); })) {
    std::abort();
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".$$$") std::abort();
  }
  return 0;
}
