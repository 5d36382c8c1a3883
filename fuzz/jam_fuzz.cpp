// Reads the fuzzer's bytes as a JAM base: the header, index, text and last-read files are cut
// from the input. Every message is walked to and read; reading must change no file. Then one
// message is appended and must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/jam_format.h"
#include "msgbase/message_area.h"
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
void Walk(tovik::MessageArea& base) {
  tovik::ReadArea(
      base, 1,
      [](const tovik::AreaMessage& m) {
        if (m.From.size() > 255 || m.Subject.size() > 255) std::abort();
        return true;
      },
      [](std::int32_t, const tovik::Status&) { return true; });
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
    std::unique_ptr<tovik::MessageArea> reader;
    readable = tovik::OpenAreaToRead(os, reader, "J" + area);
    if (readable) {
      Walk(*reader);
      if (reader->Append(tovik::AreaMessage{}) == tovik::Appended::kStored) std::abort();
    }
    tovik::CloseArea(reader);
    if (mem.Files().size() != (no_last_read ? 3u : 4u)) std::abort();
    for (int i = 0; i < 4; ++i) {
      std::string now;
      if (i == 3 && no_last_read) continue;
      if (!mem.GetFile(area + suffixes[i], &now) || now != files[i]) std::abort();
    }
  }

  std::unique_ptr<tovik::MessageArea> base;
  if (!tovik::NewArea(os, base, "J") || !base->Open(area)) {
    if (readable) std::abort();
    return 0;
  }
  if (!readable) std::abort();  // what may be written to may be read
  Walk(*base);
  base->Close();
  for (int i = 0; i < 4; ++i) {
    std::string now;
    if (!mem.GetFile(area + suffixes[i], &now) || now != files[i]) std::abort();
  }

  // Appending to whatever is there stores a message that reads back.
  if (!base->Open(area)) std::abort();
  base->SetKind(tovik::AreaEchomail);
  tovik::AreaMessage message;
  message.From = "Fuzz";
  message.Subject = "Appended";
  message.Orig = tovik::FidoAddress{2, 5020, 1, 0};
  message.Text = "Body\r";
  if (base->Append(message) != tovik::Appended::kStored) std::abort();
  const std::int32_t number = base->HighNumber();
  tovik::AreaMessage back;
  if (base->WalkFrom(number) != number || !base->Read(back)) std::abort();
  if (back.Subject != "Appended" || back.From != "Fuzz") std::abort();
  tovik::CloseArea(base);
  return 0;
}
