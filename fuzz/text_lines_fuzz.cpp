// Feeds the fuzzer's bytes through the message text-line reader and the control-line
// operations built on it. The first two bytes choose the line buffer's capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"
#include "msgbase/stream.h"
#include "msgbase/stream_line_reader.h"
#include "support/text.h"
#include "testing/plain_text.h"
#include "testing/sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  const std::int32_t capacity = 1 + ((data[0] | (data[1] << 8)) % 20000);
  data += 2;
  size -= 2;

  auto stream = std::make_unique<tovik::MemoryStream>();
  stream->Write(data, static_cast<std::int32_t>(size));
  stream->Seek(0);
  tovik::Stream& bytes_read = *stream;
  tovik::testing::PlainText text(tovik::testing::FreshSandbox().os, std::move(stream));

  // Every read moves on, keeps at most capacity - 1 bytes and none of the line ends.
  tovik::StreamLineReader reader(bytes_read);
  std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\x7F');
  std::size_t lines = 0;
  while (!reader.AtEnd()) {
    const std::int32_t before = reader.Pos();
    reader.ReadLine(buffer.data(), capacity);
    const std::size_t kept = strnlen(buffer.data(), buffer.size());
    if (kept >= static_cast<std::size_t>(capacity) || buffer[capacity] != '\x7F') std::abort();
    if (std::memchr(buffer.data(), '\r', kept) != nullptr) std::abort();
    if (reader.Pos() <= before || reader.Pos() > bytes_read.GetSize()) std::abort();
    if (++lines > size + 1) std::abort();
  }

  // The string form and the control-line scans over the same text.
  text.SeekText(0);
  std::string line;
  for (std::size_t guard = size + 1; !text.TextEnd() && guard > 0; --guard) {
    text.ReadTextLine(line);
    if (line.size() > 255) std::abort();
  }
  if (!text.TextEnd()) std::abort();
  tovik::FidoAddress orig, dest;
  text.GetOrigAddr(orig);
  text.GetDestAddr(dest);
  const std::int32_t end = text.ControlLinesEnd();
  if (end < 0 || end > text.GetTextSize()) std::abort();
  char found[tovik::kMaxTextLength];
  text.FindControlLineZ("\x01MSGID:", found, sizeof found);
  // An added line lengthens the text by itself and its CR, wherever it goes.
  const std::int32_t before_add = text.GetTextSize();
  text.AddControlLineZ("\x01PID: fuzz");
  if (text.GetTextSize() != before_add + 11) std::abort();
  text.ReplaceControlLine("\x01INTL", "\x01INTL 1:2/3 4:5/6");
  text.DeleteControlLine(
      "\x01"
      "FMPT");
  // In a text made of CR-ended lines (as the poster composes it) the line stays findable;
  // a LF after a CR or a last line without its CR join lines by the reading rules.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool plain =
      bytes.empty() || (bytes.back() == '\r' &&
                        bytes.find_first_of(std::string_view("\n\0", 2)) == std::string_view::npos);
  if (plain && !text.FindControlLineZ("\x01INTL", found, sizeof found)) std::abort();
  return 0;
}
