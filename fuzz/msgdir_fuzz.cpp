// Reads the fuzzer's bytes as a stored message file: header, control lines, text, dates and
// addresses; then stores the message again and checks that what is read back stores and
// reads back under the same names once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "msgbase/msgdir_format.h"
#include "testing/sandbox.h"

namespace {

// Stores the message and reads it back; aborts where either fails.
tovik::AreaMessage StoredAgain(tovik::MessageArea& area, const tovik::AreaMessage& message) {
  if (area.Append(message) != tovik::Appended::kStored) std::abort();
  const std::int32_t number = area.HighNumber();
  tovik::AreaMessage back;
  if (area.WalkFrom(number) != number || !area.Read(back)) std::abort();
  return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  const std::string area = "/mem/area";
  box.files.PutFile(area + "/2.msg", std::string(reinterpret_cast<const char*>(data), size));
  const bool whole = size >= tovik::MsgFileHeader::kSize;

  // First as a user who may only read: the message reads and nothing changes.
  {
    const auto before = box.files.Files();
    std::unique_ptr<tovik::MessageArea> reader;
    if (!tovik::OpenAreaToRead(box.os, reader, "M" + area)) std::abort();
    tovik::AreaMessage message;
    if (reader->WalkFrom(2) != 2 || reader->Read(message) != whole) std::abort();
    if (reader->Append(message) == tovik::Appended::kStored) std::abort();
    tovik::CloseArea(reader);
    if (box.files.Files() != before) std::abort();
  }

  std::unique_ptr<tovik::MessageArea> base;
  if (!tovik::OpenOrCreateArea(box.os, base, "M" + area)) std::abort();
  tovik::AreaMessage message;
  if (base->WalkFrom(2) != 2 || base->Read(message) != whole) std::abort();
  if (!whole) return 0;
  if (message.From.size() > 36 || message.To.size() > 36 || message.Subject.size() > 72) {
    std::abort();
  }

  // What was stored reads back, under the names it was stored with.
  const tovik::AreaMessage once = StoredAgain(*base, message);
  const tovik::AreaMessage twice = StoredAgain(*base, once);
  if (twice.From != once.From || twice.To != once.To || twice.Subject != once.Subject) {
    std::abort();
  }
  tovik::CloseArea(base);
  return 0;
}
