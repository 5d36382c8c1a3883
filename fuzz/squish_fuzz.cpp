// Reads the fuzzer's bytes as a Squish base: the first two bytes give the length of the index
// file, the next ones are the index, the rest is the data file. The base is opened to read
// (which must change nothing), then opened again, every message walked and read, and one
// message written into it; nothing may crash or hang, and
// whatever the base accepts must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "testing/sandbox.h"

namespace {

// Walks the index; a walk never visits more records than the index holds.
void WalkAndRead(tovik::MessageArea& base, std::size_t index_size) {
  std::size_t seen = 0;
  tovik::AreaMessage m;
  for (std::int32_t n = base.WalkFrom(0); n != 0; n = base.WalkNext()) {
    if (++seen > index_size / 12) std::abort();
    if (base.Read(m) && (m.From.size() > 36 || m.To.size() > 36 || m.Subject.size() > 72)) {
      std::abort();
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
    std::unique_ptr<tovik::MessageArea> reader;
    readable = tovik::OpenAreaToRead(os, reader, "Sarea");
    if (readable) {
      WalkAndRead(*reader, index_size);
      if (reader->Append(tovik::AreaMessage{}) == tovik::Appended::kStored) std::abort();
    }
    tovik::CloseArea(reader);
    if (files.Files() != files_before) std::abort();
  }

  std::unique_ptr<tovik::MessageArea> base;
  if (!tovik::NewArea(os, base, "S")) std::abort();
  const bool opened = base->Open("area");
  // Only a header that is all there can be taken, and both opens judge it alike.
  if (opened != readable || (opened && size - 2 - index_size < 256)) std::abort();
  if (!opened) return 0;
  WalkAndRead(*base, index_size);

  tovik::AreaMessage message;
  message.From = "Fuzz";
  message.To = "All";
  message.Text = "\x01MSGID: 2:5020/1 12345678\rBody\r";
  if (base->Append(message) == tovik::Appended::kStored) {
    // A stored message reads back under its number: the numbers of a base that opens rise,
    // so no other message has it.
    const std::int32_t number = base->HighNumber();
    tovik::AreaMessage back;
    if (base->WalkFrom(number) != number || !base->Read(back) || back.From != "Fuzz") {
      std::abort();
    }
  }
  WalkAndRead(*base, index_size + 12);
  tovik::CloseArea(base);
  return 0;
}
