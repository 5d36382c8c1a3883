// Reads the fuzzer's bytes as a stored message file: header, control lines, text, dates and
// addresses; then writes it back and checks that a second read gives the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgbase/msgdir_base.h"
#include "msgbase/stream.h"
#include "testing/sandbox.h"

namespace {

// Read every line; the reader must reach the end of any text.
void ReadAllLines(tovik::MsgDirBase& base) {
  std::string line;
  for (std::int32_t guard = base.GetTextSize() + 1; !base.TextEnd() && guard > 0; --guard) {
    base.ReadTextLine(line);
  }
  if (!base.TextEnd()) std::abort();
}

std::string TextOf(tovik::MsgDirBase& base) {
  std::string text(static_cast<std::size_t>(base.GetTextSize()), '\0');
  base.SeekText(0);
  base.ReadTextBlock(text.data(), base.GetTextSize());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  const std::string area = "/mem/area";
  box.files.PutFile(area + "/2.msg", std::string(reinterpret_cast<const char*>(data), size));

  // First as a user who may only read: the message reads and nothing changes.
  {
    const auto before = box.files.Files();
    tovik::MsgDirBase reader(box.os);
    if (!reader.OpenBaseToRead(area)) std::abort();
    reader.SetMsgNum(2);
    if (reader.ReadMsg() != (size >= tovik::MsgFileHeader::kSize)) std::abort();
    if (reader.GetTextStream() != nullptr) {
      ReadAllLines(reader);
      if (reader.WriteMsg()) std::abort();
      reader.CloseMsg();
    }
    if (reader.StartNewMsg()) std::abort();
    reader.CloseBase();
    if (box.files.Files() != before) std::abort();
  }

  tovik::MsgDirBase base(box.os);
  if (!base.OpenBase(area)) std::abort();
  base.SetMsgNum(2);
  const bool whole = size >= tovik::MsgFileHeader::kSize;
  if (base.ReadMsgHeader() != whole) std::abort();
  if (!whole) return 0;
  ReadAllLines(base);
  tovik::FidoAddress orig, dest;
  base.GetOrigAddr(orig);
  base.GetDestAddr(dest);
  base.GetOrigAddr(orig);
  base.GetDestAddr(dest);
  tovik::DateTimeRec date;
  base.GetDateWritten(date);
  base.GetDateArrived(date);
  const std::string from = base.GetFrom(), to = base.GetTo(), subject = base.GetSubject();
  if (from.size() > 36 || to.size() > 36 || subject.size() > 72) std::abort();

  if (!base.ReadMsg()) std::abort();
  ReadAllLines(base);
  const std::string text = TextOf(base);
  if (!base.WriteMsg() || !base.CloseMsg()) std::abort();

  // What was stored reads back unchanged.
  if (!base.ReadMsg()) std::abort();
  if (TextOf(base) != text || base.GetFrom() != from || base.GetSubject() != subject) {
    std::abort();
  }
  base.CloseMsg();
  return 0;
}
