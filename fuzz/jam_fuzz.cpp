// Reads the fuzzer's bytes as a JAM base: the header, index, text and last-read files are cut
// from the input. Every message is walked to and read; reading must change no file. Then one
// message is appended and must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgbase/jam_base.h"
#include "msgbase/stream.h"
#include "support/platform.h"
#include "testing/sandbox.h"

namespace {

std::uint32_t Take32(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v |= std::uint32_t{*data} << (8 * i);
  return v;
}

std::string TakeBytes(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
  n = n < size ? n : size;
  std::string out(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return out;
}

// Walks to every message and reads it; the walk must end.
void Walk(tovik::JamBase& base) {
  const std::int32_t high = base.GetHighMsgNum();
  std::int32_t steps = 0;
  std::string line;
  for (base.SeekFirst(1); base.SeekFound(); base.SeekNext()) {
    if (++steps > high + 1) std::abort();  // the walk must end
    if (base.ReadMsgHeader() != base.ReadMsg()) std::abort();
    if (base.GetTextStream() == nullptr) continue;
    for (std::int32_t guard = base.GetTextSize() + 1; !base.TextEnd() && guard > 0; --guard) {
      base.ReadTextLine(line);
    }
    if (!base.TextEnd()) std::abort();
    tovik::FidoAddress orig, dest;
    base.GetOrigAddr(orig);
    base.GetDestAddr(dest);
    tovik::DateTimeRec date;
    base.GetDateWritten(date);
    base.GetDateArrived(date);
    if (base.GetFrom().size() > 255 || base.GetSubject().size() > 255) std::abort();
    base.CloseMsg();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  // The base lives in memory. The clock moves at every reading: the MSGID serial of the
  // appended message would otherwise wait for the next hundredth of a second.
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  tovik::MemPlatform& mem = box.files;
  tovik::testing::TestPlatform& os = box.os;
  const std::string area = "area";

  // Word 0: bit 0 puts a sound base header in front of the header bytes, so the fuzzer
  // spends its time on the messages. Words 1 to 3: lengths of the header, index and text
  // parts; the rest is the last-read file.
  const std::uint32_t flags = Take32(data, size);
  const std::uint32_t header_len = Take32(data, size);
  const std::uint32_t index_len = Take32(data, size);
  const std::uint32_t text_len = Take32(data, size);
  std::string files[4];
  files[0] = TakeBytes(data, size, header_len);
  if ((flags & 1) != 0) {
    std::string head(tovik::JamBaseHeader::kSize, '\0');
    tovik::JamBaseHeader{}.Encode(std::span<std::uint8_t, tovik::JamBaseHeader::kSize>(
        reinterpret_cast<std::uint8_t*>(head.data()), head.size()));
    files[0] = head + files[0];
  }
  files[1] = TakeBytes(data, size, index_len);
  files[2] = TakeBytes(data, size, text_len);
  files[3] = TakeBytes(data, size, size);
  const char* suffixes[4] = {".jhr", ".jdx", ".jdt", ".jlr"};
  for (int i = 0; i < 4; ++i) mem.PutFile(area + suffixes[i], files[i]);

  // Bit 1: no last-read file, as the hpt tosser leaves a base.
  const bool no_last_read = (flags & 2) != 0;
  if (no_last_read) {
    files[3].clear();
    mem.Remove(area + ".jlr");
  }

  // First as a user who may only read: nothing is made or changed.
  bool readable = false;
  {
    tovik::JamBase reader(os);
    readable = reader.OpenBaseToRead(area);
    if (readable != reader.IsOpen()) std::abort();
    if (readable) {
      Walk(reader);
      if (reader.StartNewMsg() || reader.WriteMsg()) std::abort();
      reader.CloseBase();
    }
    if (mem.Files().size() != (no_last_read ? 3u : 4u)) std::abort();
    for (int i = 0; i < 4; ++i) {
      std::string now;
      if (i == 3 && no_last_read) continue;
      if (!mem.GetFile(area + suffixes[i], &now) || now != files[i]) std::abort();
    }
  }

  tovik::JamBase base(os);
  if (!base.OpenBase(area)) {
    if (base.IsOpen() || readable) std::abort();
    return 0;
  }
  if (!readable) std::abort();  // what may be written to may be read
  Walk(base);
  base.CloseBase();
  for (int i = 0; i < 4; ++i) {
    std::string now;
    if (!mem.GetFile(area + suffixes[i], &now) || now != files[i]) std::abort();
  }

  // Appending to whatever is there stores a message that reads back.
  if (!base.OpenBase(area) || !base.StartNewMsg()) std::abort();
  base.SetAreaFlag(tovik::AreaEchomail, true);
  base.SetOrigAddr(tovik::FidoAddress{2, 5020, 1, 0}, true);
  base.SetFrom("Fuzz");
  base.SetSubject("Appended");
  base.WriteTextLine("Body");
  if (!base.WriteMsg()) std::abort();
  const std::int32_t number = base.GetMsgNum();
  base.CloseMsg();
  if (!base.MsgExists(number) || number != base.GetHighMsgNum()) std::abort();
  base.SetMsgNum(number);
  if (!base.ReadMsg() || base.GetSubject() != "Appended" || base.GetFrom() != "Fuzz") std::abort();
  base.CloseBase();
  return 0;
}
