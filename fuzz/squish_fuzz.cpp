// Reads the fuzzer's bytes as a Squish base: the first two bytes give the length of the index
// file, the next ones are the index, the rest is the data file. The base is opened to read
// (which must change nothing), then opened again, every message walked and read, and one
// message written into it; nothing may crash or hang, and
// whatever the base accepts must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgbase/squish_base.h"
#include "msgbase/stream.h"
#include "testing/sandbox.h"

namespace {

void ReadAllLines(tovik::SquishBase& base) {
  std::string line;
  for (std::int32_t guard = base.GetTextSize() + 1; !base.TextEnd() && guard > 0; --guard) {
    base.ReadTextLine(line);
  }
  if (!base.TextEnd()) std::abort();
}

// Walks the index; a walk never visits more records than the index holds.
void WalkAndRead(tovik::SquishBase& base, std::size_t index_size) {
  std::size_t seen = 0;
  for (base.SeekFirst(0); base.SeekFound(); base.SeekNext()) {
    if (++seen > index_size / 12) std::abort();
    if (base.ReadMsgHeader()) ReadAllLines(base);
    if (base.ReadMsg()) {
      ReadAllLines(base);
      tovik::FidoAddress orig, dest;
      base.GetOrigAddr(orig);
      base.GetDestAddr(dest);
      tovik::DateTimeRec date;
      base.GetDateWritten(date);
      if (base.GetFrom().size() > 36 || base.GetTo().size() > 36 || base.GetSubject().size() > 72) {
        std::abort();
      }
      base.CloseMsg();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  // The base lives in memory: nothing is written to the disk.
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  tovik::MemPlatform& files = box.files;
  tovik::testing::TestPlatform& os = box.os;
  std::size_t index_size = data[0] | (data[1] << 8);
  if (index_size > size - 2) index_size = size - 2;
  const char* bytes = reinterpret_cast<const char*>(data) + 2;
  files.PutFile("area.sqi", std::string(bytes, index_size));
  files.PutFile("area.sqd", std::string(bytes + index_size, size - 2 - index_size));

  // First as a user who may only read: nothing may change.
  const auto files_before = files.Files();
  bool readable = false;
  {
    tovik::SquishBase reader(os);
    reader.LockTimeoutMs = 0;
    readable = reader.OpenBaseToRead("area");
    if (readable) {
      WalkAndRead(reader, index_size);
      if (reader.StartNewMsg() || reader.WriteMsg()) std::abort();
      reader.CloseBase();
    }
    if (files.Files() != files_before) std::abort();
  }

  tovik::SquishBase base(os);
  base.LockTimeoutMs = 0;
  const bool opened = base.OpenBase("area");
  // Only a header that is all there can be taken, and both opens judge it alike.
  if (opened != readable || (opened && size - 2 - index_size < 256)) std::abort();
  if (!opened) return 0;
  WalkAndRead(base, index_size);

  if (!base.StartNewMsg()) return 0;
  base.SetFrom("Fuzz");
  base.SetTo("All");
  base.WriteTextLine("\x01MSGID: 2:5020/1 12345678");
  base.WriteTextLine("Body");
  if (base.WriteMsg()) {
    const std::int32_t number = base.GetMsgNum();
    base.CloseMsg();
    // A stored message is where the walk finds it, and reads back.
    base.SeekFirst(number);
    if (base.GetMsgNum() != number || !base.ReadMsg()) std::abort();
    base.CloseMsg();
  }
  base.CloseMsg();
  WalkAndRead(base, index_size + 12);
  return 0;
}
